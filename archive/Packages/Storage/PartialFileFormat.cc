/*
 * Packs the trailer and the meta header into bytes, unpacks them, and does the block arithmetic
 * that sizes a bitfield. Numbers pass through little-endian helpers, so the records come out the
 * same on any host. DecodeTrailer and DecodeMetaHeader fill a local record and copy it out at the
 * end, so a refused record leaves the caller's untouched. IsTailCompleteBytes joins the two
 * halves: the decoded trailer tells it how many bits to test.
 */
#include "archive/Packages/Storage/PartialFileFormat.h"

#include <cstring>

#include "core/System/Hash/Endian.h"
#include "core/System/Memory/Bits.h"

namespace Quillmar::Storage {

namespace {

using Quillmar::Util::Detail::LoadLE32;
using Quillmar::Util::Detail::StoreLE32;

void Put32(uint8_t* out, uint32_t value) {
  StoreLE32(out, value);
}
void Put64(uint8_t* out, uint64_t value) {
  StoreLE32(out, static_cast<uint32_t>(value));
  StoreLE32(out + 4, static_cast<uint32_t>(value >> 32));
}
uint32_t Get32(const uint8_t* in) {
  return LoadLE32(in);
}
uint64_t Get64(const uint8_t* in) {
  // The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
  // Bytes 01 00 00 00 02 00 00 00 give 0x200000001.
  return uint64_t{LoadLE32(in)} | uint64_t{LoadLE32(in + 4)} << 32;
}

// Room a strong signature block of a 256-byte key takes in front of the bitfield.
constexpr size_t kSignatureLead = 260;
constexpr size_t kSignatureRegion = 284;

}  // namespace

void EncodeTrailer(const PartialHeader& header, uint8_t out[kTrailerSize]) {
  std::memcpy(out, kTrailerTag, 4);
  Put32(out + 4, kTrailerFormat);
  Put32(out + 8, static_cast<uint32_t>(header.version));
  Put64(out + 12, header.logicalSize);
  Put32(out + 20, header.blockSize);
}

bool DecodeTrailer(const uint8_t bytes[kTrailerSize], PartialHeader* out) {
  if (std::memcmp(bytes, kTrailerTag, 4) != 0 || Get32(bytes + 4) != kTrailerFormat) return false;
  PartialHeader header;
  header.version = static_cast<int32_t>(Get32(bytes + 8));
  header.logicalSize = Get64(bytes + 12);
  header.blockSize = Get32(bytes + 20);
  if (header.blockSize == 0) return false;
  *out = header;
  return true;
}

bool PeekTrailer(const uint8_t bytes[kTrailerSize], PartialHeader* out) {
  out->version = static_cast<int32_t>(Get32(bytes + 8));
  out->logicalSize = Get64(bytes + 12);
  out->blockSize = Get32(bytes + 20);
  return std::memcmp(bytes, kTrailerTag, 4) == 0;
}

void EncodeMetaHeader(const PartialHeader& header, uint8_t out[kMetaHeaderSize]) {
  std::memcpy(out, kMetaTag, 8);
  Put64(out + 8, header.logicalSize);
  Put32(out + 16, static_cast<uint32_t>(header.version));
  Put32(out + 20, header.blockSize);
}

bool DecodeMetaHeader(const uint8_t bytes[kMetaHeaderSize], PartialHeader* out) {
  if (std::memcmp(bytes, kMetaTag, 8) != 0) return false;
  PartialHeader header;
  header.logicalSize = Get64(bytes + 8);
  header.version = static_cast<int32_t>(Get32(bytes + 16));
  header.blockSize = Get32(bytes + 20);
  if (header.blockSize == 0) return false;
  *out = header;
  return true;
}

uint64_t BlockCountFor(uint64_t logicalSize, uint32_t blockSize) {
  if (blockSize == 0 || logicalSize == 0) return 0;
  // Rounds up without adding to the size first, which could wrap near 2^64. With blocks of 16384,
  // 16384 bytes give 1 block and 16385 give 2.
  return (logicalSize - 1) / blockSize + 1;
}

uint64_t BitfieldBytesFor(uint64_t logicalSize, uint32_t blockSize) {
  return (BlockCountFor(logicalSize, blockSize) + 7) / 8;
}

bool IsTailCompleteBytes(const uint8_t* region, size_t length, uint64_t end) {
  if (region == nullptr || length < kTrailerSize) return false;
  PartialHeader trailer;
  if (!DecodeTrailer(region + length - kTrailerSize, &trailer)) return false;
  if (end == trailer.logicalSize) return true;
  if (end < trailer.logicalSize) return false;
  const uint64_t blocks = BlockCountFor(trailer.logicalSize, trailer.blockSize);
  const uint64_t bytes = (blocks + 7) / 8;
  if (blocks == 0) return true;
  // With 100 blocks the bitfield takes 13 bytes, so a region of 297 bytes or more is read from
  // byte 260 and a shorter one from byte 0.
  const size_t lead = length >= bytes + kSignatureRegion ? kSignatureLead : 0;
  // The bitfield must lie inside the region, in front of the trailer.
  if (lead + bytes + kTrailerSize > length || blocks > UINT32_MAX) return false;
  // The earlier return for 0 blocks keeps blocks - 1 from wrapping.
  return Quillmar::Util::BitArrayAllSet(region + lead, static_cast<uint32_t>(blocks - 1));
}

bool FitsPartialFormat(uint64_t logicalSize, int64_t blockSize) {
  if (blockSize <= 0 || blockSize > 0x7FFFFFFF) return false;
  const uint64_t blocks = BlockCountFor(logicalSize, static_cast<uint32_t>(blockSize));
  // The quotient stays below 2^61, so the subtraction cannot wrap even for a block count that the
  // next line refuses.
  const uint64_t limit = uint64_t{0x7FFFFFFFFFFFFFFF} - kTrailerSize - (blocks + 7) / 8;
  return blocks <= kMaxBlockCount && logicalSize <= limit;
}

}  // namespace Quillmar::Storage
