// DDS images cut down to their smallest mip levels: the level sums that decide the kept levels,
// the rewritten header, the faces' tails, and the images that are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "agent/installer/rules/patch/DdsTrim.h"

namespace Installer {
namespace {

struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t levels = 0;
  const char* fourCC = nullptr;  // null: uncompressed
  uint32_t bitCount = 0;
  bool cube = false;
  // With this default the tests read offset 20 as the linear size; the uncompressed test sets 0x8
  // and reads a pitch there.
  uint32_t flags = 0x80000;
  uint32_t pitch = 0;
};

void Put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  // Writes the lowest byte first, whatever the byte order of the machine.
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t Get32(const std::vector<uint8_t>& bytes, size_t offset) {
  // The top byte is widened to unsigned before its shift, since a value of 128 or more shifted by
  // 24 would run into the sign bit of an int.
  return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
         static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

// The header, then `data` bytes numbered by their offset (so copied ranges can be told apart).
std::vector<uint8_t> MakeImage(const Image& image, size_t data) {
  // 128 is the 4-byte magic plus the 124-byte header. The vector starts zeroed, so header fields
  // not written below are 0.
  std::vector<uint8_t> bytes(128 + data);
  memcpy(bytes.data(), "DDS ", 4);
  Put32(bytes, 4, 124);
  Put32(bytes, 8, image.flags);
  Put32(bytes, 12, image.height);
  Put32(bytes, 16, image.width);
  Put32(bytes, 20, image.pitch);
  Put32(bytes, 28, image.levels);
  if (image.fourCC != nullptr) {
    Put32(bytes, 80, 4);
    memcpy(bytes.data() + 84, image.fourCC, 4);
  } else {
    Put32(bytes, 80, 0x40);
    Put32(bytes, 88, image.bitCount);
  }
  Put32(bytes, 112, image.cube ? 0x200 : 0);
  // i * 7 alone repeats after 256 bytes; adding i / 251 makes offsets 0 and 256 differ (0 and 1),
  // so a copy from the wrong place shows.
  for (size_t i = 0; i < data; ++i) bytes[128 + i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

// DXT1 stores 8 bytes for each 4x4 block: 256x256 is 64 * 64 * 8 = 32768 bytes. The levels 4x4,
// 2x2 and 1x1 each still need one whole block, hence the three closing eights.
constexpr uint32_t kDxt1Face = 32768 + 8192 + 2048 + 512 + 128 + 32 + 8 + 8 + 8;
const Image kDxt1{256, 256, 9, "DXT1"};

TEST(DdsTrimTest, KeepsTheLevelsWhoseSizesSumToTheTarget) {
  struct Case {
    uint32_t target;
    uint32_t levels, width, height;
  };
  // Targets include the 128 header bytes. The second case leaves 56 bytes, which is 8 + 8 + 8 +
  // 32, so the levels from 8x8 down to 1x1 stay.
  const Case cases[] = {
      {128 + 8, 1, 1, 1},
      {128 + 8 + 8 + 8 + 32, 4, 8, 8},
      {128 + kDxt1Face, 9, 256, 256},
  };
  const std::vector<uint8_t> source = MakeImage(kDxt1, kDxt1Face);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    std::vector<uint8_t> out(c.target);
    ASSERT_TRUE(
        DdsTrimToSize(source.data(), static_cast<uint32_t>(source.size()), out.data(), c.target));
    EXPECT_EQ(0, memcmp(out.data(), "DDS ", 4));
    EXPECT_EQ(c.levels, Get32(out, 28));
    EXPECT_EQ(c.width, Get32(out, 16));
    EXPECT_EQ(c.height, Get32(out, 12));
    EXPECT_EQ(c.width * c.height, Get32(out, 20));  // the linear size
    // The kept levels are the tail of the chain.
    EXPECT_EQ(0, memcmp(out.data() + 128, source.data() + source.size() - (c.target - 128),
                        c.target - 128));
  }
}

TEST(DdsTrimTest, UncompressedImagesUseTheirBytesPerPixelAndShiftThePitch) {
  // At 4 bytes a pixel the levels take 64, 16 and 4 bytes. The target 148 leaves 20 after the
  // header, so 2x2 and 1x1 stay and one level is dropped.
  Image image{4, 4, 3, nullptr, 32};
  image.flags = 0x8;
  image.pitch = 16;
  const std::vector<uint8_t> source = MakeImage(image, 64 + 16 + 4);
  std::vector<uint8_t> out(148);
  ASSERT_TRUE(DdsTrimToSize(source.data(), static_cast<uint32_t>(source.size()), out.data(), 148));
  EXPECT_EQ(2u, Get32(out, 28));
  EXPECT_EQ(2u, Get32(out, 16));
  EXPECT_EQ(8u, Get32(out, 20));  // the pitch halved once
}

TEST(DdsTrimTest, CubeMapsKeepEveryFacesTailInFaceOrder) {
  Image image{4, 4, 3, "DXT5"};
  image.cube = true;
  // Levels of 16 bytes each (4x4, 2x2 and 1x1 all round up to one block).
  const uint32_t face = 48;
  const std::vector<uint8_t> source = MakeImage(image, 6 * face);
  // Each of the six faces keeps two of its three levels, 32 of 48 bytes.
  const uint32_t target = 128 + 6 * 32;
  std::vector<uint8_t> out(target);
  ASSERT_TRUE(
      DdsTrimToSize(source.data(), static_cast<uint32_t>(source.size()), out.data(), target));
  EXPECT_EQ(2u, Get32(out, 28));
  for (uint32_t f = 0; f < 6; ++f) {
    SCOPED_TRACE(f);
    // The 16 skipped bytes are the face's 4x4 level. In the output the faces stand 32 bytes apart,
    // in the source 48.
    EXPECT_EQ(0, memcmp(out.data() + 128 + f * 32, source.data() + 128 + f * face + 16, 32));
  }
}

TEST(DdsTrimTest, RefusesWhatItCannotTrimExactly) {
  struct Case {
    const char* what;
    Image image;
    size_t data;
    uint32_t target;
  };
  Image wide = kDxt1;
  wide.width = 48;
  Image deep = kDxt1;
  deep.levels = 33;
  Image unknownCode = kDxt1;
  unknownCode.fourCC = "ATI2";
  Image narrowPixels{4, 4, 3, nullptr, 4};
  // The smallest levels add up to 8, 16, 24, 56 and then 184, so the 72 data bytes of target 200
  // match no sum. Target 136 works for the unchanged image, as the first test shows, so in the
  // rows that use it the altered field or the short data causes the refusal.
  const Case cases[] = {
      {"no exact sum", kDxt1, kDxt1Face, 200},
      {"target no larger than the header", kDxt1, kDxt1Face, 128},
      {"target above the whole image", kDxt1, kDxt1Face, 128 + kDxt1Face + 8},
      {"side not a power of two", wide, kDxt1Face, 136},
      {"more than 32 levels", deep, kDxt1Face, 136},
      {"unknown compression", unknownCode, kDxt1Face, 136},
      {"less than a byte per pixel", narrowPixels, 84, 132},
      {"source shorter than its levels", kDxt1, 100, 136},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> source = MakeImage(c.image, c.data);
    std::vector<uint8_t> out(c.target + 1);
    EXPECT_FALSE(
        DdsTrimToSize(source.data(), static_cast<uint32_t>(source.size()), out.data(), c.target));
  }
  // Image and target are a pair that succeeds with the right magic, so the changed first byte
  // alone is tested.
  std::vector<uint8_t> notDds = MakeImage(kDxt1, kDxt1Face);
  notDds[0] = 'X';
  std::vector<uint8_t> out(136);
  EXPECT_FALSE(DdsTrimToSize(notDds.data(), static_cast<uint32_t>(notDds.size()), out.data(), 136));
}

}  // namespace
}  // namespace Installer
