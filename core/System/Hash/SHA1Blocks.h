#pragma once

// The SHA-1 block functions and the choice between them. The portable one
// runs everywhere; on x86 processors with the SHA extensions a second one
// uses them. Both give the same results; tests run the suite over each.

#include <cstddef>
#include <cstdint>

#include "core/System/Hash/BlockDigest.h"

namespace Quillmar::Util::Detail {

void CompressSHA1Portable(uint32_t* state, const uint8_t* blocks, size_t count);
// Only on x86 and only when the processor has the SHA extensions.
void CompressSHA1Extensions(uint32_t* state, const uint8_t* blocks, size_t count);

// The block function in use: the extensions' where the processor has them.
CompressBlocks SelectedSHA1Blocks();

// Makes SHA-1 use the portable block function (true) or the best one the
// processor offers (false). Call while no other thread hashes.
void UsePortableSHA1ForTesting(bool portable);
// Whether the processor offers a block function other than the portable one.
bool HasFasterSHA1ForTesting();

}  // namespace Quillmar::Util::Detail
