// Patch files built byte by byte from their layouts, recognised, applied and compared with the
// targets worked out by hand; damaged and cut-off patches must fail cleanly.
#include "archive/Packages/Util/Patch/Patch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Util/Patch/LegacyWrite.h"
#include "archive/Packages/Util/Patch/PatchFormat.h"
#include "archive/Packages/Util/Patch/internal/Transform.h"
#include "archive/Packages/Util/Patch/testing/PatchBytes.h"
#include "core/System/Error/Error.h"

namespace Quillmar::Patch {
namespace {

using namespace Testing;

// source "ABCDEFGH" -> target "BCDExyGI": add 4 (+1 each), extra "xy", seek 2; add 2 (+0, +1).
const ByteVector kSource = Text("ABCDEFGH");
const ByteVector kTarget = Text("BCDExyGI");
// Each triple is add count, extra count, seek. The six difference bytes serve the adds of 4 and 2,
// the two extra bytes the single copy, and 4 + 2 + 2 gives the target size 8. After the first add
// the source position is 4, and the seek of 2 moves it to 'G'.
ByteVector SampleDifference() {
  return Difference({{4, 2, 2}, {2, 0, 0}}, {1, 1, 1, 1, 0, 1}, Text("xy"), 8);
}
// Wraps transform data in a chunked patch whose declared sizes and digests belong to kSource and
// kTarget, so tests vary the transform tag and data alone.
ByteVector SampleChunked(const char* transform, const ByteVector& data) {
  return Chunked(8, 8, MD5Of(kSource), MD5Of(kTarget), transform, data);
}

class PatchTest : public ::testing::Test {
 protected:
  // The detail text and the last error number outlive a call, so both are reset here; otherwise a
  // test could pass on what an earlier one left behind.
  void SetUp() override {
    Error::SetLastInfoObject(nullptr);
    Kavex::SetLibraryLastError(0);
  }
  void TearDown() override { Error::SetLastInfoObject(nullptr); }

