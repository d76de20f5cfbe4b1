// The patch script writer's records and its folder listing, on folders made per test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "agent/installer/rules/PatchRecords.h"
#include "agent/installer/rules/testing/RulesFixture.h"
#include "agent/installer/text/TextHelpers.h"

namespace Installer {
namespace {

class Lines final : public LineWriter {
 public:
  InstallerStatus WriteLine(std::string_view text) override {
    lines.emplace_back(text);
    return {};
  }
  std::vector<std::string> lines;
};

// The listing passes the full path, the path relative to the folder and the size, in that order.
// `%.0s` takes the relative path but prints no characters of it, so the size still lands on `%u`;
// the two spaces around it stay in the output.
constexpr const char* kCleanupFormat = "   <delete path=\"%s\" /><!-- %.0s %u -->";

class PatchRecordsTest : public Testing::RulesTest {
 protected:
  // Runs one listing into memory and returns its lines sorted, so expectations don't depend on the
  // order in which the file system hands out entries. An empty filter lets every file through.
  std::vector<std::string> List(const std::string& folder, const char* format, int depth = 15,
                                std::function<bool(const std::string&)> filter = {}) {
    Lines lines;
    FolderListingContext context;
    context.filter = std::move(filter);
    context.writer = &lines;
    context.folder = folder;
    context.lineFormat = format;
    context.depth = depth;
    WriteFolderListing(context);
    std::sort(lines.lines.begin(), lines.lines.end());
    return lines.lines;
  }
};

// A code holds at most four characters: "baseX" gives "base" and the X doesn't turn into a
// sub-folder. Either slash ends the code, slashes further in stay as written, and a backslash is
// appended only when there is a sub-folder.
TEST_F(PatchRecordsTest, EntryTextsSplitIntoCodeAndSubFolder) {
  const struct {
    const char* text;
    const char* code;
    const char* subFolder;
  } cases[] = {{"deDE\\Interface", "deDE", "Interface\\"},
               {"enUS/Sound/Music", "enUS", "Sound/Music\\"},
               {"base", "base", ""},
               {"baseX", "base", ""},
               {"frF", "frF", ""},
               {"", "", ""}};
  for (const auto& c : cases) {
    const PatchListEntry entry(c.text);
    EXPECT_EQ(entry.code, c.code) << c.text;
    EXPECT_EQ(entry.subFolder, c.subFolder) << c.text;
  }
}

// eitherFlag follows from the form used: it is set for the archive form, which sets firstFlag, and
// for the marker form, which sets secondFlag, but not for a listed file.
TEST_F(PatchRecordsTest, EachFormSetsItsOwnFlags) {
  const PatchListEntry listed("Data\\a.KVX", "second", "fourth", 7, true, nullptr, true, "base");
  EXPECT_FALSE(listed.eitherFlag);
  EXPECT_EQ(listed.firstNumber, 0u);
  EXPECT_EQ(listed.secondNumber, 7u);
  EXPECT_TRUE(listed.thirdFlag);
  EXPECT_TRUE(listed.fourthFlag);
  const PatchListEntry archive(3, 4, "enUS");
  EXPECT_TRUE(archive.firstFlag);
  EXPECT_TRUE(archive.eitherFlag);
  EXPECT_FALSE(archive.secondFlag);
  EXPECT_EQ(archive.path, "");
  const PatchListEntry marker("base");
  EXPECT_TRUE(marker.secondFlag);
  EXPECT_TRUE(marker.eitherFlag);
  EXPECT_FALSE(marker.firstFlag);
}

// The shortcut name is expanded while the record is constructed, so the symbol has to be defined
// before that line.
TEST_F(PatchRecordsTest, ANewControlRecordHoldsTheExpandedShortcutName) {
  GetProductData().Define("StartMenuShortcutName", "Tales of Emberfal");
  const PatchCmdRecord record;
  EXPECT_EQ(record.shortcutName, "Tales of Emberfal");
  EXPECT_EQ(record.patchIndex, 0);
  EXPECT_EQ(record.patchType, 0);
  EXPECT_EQ(record.launcher, "");
  ClearInstallerTablesForTesting();
  EXPECT_EQ(PatchCmdRecord().shortcutName,
            GetProductData().Expand("{StartMenuShortcutName}"));  // the unknown-key text
}

// The file name holds all four characters that need an XML entity. Only the names are expected in
// escaped form; the base path is compared as it stands, so the test folder's own path must hold
// none of them.
TEST_F(PatchRecordsTest, AListingWritesEscapedBackslashPathsAndSizes) {
  Put("tmp/a&b<c>\"d\".temp", "12345");
  Put("tmp/sub/e.Trash", "1");
  const std::string base = ToBackslashPath(Path("tmp"));
  EXPECT_EQ(List(Path("tmp"), "%s|%s|%u"),
            (std::vector<std::string>{base + "\\a&amp;b&lt;c&gt;&quot;d&quot;.temp|"
                                             "a&amp;b&lt;c&gt;&quot;d&quot;.temp|5",
                                      base + "\\sub\\e.Trash|sub\\e.Trash|1"}));
  EXPECT_EQ(List(Path("tmp"), kCleanupFormat).size(), 2u);
  // After sorting, "sub" follows "a&amp;b", so the last line is the one for the one-byte e.Trash.
  EXPECT_EQ(List(Path("tmp"), kCleanupFormat).back(),
            "   <delete path=\"" + base + "\\sub\\e.Trash\" /><!--  1 -->");
}

TEST_F(PatchRecordsTest, TheDepthBoundsTheFoldersEntered) {
  // One file on each level: tree/f on the first, tree/d1/f on the second, and so on.
  std::string deep = "tree";
  Put("tree/f");
  for (int level = 1; level <= 17; ++level) {
    deep += "/d" + std::to_string(level);
    Put(deep + "/f");
  }
  // Files down to 16 levels below the folder; the 16th level's folder is not entered.
  EXPECT_EQ(List(Path("tree"), "%.0s%s").size(), 16u);
  // Depth 0 still lists the folder's own files; it only keeps the listing out of sub-folders.
  EXPECT_EQ(List(Path("tree"), "%.0s%s", 0), (std::vector<std::string>{"f"}));
  EXPECT_EQ(List(Path("tree"), nullptr).size(), 0u);
}

TEST_F(PatchRecordsTest, TheFilterAndMissingFoldersWriteNothing) {
  Put("tmp/keep.temp");
  Put("tmp/sub/other.txt");
  Put("tmp/sub/keep2.temp");
  const auto temporary = [](const std::string& path) {
    // The length test comes first because `size() - 5` would wrap for a shorter path and make
    // compare throw.
    return path.size() > 5 && path.compare(path.size() - 5, 5, ".temp") == 0;
  };
  // keep2.temp is found although the path of "sub" doesn't pass the filter, so the filter decides
  // on files and must not keep the listing out of folders.
  EXPECT_EQ(List(Path("tmp"), "%.0s%s", 15, temporary),
            (std::vector<std::string>{"keep.temp", "sub\\keep2.temp"}));
  std::filesystem::create_directories(Path("empty"));
  EXPECT_TRUE(List(Path("empty"), "%s").empty());
  EXPECT_TRUE(List(Path("missing"), "%s").empty());
}

// Had the link been followed, the line would read link\precious.dat. With a format such as
// kCleanupFormat that would put a file outside the listed folder into a delete line.
TEST_F(PatchRecordsTest, ALinkIsListedAsItselfNotFollowed) {
  Put("outside/precious.dat");
  std::filesystem::create_directories(Path("tmp"));
  ASSERT_EQ(symlink(Path("outside").c_str(), Path("tmp/link").c_str()), 0);
  EXPECT_EQ(List(Path("tmp"), "%.0s%s"), (std::vector<std::string>{"link"}));
}

}  // namespace
}  // namespace Installer
