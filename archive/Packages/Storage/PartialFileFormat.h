// The on-disk records of partial data files, shared by their readers and writers.
//
// PartialFile: the data (logical size bytes), then the bitfield (B = ceil(N / 8) bytes,
// N = ceil(logical size / block size)), then a 24-byte trailer; the file is exactly
// logical size + B + 24 bytes. A file of exactly the logical size is a finished plain file.
//   trailer  0  "ptv3"
//            4  u32 format word 3
//            8  i32 version
//           12  u64 logical size
//           20  u32 block size (never 0 in a valid trailer)
//
// SplitPartialFile: the data file holds the data only; "<path>.meta" holds a 24-byte header and
// the bitfield, and is exactly 24 + B bytes.
//   meta     0  "PARTIAL1"
//            8  u64 logical size
//           16  i32 version
//           20  u32 block size
//           24  B bitfield bytes
// All integers little-endian; bit i of the bitfield is bit (i mod 8) of byte i / 8.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Quillmar::Storage {

inline constexpr size_t kTrailerSize = 24;
inline constexpr char kTrailerTag[4] = {'p', 't', 'v', '3'};
inline constexpr uint32_t kTrailerFormat = 3;
inline constexpr size_t kMetaHeaderSize = 24;
inline constexpr char kMetaTag[8] = {'P', 'A', 'R', 'T', 'I', 'A', 'L', '1'};

// The fields of a trailer or meta header.
struct PartialHeader {
  uint64_t logicalSize = 0;
  int32_t version = 0;
  uint32_t blockSize = 0;
};

void EncodeTrailer(const PartialHeader& header, uint8_t out[kTrailerSize]);
// True for a trailer with the tag, format word 3 and a block size other than 0.
bool DecodeTrailer(const uint8_t bytes[kTrailerSize], PartialHeader* out);
// Fills every field and answers whether the tag is there (format word and block size unchecked).
bool PeekTrailer(const uint8_t bytes[kTrailerSize], PartialHeader* out);
void EncodeMetaHeader(const PartialHeader& header, uint8_t out[kMetaHeaderSize]);
// True for a header with the tag and a block size other than 0.
bool DecodeMetaHeader(const uint8_t bytes[kMetaHeaderSize], PartialHeader* out);

// N and B of a logical size and block size (0 for a block size of 0).
uint64_t BlockCountFor(uint64_t logicalSize, uint32_t blockSize);
uint64_t BitfieldBytesFor(uint64_t logicalSize, uint32_t blockSize);

// The most blocks one bitfield counts: its bit count is a signed 32-bit word.
inline constexpr uint64_t kMaxBlockCount = 0x7FFFFFFF;
// Whether data of `logicalSize` bytes in blocks of `blockSize` fit the format: a positive block
// size, at most kMaxBlockCount blocks, and data, bitfield and trailer (or meta header) within a
// file offset of 63 bits. With blocks of 16384 bytes that is 32 TiB of data.
bool FitsPartialFormat(uint64_t logicalSize, int64_t blockSize);

// Whether the bytes from the end of an archive to the end of its file (a region of `length`
// bytes whose file ends at `end`) close a complete partial file: the region's last 24 bytes are
// a valid trailer; `end` equal to its logical size is whole, a smaller one is not; otherwise
// its first N bitfield bits (at the region's start, or 260 bytes in when the region is at least
// B + 284 bytes long) must all be set.
bool IsTailCompleteBytes(const uint8_t* region, size_t length, uint64_t end);

}  // namespace Quillmar::Storage
