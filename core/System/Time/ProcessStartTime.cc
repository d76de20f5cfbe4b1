/*
 * Asks the platform for a process's start in Unix seconds and shifts it to the 2000-based
 * nanosecond timestamp.
 */
#include "core/System/Time/ProcessStartTime.h"

#include "core/System/Time/Time.h"
#include "platform/ProcessTimes.h"

namespace Quillmar::Process {

int64_t GetStartTime(pid_t pid) {
  int64_t unixSeconds = 0;
  if (!Platform::GetProcessTimes().StartTime(pid, &unixSeconds)) return 0;
  return (unixSeconds - Time::kPosixEpochOffsetSeconds) * Time::kNanosecondsPerSecond;
}

}  // namespace Quillmar::Process
