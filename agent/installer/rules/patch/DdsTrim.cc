/*
 * Checks the header, lists the byte size of each mip level, then adds levels from the smallest up
 * until the target size is met. `target` is first written after the last check has passed, so a
 * rejected image copies nothing. The level count is limited before the list is built, which bounds
 * both the loop and the later shifts.
 */
#include "agent/installer/rules/patch/DdsTrim.h"

#include <cstring>
#include <vector>

namespace Installer {
namespace {

constexpr uint32_t kHeaderSize = 128;
constexpr uint32_t kDescriptorSize = 124;
constexpr uint32_t kFlagPitch = 0x8;
constexpr uint32_t kFlagLinearSize = 0x80000;
constexpr uint32_t kPixelFourCC = 4;
constexpr uint32_t kCapsCubeMap = 0x200;
constexpr uint32_t kMaxLevels = 32;

// Counted from the start of the file, so they include the 4 magic bytes in front of the 124-byte
// descriptor.
enum Offset : uint32_t {
  kMagic = 0,
  kSize = 4,
  kFlags = 8,
  kHeight = 12,
  kWidth = 16,
  kPitchOrLinearSize = 20,
  kMipMapCount = 28,
  kPixelFlags = 80,
  kFourCC = 84,
  kBitCount = 88,
  kCaps2 = 112,
};

// Assembled byte by byte, lowest first, so neither the host's byte order nor the alignment of
// `bytes` matters.
uint32_t Read32(const uint8_t* bytes, uint32_t offset) {
  const uint8_t* p = bytes + offset;
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void Write32(uint8_t* bytes, uint32_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

bool IsPowerOfTwo(uint32_t value) {
  return (value & (value - 1)) == 0;
}

}  // namespace

bool DdsTrimToSize(const uint8_t* source, uint32_t sourceSize, uint8_t* target,
                   uint32_t targetSize) {
  if (targetSize <= kHeaderSize || source == nullptr || target == nullptr ||
      sourceSize < kHeaderSize) {
    return false;
  }
  if (memcmp(source + kMagic, "DDS ", 4) != 0 || Read32(source, kSize) != kDescriptorSize) {
    return false;
  }
  const uint32_t faces = (Read32(source, kCaps2) & kCapsCubeMap) != 0 ? 6 : 1;
  uint64_t blockBytes = 0;
  uint64_t pixelBytes = 0;
  if (Read32(source, kPixelFlags) == kPixelFourCC) {
    const uint8_t* code = source + kFourCC;
    if (memcmp(code, "DXT1", 4) == 0) {
      blockBytes = 8;
    } else if (memcmp(code, "DXT3", 4) == 0 || memcmp(code, "DXT5", 4) == 0) {
      blockBytes = 16;
    } else {
      return false;
    }
  } else {
    pixelBytes = Read32(source, kBitCount) / 8;
    if (pixelBytes == 0) return false;
  }
  const uint32_t width = Read32(source, kWidth);
  const uint32_t height = Read32(source, kHeight);
  const uint32_t levels = Read32(source, kMipMapCount);
  if (!IsPowerOfTwo(width) || !IsPowerOfTwo(height) || levels == 0 || levels > kMaxLevels) {
    return false;
  }

  std::vector<uint64_t> sizes;
  uint64_t faceSize = 0;
  for (uint64_t w = width, h = height, level = 0; level < levels; ++level) {
    // Blocks cover 4 by 4 pixels, so sides round up to a multiple of 4: a 1x1 DXT1 level takes 4 *
    // 4 * 8 / 16 = 8 bytes.
    const uint64_t size = blockBytes != 0 ? ((w + 3) & ~3ull) * ((h + 3) & ~3ull) * blockBytes / 16
                                          : w * h * pixelBytes;
    sizes.push_back(size);
    faceSize += size;
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  // The source must hold every face's whole chain.
  if (sourceSize < kHeaderSize + faces * faceSize) return false;

  uint32_t kept = 0;
  uint64_t total = kHeaderSize;
  // A DXT1 image of 8x8 with 4 levels has sizes 32, 8, 8, 8. Target 144 is reached as 128, 136,
  // 144 with two levels kept; target 140 is overshot and refused.
  while (kept < levels && total < targetSize) {
    total += faces * sizes[levels - 1 - kept];
    ++kept;
  }
  if (total != targetSize) return false;

  memcpy(target, source, kHeaderSize);
  memcpy(target + kMagic, "DDS ", 4);
  Write32(target, kSize, kDescriptorSize);
  // The number of large levels dropped. At least one level is kept, as targetSize is above 128, so
  // this stays below 32.
  const uint32_t shift = levels - kept;
  const uint32_t newHeight = shift < 32 ? height >> shift : 0;
  const uint32_t newWidth = shift < 32 ? width >> shift : 0;
  const uint32_t flags = Read32(source, kFlags);
  if ((flags & kFlagLinearSize) != 0) {
    Write32(target, kPitchOrLinearSize, newWidth * newHeight);
  } else if ((flags & kFlagPitch) != 0) {
    const uint32_t pitch = Read32(source, kPitchOrLinearSize);
    Write32(target, kPitchOrLinearSize, shift < 32 ? pitch >> shift : 0);
  }
  Write32(target, kMipMapCount, kept);
  // An 8x2 image that drops three levels shifts its height to 0, which is stored as 1.
  Write32(target, kHeight, newHeight == 0 ? 1 : newHeight);
  Write32(target, kWidth, newWidth == 0 ? 1 : newWidth);

  const uint64_t keptBytes = (targetSize - kHeaderSize) / faces;
  for (uint32_t face = 0; face < faces; ++face) {
    // Levels lie largest first, so the kept ones are the tail of a face: in the 144-byte example,
    // the last 16 of 56 bytes.
    memcpy(target + kHeaderSize + face * keptBytes,
           source + kHeaderSize + face * faceSize + (faceSize - keptBytes), keptBytes);
  }
  return true;
}

}  // namespace Installer
