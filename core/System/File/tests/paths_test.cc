// Path text, folder helpers, the bundle and temporary folders.
#include "core/System/File/Paths.h"

#include <regex>
#include <string>

#include "core/System/File/Bundle.h"
#include "core/System/File/FileHelpers.h"
#include "core/System/File/testing/FileTestSupport.h"
#include "core/System/Time/Random.h"
#include "platform/KnownFolders.h"
#include "platform/ProcessInfo.h"

namespace Quillmar::File::Testing {
namespace {

// The folder decides the separator: one written with '\' alone turns the name's '/' into '\', and
// one that contains '/' gets '/' throughout. Separators at the joint shrink to one, and an empty
// or null folder adds none, so "" and "/c" give "c".
TEST(PathText, JoinWithEitherSeparator) {
  const struct {
    const char* folder;
    const char* name;
    const char* joined;
  } cases[] = {
      {"a\\b", "/c", "a\\b\\c"},  {"", "/c", "c"},
      {"dir", "x", "dir/x"},      {"dir/", "\\\\x", "dir/x"},
      {"a/b\\c", "d", "a/b/c/d"}, {nullptr, "x", "x"},
      {"a\\", "b/c", "a\\b\\c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.joined);
    char out[64];
    PathJoin(out, sizeof out, c.folder, c.name);
    EXPECT_STREQ(out, c.joined);
    std::string joined;
    // The string version gets "" in place of the null folder, so null is tried on the buffer
    // version alone.
    PathJoinString(joined, c.folder ? c.folder : "", c.name);
    EXPECT_EQ(joined, c.joined);
  }
  char inPlace[16] = "dir";
  // Output and folder are the same buffer here, so the join must not clear the output before it
  // has read the folder.
  PathJoin(inPlace, sizeof inPlace, inPlace, "file");
  EXPECT_STREQ(inPlace, "dir/file");
  char small[6];
  PathJoin(small, sizeof small, "dir", "file");
  // Six bytes hold five characters and the terminating zero, so "dir/file" is cut to "dir/f".
  EXPECT_STREQ(small, "dir/f");
  PathJoin(nullptr, 10, "a", "b");  // does nothing
}

// The folder part keeps its trailing separator, so folder and name put together give the path
// again. The extension is looked for in the name alone and starts after its last dot: "dir.d/file"
// has none, and "c.tar.gz" has "gz".
TEST(PathText, SplitAndExtensions) {
  const struct {
    const char* path;
    const char* folder;
    const char* name;
    const char* extension;
  } cases[] = {
      {"a/b/c.txt", "a/b/", "c.txt", "txt"},
      {"c.txt", "", "c.txt", "txt"},
      {"a\\b", "a\\", "b", ""},
      {"dir.d/file", "dir.d/", "file", ""},
      {"a.b/c.tar.gz", "a.b/", "c.tar.gz", "gz"},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The buffers start with text so that a part expected to be empty proves it was written.
    char folder[32] = "junk";
    char name[32] = "junk";
    SplitPath(c.path, folder, sizeof folder, name, sizeof name);
    EXPECT_STREQ(folder, c.folder);
    EXPECT_STREQ(name, c.name);
    EXPECT_STREQ(GetExtensionPart(c.path), c.extension);
    EXPECT_EQ(GetExtension(c.path), GetExtensionPart(c.path));
  }
  const char* path = "a.b/c.tar.gz";
  // FindExtension points at the dot itself, at index 9 here, while GetExtensionPart starts one
  // character later. Without an extension it points at the terminating zero.
  EXPECT_EQ(FindExtension(path), path + 9);
  EXPECT_EQ(*FindExtension("dir.d/file"), '\0');
  EXPECT_STREQ(FindExtension(nullptr), "");
  char folder[4];
  char name[4];
  SplitPath(nullptr, folder, sizeof folder, name, sizeof name);
  EXPECT_STREQ(folder, "");
  EXPECT_STREQ(name, "");
  // The name is not asked for, with a null buffer of size 0, and the folder "abcdef/" is cut to
  // the three characters that fit.
  SplitPath("abcdef/ghijkl", folder, sizeof folder, nullptr, 0);
  EXPECT_STREQ(folder, "abc");
}

TEST(PathText, InvalidNameCharsAndPosixCopies) {
  for (const char* bad : {"a:b", "a*", "a/b", "x>", "<x", "a|b", "what?", "\"q\""}) {
    EXPECT_TRUE(HasInvalidNameChars(bad)) << bad;
  }
  EXPECT_FALSE(HasInvalidNameChars("a-b"));
  // A backslash passes although a slash is refused.
  EXPECT_FALSE(HasInvalidNameChars("a\\b"));
  EXPECT_FALSE(HasInvalidNameChars(nullptr));
  char out[16];
  EXPECT_STREQ(ToPosixPath("a\\b\\c", out, sizeof out), "a/b/c");
}

// The bundle, with the executable's path faked.
class BundleTest : public ::testing::Test {
 protected:
  // Drops the faked path, or a later test in this process that wants the real executable could
  // still see it.
  void TearDown() override { Quillmar::Platform::SetExecutablePathForTesting(""); }
};

// The results differ in their trailing slash: the bundle path has none, GetBundleFolder keeps it,
// and the folder from GetBundlePathParts goes without.
TEST_F(BundleTest, ProgramInsideABundle) {
  Quillmar::Platform::SetExecutablePathForTesting("/opt/Sorvendale/Vedev.app/Contents/MacOS/Vedev");
  char out[256];
  EXPECT_TRUE(Quillmar::Process::GetBundlePath(out, sizeof out));
  EXPECT_STREQ(out, "/opt/Sorvendale/Vedev.app");
  EXPECT_TRUE(Quillmar::Process::GetBundleFolder(out, sizeof out));
  EXPECT_STREQ(out, "/opt/Sorvendale/");
  char name[64];
  char folder[64];
  Quillmar::Process::GetBundlePathParts(out, sizeof out, name, sizeof name, folder, sizeof folder);
  EXPECT_STREQ(name, "Vedev.app");
  EXPECT_STREQ(folder, "/opt/Sorvendale");
  // A bundle given by the caller wins over the faked executable. The program's name is derived
  // from the bundle's, "Launcher.app" giving "Launcher", and the slash at the end does no harm.
  EXPECT_TRUE(Quillmar::Process::GetExecutablePath(out, sizeof out, "/x/Launcher.app/"));
  EXPECT_STREQ(out, "/x/Launcher.app/Contents/MacOS/Launcher");
  EXPECT_FALSE(Quillmar::Process::GetBundlePath(nullptr, 10));
  EXPECT_FALSE(Quillmar::Process::GetBundlePath(out, 0));
}

// With no bundle around the program, its own folder "/usr/local/bin" stands in for one, and the
// bundle's folder is then the parent of that.
TEST_F(BundleTest, ProgramOutsideABundleTakesItsOwnFolder) {
  Quillmar::Platform::SetExecutablePathForTesting("/usr/local/bin/tool");
  char out[256];
  EXPECT_TRUE(Quillmar::Process::GetBundlePath(out, sizeof out));
  EXPECT_STREQ(out, "/usr/local/bin");
  EXPECT_TRUE(Quillmar::Process::GetBundleFolder(out, sizeof out));
  EXPECT_STREQ(out, "/usr/local/");
}

// Relies on the test program being built under the name "file_tests"; renaming it breaks both
// checks.
TEST_F(BundleTest, RealExecutableAndProcessName) {
  char out[1024];
  EXPECT_TRUE(Quillmar::Process::GetExecutablePath(out, sizeof out, nullptr));
  EXPECT_TRUE(std::string(out).ends_with("/file_tests"));
  char name[64];
  EXPECT_TRUE(Quillmar::Process::GetName(getpid(), name, sizeof name));
  EXPECT_STREQ(name, "file_tests");
}

// Folder helpers over a fresh folder, with the temporary-items folder pointed at it.
class FolderTest : public FileTest {
 protected:
  void SetUp() override {
    // The base goes first because it sets m_dir, from which Path builds the faked folder.
    FileTest::SetUp();
    Quillmar::Platform::SetKnownFolderForTesting(Quillmar::Platform::KnownFolder::kTemporaryItems,
                                                 Path("tmp"));
  }
  void TearDown() override {
    // The override is cleared while the folder it names still exists; the base then removes that
    // folder.
    Quillmar::Platform::SetKnownFolderForTesting(Quillmar::Platform::KnownFolder::kTemporaryItems,
                                                 "");
    FileTest::TearDown();
  }
};

// The name is the given prefix, an underscore and eight uppercase hex digits. Dots in the
// temporary path are escaped so that they match nothing but dots. A null prefix becomes "Temp".
TEST_F(FolderTest, MakeTempPathNamesAFreshFolder) {
  char out[1024];
  ASSERT_TRUE(MakeTempPath("Patch", out, sizeof out));
  EXPECT_TRUE(std::regex_match(
      std::string(out),
      std::regex(std::regex_replace(Path("tmp/Quillmar/"), std::regex("[.]"), "\\.") +
                 "Patch_[0-9A-F]{8}")))
      << out;
  EXPECT_TRUE(IsDirectory(out));
  ASSERT_TRUE(MakeTempPath(nullptr, out, sizeof out));
  EXPECT_TRUE(std::string(out).find("/Quillmar/Temp_") != std::string::npos);
}

TEST_F(FolderTest, MakeTempPathNeverAdoptsAPlantedFolder) {
  // Knowing the next number, plant the folder it would name.
  Quillmar::Util::SeedRandomForTesting(1234);
  char planted[64];
  // Draws the number that MakeTempPath would get first. Seeding again with the same value below
  // makes it draw that number once more and run into the folder that already exists.
  snprintf(planted, sizeof planted, "Patch_%08X", Quillmar::Util::Random());
  ASSERT_TRUE(CreateDirectory(Path(std::string("tmp/Quillmar/") + planted).c_str(), true, false));
  WriteText(std::string("tmp/Quillmar/") + planted + "/bait", "x");

  Quillmar::Util::SeedRandomForTesting(1234);
  char out[1024];
  ASSERT_TRUE(MakeTempPath("Patch", out, sizeof out));
  // Success alone would not show that the existing folder was passed over, so the name has to
  // differ too.
  EXPECT_NE(std::string(out), Path(std::string("tmp/Quillmar/") + planted));
  EXPECT_TRUE(IsDirectory(out));
}

// Inside a folder MakeTempPath made, and only there.
TEST_F(FolderTest, PathsInsideTheMadeTemporaryFoldersAreTold) {
  char made[1024];
  ASSERT_TRUE(MakeTempPath("Data", made, sizeof made));
  const std::string folder = made;
  const struct {
    std::string path;
    bool inside;
  } cases[] = {
      {folder, true},
      {folder + "/Installer Tome.kvx", true},
      {folder + "/deep/file.part", true},
      {Path("tmp/Quillmar"), false},
      {Path("tmp/Quillmar/"), false},
      {Path("tmp/QuillmarOther/Data_00000000"), false},
      {Path("tmp/other"), false},
      {Path("Games/Tales of Emberfal"), false},
      {"", false},
  };
  // The paths below the made folder were not created, so the answer cannot depend on their
  // existence. "QuillmarOther" shares the first letters with the real folder and must still be
  // told apart, and "Quillmar" itself does not count as inside.
  for (const auto& c : cases) EXPECT_EQ(IsInTempPath(c.path.c_str()), c.inside) << c.path;
  EXPECT_FALSE(IsInTempPath(nullptr));
}

// Clearing empties the tree at every depth but keeps its top folder, while removing takes the top
// folder as well. The read-only file must not stop the clearing.
TEST_F(FolderTest, TreesAreClearedAndRemoved) {
  ASSERT_TRUE(CreateDirectory(Path("tree/a/b").c_str(), true, false));
  WriteText("tree/top", "1");
  WriteText("tree/a/mid", "2");
  WriteText("tree/a/b/deep", "3");
  chmod(Path("tree/a/b/deep").c_str(), 0444);
  EXPECT_TRUE(ClearDirectory(Path("tree").c_str(), true));
  EXPECT_TRUE(IsDirectory(Path("tree").c_str()));
  EXPECT_TRUE(IsDirectoryEmpty(Path("tree").c_str()));

  ASSERT_TRUE(CreateDirectory(Path("tree/x").c_str(), true, false));
  WriteText("tree/x/f", "1");
  EXPECT_TRUE(RemoveDirectoryTree(Path("tree").c_str(), false));
  EXPECT_FALSE(Exists("tree"));
  // The tree is already gone, and removing a missing one counts as a failure.
  EXPECT_FALSE(RemoveDirectoryTree(Path("tree").c_str(), false));
  WriteText("plain", "");
  EXPECT_FALSE(ClearDirectory(Path("plain").c_str(), true));
}

// Creates the folders above the last name and not the file itself. Folders that exist already are
// a success, as is a bare name, which has no folder to make. A plain file in the way makes it
// fail.
TEST_F(FolderTest, ParentFoldersOfAFilePath) {
  EXPECT_TRUE(CreateParentDirectories(Path("one/two/file.txt").c_str()));
  EXPECT_TRUE(IsDirectory(Path("one/two").c_str()));
  EXPECT_FALSE(Exists("one/two/file.txt"));
  EXPECT_TRUE(CreateParentDirectories(Path("one/two/file.txt").c_str()));
  EXPECT_TRUE(CreateParentDirectories("bare-name"));
  WriteText("blocker", "");
  EXPECT_FALSE(CreateParentDirectories(Path("blocker/sub/file").c_str()));
  EXPECT_TRUE(MakeDirectory(Path("made").c_str(), false));
}

}  // namespace
}  // namespace Quillmar::File::Testing
