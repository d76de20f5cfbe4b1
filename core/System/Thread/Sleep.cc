#include "core/System/Thread/Sleep.h"

#include "platform/MonotonicClock.h"

namespace Quillmar::Thread {

int Sleep(uint32_t milliseconds) {
  Platform::MonotonicClock& clock = Platform::GetMonotonicClock();
  if (milliseconds == 0) {
    clock.Yield();
    return 1;
  }
  // A slice must fit the 32-bit microsecond count of the system's sleep.
  constexpr uint32_t kSliceMilliseconds = 4000000;
  while (milliseconds > kSliceMilliseconds - 1) {
    clock.SleepMicroseconds(uint64_t{kSliceMilliseconds} * 1000);
    milliseconds -= kSliceMilliseconds;
  }
  if (milliseconds > 0) clock.SleepMicroseconds(uint64_t{milliseconds} * 1000);
  return 1;
}

}  // namespace Quillmar::Thread
