/*
 * Builds old-layout patches in memory: LegacyHeader lays down the fixed header, and the two patch
 * makers append their transform data behind it. Numbers go out low byte first by shifting, so the
 * result does not depend on the host's byte order.
 */
#include "archive/Packages/Util/Patch/LegacyWrite.h"

#include <zlib.h>

#include "archive/Packages/Util/Patch/PatchFormat.h"

namespace Quillmar::Patch {
namespace {

void Put16(std::string& out, uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

void Put32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i));
}

// A 64-bit length field of the difference, of which the reader takes the low word.
void Put64(std::string& out, uint32_t value) {
  Put32(out, value);
  Put32(out, 0);
}

}  // namespace

std::string LegacyHeader(uint8_t type, const std::string& source, uint32_t targetSize) {
  std::string header;
  header.reserve(kLegacyHeaderSize);
  Put16(header, static_cast<uint16_t>(kLegacyHeaderSize));
  header += static_cast<char>(kLegacyVersion);
  header += static_cast<char>(type);
  // The empty source of LegacyCopyPatch gives CRC 0 and size 0, so LegacyPatch::Apply takes such a
  // patch only with an empty source.
  Put32(header, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(source.data()),
                                            static_cast<uInt>(source.size()))));
  Put32(header, static_cast<uint32_t>(source.size()));
  Put32(header, targetSize);
  // The fields so far fill 16 bytes; zeros fill the rest, so the transform data starts at 24,
  // where LegacyPatch looks for it.
  header.resize(kLegacyHeaderSize, '\0');
  return header;
}

std::string LegacyCopyPatch(const std::string& target) {
  return LegacyHeader(kLegacyTypeCopy, std::string(), static_cast<uint32_t>(target.size())) +
         target;
}

std::string LegacyDifferencePatch(const std::string& source, const std::string& target) {
  if (source.size() != target.size()) return std::string();
  const uint32_t size = static_cast<uint32_t>(target.size());
  std::string patch = LegacyHeader(kLegacyTypeDiff, source, size);
  patch.reserve(kLegacyHeaderSize + kDiffHeaderSize + kControlTripleSize + target.size());
  patch.append(kDiffMagic, sizeof kDiffMagic);
  // Control length, difference length and target size, 8 bytes each, complete the 32-byte
  // difference header after the 8-byte magic.
  Put64(patch, kControlTripleSize);
  Put64(patch, size);
  Put64(patch, size);
  // One triple: every byte is a difference byte, nothing extra, no seek.
  Put32(patch, size);
  Put32(patch, 0);
  Put32(patch, 0);
  for (size_t i = 0; i < target.size(); ++i) {
    // The change wraps modulo 256: from 0xFE to 0x01 it is 0x03, and 0xFE + 0x03 gives 0x01 again.
    patch += static_cast<char>(static_cast<uint8_t>(target[i]) - static_cast<uint8_t>(source[i]));
  }
  return patch;
}

}  // namespace Quillmar::Patch
