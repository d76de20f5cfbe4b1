// Enumerators over archives made by the writer and over folder archives.
#include "archive/Packages/Kavex/Enumerator.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/internal/SpecialFiles.h"
#include "archive/Packages/Kavex/internal/TableLoader.h"
#include "archive/Packages/Kavex/testing/KavexTestSupport.h"

namespace {

namespace K = Quillmar::Kavex;
using Steps = std::vector<std::pair<int, std::string>>;

// Tests compare the whole list of steps from Walk, so the order and the closing code are checked
// along with the names.
class EnumeratorTest : public KavexTest {
 protected:
  void SetUp() override {
    KavexTest::SetUp();
    K::InstallArchiveTableHooks();
  }

  // Closes the new archive and opens it again, so the enumerator works on what was written to
  // disk. Each file holds the single byte "x", since only names matter here.
  uint64_t ArchiveOf(const std::vector<std::string>& names, bool withMarker = false) {
    uint64_t handle = 0;
    EXPECT_TRUE(KFileCreateArchiveEx(Path("e.kvx").c_str(), 0, 0, &handle, nullptr));
    for (const std::string& name : names) {
      KFileHandle file = nullptr;
      EXPECT_TRUE(KFileCreateFile(handle, name.c_str(), 1, 0, &file));
      EXPECT_TRUE(KFileWriteFile(file, "x", 1));
      KFileCloseFile(file);
    }
    if (withMarker) {
      EXPECT_TRUE(KFileCreateFileReplacing(handle, "data\\gone.txt"));
    }
    EXPECT_TRUE(KFileCloseArchive(handle));
    uint64_t opened = 0;
    EXPECT_TRUE(KFileOpenArchive(Path("e.kvx").c_str(), 0, 0, &opened));
    return opened;
  }

  // Gives one (code, name) pair for each step, or the single pair (-1, "") when the enumerator
  // cannot be opened. Codes 2, 3 and 4 bring a name: a file, a folder and a delete marker. Codes
  // 0, 1 and 6 end the walk, and 100 steps is the limit if none of them comes.
  static Steps Walk(uint64_t archive, const char* base, uint32_t flags, uint32_t capacity = 1024) {
    K::Enumerator* e = nullptr;
    Steps steps;
    if (!KFileOpenArchiveEnumerator(archive, base, flags, &e)) return {{-1, ""}};
    char buffer[1024];
    for (int n = 0; n < 100; ++n) {
      // Without this, a step that writes no name would show the name of the step before.
      buffer[0] = 0;
      const int code = KFileEnumerateArchive(e, buffer, capacity);
      steps.emplace_back(code, code >= 2 && code <= 4 ? buffer : "");
      if (code == 0 || code == 1 || code == 6) break;
    }
    KFileCloseArchiveEnumerator(e);
    return steps;
  }
};

TEST_F(EnumeratorTest, NamesFoldersAndDeleteMarkers) {
  const uint64_t archive =
      ArchiveOf({"data\\a\\b.txt", "data\\a\\c.txt", "data\\x\\y\\z.txt", "top.txt"}, true);
  // Flag 0x1 goes into subfolders, 0x4 reports folders and 0x8 delete markers. "Data/" with 0x2
  // alone finds nothing because the files lie deeper.
  const struct {
    const char* base;
    uint32_t flags;
    Steps expected;
  } cases[] = {
      {"data\\",
       0x7,
       {{3, "a"},
        {2, "a\\b.txt"},
        {2, "a\\c.txt"},
        {3, "x"},
        {3, "x\\y"},
        {2, "x\\y\\z.txt"},
        {0, ""}}},
      {"Data/", 0x2, {{0, ""}}},
      {"Data/", 0x3, {{2, "a\\b.txt"}, {2, "a\\c.txt"}, {2, "x\\y\\z.txt"}, {0, ""}}},
      {"data\\",
       0xB,
       {{2, "a\\b.txt"}, {2, "a\\c.txt"}, {4, "gone.txt"}, {2, "x\\y\\z.txt"}, {0, ""}}},
      {"", 0x2, {{2, "top.txt"}, {0, ""}}},
      {"", 0x1, {{-1, ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " " + std::to_string(c.flags));
    EXPECT_EQ(Walk(archive, c.base, c.flags), c.expected);
  }
  // This error comes from the refused open in the last case; a case added after it may change the
  // value.
  EXPECT_EQ(KFileGetLastError(), 87u);
}

TEST_F(EnumeratorTest, SmallBufferEndsTheEnumeration) {
  const uint64_t archive = ArchiveOf({"abcd", "ab"});
  // "ab" and its terminator take 3 of the 4 bytes; "abcd" needs 5, so the walk ends with code 6.
  EXPECT_EQ(Walk(archive, "", 0x2, 4), (Steps{{2, "ab"}, {6, ""}}));
  // With 0x10 the names come in the order the files were added, not sorted.
  EXPECT_EQ(Walk(archive, "", 0x12, 1024), (Steps{{2, "abcd"}, {2, "ab"}, {0, ""}}));
}

TEST_F(EnumeratorTest, IncompleteListfileOnlyInBlockOrder) {
  // "(listfile)" names one of the two files.
  KavexFixture::Classic c;
  // The list file takes bytes 0 to 5, "known" and its newline; both other files share the two
  // bytes at offset 6.
  c.data = {'k', 'n', 'o', 'w', 'n', '\n', 'h', 'i'};
  c.files.push_back({"(listfile)", 0, 6, 6, 0x80000000});
  c.files.push_back({"known", 6, 2, 2, 0x80000000});
  c.files.push_back({"unlisted", 6, 2, 2, 0x80000000});
  Write("i.kvx", c.Build());
  uint64_t archive = 0;
  ASSERT_TRUE(KFileOpenArchive(Path("i.kvx").c_str(), 0, 0, &archive));
  // Sorting needs every name, so this open is refused; block order stops with code 1 at the file
  // without one.
  EXPECT_EQ(Walk(archive, "", 0x2), (Steps{{-1, ""}}));
  EXPECT_EQ(Walk(archive, "", 0x12), (Steps{{2, "known"}, {1, ""}}));
}

TEST_F(EnumeratorTest, FolderArchiveListsTheDisk) {
  ASSERT_EQ(std::system(("mkdir -p '" + Path("folder/sub") + "'").c_str()), 0);
  Write("folder/a.txt", {'a'});
  Write("folder/sub/b.txt", {'b'});
  uint64_t archive = 0;
  ASSERT_TRUE(KFileOpenArchive(Path("folder").c_str(), 0, 0, &archive));
  EXPECT_EQ(Walk(archive, "", 0x7), (Steps{{2, "a.txt"}, {3, "sub"}, {2, "sub\\b.txt"}, {0, ""}}));
  K::Enumerator* e = nullptr;
  ASSERT_TRUE(KFileOpenArchiveEnumerator(archive, "", 0x2, &e));
  EXPECT_FALSE(KFileSetArchiveEnumeratorPath(e, "sub"));
  KFileCloseArchiveEnumerator(e);

  // A base path with nothing under it lists nothing, as in a Kavex archive.
  EXPECT_EQ(Walk(archive, "missing\\Unpack\\", 0x7), (Steps{{0, ""}}));
}

}  // namespace
