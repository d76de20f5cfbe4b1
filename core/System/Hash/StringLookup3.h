#pragma once

// The lookup3-based 64-bit key of a text. Pure function; any thread.

#include <cstdint>

namespace Quillmar::String {

// A 64-bit key of a text's bytes from lookup3's hashlittle2 with the initial
// values 2 (primary) and 1 (secondary): the secondary result in the high word,
// the primary result with its six low bits set in the low word. A null text
// counts as "".
uint64_t HashLookup3(const char* text);

}  // namespace Quillmar::String
