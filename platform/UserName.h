// The full name of the user this process runs as, and whether a debugger follows the process.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/ServiceSlot.h"

namespace Quillmar::Platform {

// UserName answers the user's full name: the name field of the account record (its text up to
// the first comma), else the login name. Keeps no state; the system service is process-wide
// and any thread may call it.
class UserName {
 public:
  virtual ~UserName() = default;
  // The name, or nothing when the system does not tell.
  virtual std::optional<std::string> FullName() = 0;
  // True while a debugger traces this process.
  virtual bool DebuggerAttached() = 0;
};

UserName& GetUserName();

// Puts `source` in place of the system's (nullptr puts it back); answers the previous one.
UserName* SetUserNameForTesting(UserName* source);
using ScopedUserNameForTesting = ScopedServiceForTesting<UserName, &SetUserNameForTesting>;

// Fixed answers set by a test.
class FakeUserName final : public UserName {
 public:
  explicit FakeUserName(std::optional<std::string> name, bool debugger = false)
      : m_name(std::move(name)), m_debugger(debugger) {}
  std::optional<std::string> FullName() override { return m_name; }
  bool DebuggerAttached() override { return m_debugger; }

 private:
  std::optional<std::string> m_name;
  bool m_debugger;
};

}  // namespace Quillmar::Platform
