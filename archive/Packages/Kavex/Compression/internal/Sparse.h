#pragma once

// Zero-run format (compression type 32).
//
//   offset  size  field
//   0       4     decoded length, big-endian
//   4       ...   runs until the input ends
//
// A run starts with a control byte c:
//   c & 0x80 set    literal run: (c & 0x7F) + 1 bytes (1..128) follow and are copied
//   c & 0x80 clear  zero run: (c & 0x7F) + 3 zero bytes (3..130), nothing follows
// The decoder cuts every run to the decoded length still missing, so a run may
// announce more than it delivers; the encoder relies on this for its final run
// (0x7F for up to three trailing zeros, 0xFF before up to three last bytes).

#include <cstdint>

namespace Quillmar::Compression::Sparse {

inline constexpr uint32_t kHeaderSize = 4;
inline constexpr uint8_t kLiteralFlag = 0x80;
inline constexpr uint32_t kMaxLiteralRun = 128;
inline constexpr uint32_t kMinZeroRun = 3;
inline constexpr uint32_t kMaxZeroRun = 130;

}  // namespace Quillmar::Compression::Sparse
