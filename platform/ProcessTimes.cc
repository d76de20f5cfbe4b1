#include "platform/ProcessTimes.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/SystemFile.h"

namespace Quillmar::Platform {
namespace {

bool BootTime(int64_t* seconds) {
  const std::string stat = ReadSystemFile("/proc/stat");
  const size_t at = stat.find("\nbtime ");
  if (at == std::string::npos) return false;
  *seconds = std::strtoll(stat.c_str() + at + 7, nullptr, 10);
  return *seconds > 0;
}

class SystemProcessTimes final : public ProcessTimes {
 public:
  bool StartTime(pid_t pid, int64_t* unixSeconds) override {
    if (pid <= 0 || unixSeconds == nullptr) return false;
    const std::string stat = ReadSystemFile("/proc/" + std::to_string(pid) + "/stat");
    int64_t boot = 0;
    const long ticks = sysconf(_SC_CLK_TCK);
    if (stat.empty() || ticks <= 0 || !BootTime(&boot)) return false;
    return StartTimeFromStat(stat.c_str(), boot, ticks, unixSeconds);
  }
};

ServiceSlot<ProcessTimes> g_installed;

}  // namespace

ProcessTimes& GetProcessTimes() {
  return g_installed.GetOrSystem<SystemProcessTimes>();
}

ProcessTimes* SetProcessTimesForTesting(ProcessTimes* times) {
  return g_installed.Install(times);
}

bool StartTimeFromStat(const char* stat, int64_t bootSeconds, int64_t ticksPerSecond,
                       int64_t* unixSeconds) {
  if (stat == nullptr || ticksPerSecond <= 0) return false;
  // After the command name come the state (field 3) and the numbers; the start time is field
  // 22, the 20th after the closing parenthesis.
  const char* cursor = std::strrchr(stat, ')');
  if (cursor == nullptr) return false;
  ++cursor;
  for (int field = 3; field < 22; ++field) {
    while (*cursor == ' ') ++cursor;
    while (*cursor != ' ' && *cursor != '\0') ++cursor;
    if (*cursor == '\0') return false;
  }
  char* end = nullptr;
  const unsigned long long startTicks = std::strtoull(cursor, &end, 10);
  if (end == cursor) return false;
  *unixSeconds =
      bootSeconds + static_cast<int64_t>(startTicks / static_cast<uint64_t>(ticksPerSecond));
  return true;
}

}  // namespace Quillmar::Platform
