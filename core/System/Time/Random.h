// A fast pseudo-random number source (not for secrets).
#pragma once

#include <cstdint>

namespace Quillmar::Util {

// The next number of a process-wide linear congruential sequence, seeded once (on the first
// call, from the monotonic millisecond clock, the wall clock and the process id, so that
// processes started together draw different numbers). Any thread may call it; concurrent calls may
// draw the same number.
uint32_t Random();

// rand() mod (high - low) + low. `high` must be greater than `low`; when it is
// not, the answer is `low` (no division by zero).
int RandomInRange(int low, int high);

// Sets the sequence's state, so that a test knows the numbers that follow.
void SeedRandomForTesting(uint32_t state);

}  // namespace Quillmar::Util
