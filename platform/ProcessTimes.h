// When processes started.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "platform/ServiceSlot.h"

namespace Quillmar::Platform {

// ProcessTimes tells when a process started. Process-wide; any thread.
class ProcessTimes {
 public:
  virtual ~ProcessTimes() = default;
  // The start of process `pid` in whole seconds since 1970-01-01 00:00:00 UTC; false when
  // there is no such process or its record cannot be read.
  virtual bool StartTime(pid_t pid, int64_t* unixSeconds) = 0;
};

ProcessTimes& GetProcessTimes();
// Puts `times` in place of the system's (nullptr puts it back); answers the previous one.
ProcessTimes* SetProcessTimesForTesting(ProcessTimes* times);
using ScopedProcessTimesForTesting =
    ScopedServiceForTesting<ProcessTimes, &SetProcessTimesForTesting>;

// The start time (seconds since 1970) of a /proc/<pid>/stat text whose process started
// `ticksPerSecond` clock ticks after the boot given by `bootSeconds`; false when the text does
// not hold the field. The command name in parentheses may hold any character.
bool StartTimeFromStat(const char* stat, int64_t bootSeconds, int64_t ticksPerSecond,
                       int64_t* unixSeconds);

}  // namespace Quillmar::Platform