  // The buffer refers to the caller's bytes without copying them, so the vector must outlive the
  // returned patch. That is why tests hold the bytes in a named variable instead of passing a
  // temporary.
  static std::unique_ptr<Patch> Open(const ByteVector& bytes, std::string* error = nullptr) {
    return Patch::Create(
        std::make_unique<StreamBuffer>(bytes.data(), static_cast<uint32_t>(bytes.size())), error);
  }
  // Applies into a heap block of exactly `targetSize` bytes, so that a write past it is caught.
  static bool ApplyTo(Patch* patch, const ByteVector& source, uint32_t targetSize,
                      ByteVector* out) {
    // The 0xEE filling makes a byte that the transform failed to write stand out from a plausible
    // zero.
    out->assign(targetSize, 0xEE);
    return patch->Apply(source.data(), static_cast<uint32_t>(source.size()), out->data(),
                        targetSize);
  }
  // Calls the difference code directly, without a patch header or ApplyTransform around it, so a
  // result here depends on the difference data alone.
  static bool Diff(const ByteVector& diff, const ByteVector& source, uint32_t targetSize,
                   ByteVector* out) {
    out->assign(targetSize, 0xEE);
    return BSDiffApply(diff.data(), static_cast<uint32_t>(diff.size()), out->data(), targetSize,
                       source.data(), static_cast<uint32_t>(source.size()));
  }
  static std::string LastDetail() { return Kavex::ThreadLastDetailText(); }
};

// ---- Recognition ----------------------------------------------------------------------------

TEST_F(PatchTest, CreateRecognisesLayoutsOrNamesTheFault) {
  // A filler digest is enough, because recognition looks at the layout and does not compare
  // digests with any data.
  const ByteVector md5(16, 0x11);
  const ByteVector diff = SampleDifference();
  struct Case {
    const char* what;
    ByteVector bytes;
    const char* typeName;  // null: refused
    const char* error;
  };
  // Chunk sizes include their own 8-byte tag and size, so JUNK of size 12 carries one 32-bit
  // value. PTCH takes 16 bytes and MD5_ 40, which puts XFRM at 56; its header of 12 ends at 68,
  // the two numbers in the messages. The search only moves forward by the declared sizes, so order
  // matters and a size of 0 ends it. The old header needs 24 bytes, and its size is checked before
  // its version.
  const Case cases[] = {
      {"chunked", SampleChunked("BSDP", diff), "v2patch", ""},
      {"chunked with a foreign chunk before MD5_",
       Bytes()
           .PatchChunk(8, 8)
           .Tag("JUNK")
           .U32(12)
           .U32(7)
           .MD5Chunk(md5, md5)
           .TransformChunk("COPY", {})
           .Get(),
       "v2patch", ""},
      {"XFRM before MD5_",
       Bytes().PatchChunk(8, 8).TransformChunk("COPY", {}).MD5Chunk(md5, md5).Get(), nullptr,
       "New style patch - couldn't find transform chunk"},
      {"zero-size chunk between PTCH and MD5_",
       Bytes()
           .PatchChunk(8, 8)
           .Tag("JUNK")
           .U32(0)
           .MD5Chunk(md5, md5)
           .TransformChunk("COPY", {})
           .Get(),
       nullptr, "New style patch - couldn't find MD5 chunk"},
      {"MD5_ of size 0 hides XFRM",
       Bytes().PatchChunk(8, 8).MD5Chunk(md5, md5, 0).TransformChunk("COPY", {}).Get(), nullptr,
       "New style patch - couldn't find transform chunk"},
      {"MD5_ cut short", Bytes().PatchChunk(8, 8).Tag("MD5_").U32(40).Raw(md5).Get(), nullptr,
       "New style patch - MD5 chunk cut short"},
      {"XFRM size past the end",
       Bytes().PatchChunk(8, 8).MD5Chunk(md5, md5).TransformChunk("BSDP", {}, 0xFFFFFFF0u).Get(),
       nullptr, "New style patch - transform chunk of 4294967280 bytes at 56 passes the end (68)"},
      {"XFRM size below its header",
       Bytes().PatchChunk(8, 8).MD5Chunk(md5, md5).TransformChunk("BSDP", {}, 8).Get(), nullptr,
       "New style patch - transform chunk of 8 bytes at 56 passes the end (68)"},
      {"legacy", Legacy(2, 0, 8, 8, diff), "legacy", ""},
      {"legacy with bad size and version", Legacy(2, 0, 8, 8, diff, 25, 3), nullptr,
       "Old style patch - header size mismatch"},
      {"legacy with bad version", Legacy(2, 0, 8, 8, diff, 24, 3), nullptr,
       "Old style patch - version mismatch"},
      {"legacy with type 3", Legacy(3, 0, 8, 8, diff), nullptr,
       "Old style patch - Invalid flag for transform type"},
      {"23 bytes", ByteVector(23, 0), nullptr, "Failed to read old-style header - too short?"},
      {"empty", ByteVector(), nullptr, "Failed to read old-style header - too short?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A stale text shows that success empties the string, since the recognised rows expect "".
    std::string error = "stale";
    std::unique_ptr<Patch> patch = Open(c.bytes, &error);
    if (c.typeName == nullptr) {
      EXPECT_EQ(patch, nullptr);
    } else {
      ASSERT_NE(patch, nullptr);
      EXPECT_STREQ(patch->GetTypeName(), c.typeName);
    }
    EXPECT_EQ(error, c.error);
  }
  std::string error;
  // A null buffer is refused with a message of its own instead of being dereferenced.
  EXPECT_EQ(Patch::Create(nullptr, &error), nullptr);
  EXPECT_EQ(error, "Unknown patch type!");
}

TEST_F(PatchTest, AccessorsReadTheHeaderFields) {
  const ByteVector data = {1, 2, 3};
  // All eight size bytes differ, so swapped fields or a wrong byte order would show up in the
  // values read back.
  const ByteVector chunked =
      Chunked(0x01020304, 0x0A0B0C0D, MD5Of(kSource), MD5Of(kTarget), "BSD0", data);
  std::unique_ptr<Patch> v2 = Open(chunked);
  ASSERT_NE(v2, nullptr);
  EXPECT_EQ(v2->GetSourceSize(), 0x01020304u);
  EXPECT_EQ(v2->GetTargetSize(), 0x0A0B0C0Du);
  EXPECT_EQ(v2->GetTransformType(), kTransformPackedDiff);
  // 16 bytes of PTCH, 40 of MD5_ and the 12-byte XFRM header.
  EXPECT_EQ(v2->GetTransformDataOffset(), 68u);
  uint32_t size = 0;
  const uint8_t* bytes = v2->GetTransformData(&size);
  ASSERT_EQ(size, 3u);
  EXPECT_EQ(ByteVector(bytes, bytes + size), data);
  EXPECT_EQ(bytes, chunked.data() + 68) << "a patch in memory points into the caller's bytes";

  // The old layout names its transform by a single bit in a type byte; the reader must report the
  // same tags as the chunked layout does.
  const struct {
    uint8_t type;
    uint32_t tag;
  } kinds[] = {{1, kTransformCopy},
               {2, kTransformDiff},
               {4, kTransformPackedDiff},
               {16, kTransformCopyOther},
               {32, kTransformUnsupported}};
  for (const auto& kind : kinds) {
    // The checksum and both sizes are arbitrary: opening a patch does not test them, only
    // verifying or applying does.
    const ByteVector legacyBytes = Legacy(kind.type, 0xDEADBEEF, 5, 7, data);
    std::unique_ptr<Patch> legacy = Open(legacyBytes);
    ASSERT_NE(legacy, nullptr);
    EXPECT_EQ(legacy->GetTransformType(), kind.tag);
    EXPECT_EQ(legacy->GetSourceSize(), 5u);
    EXPECT_EQ(legacy->GetTargetSize(), 7u);
    EXPECT_EQ(legacy->GetTransformDataOffset(), 24u);
    bytes = legacy->GetTransformData(&size);
    ASSERT_EQ(size, 3u);
    EXPECT_EQ(ByteVector(bytes, bytes + size), data);
  }
}

// ---- The difference -------------------------------------------------------------------------

TEST_F(PatchTest, DifferenceAddsSourceBytesAndCopiesExtraBytes) {
  ByteVector out;
  ASSERT_TRUE(Diff(SampleDifference(), kSource, 8, &out));
  EXPECT_EQ(out, kTarget);

  // A seek before the source's start, and an add that runs past its end: the bytes without a
  // source byte are the difference bytes as they are.
  const ByteVector before = Difference({{0, 0, -3}, {5, 0, 0}}, {10, 20, 30, 40, 50}, {}, 5);
  // The empty first triple only seeks, to source position -3. Three outputs therefore have no
  // source byte and stay 10, 20, 30; then 40 + 1 = 41 and 50 + 2 = 52.
  ASSERT_TRUE(Diff(before, {1, 2, 3}, 5, &out));
  EXPECT_EQ(out, (ByteVector{10, 20, 30, 41, 52}));
  const ByteVector past = Difference({{5, 0, 0}}, {10, 20, 30, 40, 50}, {}, 5);
  // The source has three bytes, so 10 + 1, 20 + 2 and 30 + 3 are sums while 40 and 50 pass through
  // unchanged.
  ASSERT_TRUE(Diff(past, {1, 2, 3}, 5, &out));
  EXPECT_EQ(out, (ByteVector{11, 22, 33, 40, 50}));
  // Adding wraps modulo 256, also in the eight-byte path.
  const ByteVector wide = Difference({{19, 0, 0}}, ByteVector(19, 0x81), {}, 19);
  // 0x81 + 0x80 is 0x101, kept as 0x01 with no carry into the neighbouring byte. Nineteen bytes
  // make two groups of eight and three left over.
  ASSERT_TRUE(Diff(wide, ByteVector(19, 0x80), 19, &out));
  EXPECT_EQ(out, ByteVector(19, 0x01));
  // An empty target needs empty blocks only.
  ASSERT_TRUE(Diff(Difference({}, {}, {}, 0), kSource, 0, &out));
}

TEST_F(PatchTest, DifferenceRefusesEveryInconsistency) {
  const ByteVector sample = SampleDifference();
  struct Case {
    const char* what;
    ByteVector diff;
  };
  // The two optional last arguments of Difference replace the control and difference lengths
  // written in the header; 1u << 31 | 12 is the true length 12 with the 32-bit sign bit set. The
  // rows together demand that the stored target size equals the caller's and that all three blocks
  // are used up exactly: even a trailing triple of zeros, which would change nothing, is refused.
  const Case cases[] = {
      {"31 bytes", ByteVector(sample.begin(), sample.begin() + 31)},
      {"bad magic", Bytes().Raw(Text("BSDIFF41")).Fill(24, 0).Get()},
      {"negative control length", Difference({{8, 0, 0}}, ByteVector(8), {}, 8, 1u << 31 | 12)},
      {"negative difference length",
       Difference({{8, 0, 0}}, ByteVector(8), {}, 8, 12, static_cast<int64_t>(0x80000008u))},
      {"wrong target size", Difference({{8, 0, 0}}, ByteVector(8), {}, 9)},
      {"negative target size", Difference({{8, 0, 0}}, ByteVector(8), {}, -8)},
      {"blocks past the data", Difference({{8, 0, 0}}, ByteVector(8), {}, 8, 12, 9)},
      {"control length past the data", Difference({{8, 0, 0}}, ByteVector(8), {}, 8, 0x7FFFFFFF)},
      {"control ends early", Difference({{4, 0, 0}}, ByteVector(8), {}, 8)},
      {"control triple cut", Difference({{4, 0, 0}}, ByteVector(4), {}, 8, 20)},
      {"negative add", Difference({{-1, 0, 0}}, ByteVector(8), {}, 8)},
      {"add past the target", Difference({{9, 0, 0}}, ByteVector(9), {}, 8)},
      {"add past the difference block", Difference({{8, 0, 0}}, ByteVector(7), {1}, 8)},
      {"negative extra", Difference({{4, -1, 0}}, ByteVector(4), {}, 8)},
      {"extra past the target", Difference({{4, 5, 0}}, ByteVector(4), ByteVector(5), 8)},
      {"extra past the extra block", Difference({{4, 4, 0}}, ByteVector(4), ByteVector(3), 8)},
      {"control left over", Difference({{8, 0, 0}, {0, 0, 0}}, ByteVector(8), {}, 8)},
      {"difference left over", Difference({{8, 0, 0}}, ByteVector(9), {}, 8)},
      {"extra left over", Difference({{8, 0, 0}}, ByteVector(8), {7}, 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared for each row, so that the detail found below must come from this row's refusal.
    Error::SetLastInfoObject(nullptr);
    ByteVector out;
    EXPECT_FALSE(Diff(c.diff, kSource, 8, &out));
    EXPECT_TRUE(Kavex::ThreadHasDetail(1006, 4));
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test.
    EXPECT_EQ(LastDetail().rfind("BSDiffApply - ", 0), 0u) << LastDetail();
  }
  EXPECT_EQ(Kavex::GetLibraryLastError(), 0u) << "only ApplyTransform sets the last error";
}

// ---- Zero runs ------------------------------------------------------------------------------

TEST_F(PatchTest, ZeroRunsUnpackCutAndRefuse) {
  // A control byte with the top bit set announces literals, one without it zeros; the low seven
  // bits hold the count less one. So 0x82 is three literals, 0x01 two zeros and 0x80 one literal,
  // six bytes unpacked.
  const ByteVector runs = {0x82, 'a', 'b', 'c', 0x01, 0x80, 'z'};
  struct Case {
    uint32_t size;
    ByteVector expected;
  };
  const Case cases[] = {
      {6, {'a', 'b', 'c', 0, 0, 'z'}},
      {4, {'a', 'b', 'c', 0}},                   // cut at the unpacked size
      {9, {'a', 'b', 'c', 0, 0, 'z', 0, 0, 0}},  // runs end early: the rest is zero
      {0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    UnpackedBuffer out = UnpackZeroRuns(runs.data(), static_cast<uint32_t>(runs.size()), c.size);
    // Holds for size 0 too: an empty result is a non-null buffer, because null means refusal.
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(ByteVector(out.get(), out.get() + c.size), c.expected);
  }
  // 0x83 promises four literals but two follow. Unpacking to 3 or 4 bytes would need a missing one
  // and fails.
  const ByteVector cut = {0x83, 'a', 'b'};
  EXPECT_EQ(UnpackZeroRuns(cut.data(), 3, 4), nullptr);
  EXPECT_EQ(UnpackZeroRuns(cut.data(), 3, 3), nullptr);
  // A literal run cut off beyond what the unpacked size needs is not read.
  ASSERT_NE(UnpackZeroRuns(cut.data(), 3, 2), nullptr);
  // A declared size no runs could produce is refused before anything is allocated.
  const ByteVector zeros = {0x7F, 0x7F};
  // One input byte yields at most 128 zeros, so two bytes can reach 256 and no more. Within that
  // bound a shortfall is filled with zeros, as in the nine-byte case above; beyond it the size is
  // refused.
  EXPECT_NE(UnpackZeroRuns(zeros.data(), 2, 256), nullptr);
  EXPECT_EQ(UnpackZeroRuns(zeros.data(), 2, 257), nullptr);
  EXPECT_EQ(UnpackZeroRuns(zeros.data(), 2, 0xFFFFFFFFu), nullptr);
  EXPECT_TRUE(Kavex::ThreadHasDetail(1006, 4));
}

// ---- Applying chunked patches ---------------------------------------------------------------

TEST_F(PatchTest, ChunkedPatchesApplyEachTransform) {
  const ByteVector diff = SampleDifference();
  // Packs only the first 28 bytes as literals, so that a real zero run can follow by hand; the
  // size 0 given here is a placeholder overwritten below.
  ByteVector packed = PackLiterals(ByteVector(diff.begin(), diff.begin() + 28), 0);
  packed.push_back(0x03);  // the four zero bytes of the 64-bit target size field's high word
  // The rest starts at offset 32 and a run stores its count less one, hence 33. With 64 difference
  // bytes the remainder is 32 and the control byte 0x9F.
  packed.push_back(0x80 | static_cast<uint8_t>(diff.size() - 33));
  packed.insert(packed.end(), diff.begin() + 32, diff.end());
  // Setting the lowest byte is enough while the size stays below 256.
  packed[0] = static_cast<uint8_t>(diff.size());  // the unpacked size counts no header
  struct Case {
    const char* transform;
    ByteVector data;
  };
  for (const Case& c : {Case{"BSDP", diff}, Case{"BSD0", packed}}) {
    SCOPED_TRACE(c.transform);
    const ByteVector bytes = SampleChunked(c.transform, c.data);
    std::unique_ptr<Patch> patch = Open(bytes);
    ASSERT_NE(patch, nullptr);
    ByteVector out;
    ASSERT_TRUE(ApplyTo(patch.get(), kSource, 8, &out));
    EXPECT_EQ(out, kTarget);
    // The one-call route must agree with opening the patch and applying it in two steps.
    ASSERT_TRUE(ApplyFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), out.data(), 8,
                                kSource.data(), 8, 0));
    EXPECT_EQ(out, kTarget);
  }
}

TEST_F(PatchTest, ChunkedCopyCopiesTheSourceWhenTheSizesMatch) {
  // A chunked copy takes its output from the source, so the seven bytes of transform data have no
  // effect on the result.
  const ByteVector bytes = SampleChunked("COPY", Text("ignored"));
  std::unique_ptr<Patch> patch = Open(bytes);
  ASSERT_NE(patch, nullptr);
  ByteVector out;
  ASSERT_TRUE(ApplyTo(patch.get(), kSource, 8, &out));
  // The patch carries the digest of kTarget, yet producing kSource counts as success: Apply does
  // not compare its output with the target digest.
  EXPECT_EQ(out, kSource);
  // In place.
  ByteVector same = kSource;
  // Source and target are the same buffer here, which a copy has to tolerate.
  EXPECT_TRUE(patch->Apply(same.data(), 8, same.data(), 8));
  EXPECT_EQ(same, kSource);

  EXPECT_FALSE(ApplyTo(patch.get(), kSource, 7, &out));
  EXPECT_EQ(Kavex::GetLibraryLastError(), 1006u);
  // The numbers are the transform tag, the length of its data, the target size and the source
  // size. 1498435395 is 0x59504F43, the letters COPY read as a little-endian number; "ignored" has
  // 7 bytes, the target 7 and the source 8.
  EXPECT_EQ(LastDetail(), "ApplyTransform - apply patch error 1498435395 7 7 8");
}

TEST_F(PatchTest, ChunkedTransformsThatAreNeverApplied) {
  ByteVector out;
  const ByteVector coupBytes = SampleChunked("COUP", {});
  std::unique_ptr<Patch> coup = Open(coupBytes);
  // Recognition accepts a transform it cannot apply; the refusal comes only from Apply.
  ASSERT_NE(coup, nullptr);
  EXPECT_FALSE(ApplyTo(coup.get(), kSource, 8, &out));
  EXPECT_EQ(Kavex::GetLibraryLastError(), 0u) << "COUP fails without an error number";

  // CPOG is refused in a chunked patch although the old layout applies it, and ABCD stands for a
  // tag that is not known at all.
  for (const char* type : {"CPOG", "ABCD"}) {
    SCOPED_TRACE(type);
    // The previous round leaves 1006 behind, which would satisfy the check below without a new
    // failure.
    Kavex::SetLibraryLastError(0);
    const ByteVector bytes = SampleChunked(type, {1, 2});
    std::unique_ptr<Patch> patch = Open(bytes);
    ASSERT_NE(patch, nullptr);
    EXPECT_FALSE(ApplyTo(patch.get(), kSource, 8, &out));
    EXPECT_EQ(Kavex::GetLibraryLastError(), 1006u);
    EXPECT_TRUE(Kavex::ThreadHasDetail(1006, 4));
    char expected[96];
    std::snprintf(expected, sizeof expected, "ApplyTransform - apply patch error %u 2 8 8",
                  patch->GetTransformType());
    EXPECT_EQ(LastDetail(), expected);
  }
}

TEST_F(PatchTest, ApplyTransformRefusesAChunkLargerThanItsBytes) {
  // The header claims 100 bytes while the block holds only its 12 header bytes.
  const ByteVector chunk = Bytes().Tag("XFRM").U32(100).Tag("COPY").Get();
  ByteVector out(8);
  // Twelve bytes hold a complete header but fall short of the declared 100; eleven do not even
  // hold the header. With the length given as 100 the size check passes, and the copy draws on the
  // source.
  EXPECT_FALSE(ApplyTransform(chunk.data(), 12, out.data(), 8, kSource.data(), 8));
  EXPECT_FALSE(ApplyTransform(chunk.data(), 11, out.data(), 8, kSource.data(), 8));
  EXPECT_TRUE(ApplyTransform(chunk.data(), 100, out.data(), 8, kSource.data(), 8));
}

// ---- Applying old-layout patches ------------------------------------------------------------

TEST_F(PatchTest, LegacyPatchesCheckTheSourceThenApply) {
  const uint32_t crc = Crc32Of(kSource);
  const ByteVector diff = SampleDifference();
  // The old layout's unpacked size counts the 24 header bytes.
  const ByteVector packed = PackLiterals(diff, static_cast<uint32_t>(diff.size() + 24));
  ByteVector out;
  struct Case {
    const char* what;
    ByteVector bytes;
    ByteVector source;
    // The caller's target, which may be larger than the size in the patch but not smaller.
    uint32_t targetSize;
    bool ok;
    ByteVector expected;  // the first bytes of the target
  };
  // Here COPY and CPOG write the patch's own data, "new", not the source as a chunked copy does.
  // An unpacked size of 23 is refused because taking off the 24 header bytes would go below zero,
  // and eight bytes of BSDP data cannot hold the 32-byte difference header.
  const Case cases[] = {
      {"BSDP", Legacy(2, crc, 8, 8, diff), kSource, 8, true, kTarget},
      {"BSD0", Legacy(4, crc, 8, 8, packed), kSource, 8, true, kTarget},
      {"BSDP into a larger target", Legacy(2, crc, 8, 8, diff), kSource, 12, true, kTarget},
      {"COPY", Legacy(1, crc, 8, 3, Text("new")), kSource, 3, true, Text("new")},
      {"CPOG", Legacy(16, crc, 8, 3, Text("new")), kSource, 5, true, Text("new")},
      {"COPY larger than the target", Legacy(1, crc, 8, 2, Text("new")), kSource, 2, false, {}},
      {"COUP", Legacy(32, crc, 8, 8, diff), kSource, 8, false, {}},
      {"source of another size", Legacy(2, crc, 7, 8, diff), Text("ABCDEFG"), 8, false, {}},
      {"source with another CRC", Legacy(2, crc, 8, 8, diff), Text("ABCDEFGX"), 8, false, {}},
      {"target too small", Legacy(2, crc, 8, 8, diff), kSource, 7, false, {}},
      {"BSD0 unpacked size below 24",
       Legacy(4, crc, 8, 8, PackLiterals(diff, 23)),
       kSource,
       8,
       false,
       {}},
      {"BSDP of 8 bytes", Legacy(2, crc, 8, 8, ByteVector(8)), kSource, 8, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<Patch> patch = Open(c.bytes);
    ASSERT_NE(patch, nullptr);
    ASSERT_EQ(ApplyTo(patch.get(), c.source, c.targetSize, &out), c.ok);
    if (c.ok) {
      // Only the patch's own output is compared, since the target may have spare bytes behind it.
      EXPECT_EQ(ByteVector(out.begin(), out.begin() + c.expected.size()), c.expected);
    }
  }
}

// What the old layout's writer makes, the reader recognises and applies: each byte's change, a
// wrap past 0xFF included, and the whole target of a copy; a difference of files of other lengths
// is not written, and one applied to another source is refused.
TEST_F(PatchTest, WrittenLegacyPatchesApplyAndCheckTheirSource) {
  // Five distinct bytes and then a long stretch of 'q', 4005 in all.
  const std::string source = std::string("ABC\xFF\x01", 5) + std::string(4000, 'q');
  std::string target = source;
  // From 0x41 down to 0x00 is a change of 0xBF modulo 256. The next edit takes 0xFF to 0x02, a
  // change of 3 that wraps upwards, and the last one lies far behind unchanged bytes.
  target[0] = '\x00';
  target[3] = '\x02';
  target[4000] = 'Z';
  struct Case {
    const char* what;
    std::string patch;
    std::string source;
    std::string target;
  };
  // The copies are applied to an empty source, and the last one also has an empty target, so zero
  // lengths must pass through writer and reader.
  const Case cases[] = {
      {"a difference", LegacyDifferencePatch(source, target), source, target},
      {"a copy", LegacyCopyPatch("new and longer"), "", "new and longer"},
      {"a copy of an empty file", LegacyCopyPatch(""), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ByteVector bytes = Text(c.patch);  // the patch points into them
    std::unique_ptr<Patch> patch = Open(bytes);
    ASSERT_NE(patch, nullptr);
    EXPECT_STREQ(patch->GetTypeName(), "legacy");
    EXPECT_EQ(patch->GetTargetSize(), c.target.size());
    ByteVector out;
    ASSERT_TRUE(ApplyTo(patch.get(), Text(c.source), static_cast<uint32_t>(c.target.size()), &out));
    // Built from the iterator range, because the target begins with a zero byte that would end a C
    // string.
    EXPECT_EQ(std::string(out.begin(), out.end()), c.target);
  }
  // An empty string is how the writer reports that it made no patch; no valid patch is empty, as
  // its header alone takes 24 bytes.
  EXPECT_EQ(LegacyDifferencePatch(source, target + "x"), "");
  const ByteVector bytes = Text(LegacyDifferencePatch(source, target));
  std::unique_ptr<Patch> patch = Open(bytes);
  ByteVector out;
  EXPECT_FALSE(ApplyTo(patch.get(), Text(target), static_cast<uint32_t>(target.size()), &out))
      << "the source's CRC is checked";
}

// ---- Source checks --------------------------------------------------------------------------

TEST_F(PatchTest, VerifySourceSaysBothValuesOnAMismatch) {
  // Same length as kSource and different only in the last byte, so the checksum and not the size
  // decides.
  const ByteVector other = Text("ABCDEFGX");
  std::string error;
  const ByteVector legacyBytes = Legacy(2, Crc32Of(kSource), 8, 8, SampleDifference());
  std::unique_ptr<Patch> legacy = Open(legacyBytes);
  ASSERT_NE(legacy, nullptr);
  EXPECT_TRUE(legacy->VerifySource(kSource.data(), 8, &error));
  EXPECT_FALSE(legacy->VerifySource(other.data(), 8, &error));
  char expected[96];
  std::snprintf(expected, sizeof expected, "(CRC mismatch: expected 0x%08x, actual 0x%08x.)",
                Crc32Of(kSource), Crc32Of(other));
  EXPECT_EQ(error, expected);

  // MD5("") = D41D8CD98F00B204E9800998ECF8427E.
  const ByteVector bytes = Chunked(8, 8, MD5Of(kSource), MD5Of(kTarget), "COPY", {});
  std::unique_ptr<Patch> v2 = Open(bytes);
  ASSERT_NE(v2, nullptr);
  // The error string is optional; null is accepted.
  EXPECT_TRUE(v2->VerifySource(kSource.data(), 8, nullptr));
  // A null source of length 0 is hashed as empty input, which gives the fixed digest in the
  // expected message.
  EXPECT_FALSE(v2->VerifySource(nullptr, 0, &error));
  std::string want;
  for (uint8_t b : MD5Of(kSource)) {
    char hex[3];
    // Two digits per byte keep leading zeros. The digest is printed in upper case, while the CRC
    // message above uses lower case.
    std::snprintf(hex, sizeof hex, "%02X", b);
    want += hex;
  }
  EXPECT_EQ(error,
            "(MD5 mismatch: expected 0x" + want + ", actual 0xD41D8CD98F00B204E9800998ECF8427E.)");
}

// ---- Stream-backed buffers ------------------------------------------------------------------

// Serves a byte vector, counting what is asked, failing past `limit`.
class VectorStream : public IStream {
 public:
  // The counter is borrowed and written on each successful read, so it must outlive the stream;
  // the bytes are the stream's own.
  VectorStream(ByteVector bytes, uint64_t* served, uint32_t limit = 0xFFFFFFFF)
      : m_bytes(std::move(bytes)), m_served(served), m_limit(limit) {}
  bool Read(uint32_t offset, void* destination, uint32_t count) override {
    // Summed in 64 bits, because a large offset and count would wrap in 32 and seem to fit.
    if (uint64_t{offset} + count > std::min<uint64_t>(m_limit, m_bytes.size())) return false;
    std::memcpy(destination, m_bytes.data() + offset, count);
    *m_served += count;
    return true;
  }

 private:
  ByteVector m_bytes;
  uint64_t* m_served;
  uint32_t m_limit;
};

TEST_F(PatchTest, StreamBufferFetchesOnlyWhatParsingReads) {
  // The difference block is far larger than the headers, so fetching it too early would be plain
  // in the counter.
  ByteVector big = Difference({{4096, 0, 0}}, ByteVector(4096, 1), {}, 4096);
  const ByteVector bytes = Chunked(4096, 4096, ByteVector(16), ByteVector(16), "BSDP", big);
  uint64_t served = 0;
  auto buffer = std::make_unique<StreamBuffer>(std::make_unique<VectorStream>(bytes, &served),
                                               static_cast<uint32_t>(bytes.size()));
  // Ownership moves into the patch on the next line; this pointer is only for looking at the
  // buffer and is valid while the patch lives.
  StreamBuffer* raw = buffer.get();
  std::unique_ptr<Patch> patch = Patch::Create(std::move(buffer), nullptr);
  ASSERT_NE(patch, nullptr);
  EXPECT_EQ(raw->GetAvailable(), 68u) << "the three chunk headers only";
  EXPECT_EQ(served, 68u);

  ByteVector source(4096, 2);
  ByteVector out;
  ASSERT_TRUE(ApplyTo(patch.get(), source, 4096, &out));
  // Each byte is the source's 2 plus the difference's 1.
  EXPECT_EQ(out, ByteVector(4096, 3));
  EXPECT_EQ(served, bytes.size()) << "every byte fetched once";
  // Starts on the last byte and asks for one more than exists. The request below it has an offset
  // and count whose 32-bit sum wraps to 0xFFFFFFFE.
  EXPECT_FALSE(raw->EnsureRead(static_cast<uint32_t>(bytes.size()) - 1, 2));
  EXPECT_FALSE(raw->EnsureRead(0xFFFFFFFFu, 0xFFFFFFFFu));
}

TEST_F(PatchTest, StreamThatFailsLeavesThePatchUnappliable) {
  const ByteVector bytes = SampleChunked("BSDP", SampleDifference());
  uint64_t served = 0;
  // The headers come through, the transform data does not.
  std::unique_ptr<Patch> patch = Patch::Create(
      std::make_unique<StreamBuffer>(std::make_unique<VectorStream>(bytes, &served, 70),
                                     static_cast<uint32_t>(bytes.size())),
      nullptr);
  // The limit of 70 lies just behind the 68 header bytes, so parsing succeeds and the failure
  // surfaces only when the data is needed.
  ASSERT_NE(patch, nullptr);
  ByteVector out;
  EXPECT_FALSE(ApplyTo(patch.get(), kSource, 8, &out));
  // A non-zero start shows that a failed fetch sets the size to 0 along with returning null.
  uint32_t size = 99;
  EXPECT_EQ(patch->GetTransformData(&size), nullptr);
  EXPECT_EQ(size, 0u);

  std::string error;
  EXPECT_EQ(Patch::Create(
                std::make_unique<StreamBuffer>(std::make_unique<VectorStream>(bytes, &served, 4),
                                               static_cast<uint32_t>(bytes.size())),
                &error),
            nullptr);
  // With four readable bytes neither layout's header can be loaded, and the error reported is the
  // one of the old layout, which is tried last.
  EXPECT_EQ(error, "Failed to read old-style header - too short?");
}

// ---- Damaged and cut-off patches ------------------------------------------------------------

TEST_F(PatchTest, CutOffAndDamagedPatchesFailWithoutHarm) {
  const ByteVector diff = SampleDifference();
  const uint32_t crc = Crc32Of(kSource);
  // Both layouts with both the plain and the packed difference, so damage reaches each header
  // parser, the zero-run unpacking and the difference code.
  const ByteVector samples[] = {
      SampleChunked("BSDP", diff),
      SampleChunked("BSD0", PackLiterals(diff, static_cast<uint32_t>(diff.size()))),
      Legacy(2, crc, 8, 8, diff),
      Legacy(4, crc, 8, 8, PackLiterals(diff, static_cast<uint32_t>(diff.size() + 24))),
  };
  for (const ByteVector& whole : samples) {
    // Stops one short of the whole patch: each proper prefix, the empty one included, has to fail
    // and leave a detail.
    for (size_t n = 0; n < whole.size(); ++n) {
      SCOPED_TRACE(n);
      Error::SetLastInfoObject(nullptr);
      // Each prefix in a block of its own size, so that any read past it is caught.
      std::unique_ptr<uint8_t[]> cut(new uint8_t[n + 1]);
      std::memcpy(cut.get(), whole.data(), n);
      ByteVector out(8);
      EXPECT_FALSE(ApplyFromMemory(cut.get(), static_cast<uint32_t>(n), out.data(), 8,
                                   kSource.data(), 8, 0));
      EXPECT_TRUE(Kavex::ThreadHasDetail(1006, 4));
    }
    for (size_t i = 0; i < whole.size(); ++i) {
      // The extremes of a byte with and without its top bit: they turn lengths into zero, huge or
      // negative values and switch a run between literals and zeros.
      for (uint8_t value : {uint8_t{0x00}, uint8_t{0x7F}, uint8_t{0x80}, uint8_t{0xFF}}) {
        ByteVector damaged = whole;
        damaged[i] = value;
        ByteVector out(8);
        // Some damage still makes a valid patch; none may read or write out of bounds.
        ApplyFromMemory(damaged.data(), static_cast<uint32_t>(damaged.size()), out.data(), 8,
                        kSource.data(), 8, 0);
      }
    }
  }
}

}  // namespace
}  // namespace Quillmar::Patch
