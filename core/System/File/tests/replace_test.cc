// Whole-file replacement: the old file stays whole until the new one is complete on disk.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "core/System/File/Replace.h"
#include "core/System/File/testing/FileTestSupport.h"

namespace Quillmar::File::Testing {
namespace {

// A layer that fails the write that brings the file past `g_failAfter` bytes, as a full disk.
std::atomic<int64_t> g_failAfter{-1};
std::atomic<int64_t> g_written{0};
bool FailingWrite(const StackRef& layer, Request* request) {
  g_written += request->count;
  if (g_failAfter >= 0 && g_written > g_failAfter) {
    SetErrorCode(kErrorDiskFull);
    return false;
  }
  return Forward(layer, request);
}
constexpr OperationTable MakeFailing() {
  OperationTable table{};
  table.slots[SlotOf(kOpWrite)] = &FailingWrite;
  table.slots[SlotOf(kOpWriteAt)] = &FailingWrite;
  return table;
}
const OperationTable kFailing = MakeFailing();

class ReplaceTest : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    g_failAfter = -1;
    g_written = 0;
  }
  // Names in the folder other than the given ones: side files left behind.
  std::vector<std::string> Leftovers(const std::vector<std::string>& expected) const {
    std::vector<std::string> names;
    DIR* dir = opendir(m_dir.c_str());
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      bool known = false;
      for (const auto& e : expected) known = known || e == name;
      if (!known) names.push_back(name);
    }
    closedir(dir);
    return names;
  }
  mode_t ModeOf(const std::string& name) const {
    struct stat status {};
    stat(Path(name).c_str(), &status);
    return status.st_mode & 07777;
  }
};

TEST_F(ReplaceTest, CreatesOrReplacesWholeAndKeepsThePermissions) {
  const mode_t mask = umask(022);
  ASSERT_TRUE(Replace(Path("agent.db").c_str(), std::string_view("first")));
  // A file that is data is never made a program.
  ASSERT_TRUE(ReplaceData(Path("settings.txt").c_str(), "x=1"));
  umask(mask);
  EXPECT_EQ(ReadText("agent.db"), "first");
  EXPECT_EQ(ModeOf("settings.txt"), 0644u);
  EXPECT_EQ(ReadText("settings.txt"), "x=1");

  ASSERT_EQ(chmod(Path("agent.db").c_str(), 0600), 0);
  const std::string big(3 * 1024 * 1024 + 17, 'x');
  ASSERT_TRUE(Replace(Path("agent.db").c_str(), big));
  EXPECT_EQ(ReadText("agent.db"), big);
  EXPECT_EQ(ModeOf("agent.db"), 0600u);

  ASSERT_TRUE(Replace(Path("agent.db").c_str(), std::string_view()));
  EXPECT_EQ(ReadText("agent.db"), "");
  EXPECT_TRUE(Leftovers({"agent.db", "settings.txt"}).empty());
  // A file open to every user (as an older build left its records) is kept but for that.
  ASSERT_EQ(chmod(Path("settings.txt").c_str(), 0777), 0);
  ASSERT_TRUE(ReplaceData(Path("settings.txt").c_str(), "x=2"));
  EXPECT_EQ(ModeOf("settings.txt"), 0755u);
}

TEST_F(ReplaceTest, OldFileStaysUntilTheNewOneIsCommitted) {
  WriteText("Vedev.dat", "1120");
  {
    Replacement replacement(Path("Vedev.dat").c_str());
    ASSERT_TRUE(replacement.IsOpen());
    ASSERT_TRUE(replacement.Write(std::string_view("68")));
    EXPECT_EQ(ReadText("Vedev.dat"), "1120");  // a reader meanwhile sees the old file whole
    ASSERT_TRUE(replacement.Write(std::string_view("81")));
    EXPECT_EQ(ReadText("Vedev.dat"), "1120");
    ASSERT_TRUE(replacement.Commit());
    EXPECT_FALSE(replacement.Commit());  // finished
  }
  EXPECT_EQ(ReadText("Vedev.dat"), "6881");

  {
    Replacement dropped(Path("Vedev.dat").c_str());
    ASSERT_TRUE(dropped.Write(std::string_view("9999")));
  }  // never committed
  EXPECT_EQ(ReadText("Vedev.dat"), "6881");
  EXPECT_TRUE(Leftovers({"Vedev.dat"}).empty());
}

