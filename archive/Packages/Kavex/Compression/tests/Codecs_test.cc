// The per-method glue, checked against the libraries called directly.

#include "archive/Packages/Kavex/Compression/Codecs.h"

#include <bzlib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <thread>
#include <vector>

#include "archive/Packages/Kavex/Compression/Lzma.h"
#include "archive/Packages/Kavex/Compression/internal/ScratchArena.h"
#include "archive/Packages/Kavex/Compression/testing/TestData.h"
#include "core/System/Memory/Memory.h"

namespace {

namespace QC = Quillmar::Compression;
using Buffer = std::vector<uint8_t>;

// Narrows to the 32-bit lengths the codecs take; the largest buffers in these tests hold some tens
// of thousands of bytes, so nothing is cut off.
uint32_t Size(const Buffer& b) {
  return static_cast<uint32_t>(b.size());
}

// Runs a compressor with the given capacity; empty when it did not fit.
Buffer Squeeze(QC::Compressor compress, const Buffer& input, uint32_t capacity,
               uint8_t parameter = 0) {
  Buffer out(capacity);
  uint32_t length = capacity;
  compress(out.data(), &length, input.data(), Size(input), parameter);
  // The compressors return nothing, so failure shows only in the length. ZlibCompress leaves it at
  // the capacity, while Bzip2Compress sets it to the input length, which is above the capacity
  // when callers pass the input size minus one. A stream that fills the capacity exactly therefore
  // counts as not fitting either.
  if (length >= capacity) return {};
  out.resize(length);
  return out;
}

// ---- zlib -----------------------------------------------------------------

TEST(ZlibCodec, StreamsDecodeWithZlibAndCarryTheWindowAndLevel) {
  // The sizes sit on both sides of a window step: 16384 is exactly 1 << 14 and still gets 14 bits,
  // so the first byte is (14 - 8) << 4 | 8 = 0x68, while one byte more needs 15 bits and gives
  // 0x78.
  struct Case {
    size_t size;
    uint8_t parameter;
    uint8_t cmf;  // window bits - 8 in the high nibble, deflate in the low one
    uint8_t levelBits;
  } cases[] = {
      {300, 0, 0x18, 0x80},    // 9 bits; default level
      {1000, 1, 0x28, 0xC0},   // 10 bits; level 9
      {4096, 2, 0x48, 0x00},   // 12 bits; level 1
      {16384, 0, 0x68, 0x80},  // 14 bits
      {16385, 7, 0x78, 0x80},  // 15 bits; unknown parameter: default level
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const Buffer input = KCompTest::Text(c.size);
    const Buffer packed = Squeeze(QC::ZlibCompress, input, Size(input) - 1, c.parameter);
    ASSERT_FALSE(packed.empty());
    EXPECT_EQ(c.cmf, packed[0]);
    // Only the top two bits carry the level. The low five hold the check that makes the two header
    // bytes a multiple of 31: for 0x78 0x80, 30848 leaves 3, so 28 is added and the byte becomes
    // 0x9C.
    EXPECT_EQ(c.levelBits, packed[1] & 0xC0);
    Buffer back(input.size());
    uLongf backLength = back.size();
    // zlib's inflate tests the header's multiple of 31 and the Adler-32 trailer, so Z_OK also
    // shows that replacing the first two bytes of libdeflate's output left a valid stream.
    ASSERT_EQ(Z_OK, uncompress(back.data(), &backLength, packed.data(), packed.size()));
    EXPECT_EQ(input, back);
  }
}

TEST(ZlibCodec, DecodesZlibsOwnStreamsAndRejectsDamagedOnes) {
  const Buffer input = KCompTest::Text(10000);
  // compressBound gives the worst case, so compress2 cannot run out of room; the buffer is then
  // cut to the real length, because trailing bytes would spoil the truncation below.
  Buffer packed(compressBound(input.size()));
  uLongf packedLength = packed.size();
  ASSERT_EQ(Z_OK, compress2(packed.data(), &packedLength, input.data(), input.size(), 6));
  packed.resize(packedLength);

  Buffer out(input.size());
  uint32_t length = Size(out);
  ASSERT_TRUE(QC::ZlibDecompress(out.data(), &length, packed.data(), Size(packed)));
  EXPECT_EQ(input, out);

  // The last four bytes of a zlib stream are its Adler-32, so cutting five also takes the end of
  // the deflate data. inflate then runs out of input before Z_STREAM_END, which is the only result
  // ZlibDecompress accepts.
  Buffer cut(packed.begin(), packed.end() - 5);
  length = Size(out);
  EXPECT_FALSE(QC::ZlibDecompress(out.data(), &length, cut.data(), Size(cut)));
  length = 9999;  // one byte short of the stream's end
  EXPECT_FALSE(QC::ZlibDecompress(out.data(), &length, packed.data(), Size(packed)));
}

// ---- bzip2 ----------------------------------------------------------------

TEST(Bzip2Codec, RoundTripsWithTheLibraryAndReportsNoGainWhenItDoesNotFit) {
  const Buffer input = KCompTest::Text(20000);
  const Buffer packed = Squeeze(QC::Bzip2Compress, input, Size(input) - 1);
  ASSERT_FALSE(packed.empty());
  Buffer back(input.size());
  unsigned int backLength = Size(back);
  // The two closing zeros select the library's normal, not its memory-saving, decoder and keep it
  // silent.
  ASSERT_EQ(BZ_OK, BZ2_bzBuffToBuffDecompress(
                       reinterpret_cast<char*>(back.data()), &backLength,
                       const_cast<char*>(reinterpret_cast<const char*>(packed.data())),
                       Size(packed), 0, 0));
  EXPECT_EQ(input, back);

  Buffer out(input.size());
  uint32_t length = Size(out);
  ASSERT_TRUE(QC::Bzip2Decompress(out.data(), &length, packed.data(), Size(packed)));
  EXPECT_EQ(input, out);

  // Ten bytes cannot hold a bzip2 stream of this text. The refusal is reported as the input
  // length, here 20000, unlike ZlibCompress, which leaves the length alone.
  length = 10;
  QC::Bzip2Compress(out.data(), &length, input.data(), Size(input), 0);
  EXPECT_EQ(Size(input), length);
}

// ---- LZMA -----------------------------------------------------------------

TEST(LzmaCodec, WritesTheFramingHeader) {
  // The checks below pin the framing byte by byte: a zero, the property byte (93 here), four bytes
  // of dictionary size and eight bytes of decoded length, both low byte first. 4096 is 0x1000,
  // hence 00 10 and six zeros at offset 6.
  const Buffer input = KCompTest::Text(4096);
  const Buffer packed = Squeeze(QC::LzmaCompress, input, Size(input) - 1);
  ASSERT_GT(packed.size(), System_KComp::kLzmaHeaderSize);
  EXPECT_EQ(0, packed[0]);
  EXPECT_EQ((2 * 5 + 0) * 9 + 3, packed[1]);           // pb 2, lp 0, lc 3
  const Buffer dictionary = {0x00, 0x20, 0x00, 0x00};  // 8192: above 4096 bytes of input
  EXPECT_EQ(dictionary, Buffer(packed.begin() + 2, packed.begin() + 6));
  const Buffer length = {0x00, 0x10, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(length, Buffer(packed.begin() + 6, packed.begin() + 14));

  Buffer out(input.size());
  uint32_t outLength = Size(out);
  ASSERT_TRUE(QC::LzmaDecompress(out.data(), &outLength, packed.data(), Size(packed)));
  EXPECT_EQ(input, out);
}

TEST(LzmaCodec, DictionaryIsTheNextPowerOfTwoUpTo64MiB) {
  // The size lies strictly above the input length, so 4096 moves on to 8192, until the cap of 1 <<
  // 26 holds it. The last case guards the 64-bit parameter: the low 32 bits of 1 << 40 are all
  // zero and would give 1.
  const std::pair<uint64_t, uint32_t> cases[] = {{0, 1},
                                                 {1, 2},
                                                 {4095, 4096},
                                                 {4096, 8192},
                                                 {1u << 26, 1u << 26},
                                                 {uint64_t{1} << 40, 1u << 26}};
  for (const auto& [input, dictionary] : cases) {
    EXPECT_EQ(dictionary, System_KComp::LzmaDictionarySize(input)) << input;
  }
}

TEST(LzmaCodec, ReportsOverflowOfHeaderAndOfStream) {
  // Noise does not shrink, so its stream needs more than 2000 bytes. Capacities 0 and 13 are too
  // small for the 14 framing bytes alone; 200 and 1999 have room for those and overflow in the
  // stream.
  const Buffer input = KCompTest::Noise(2000);
  Buffer out(3000);
  uint32_t produced = 0;
  for (uint64_t capacity : {uint64_t{0}, uint64_t{13}, uint64_t{200}, uint64_t{1999}}) {
    EXPECT_EQ(System_KComp::kLzmaOverflow,
              System_KComp::CompressLzma(input.data(), input.size(), out.data(), capacity,
                                         &produced, QC::ArenaAllocate1, Quillmar::Util::ArenaFree,
                                         Quillmar::Memory::Move))
        << capacity;
  }
  // With 3000 bytes the same noise succeeds although it grows: kLzmaOk says that the stream
  // fitted, not that it became smaller.
  EXPECT_EQ(System_KComp::kLzmaOk,
            System_KComp::CompressLzma(input.data(), input.size(), out.data(), out.size(),
                                       &produced, QC::ArenaAllocate1, Quillmar::Util::ArenaFree,
                                       Quillmar::Memory::Move));
  EXPECT_GT(produced, 2000u);
}

TEST(LzmaCodec, RefusesBadFramingAndDamagedStreams) {
  const Buffer input = KCompTest::Text(8000);
  const Buffer good = Squeeze(QC::LzmaCompress, input, Size(input) - 1);
  ASSERT_FALSE(good.empty());
  // Works on a copy, so each case damages one byte of an otherwise valid payload.
  auto with = [&](size_t at, uint8_t value) {
    Buffer b = good;
    b[at] = value;
    return b;
  };
  // A property byte is (pb * 5 + lp) * 9 + lc, at most (4 * 5 + 4) * 9 + 8 = 224, so 225 is the
  // first value out of range.
  struct Case {
    const char* name;
    Buffer payload;
  } cases[] = {
      {"first byte not 0", with(0, 1)},
      {"property byte 225", with(1, 225)},
      {"property byte 255", with(1, 255)},
      {"shorter than the header", Buffer(good.begin(), good.begin() + 13)},
      {"stream cut short", Buffer(good.begin(), good.begin() + good.size() / 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer out(input.size());
    uint32_t length = Size(out);
    EXPECT_FALSE(QC::LzmaDecompress(out.data(), &length, c.payload.data(), Size(c.payload)));
  }
  // The stored length and dictionary size are not consulted.
  Buffer relabelled = with(9, 0x7F);
  // Offset 9 lies in the stored length and offset 3 in the dictionary size. For 8000 bytes the
  // latter is 8192, stored as 00 20 00 00, so clearing this byte leaves a dictionary size of 0.
  relabelled[3] = 0;
  Buffer out(input.size());
  uint32_t length = Size(out);
  EXPECT_TRUE(QC::LzmaDecompress(out.data(), &length, relabelled.data(), Size(relabelled)));
}

// ---- Zero runs ------------------------------------------------------------

TEST(SparseCodec, EncodesRunsAtTheirLimits) {
  auto literals = [](size_t n) { return Buffer(n, 0x11); };
  // The leading non-zero byte makes the input one longer than the zero run, which is why 130 zeros
  // go with header(131).
  auto zerosAfterByte = [](size_t n) {
    Buffer b(n + 1, 0);
    b[0] = 0x22;
    return b;
  };
  auto header = [](uint32_t n) {
    return Buffer{uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
  };
  auto concat = [](std::initializer_list<Buffer> parts) {
    Buffer all;
    for (const Buffer& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  // A literal run of n has the control byte 0x80 + n - 1 and a zero run of n has n - 3: five
  // literals give 0x84, 128 zeros give 0x7D. A run of 131 zeros is not split into 130 and 1, since
  // no zero run is shorter than 3; it becomes 3 and 128.
  struct Case {
    const char* name;
    Buffer input;
    Buffer expected;
  } cases[] = {
      {"129 literals: a lone byte, then 128", literals(129),
       concat({header(129), {0x80, 0x11, 0xFF}, literals(128)})},
      {"130 literals: 128, then 2", literals(130),
       concat({header(130), {0xFF}, literals(128), {0x81, 0x11, 0x11}})},
      {"3 trailing non-zero bytes: an over-long literal run", literals(3),
       concat({header(3), {0xFF, 0x11, 0x11, 0x11}})},
      {"two zeros alone: an over-long zero run", Buffer{0, 0}, concat({header(2), {0x7F}})},
      {"short tail after a zero run", Buffer{1, 0, 0, 0, 5, 0, 0},
       concat({header(7), {0x80, 1}, {0x00}, {0xFF, 5, 0, 0}})},
      {"zero run of 130", zerosAfterByte(130), concat({header(131), {0x80, 0x22, 0x7F}})},
      {"zero run of 131: 3, then 128", zerosAfterByte(131),
       concat({header(132), {0x80, 0x22, 0x00, 0x7D}})},
      {"zero run of 134: 130, then 4", zerosAfterByte(134),
       concat({header(135), {0x80, 0x22, 0x7F, 0x01}})},
      {"two zeros stay literal", Buffer{1, 0, 0, 2, 3}, concat({header(5), {0x84, 1, 0, 0, 2, 3}})},
      {"empty", Buffer{}, header(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Buffer packed = Squeeze(QC::SparseCompress, c.input, 1000);
    EXPECT_EQ(c.expected, packed);
    // The spare byte shows that the decoder reports the length from the header: if it left the
    // capacity in place, the resized buffer would be one byte too long to match.
    Buffer out(c.input.size() + 1);
    uint32_t length = Size(out);
    if (c.input.empty()) continue;  // a header alone is too short to decode
    ASSERT_TRUE(QC::SparseDecompress(out.data(), &length, packed.data(), Size(packed)));
    out.resize(length);
    EXPECT_EQ(c.input, out);
  }
}

TEST(SparseCodec, NeverWritesPastTheCapacity) {
  const Buffer input = KCompTest::Sparse(3000);
  const Buffer full = Squeeze(QC::SparseCompress, input, 10000);
  ASSERT_FALSE(full.empty());
  // Every capacity up to the full size is tried, so the room runs out once at each position,
  // inside the header, at a control byte and within a literal run. Squeeze is bypassed because the
  // reported length itself is under test.
  for (uint32_t capacity = 0; capacity <= full.size(); ++capacity) {
    // Eight guard bytes behind the capacity reveal a write past it.
    Buffer out(capacity + 8, 0xEE);
    uint32_t length = capacity;
    QC::SparseCompress(out.data(), &length, input.data(), Size(input), 0);
    const bool fits = capacity >= full.size();
    EXPECT_EQ(fits ? full.size() : capacity, length) << capacity;
    for (size_t i = capacity; i < out.size(); ++i) ASSERT_EQ(0xEE, out[i]) << capacity;
  }
}

// In the third case 0x84 announces five literals and two follow. In the last, 0x02 yields five
// zeros of the nine promised and the input ends.
TEST(SparseCodec, RejectsMalformedRuns) {
  struct Case {
    const char* name;
    Buffer payload;
    uint32_t capacity;
  } cases[] = {
      {"shorter than 5 bytes", {0, 0, 0, 1}, 10},
      {"decoded length above the capacity", {0, 0, 0, 11, 0x7F}, 10},
      {"literal run past the input", {0, 0, 0, 5, 0x84, 1, 2}, 10},
      {"runs end before the decoded length", {0, 0, 0, 9, 0x02}, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer out(c.capacity);
    uint32_t length = c.capacity;
    EXPECT_FALSE(QC::SparseDecompress(out.data(), &length, c.payload.data(), Size(c.payload)));
    // A refused payload must leave the caller's length untouched.
    EXPECT_EQ(c.capacity, length);
  }
}

// ---- Scratch arena --------------------------------------------------------

TEST(ScratchArena, HandsOutRoundedBlocksAndFallsBackToTheHeap) {
  // Earlier tests on this thread may have moved the fill pointer, and the addresses below depend
  // on where it starts.
  QC::ResetScratchArena();
  auto* a = static_cast<uint8_t*>(Quillmar::Util::ArenaAllocate(1, 5));
  auto* b = static_cast<uint8_t*>(Quillmar::Util::ArenaAllocate(3, 1));
  // Five bytes are rounded up to eight, so the second block starts at a + 8.
  EXPECT_EQ(a + 8, b);
  EXPECT_TRUE(QC::InScratchArenaForTesting(b));

  // The whole arena would fit only if it were empty; 8 + 4 bytes are already taken.
  void* big = Quillmar::Util::ArenaAllocate(QC::kArenaSize, 1);  // no longer fits
  ASSERT_NE(nullptr, big);
  EXPECT_FALSE(QC::InScratchArenaForTesting(big));
  Quillmar::Util::ArenaFree(big);  // the leak checker holds us to this
  Quillmar::Util::ArenaFree(a);    // ignored
  Quillmar::Util::ArenaFree(nullptr);
  // The product exceeds size_t, so the request must fail and not be served with a wrapped size.
  EXPECT_EQ(nullptr, Quillmar::Util::ArenaAllocate(SIZE_MAX / 2, 4));

  // A reset only moves the fill pointer, so the next block has the first one's address.
  QC::ResetScratchArena();
  EXPECT_EQ(a, Quillmar::Util::ArenaAllocate(1, 1));

  void* other = nullptr;
  // The other thread's arena is gone after the join, so its pointer is compared but never read
  // through.
  std::thread([&] { other = Quillmar::Util::ArenaAllocate(1, 1); }).join();
  EXPECT_NE(a, other);
}

}  // namespace
