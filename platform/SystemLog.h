// The system log: lines a program leaves for the machine's administrator, outside its own log
// files. Process-wide, owned by the platform layer; any thread may call.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/ServiceSlot.h"

namespace Quillmar::Platform {

class SystemLog {
 public:
  virtual ~SystemLog() = default;
  // Writes one line (without its line break) at the error level.
  virtual void Write(const std::string& line) = 0;
};

SystemLog& GetSystemLog();
// Puts `log` in place of the system's (nullptr puts it back); answers the one before.
SystemLog* SetSystemLogForTesting(SystemLog* log);
using ScopedSystemLogForTesting = ScopedServiceForTesting<SystemLog, &SetSystemLogForTesting>;

// A system log for tests: keeps the lines.
class FakeSystemLog final : public SystemLog {
 public:
  void Write(const std::string& line) override;
  std::vector<std::string> Lines() const;

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_lines;  // guarded by m_mutex
};

}  // namespace Quillmar::Platform
