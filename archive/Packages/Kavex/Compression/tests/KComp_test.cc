// The type-byte dispatcher: method choice, stage order, buffers and errors.

#include "archive/Packages/Kavex/Compression/KComp.h"

#include <bzlib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "archive/Packages/Kavex/Compression/tests/ImplodeWriter.h"
#include "archive/Packages/Kavex/Compression/testing/TestData.h"
#include "core/System/Error/Error.h"

namespace {

namespace QC = Quillmar::Compression;
using Buffer = std::vector<uint8_t>;
using System_KComp::CompressionMethod;

uint32_t Size(const Buffer& b) {
  return static_cast<uint32_t>(b.size());
}

// What the last call recorded in the thread's error-detail chain.
struct RecordedDetail {
  int32_t code;
  std::string text;  // empty: nothing was recorded
};

// Has to run before the call under test, otherwise LastDetail may return a detail left by an
// earlier call on this thread.
void ClearDetails() {
  Quillmar::Error::SetLastInfoObject(nullptr);
}

// An empty text means that the chain is empty, while a detail without text comes back as "(null)",
// so a test can tell the two apart.
RecordedDetail LastDetail() {
  const Quillmar::Error::Detail* detail = Quillmar::Error::GetLastInfo();
  if (detail == nullptr) return {0, ""};
  EXPECT_EQ(Quillmar::Error::kAreaArchive, detail->number);
  return {detail->code, detail->text != nullptr ? detail->text : "(null)"};
}

struct Compressed {
  bool ok = false;
  Buffer data;
  // Starts at a value that is neither 0 nor 1, so a Compress that forgets to set it fails the
  // comparison.
  uint8_t needsChecksum = 0xAA;
};

// Gives Compress 64 bytes more than the input, so running out of room is not what these calls
// test. On failure the data is emptied, and a stale buffer cannot pass for a result.
Compressed CompressWith(const Buffer& input, std::vector<CompressionMethod> methods) {
  Compressed result;
  result.data.resize(input.size() + 64);
  uint32_t length = Size(result.data);
  result.ok =
      System_KComp::Compress(result.data.data(), &length, &result.needsChecksum, input.data(),
                             Size(input), static_cast<uint32_t>(methods.size()), methods.data());
  result.data.resize(result.ok ? length : 0);
  return result;
}

// The capacity is exactly the expected size. On success the buffer is cut to the reported length,
// so a decoder that stops early shows up when the caller compares the contents; on failure it
// keeps its full size.
bool DecompressTo(const Buffer& packed, uint32_t expected, Buffer* out) {
  out->assign(expected, 0);
  uint32_t length = expected;
  const bool ok = System_KComp::Decompress(out->data(), &length, packed.data(), Size(packed));
  if (ok) out->resize(length);
  return ok;
}

Buffer Prefixed(uint8_t type, const Buffer& payload) {
  Buffer b{type};
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

// Calls zlib itself, so the stream does not depend on the layer's own compressor. There is no type
// byte yet; Prefixed adds it.
Buffer ZlibDirect(const Buffer& input) {
  Buffer out(compressBound(input.size()));
  uLongf length = out.size();
  EXPECT_EQ(Z_OK, compress2(out.data(), &length, input.data(), input.size(), 9));
  out.resize(length);
  return out;
}

Buffer Bzip2Direct(const Buffer& input) {
  // bzip2 asks for the input size plus 1% plus 600 bytes in the worst case, which this covers.
  Buffer out(input.size() * 2 + 600);
  unsigned int length = Size(out);
  EXPECT_EQ(BZ_OK,
            BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &length,
                                     const_cast<char*>(reinterpret_cast<const char*>(input.data())),
                                     Size(input), 9, 0, 0));
  out.resize(length);
  return out;
}

Buffer SparseDirect(const Buffer& input) {
  Buffer out(input.size() * 2 + 16);
  uint32_t length = Size(out);
  QC::SparseCompress(out.data(), &length, input.data(), Size(input), 0);
  out.resize(length);
  return out;
}

// ---- Round trips ------------------------------------------------------------

TEST(KComp, EveryTypeRoundTrips) {
  struct Case {
    const char* methods;  // the functions behind the type, compressor / decompressor
    uint8_t type;
    uint8_t parameter;
    // True when Compress is expected to report 0 in needsChecksum. The sparse chains expect 1 even
    // though their second stage is zlib or bzip2.
    bool checksItself;
  } cases[] = {
      {"ZlibCompress / ZlibDecompress, default level", System_KComp::kTypeZlib, 0, true},
      {"ZlibCompress / ZlibDecompress, level 9", System_KComp::kTypeZlib, 1, true},
      {"ZlibCompress / ZlibDecompress, level 1", System_KComp::kTypeZlib, 2, true},
      {"Bzip2Compress / Bzip2Decompress", System_KComp::kTypeBzip2, 0, true},
      {"LzmaCompress / LzmaDecompress", System_KComp::kTypeLzma, 0, true},
      {"SparseCompress / SparseDecompress", System_KComp::kTypeSparse, 0, false},
      {"SparseCompress + ZlibCompress / ZlibDecompress + SparseDecompress",
       System_KComp::kTypeSparseZlib, 0, false},
      {"SparseCompress + Bzip2Compress / Bzip2Decompress + SparseDecompress",
       System_KComp::kTypeSparseBzip2, 0, false},
  };
  for (const Case& c : cases) {
    for (size_t size : {size_t{4096}, size_t{16384}, size_t{40000}}) {
      SCOPED_TRACE(testing::Message() << c.methods << ", " << size << " bytes");
      const Buffer input = KCompTest::Sparse(size);
      const Compressed packed = CompressWith(input, {{c.type, c.parameter}});
      ASSERT_TRUE(packed.ok);
      // Has to hold before the type byte is looked at: input that does not shrink comes back raw,
      // and data[0] would then be its own first byte.
      ASSERT_LT(packed.data.size(), input.size());
      EXPECT_EQ(c.type, packed.data[0]);
      EXPECT_EQ(c.checksItself ? 0 : 1, packed.needsChecksum);
      Buffer out;
      ASSERT_TRUE(DecompressTo(packed.data, Size(input), &out));
      EXPECT_EQ(input, out);
    }
  }

  // Implode has no encoder here ("ImplodeCompress" never gains): decode a
  // stream made by the test encoder through the type byte instead.
  const Buffer input = KCompTest::Text(9000);
  // The output has the size of the input, so Compress fell back to the raw copy and there is no
  // implode stream to decode.
  EXPECT_EQ(Size(input), CompressWith(input, {{System_KComp::kTypeImplode, 0}}).data.size());
  Buffer out;
  ASSERT_TRUE(DecompressTo(
      Prefixed(System_KComp::kTypeImplode, KCompTest::ImplodeWriter(true, 6).Encode(input)),
      Size(input), &out));
  EXPECT_EQ(input, out);
}

// Fixes the exact bytes, which a round trip cannot do. After the type byte come four bytes with
// the size, 4096, high byte first. A zero run is stored as its length minus 3 in the low seven
// bits, so 0x7F covers 130 zeros and 0x3F covers 66: 31 * 130 + 66 = 4096. The total is 1 + 4 + 31
// + 1 = 37 bytes.
TEST(KComp, FourKiBOfZerosBecomeThirtySevenBytes) {
  const Compressed packed = CompressWith(Buffer(4096, 0), {{System_KComp::kTypeSparse, 0}});
  ASSERT_TRUE(packed.ok);
  Buffer expected = {32, 0x00, 0x00, 0x10, 0x00};
  expected.insert(expected.end(), 31, 0x7F);
  expected.push_back(0x3F);
  EXPECT_EQ(expected, packed.data);
  EXPECT_EQ(1, packed.needsChecksum);
}

// The chained streams are put together by hand, sparse first and then zlib or bzip2. If Compress
// and Decompress both had the order reversed, a round trip would still succeed, but this test
// would fail.
TEST(KComp, ChainsDecodeTheSecondStageFirst) {
  const Buffer input = KCompTest::Sparse(8000);
  const Buffer sparse = SparseDirect(input);
  Buffer out;
  ASSERT_TRUE(
      DecompressTo(Prefixed(System_KComp::kTypeSparseZlib, ZlibDirect(sparse)), Size(input), &out));
  EXPECT_EQ(input, out);
  ASSERT_TRUE(DecompressTo(Prefixed(System_KComp::kTypeSparseBzip2, Bzip2Direct(sparse)),
                           Size(input), &out));
  EXPECT_EQ(input, out);
  // Stages in the other order are not what the type byte means.
  EXPECT_FALSE(DecompressTo(
      Prefixed(System_KComp::kTypeSparseZlib, SparseDirect(ZlibDirect(input))), Size(input), &out));
}

// ---- Choosing a method ------------------------------------------------------

TEST(KComp, KeepsTheSmallestResultAndTheLaterOneOnATie) {
  const Buffer input = KCompTest::Sparse(16384);
  const Compressed all = CompressWith(input, {{System_KComp::kTypeZlib, 0},
                                              {System_KComp::kTypeSparse, 0},
                                              {System_KComp::kTypeBzip2, 0},
                                              {System_KComp::kTypeLzma, 0},
                                              {System_KComp::kTypeSparseZlib, 0},
                                              {System_KComp::kTypeImplode, 0}});
  ASSERT_TRUE(all.ok);
  // The full list may not do worse than any of these types alone. Implode is left out because it
  // only gives the raw copy here.
  for (uint8_t type : {2, 16, 18, 32, 34}) {
    const Compressed one = CompressWith(input, {{type, 0}});
    EXPECT_LE(all.data.size(), one.data.size()) << int(type);
  }

  // Level 1 and level 9 give streams of the same size on this input; the
  // zlib header's level bits show which one was kept.
  const Buffer small(64, 'a');
  const Compressed best = CompressWith(small, {{System_KComp::kTypeZlib, 1}});
  const Compressed fast = CompressWith(small, {{System_KComp::kTypeZlib, 2}});
  // The tie is a precondition: with different sizes the smaller stream would win, and the two
  // order checks below would say nothing about ties.
  ASSERT_EQ(best.data.size(), fast.data.size());
  // Byte 0 is the type byte, so the two zlib header bytes sit at 1 and 2, and the level bits are
  // in the second.
  ASSERT_NE(best.data[2], fast.data[2]);
  // Parameter 1 is level 9 and parameter 2 is level 1. Whichever stands last in the list has to be
  // kept, so swapping the entries swaps the expected stream.
  EXPECT_EQ(fast.data, CompressWith(small, {{2, 1}, {2, 2}}).data);
  EXPECT_EQ(best.data, CompressWith(small, {{2, 2}, {2, 1}}).data);
}

// A raw result carries no type byte. Decompress recognizes it by its length, which equals the
// capacity, and copies it. The single byte 0 shows this: read as a type it would be refused, yet
// it has to come back as it is.
TEST(KComp, InputNoMethodShrinksComesBackUnchanged) {
  struct Case {
    const char* name;
    Buffer input;
    std::vector<CompressionMethod> methods;
  } cases[] = {
      {"noise, every method",
       KCompTest::Noise(5000),
       {{2, 0}, {8, 0}, {16, 0}, {18, 0}, {32, 0}, {34, 0}, {48, 0}}},
      {"five bytes, zero runs: too small for the length field", {1, 2, 3, 4, 5}, {{32, 0}}},
      {"one byte", {0}, {{32, 0}, {2, 0}}},
      {"no methods", KCompTest::Text(100), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Compressed packed = CompressWith(c.input, c.methods);
    ASSERT_TRUE(packed.ok);
    EXPECT_EQ(c.input, packed.data);
    // Raw data has no check of its own, so the caller is told to add one.
    EXPECT_EQ(1, packed.needsChecksum);
    Buffer out;
    ASSERT_TRUE(DecompressTo(packed.data, Size(c.input), &out));
    EXPECT_EQ(c.input, out);
  }
}

// ---- Buffers ----------------------------------------------------------------

TEST(KComp, CompressesAndDecompressesInPlace) {
  // The lists cover a single stage, a chain, and several candidates. With several candidates the
  // input has to survive each attempt, although the result goes into the same memory.
  const Buffer input = KCompTest::Sparse(20000);
  for (const std::vector<CompressionMethod>& methods : std::vector<std::vector<CompressionMethod>>{
           {{2, 0}}, {{48, 0}}, {{2, 0}, {34, 0}, {18, 0}}, {{16, 0}, {32, 0}}}) {
    SCOPED_TRACE(int(methods[0].type));
    // Made with separate buffers, so any difference below comes from the overlap alone.
    const Compressed reference = CompressWith(input, methods);
    Buffer buffer = input;
    uint32_t length = Size(buffer);
    uint8_t needsChecksum = 0;
    ASSERT_TRUE(System_KComp::Compress(buffer.data(), &length, &needsChecksum, buffer.data(),
                                       Size(buffer), static_cast<uint32_t>(methods.size()),
                                       methods.data()));
    ASSERT_EQ(reference.data, Buffer(buffer.begin(), buffer.begin() + length));

    // The decoder reads the payload from the front of the buffer it fills.
    Buffer big(input.size(), 0);
    std::copy(reference.data.begin(), reference.data.end(), big.begin());
    uint32_t decoded = Size(big);
    // The capacity is the full size and the packed length is the one Compress reported above.
    // Writing output over payload that has not been read yet would spoil the comparison.
    ASSERT_TRUE(System_KComp::Decompress(big.data(), &decoded, big.data(), length));
    EXPECT_EQ(input, big);
  }
}

// Each stream holds 6000 bytes of output, and every capacity tried is smaller, so each decoder
// meets the end of its buffer in the middle of the data.
TEST(KComp, NoDecoderWritesPastTheCapacity) {
  const Buffer input = KCompTest::Sparse(6000);
  std::vector<Buffer> packed;
  for (uint8_t type : {2, 16, 18, 32, 34, 48})
    packed.push_back(CompressWith(input, {{type, 0}}).data);
  // Compress never yields an implode stream, so this one comes from the test encoder and gets its
  // type byte here.
  packed.push_back(Prefixed(8, KCompTest::ImplodeWriter(false, 6).Encode(input)));
  for (const Buffer& p : packed) {
    SCOPED_TRACE(int(p[0]));
    // Keeps all streams shorter than the capacities 4096 and 5999. A stream as long as the
    // capacity would count as raw data, and a longer one would be refused, without reaching a
    // decoder. The smallest capacity is one above the stream's size for the same reason.
    ASSERT_LT(p.size(), 4000u);
    for (uint32_t capacity : {Size(p) + 1, 4096u, 5999u}) {
      // The 32 bytes past the capacity hold a pattern that the loop below expects to find
      // untouched.
      Buffer out(capacity + 32, 0xEE);
      uint32_t length = capacity;
      const bool ok = System_KComp::Decompress(out.data(), &length, p.data(), Size(p));
      for (size_t i = capacity; i < out.size(); ++i) ASSERT_EQ(0xEE, out[i]) << capacity;
      if (p[0] == System_KComp::kTypeLzma) {
        // A stream without end mark stops where the output ends; the
        // caller compares the length with what it expected.
        EXPECT_TRUE(ok);
      } else {
        EXPECT_FALSE(ok);
      }
      EXPECT_EQ(capacity, length);
    }
  }
}

// ---- Failures ---------------------------------------------------------------

TEST(KComp, DecompressRefusesSizesAndUnknownTypes) {
  const Buffer lzma = CompressWith(KCompTest::Text(3000), {{18, 0}}).data;
  // Returns a changed copy, so the cases do not affect each other. Index 0 is the type byte, 1 the
  // framing byte and 2 the LZMA property byte. Valid property values end at (4 * 5 + 4) * 9 + 8 =
  // 224, so 225 is the first one out of range.
  auto patched = [&](size_t at, uint8_t value) {
    Buffer b = lzma;
    b[at] = value;
    return b;
  };
  const std::string unknown = "System_KComp::Decompress - Unrecognized Compression Type";
  struct Case {
    const char* name;
    Buffer input;
    uint32_t capacity;
    // The size error lists the capacity, the input length and the first input byte, with 0 for an
    // empty input: 101 bytes of value 2 against a capacity of 100 give "100 101 2". For an unknown
    // type the code is the type byte itself.
    RecordedDetail detail;
  } cases[] = {
      {"empty input", {}, 100, {87, "Decompress - size error 100 0 0"}},
      {"input longer than the capacity",
       Buffer(101, 2),
       100,
       {87, "Decompress - size error 100 101 2"}},
      {"type 0", {0, 1, 2, 3}, 100, {0, unknown}},
      {"type 3", {3, 1, 2, 3}, 100, {3, unknown}},
      {"type 49", {49, 1, 2, 3}, 100, {49, unknown}},
      {"type 255", {255, 1, 2, 3}, 100, {255, unknown}},
      // A failing stage records nothing of its own here.
      {"LZMA framing byte 1", patched(1, 1), 3000, {0, ""}},
      {"LZMA property byte 225", patched(2, 225), 3000, {0, ""}},
      {"implode dictionary byte 7", Prefixed(8, {0, 7, 0, 0}), 100, {0, ""}},
      {"implode literal byte 2", Prefixed(8, {2, 6, 0, 0}), 100, {0, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearDetails();
    Buffer out(c.capacity);
    uint32_t length = c.capacity;
    EXPECT_FALSE(System_KComp::Decompress(out.data(), &length, c.input.data(), Size(c.input)));
    // A refused call leaves the caller's length as it was.
    EXPECT_EQ(c.capacity, length);
    const RecordedDetail detail = LastDetail();
    EXPECT_EQ(c.detail.code, detail.code);
    EXPECT_EQ(c.detail.text, detail.text);
  }
  // Leaves nothing in the thread's chain for the tests that run after this one.
  ClearDetails();
}

// One bad entry fails the whole call, even when an earlier method in the list is valid and could
// have supplied a result. The recorded code names the offending type.
TEST(KComp, CompressFailsOnAnUnknownTypeAnywhereInTheList) {
  const Buffer input = KCompTest::Text(2000);
  const std::pair<std::vector<CompressionMethod>, int32_t> cases[] = {
      {{{2, 0}, {17, 0}}, 17}, {{{3, 0}}, 3}, {{{32, 0}, {64, 0}}, 64}};
  for (const auto& [methods, badType] : cases) {
    ClearDetails();
    EXPECT_FALSE(CompressWith(input, methods).ok);
    const RecordedDetail detail = LastDetail();
    EXPECT_EQ(badType, detail.code);
    EXPECT_EQ("System_KComp::Compress - Unrecognized Compression Type", detail.text);
  }
  ClearDetails();
}

TEST(KComp, CompressFailsWhenTheResultCannotFitTheOutput) {
  // Noise does not shrink, so the result would be the raw copy of 1000 bytes, one more than the
  // buffer holds.
  const Buffer input = KCompTest::Noise(1000);
  Buffer out(999, 0xEE);
  uint32_t length = Size(out);
  uint8_t needsChecksum = 0;
  const CompressionMethod zlib{2, 0};
  ClearDetails();
  EXPECT_FALSE(System_KComp::Compress(out.data(), &length, &needsChecksum, input.data(),
                                      Size(input), 1, &zlib));
  // Besides showing that the failed call left the length alone, this matters below: the next
  // Compress call uses it as its capacity again.
  EXPECT_EQ(999u, length);
  EXPECT_EQ(87, LastDetail().code);
  EXPECT_EQ("Compress - size error 999 1000 0", LastDetail().text);
  ClearDetails();

  // A result that does fit is written even into a buffer smaller than the input.
  const Buffer text = KCompTest::Text(1000);
  ASSERT_TRUE(System_KComp::Compress(out.data(), &length, &needsChecksum, text.data(), Size(text),
                                     1, &zlib));
  EXPECT_LT(length, 999u);
}

}  // namespace
