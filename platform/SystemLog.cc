#include "platform/SystemLog.h"

#include <syslog.h>

namespace Quillmar::Platform {
namespace {

class SyslogSystemLog final : public SystemLog {
 public:
  void Write(const std::string& line) override {
    syslog(LOG_USER | LOG_ERR, "%s", line.c_str());
  }
};

ServiceSlot<SystemLog>& Slot() {
  static ServiceSlot<SystemLog> slot;
  return slot;
}

}  // namespace

SystemLog& GetSystemLog() { return Slot().GetOrSystem<SyslogSystemLog>(); }

SystemLog* SetSystemLogForTesting(SystemLog* log) { return Slot().Install(log); }

void FakeSystemLog::Write(const std::string& line) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_lines.push_back(line);
}

std::vector<std::string> FakeSystemLog::Lines() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lines;
}

}  // namespace Quillmar::Platform
