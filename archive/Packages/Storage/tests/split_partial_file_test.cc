// Split partial files: the meta file's layout, when it is used and when it is rebuilt.
#include <memory>

#include "archive/Packages/Storage/SplitPartialFile.h"
#include "archive/Packages/Storage/testing/StorageTestSupport.h"

namespace Quillmar::Storage::Testing {
namespace {

// Each test opens "data" through OpenFile, so 10 bytes make three blocks: 0 to 3, 4 to 7 and a
// short last one of 2 bytes.
class SplitPartialFileTest : public StorageTest {
 protected:
  // Blocks of 4 bytes.
  std::unique_ptr<SplitPartialFile> OpenFile(uint64_t size, int32_t version) {
    File::StackRef stack;
    File::GetStack(stack);
    return SplitPartialFile::Open(stack, Path("data").c_str(), size, version, nullptr, 4);
  }
};

TEST_F(SplitPartialFileTest, MetaFileLayout) {
  auto file = OpenFile(10, 9);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(Exists("data.lock"));
  EXPECT_EQ(SizeOf("data"), 10);
  ASSERT_TRUE(file->WriteBlocks("efgh", 4, 4));
  const std::string meta = ReadText("data.meta");
  // The header takes 24 bytes and the block bits follow, one bit a block: 3 blocks fit in 1 byte,
  // hence 25.
  ASSERT_EQ(meta.size(), 25u);
  EXPECT_EQ(meta.substr(0, 8), "PARTIAL1");
  EXPECT_EQ(Le64(meta, 8), 10u);
  EXPECT_EQ(static_cast<int32_t>(Le32(meta, 16)), 9);
  EXPECT_EQ(Le32(meta, 20), 4u);
  // Bytes 4 to 7 are block 1, so only bit 1 is set, counting from the low end.
  EXPECT_EQ(meta[24], 0x02);  // written at once, with the block
  file.reset();
  EXPECT_FALSE(Exists("data.lock"));
}

// The inner scope closes the first file, so the second open can know of blocks 0 and 1 only from
// what is on disk.
TEST_F(SplitPartialFileTest, MatchingMetaIsUsedAsFound) {
  {
    auto file = OpenFile(10, 9);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->WriteBlocks("abcdefgh", 0, 8));
  }
  auto file = OpenFile(10, 9);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->IsRangePresent(0, 8));
  EXPECT_FALSE(file->IsRangePresent(8, 2));
  // Two bytes complete block 2, because the file ends at 10.
  ASSERT_TRUE(file->WriteBlocks("ij", 8, 2));
  EXPECT_TRUE(file->IsFullyPresent());
  char out[10];
  EXPECT_TRUE(file->ReadAt(out, 0, 10));
  EXPECT_EQ(std::string(out, 10), "abcdefghij");
}

TEST_F(SplitPartialFileTest, MetaOfAnotherSizeOrVersionIsRebuiltWithEveryBlockMissing) {
  struct Case {
    const char* what;
    uint64_t size;
    int32_t version;
    std::string metaTail;  // appended to a valid meta file
  } cases[] = {
      {"version", 10, 8, ""},
      {"meta size", 10, 9, "x"},
      {"logical size", 12, 9, ""},
  };
  for (const Case& c : cases) {
    {
      auto file = OpenFile(10, 9);
      ASSERT_NE(file, nullptr);
      ASSERT_TRUE(file->WriteBlocks("abcdefghij", 0, 10));
    }
    // The "meta size" case keeps the header intact and makes the meta one byte too long, so its
    // length alone must cause the rebuild.
    if (!c.metaTail.empty()) WriteText("data.meta", ReadText("data.meta") + c.metaTail);
    auto file = OpenFile(c.size, c.version);
    ASSERT_NE(file, nullptr) << c.what;
    EXPECT_FALSE(file->IsRangePresent(0, 4)) << c.what;
    file.reset();
    EXPECT_EQ(ReadText("data.meta")[24], '\0') << c.what;
    // Header plus one bit a block, rounded up to bytes: sizes 10 and 12 both give 3 blocks, 1 byte
    // and 25 in total.
    EXPECT_EQ(SizeOf("data.meta"), 24 + ((static_cast<int64_t>(c.size) + 3) / 4 + 7) / 8);
    // Both files go, so the next case starts from nothing and not from this case's rebuilt meta.
    File::Delete(Path("data").c_str());
    File::Delete(Path("data.meta").c_str());
  }
}

// The owner must stay open for the whole test, since its hold on the file is what makes the second
// open unlocked. The second file's write succeeds, yet the block's bit on disk stays clear.
TEST_F(SplitPartialFileTest, UnlockedFileWritesNoMeta) {
  auto owner = OpenFile(10, 9);
  ASSERT_NE(owner, nullptr);
  auto second = OpenFile(10, 9);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->IsUnlocked());
  ASSERT_TRUE(second->WriteBlocks("abcd", 0, 4));
  EXPECT_EQ(ReadText("data.meta")[24], '\0');
}

}  // namespace
}  // namespace Quillmar::Storage::Testing
