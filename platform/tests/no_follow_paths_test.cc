// Entries held without following links: links along the way refuse the walk, a link swapped in
// after the entry was reached changes nothing, made folders and files get exactly their mode and
// owner, a tree is removed without leaving it, a rename never replaces, and a file is reserved.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/NoFollowPaths.h"
#include "platform/Testing/TempFolder.h"

namespace Quillmar::Platform {
namespace {

class NoFollowPathsTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return m_folder.Path() + "/" + name; }
  void Make(const std::string& name, const std::string& text = "x") const {
    std::ofstream(Path(name)) << text;
  }
  static uint32_t ModeOf(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0xFFFFFFFFu;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  Quillmar::Testing::TempFolder m_folder{"nofollow"};
};

TEST_F(NoFollowPathsTest, ALinkOrAFileAlongTheWayRefusesTheWalk) {
  mkdir(Path("real").c_str(), 0755);
  symlink(Path("real").c_str(), Path("link").c_str());
  Make("file");
  NoFollowEntry entry;
  EXPECT_EQ(entry.Reach(m_folder.Path(), {"link", "x"}, false, 0, nullptr), ENOTDIR);
  EXPECT_EQ(entry.Reach(m_folder.Path(), {"file", "x"}, false, 0, nullptr), ENOTDIR);
  EXPECT_EQ(entry.Reach(m_folder.Path(), {"missing", "x"}, false, 0, nullptr), ENOENT);
  EXPECT_EQ(entry.Reach(m_folder.Path(), {"real", ".."}, false, 0, nullptr), EINVAL);
  EXPECT_EQ(entry.Reach("/", {}, false, 0, nullptr), EINVAL);
  // The link itself can be held (and is seen as one), but not walked through.
  ASSERT_EQ(entry.Reach(m_folder.Path(), {"link"}, false, 0, nullptr), 0);
  EXPECT_EQ(entry.Kind(), EntryKind::kLink);
  EXPECT_EQ(entry.SetMode(0777), ELOOP);
  EXPECT_EQ(ModeOf(Path("real")), 0755u);
  EXPECT_EQ(entry.RemoveTree(), ENOTDIR);
  int fd = -1;
  EXPECT_EQ(entry.OpenFile(O_RDONLY, 0, nullptr, &fd), ELOOP);
}

TEST_F(NoFollowPathsTest, AHeldEntryStaysWhereItWasReached) {
  mkdir(Path("game").c_str(), 0755);
  mkdir(Path("elsewhere").c_str(), 0755);
  Make("game/file");
  Make("elsewhere/file");
  NoFollowEntry entry;
  ASSERT_EQ(entry.Reach(m_folder.Path(), {"game", "file"}, false, 0, nullptr), 0);
  // The folder is moved away and a link to another folder takes its name.
  ASSERT_EQ(rename(Path("game").c_str(), Path("moved").c_str()), 0);
  ASSERT_EQ(symlink(Path("elsewhere").c_str(), Path("game").c_str()), 0);
  chmod(Path("moved/file").c_str(), 0600);
  chmod(Path("elsewhere/file").c_str(), 0600);
  EXPECT_EQ(entry.SetMode(0640), 0);
  EXPECT_EQ(ModeOf(Path("moved/file")), 0640u);
  EXPECT_EQ(ModeOf(Path("elsewhere/file")), 0600u);
  EXPECT_EQ(entry.RemoveFile(), 0);
  EXPECT_FALSE(std::ifstream(Path("moved/file")).good());
  EXPECT_EQ(Read("elsewhere/file"), "x");
}

TEST_F(NoFollowPathsTest, MadeEntriesGetExactlyTheirModeAndOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "handing entries to another user needs root";
  const mode_t mask = umask(0077);
  const FileOwner nobody{65534, 65534};
  NoFollowEntry entry;
  ASSERT_EQ(entry.Reach(m_folder.Path(), {"a", "b", "file"}, true, 0775, &nobody), 0);
  EXPECT_EQ(entry.ReserveFile(4096, 0664, &nobody), 0);
  umask(mask);
  struct stat status;
  for (const char* name : {"a", "a/b"}) {
    ASSERT_EQ(lstat(Path(name).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0775u) << name;
    EXPECT_EQ(status.st_uid, 65534u) << name;
  }
  ASSERT_EQ(lstat(Path("a/b/file").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0664u);
  EXPECT_EQ(status.st_uid, 65534u);
  EXPECT_EQ(status.st_size, 4096);
  // An existing file keeps its owner and mode; its content is cut.
  chown(Path("a/b/file").c_str(), 0, 0);
  EXPECT_EQ(entry.ReserveFile(10, 0600, &nobody), 0);
  ASSERT_EQ(lstat(Path("a/b/file").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 0u);
  EXPECT_EQ(status.st_size, 10);
  ASSERT_EQ(entry.Reach(m_folder.Path(), {"a", "link"}, false, 0, nullptr), 0);
  EXPECT_EQ(entry.MakeLink("/target", &nobody), 0);
  ASSERT_EQ(lstat(Path("a/link").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 65534u);
}

TEST_F(NoFollowPathsTest, RemoveTreeRemovesLinksAsLinks) {
  mkdir(Path("keep").c_str(), 0755);
  Make("keep/file");
  mkdir(Path("tree").c_str(), 0755);
  mkdir(Path("tree/deep").c_str(), 0755);
  mkdir(Path("tree/deep/er").c_str(), 0700);
  Make("tree/deep/file");
  symlink(Path("keep").c_str(), Path("tree/deep/link").c_str());
  NoFollowEntry entry;
  ASSERT_EQ(entry.Reach(m_folder.Path(), {"tree"}, false, 0, nullptr), 0);
  EXPECT_EQ(entry.RemoveTree(), 0);
  EXPECT_EQ(entry.Kind(), EntryKind::kMissing);
  EXPECT_EQ(Read("keep/file"), "x");
}

TEST_F(NoFollowPathsTest, ARenameNeverReplaces) {
  Make("a", "a");
  Make("b", "b");
  NoFollowEntry from;
  NoFollowEntry to;
  ASSERT_EQ(from.Reach(m_folder.Path(), {"a"}, false, 0, nullptr), 0);
  ASSERT_EQ(to.Reach(m_folder.Path(), {"b"}, false, 0, nullptr), 0);
  EXPECT_EQ(from.RenameTo(to), EEXIST);
  EXPECT_EQ(Read("b"), "b");
  ASSERT_EQ(to.Reach(m_folder.Path(), {"c"}, false, 0, nullptr), 0);
  EXPECT_EQ(from.RenameTo(to), 0);
  EXPECT_EQ(Read("c"), "a");
  // The held path names the entry for calls that take a path.
  EXPECT_EQ(std::ifstream(to.HeldPath()).good(), true);
}

}  // namespace
}  // namespace Quillmar::Platform
