// The millisecond sleep of the core library.
#pragma once

#include <cstdint>

namespace Quillmar::Thread {

// Blocks the calling thread for `milliseconds` on the platform's monotonic clock, in slices of
// at most 4,000,000,000 microseconds; a sleep of 0 only gives the processor to another ready
// thread. Answers 1. Any thread may call it.
int Sleep(uint32_t milliseconds);

}  // namespace Quillmar::Thread