TEST_F(ReplaceTest, FailedWriteLeavesTheOldFileAndNoSideFile) {
  WriteText("prefs", "old settings");
  PushLayerOnDefault(&kFailing);
  g_failAfter = 10;
  Replacement replacement(Path("prefs").c_str());
  ASSERT_TRUE(replacement.IsOpen());
  EXPECT_TRUE(replacement.Write(std::string_view("0123456789")));
  EXPECT_FALSE(replacement.Write(std::string_view("x")));
  EXPECT_EQ(LastErrorCode(), kErrorDiskFull);
  EXPECT_FALSE(replacement.Write(std::string_view("")));  // stays failed
  EXPECT_FALSE(replacement.Commit());
  EXPECT_EQ(ReadText("prefs"), "old settings");
  EXPECT_TRUE(Leftovers({"prefs"}).empty());
}

TEST_F(ReplaceTest, ProcessDyingMidWriteLeavesTheOldFile) {
  WriteText("agent.db", "{\"old\":1}");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Replacement replacement(Path("agent.db").c_str());
    replacement.Write(std::string_view("{\"new\""));
    _exit(0);  // no destructor, no commit: as a crash
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(ReadText("agent.db"), "{\"old\":1}");

  // Its side file stays until a later look removes what dead processes left; the side files of
  // running processes and the names that only look alike stay.
  ASSERT_EQ(Leftovers({"agent.db"}).size(), 1u);
  const std::string own = "agent.db.new-" + std::to_string(getpid()) + "-7";
  WriteText(own, "mine");
  WriteText("agent.db.new-1-2", "the init process's");
  WriteText("agent.db.new-x-1", "not a side file");
  WriteText("other.db.new-" + std::to_string(child) + "-0", "another file's");
  EXPECT_EQ(RemoveAbandonedSideFiles(Path("agent.db").c_str()), 1);
  EXPECT_EQ(ReadText("agent.db"), "{\"old\":1}");
  std::vector<std::string> left = Leftovers({"agent.db"});
  std::vector<std::string> kept{"agent.db.new-1-2", own, "agent.db.new-x-1",
                                "other.db.new-" + std::to_string(child) + "-0"};
  std::sort(left.begin(), left.end());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(left, kept);
}

TEST_F(ReplaceTest, RefusesWhatIsNotAPlainFileOrCannotBeWrittenBeside) {
  ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0644), 0);
  for (const std::string& path :
       {Path("folder"), Path("pipe"), Path("missing/file"), std::string()}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(Replace(path.empty() ? nullptr : path.c_str(), std::string_view("data")));
    EXPECT_NE(LastErrorCode(), kErrorNone);
  }
  EXPECT_TRUE(IsDirectory(Path("folder").c_str()));
  struct stat status {};
  ASSERT_EQ(lstat(Path("pipe").c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  EXPECT_TRUE(Leftovers({"folder", "pipe"}).empty());
}

TEST_F(ReplaceTest, MoveOverReplacesWhereMoveRefuses) {
  WriteText("a", "new");
  WriteText("b", "old");
  EXPECT_FALSE(Move(Path("a").c_str(), Path("b").c_str()));
  EXPECT_TRUE(MoveOver(Path("a").c_str(), Path("b").c_str()));
  EXPECT_EQ(ReadText("b"), "new");
  EXPECT_FALSE(Exists("a"));
}

}  // namespace
}  // namespace Quillmar::File::Testing
