// "(patch_metadata)" read out of archives laid out byte by byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/testing/KavexTestSupport.h"
#include "archive/Packages/Util/Patch/internal/PatchMetadata.h"

namespace {

namespace X = KavexFixture;
constexpr uint32_t kExists = 0x80000000;

class PatchMetadataTest : public KavexTest {
 protected:
  // Lays the texts end to end in one data block with one file entry each, writes the result as
  // patch.kvx and opens it. The caller owns the returned handle and must close it. A failed open
  // is recorded without stopping the test.
  uint64_t OpenWith(const std::vector<std::pair<std::string, std::string>>& files) {
    X::Classic c;
    for (const auto& [name, text] : files) {
      X::File f;
      f.name = name;
      // Taken before the text is appended, so it is the offset of this text's first byte; a.bin
      // with "abc" sits at 0 and the next file at 3.
      f.position = static_cast<uint32_t>(c.data.size());
      f.storedSize = f.fileSize = static_cast<uint32_t>(text.size());
      f.flags = kExists;  // stored plainly
      c.data.insert(c.data.end(), text.begin(), text.end());
      c.files.push_back(f);
    }
    const std::string path = Write("patch.kvx", c.Build());
    uint64_t handle = 0;
    EXPECT_TRUE(KFileOpenArchive(path.c_str(), 0, 0, &handle));
    return handle;
  }
};

TEST_F(PatchMetadataTest, ReadsTheTextWholeAndTerminated) {
  const std::string text = "version=2\nfrom=1.0\n";
  const uint64_t archive = OpenWith({{"a.bin", "abc"}, {"(patch_metadata)", text}});
  std::vector<uint8_t> out;
  ASSERT_TRUE(Quillmar::Kavex::ReadPatchMetadata(archive, &out));
  // One byte more than the stored text: the reader adds a terminating zero, which the C-string
  // conversion below relies on.
  ASSERT_EQ(out.size(), text.size() + 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data())), text);

  // Through the archive library, once the hook is in.
  Quillmar::Patch::InstallPatchMetadataHook();
  std::vector<uint8_t> copy;
  ASSERT_TRUE(KFileGetPatchMetadata(archive, &copy));
  EXPECT_EQ(copy, out);
  KFileCloseArchive(archive);
}

TEST_F(PatchMetadataTest, AnArchiveWithoutMetadataAnswersFalse) {
  const uint64_t archive = OpenWith({{"a.bin", "abc"}});
  // Starts filled, so the emptiness check proves that a failed read clears the caller's vector.
  std::vector<uint8_t> out = {1, 2, 3};
  EXPECT_FALSE(Quillmar::Kavex::ReadPatchMetadata(archive, &out));
  EXPECT_TRUE(out.empty());
  // A zero handle is answered with false as well.
  EXPECT_FALSE(Quillmar::Kavex::ReadPatchMetadata(0, &out));
  KFileCloseArchive(archive);
}

}  // namespace
