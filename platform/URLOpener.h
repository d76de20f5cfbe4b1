// Opening a URL or a document with the user's default application.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/ServiceSlot.h"

namespace Quillmar::Platform {

// URLOpener hands a URL (or a document's path) to the desktop, which opens it with the user's
// default application. The system opener runs the desktop's opener program ("xdg-open") with
// the text as its one argument, directly and without a shell, and does not wait for it.
// Process-wide, owned by the platform layer; any thread may call.
class URLOpener {
 public:
  virtual ~URLOpener() = default;
  // True when the text was handed on. Empty texts and texts that begin with '-' (which the
  // opener program would read as an option) are refused.
  virtual bool Open(const std::string& url) = 0;
};

URLOpener& GetURLOpener();
// Puts `opener` in place of the system's (nullptr puts it back); answers the one before.
URLOpener* SetURLOpenerForTesting(URLOpener* opener);
using ScopedURLOpenerForTesting = ScopedServiceForTesting<URLOpener, &SetURLOpenerForTesting>;

// The program the system opener runs ("" puts the default back). For tests, which install a
// script that records its arguments. Set before other threads open URLs.
void SetOpenerProgramForTesting(const std::string& path);

// An opener for tests: records each text and answers the answer it was made with.
class FakeURLOpener final : public URLOpener {
 public:
  explicit FakeURLOpener(bool answer = true) : m_answer(answer) {}
  bool Open(const std::string& url) override;
  std::vector<std::string> Opened() const;

 private:
  const bool m_answer;
  mutable std::mutex m_mutex;
  std::vector<std::string> m_opened;  // guarded by m_mutex
};

}  // namespace Quillmar::Platform
