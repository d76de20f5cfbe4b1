// The patch dispatcher over patches built byte by byte from their layouts (the archive library's
// patch test support), with a recording Ogg decoder in place of the job pipeline's.
#include "agent/installer/product/PatchApply.h"

#include <gtest/gtest.h>

#include <string>

#include "agent/installer/text/SymbolTable.h"
#include "archive/Packages/Util/Patch/testing/PatchBytes.h"

namespace Installer {
namespace {

using Quillmar::Patch::Testing::ByteVector;
using Quillmar::Patch::Testing::Chunked;
using Quillmar::Patch::Testing::Difference;
using Quillmar::Patch::Testing::MD5Of;
using Quillmar::Patch::Testing::Text;

// source "ABCDEFGH" -> target "BCDExyGI" (see the archive library's patch tests).
const ByteVector kSource = Text("ABCDEFGH");
const ByteVector kTarget = Text("BCDExyGI");
// The first step adds 1 to each of ABCD, giving BCDE, then takes the 2 extra bytes "xy" and skips
// 2 source bytes, E and F. The second step adds 0 and 1 to GH, giving GI. Together that is the 8
// bytes of kTarget.
ByteVector SampleDifference() {
  return Difference({{4, 2, 2}, {2, 0, 0}}, {1, 1, 1, 1, 0, 1}, Text("xy"), 8);
}
// The header always carries the digests of kSource and kTarget, whatever the payload. The COPY and
// CPOG cases succeed with output that does not match kTarget, so they do not depend on the target
// digest.
ByteVector Patch(const char* transform, const ByteVector& data, uint32_t targetSize = 8) {
  return Chunked(8, targetSize, MD5Of(kSource), MD5Of(kTarget), transform, data);
}

// RecordingDecoder is a free function with no object to store into, so its input is kept here for
// the test to compare.
ByteVector g_decoded;
InstallerStatus RecordingDecoder(const uint8_t* data, size_t size, ByteBuffer* wav) {
  g_decoded.assign(data, data + size);
  wav->assign({'R', 'I', 'F', 'F'});
  return {};
}

class PatchApplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearInstallerTablesForTesting();
    // The decoder is set for the whole process. SetOggDecoder hands back the one it replaces, and
    // TearDown must put that back or later tests would run with the recording one.
    m_previous = SetOggDecoder(RecordingDecoder);
  }
  void TearDown() override { SetOggDecoder(m_previous); }

  // The source defaults to the bytes the patch was made from; a test passes another source only to
  // make the digest check fail.
  static InstallerStatus Apply(const ByteVector& patch, ByteBuffer& out,
                               const ByteVector& source = kSource) {
    return ApplyPatchFile("Data/a.txt", patch.data(), static_cast<uint32_t>(patch.size()), out,
                          source.data(), static_cast<uint32_t>(source.size()));
  }

  OggDecoder m_previous = nullptr;
};

TEST_F(PatchApplyTest, EachTagMakesTheNewBytesItsWay) {
  ByteBuffer out;
  ASSERT_TRUE(Apply(Patch("BSDP", SampleDifference()), out).IsOk());
  EXPECT_EQ(out, kTarget);

  ByteBuffer copied;
  // The payload has 11 bytes but the output size is 3, so only "new" is taken.
  ASSERT_TRUE(Apply(Patch("COPY", Text("new content"), 3), copied).IsOk());
  EXPECT_EQ(copied, Text("new"));  // only the output size is taken

  ByteBuffer wav;
  // The decoder gets the whole payload, all 7 bytes. The output size of 4 describes the decoded
  // result, which is why it matches the length of "RIFF".
  ASSERT_TRUE(Apply(Patch("CPOG", Text("OggS..."), 4), wav).IsOk());
  EXPECT_EQ(g_decoded, Text("OggS..."));
  EXPECT_EQ(wav, Text("RIFF"));

  // Bytes that are no patch are the new content themselves.
  ByteBuffer plain;
  ASSERT_TRUE(Apply(Text("just a file"), plain).IsOk());
  EXPECT_EQ(plain, Text("just a file"));

  // An output size of 0 leaves the output as it was.
  ByteBuffer untouched = {1, 2, 3};
  ASSERT_TRUE(Apply(Patch("COPY", Text("x"), 0), untouched).IsOk());
  EXPECT_EQ(untouched, (ByteBuffer{1, 2, 3}));
}

