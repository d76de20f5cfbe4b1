// The transforms a patch carries: the byte-wise difference ("BSDIFF40" with 32-bit control
// words), its zero-run packing, and the dispatch on a chunked patch's "XFRM" chunk.
//
// Pure functions over caller-owned buffers; any thread. Every length the data declares is checked
// against the data and the target before anything is read or written. Failures answer false and
// leave a detail (code 1006, the archive library's tag 4) in the calling thread's error chain
// saying where the data went wrong; only ApplyTransform's refusal of a transform also sets the
// archive library's last error.
#pragma once

#include <cstdint>
#include <memory>

namespace Quillmar::Patch {

// Applies the difference of `size` bytes to `source`, writing exactly `targetSize` bytes into
// `target`. Fails when the difference is shorter than 32 bytes, its magic differs, a length is
// negative, its target size differs from `targetSize`, a control step runs past a block or the
// target, or the blocks are not used up exactly. `target` must not overlap `source`.
bool BSDiffApply(const uint8_t* difference, uint32_t size, uint8_t* target, uint32_t targetSize,
                 const uint8_t* source, uint32_t sourceSize);

// A heap block of unpacked bytes (freed with Quillmar::Memory::Free).
struct UnpackedDeleter {
  void operator()(uint8_t* block) const;
};
using UnpackedBuffer = std::unique_ptr<uint8_t[], UnpackedDeleter>;

// Unpacks the zero runs of `packed` (after the u32 unpacked size) into a new zero-filled block
// of `unpackedSize` bytes. Runs are cut at the unpacked size. Fails (null) when a literal run is
// cut off by the end of the data, when `unpackedSize` is more than the runs could ever produce
// (128 bytes a byte), or when memory runs out.
UnpackedBuffer UnpackZeroRuns(const uint8_t* packed, uint32_t packedSize, uint32_t unpackedSize);

// Applies the difference inside "BSD0" transform data (u32 unpacked size, runs), decoding the
// runs as the difference is read, so no unpacked copy is made. `headerBytes` is subtracted from
// the declared size first (24 in the old layout, 0 in the chunked one); a declared size below
// it, or above what the runs could produce, fails.
bool ApplyPackedDifference(const uint8_t* data, uint32_t size, uint32_t headerBytes,
                           uint8_t* target, uint32_t targetSize, const uint8_t* source,
                           uint32_t sourceSize);

// Applies the transform of the "XFRM" chunk at `chunk`, of which `available` bytes are readable:
// "BSDP" and "BSD0" differences, "COPY" (the source copied into the target; the two may overlap;
// the sizes must be equal), "COUP" never. An unknown transform and a "COPY" between sizes that
// differ record error 1006 ("ApplyTransform - apply patch error <type> <data size> <target size>
// <source size>"). A chunk whose declared size passes `available` or is below 12 fails.
bool ApplyTransform(const uint8_t* chunk, uint32_t available, uint8_t* target, uint32_t targetSize,
                    const uint8_t* source, uint32_t sourceSize);

}  // namespace Quillmar::Patch