TEST_F(PatchApplyTest, FailuresNameTheFileAndTheCause) {
  ByteBuffer out;
  // Only the last byte differs and the length is still 8, so the failure comes from the digest and
  // not from the size.
  const InstallerStatus wrongSource = Apply(Patch("BSDP", SampleDifference()), out, Text("ABCDEFGX"));
  EXPECT_EQ(wrongSource.Code(), kStatusError);
  EXPECT_EQ(wrongSource.DetailCode(), kDetailFileProblem);
  // rfind with position 0 can match only at the start, so this checks a prefix.
  EXPECT_EQ(wrongSource.Message().rfind("<ErrorApplyingPatchData/a.txt> ", 0), 0u);
  EXPECT_NE(wrongSource.Message().find("MD5"), std::string::npos) << wrongSource.Message();
  EXPECT_NE(wrongSource.Message().find("(PTCApply_BSDiff failed.) <ContactTechSupport> "
                                       "(OrvoUpdate::PTCApply)"),
            std::string::npos);

  // A verified source whose difference is damaged: no verifier text.
  ByteVector damaged = SampleDifference();
  // The cut is made before the patch is wrapped around the difference, so the container itself is
  // well formed and the source digest still matches. The failure arises while the difference is
  // being applied.
  damaged.resize(damaged.size() - 3);
  EXPECT_EQ(Apply(Patch("BSDP", damaged), out).Message(),
            "<ErrorApplyingPatchData/a.txt> (PTCApply_BSDiff failed.) <ContactTechSupport> "
            "(OrvoUpdate::PTCApply)");

  const InstallerStatus unknown = Apply(Patch("ZZZ9", Text("x")), out);
  EXPECT_EQ(unknown.DetailCode(), kDetailFileProblem);
  // The four tag characters are read as a number with the lowest byte first: 'Z' is 0x5A and '9'
  // is 0x39, so "ZZZ9" gives 0x395A5A5A. The message shows it in decimal.
  EXPECT_EQ(unknown.Message(), "<ErrorApplyingPatchData/a.txt> (Unknown patch type: " +
                                   std::to_string(0x395A5A5A) +
                                   ".) <ContactTechSupport> (OrvoUpdate::PTCApply)");

  // A copy whose payload is shorter than its output leaves nothing undefined as success.
  EXPECT_EQ(Apply(Patch("COPY", Text("ab"), 5), out).Code(), kStatusError);

  // With no decoder set, a CPOG patch has to end in an error status. TearDown still restores the
  // decoder saved in SetUp.
  SetOggDecoder(nullptr);
  EXPECT_EQ(Apply(Patch("CPOG", Text("OggS"), 4), out).Code(), kStatusError);
}

TEST_F(PatchApplyTest, OnlyDifferencesAreRealPatches) {
  struct Case {
    ByteVector bytes;
    bool real;
  };
  // The tag alone decides. The payload "x" is no usable difference, yet BSD0, BSDP and COUP count
  // as real, and so does the unknown ZZZ9. Only COPY, CPOG and bytes that are no patch at all are
  // answered with false.
  const Case cases[] = {
      {Patch("BSD0", Text("x")), true}, {Patch("BSDP", Text("x")), true},
      {Patch("COUP", Text("x")), true}, {Patch("ZZZ9", Text("x")), true},
      {Patch("COPY", Text("x")), false}, {Patch("CPOG", Text("x")), false},
      {Text("not a patch"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsRealPatch(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), c.real);
  }
}

TEST_F(PatchApplyTest, JobOrderMergesIntoTheJobStatus) {
  // The job starts with a warning so the test can show that a later error outranks it in the
  // merged status.
  InstallerStatus job = InstallerStatus::Warning("earlier");
  ByteBuffer out;
  const ByteVector patch = Patch("ZZZ9", Text("x"));
  ApplyPatchForJob(job, "n", kSource.data(), 8, 0, patch.data(),
                   static_cast<uint32_t>(patch.size()), out);
  EXPECT_EQ(job.Code(), kStatusError);
}

}  // namespace
}  // namespace Installer
