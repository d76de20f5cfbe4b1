// The file services of the platform layer: access checks, the permission walk that never
// follows a link, removable media from the kernel's device tree, the user's folders and the
// parents of processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/FileModes.h"
#include "platform/KnownFolders.h"
#include "platform/RemovableMedia.h"
#include "platform/RunningPrograms.h"
#include "platform/Testing/RunAsNobody.h"

namespace Quillmar::Platform {
namespace {

// Each test works in a fresh folder under /tmp, whose path is in m_dir without a trailing slash.
// The helpers take names relative to it and return full paths.
class FileServices : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array rather than a pointer to a literal, because mkdtemp writes the final name into it.
    char pattern[] = "/tmp/quillmar-platform-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    // mkdtemp makes the folder 0700; the tests that become nobody must be able to pass through it.
    ASSERT_EQ(chmod(m_dir.c_str(), 0755), 0);
  }
  void TearDown() override {
    // The owner's bits are restored first, since rm cannot empty a folder it may not write or
    // search.
    EXPECT_EQ(system(("chmod -R u+rwx '" + m_dir + "'; rm -rf '" + m_dir + "'").c_str()), 0);
  }
  // Makes a file of one byte, or an empty folder, and returns its path. The parent folder must
  // exist already. The mode is set by a separate chmod because the umask would take bits away from
  // one given at creation, such as 0777.
  std::string Make(const std::string& name, mode_t mode, bool folder = false) {
    const std::string path = m_dir + "/" + name;
    if (folder) {
      EXPECT_EQ(mkdir(path.c_str(), 0700), 0) << path;
    } else {
      std::ofstream(path) << "x";
    }
    EXPECT_EQ(chmod(path.c_str(), mode), 0) << path;
    return path;
  }
  // A bundle folder whose program has the mode.
  std::string Bundle(const std::string& name, mode_t mode) {
    // Returns the bundle folder and not the program in it, so the code under test has to find
    // Contents/MacOS/Game by itself.
    const std::string bundle = Make(name, 0755, true);
    Make(name + "/Contents", 0755, true);
    Make(name + "/Contents/MacOS", 0755, true);
    Make(name + "/Contents/MacOS/Game", mode);
    return bundle;
  }
  std::string Fifo(const std::string& name) {
    const std::string path = m_dir + "/" + name;
    EXPECT_EQ(mkfifo(path.c_str(), 0644), 0);
    return path;
  }
  uint32_t Mode(const std::string& path) {
    struct stat status;
    // lstat reports on a link itself rather than its target. The mask drops the file type but
    // keeps the sticky and set-id bits along with the permissions.
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
  }

  std::string m_dir;
};

TEST_F(FileServices, AccessIsJudgedWithTheEffectiveUser) {
  const std::string secret = Make("secret", 0600);
  const std::string shared = Make("shared", 0644);
  EXPECT_TRUE(HasAccess(shared, kAccessRead | kAccessWrite));
  // This holds for root too: root may execute a file only if at least one execute bit is set.
  EXPECT_FALSE(HasAccess(shared, kAccessExecute));
  EXPECT_FALSE(HasAccess(m_dir + "/missing", kAccessRead));
  if (!Testing::CanRunAsNobody()) GTEST_SKIP() << "needs root to become nobody";
  // Each wrong answer sets a bit of its own, so the number names the failures: 6 would mean that
  // the shared file could not be read (2) but could be written (4).
  EXPECT_EQ(Testing::RunAsNobody([&] {
              return (HasAccess(secret, kAccessRead) ? 1 : 0) |
                     (HasAccess(shared, kAccessRead) ? 0 : 2) |
                     (HasAccess(shared, kAccessWrite) ? 4 : 0) |
                     (HasAccess(m_dir, kAccessExecute) ? 0 : 8);
            }),
            0);
}

// An installed tree as an installer that makes every file 0777 leaves it: only programs keep
// their execute bits, nothing stays writable by group or others, and what a link leads to or
// another user owns is left alone.
TEST_F(FileServices, SettlingAnInstalledTreeLeavesProgramsAndTheUsersFilesAlone) {
  const std::string outside = Make("outside", 0777);
  const std::string top = Make("game", 0777, true);
  const std::string sub = Make("game/Contents", 0777, true);
  // The content decides the mode, not the name. A script line or a program's leading bytes keep
  // the execute bits, while text, an empty file and a lone "#" lose them. The bytes are written as
  // a C string, so they must not contain a zero.
  struct Case {
    const char* name;
    const char* bytes;
    uint32_t settled;
  } cases[] = {
      {"game/Readme.txt", "read me", 0644},
      {"game/Contents/Game", "#!/bin/sh\n", 0755},
      {"game/Contents/Native", "\x7f" "ELF\x02\x01", 0755},
      {"game/Contents/Loader", "\xcf\xfa\xed\xfe....", 0755},
      {"game/Contents/empty", "", 0644},
      {"game/Contents/short", "#", 0644},
  };
  for (const Case& c : cases) {
    std::ofstream(m_dir + "/" + c.name, std::ios::binary) << c.bytes;
    ASSERT_EQ(chmod((m_dir + "/" + c.name).c_str(), 0777), 0);
  }
  // Following this link would take the write bits from the file outside the tree.
  ASSERT_EQ(symlink(outside.c_str(), (sub + "/link").c_str()), 0);
  EXPECT_TRUE(SettleInstalledModes(top));
  for (const Case& c : cases) EXPECT_EQ(Mode(m_dir + "/" + c.name), c.settled) << c.name;
  EXPECT_EQ(Mode(top), 0755u);
  EXPECT_EQ(Mode(sub), 0755u);
  EXPECT_EQ(Mode(outside), 0777u);
  EXPECT_FALSE(SettleInstalledModes(m_dir + "/missing"));
  // Only root can give a file to another user.
  if (geteuid() != 0) return;
  const std::string theirs = Make("game/theirs", 0666);
  ASSERT_EQ(chown(theirs.c_str(), Testing::kNobody, Testing::kNobody), 0);
  // A file of another user is passed over and does not make the call fail.
  EXPECT_TRUE(SettleInstalledModes(top));
  EXPECT_EQ(Mode(theirs), 0666u);
}

// A program is started for a user only when no other user could have written or swapped it or
// any folder above it.
TEST_F(FileServices, AProgramIsGuardedWhenNoOtherUserCouldHaveReplacedIt) {
  const uint32_t me = geteuid();
  const std::string games = Make("games", 0755, true);
  const std::string open = Make("open", 0777, true);
  // In a sticky folder a user may rename or delete only entries they own, unless the folder is
  // theirs, so others cannot swap the program although they can write to the folder.
  Make("sticky", 01777, true);
  const std::string program = Make("games/Game", 0755);
  // The table's initialisers create the files as they are evaluated, so the folders they use must
  // exist by now.
  struct Case {
    const char* name;
    std::string path;
    const char* problem;  // a part of the answer; "" when guarded
  } cases[] = {
      {"a program of the user's", program, ""},
      {"one in a shared folder with the sticky bit", Make("sticky/Game", 0755), ""},
      {"one writable by the group", Make("games/Group", 0775), "is writable by other users"},
      {"one writable by all", Make("games/All", 0757), "is writable by other users"},
      {"one in a folder others can write", Make("open/Game", 0755),
       "open' is writable by other users"},
      {"a bundle of the user's", Bundle("games/Good.app", 0755), ""},
      {"a bundle whose program others can write", Bundle("games/Open.app", 0777),
       "MacOS/Game' is writable by other users"},
      {"a fifo", Fifo("games/fifo"), "is not a program file"},
      {"a missing one", m_dir + "/games/missing", "cannot be found"},
      {"a relative path", "games/Game", "is not an absolute path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string problem = ProgramGuardProblem(c.path, me);
    // Guarded cases need an exact comparison, because searching for an empty part would succeed in
    // any message.
    if (c.problem[0] == '\0') {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
  }
  // A link to a guarded program, but in a folder others may write: they could swap the link.
  ASSERT_EQ(symlink(program.c_str(), (open + "/link").c_str()), 0);
  // The target is guarded here, so the complaint must come from the folder that holds the link.
  EXPECT_NE(ProgramGuardProblem(open + "/link", me).find("open' is writable by other users"),
            std::string::npos);
  // A guarded link to it is fine.
  ASSERT_EQ(symlink(program.c_str(), (games + "/link").c_str()), 0);
  EXPECT_EQ(ProgramGuardProblem(games + "/link", me), "");
  if (me != 0) return;
  // Root's files count as guarded for any user; another user's never.
  EXPECT_EQ(ProgramGuardProblem(program, Testing::kNobody), "");
  // The owner is now neither root nor the user asked about, which is what the check has to refuse.
  ASSERT_EQ(chown(program.c_str(), 12345, 12345), 0);
  EXPECT_NE(ProgramGuardProblem(program, Testing::kNobody)
                .find("belongs to another user (uid 12345)"),
            std::string::npos);
}

// The callback returns the bits to add for each entry. Links and a fifo are placed in the tree to
// show that they are neither reported nor changed.
TEST_F(FileServices, TheWalkAddsBitsAndNeverFollowsALink) {
  const std::string outside = Make("outside", 0600);
  const std::string top = Make("top", 0700, true);
  const std::string file = Make("top/file", 0600);
  const std::string sub = Make("top/sub", 0700, true);
  // 0604 | 0640 = 0644: the read bit for others survives, where setting the mode outright would
  // leave 0640.
  const std::string inner = Make("top/sub/inner", 0604);
  ASSERT_EQ(symlink(outside.c_str(), (top + "/link").c_str()), 0);
  // This link leads back above the top folder, so a walk that followed it would go round in
  // circles and report more entries.
  ASSERT_EQ(symlink(m_dir.c_str(), (sub + "/up").c_str()), 0);
  ASSERT_EQ(mkfifo((top + "/fifo").c_str(), 0600), 0);

  std::vector<std::string> seen;
  EXPECT_TRUE(AddModeBits(top, [&](const ModeEntry& entry) -> uint32_t {
    // Stored without the temporary prefix and with a slash after folders, so the top folder
    // appears as "/top/".
    seen.push_back(entry.path.substr(m_dir.size()) + (entry.isFolder ? "/" : ""));
    return entry.isFolder ? 0750 : 0640;
  }));
  EXPECT_EQ(Mode(top), 0750u);
  EXPECT_EQ(Mode(file), 0640u);
  EXPECT_EQ(Mode(sub), 0750u);
  EXPECT_EQ(Mode(inner), 0644u);  // bits are added, never taken away
  EXPECT_EQ(Mode(outside), 0600u);
  EXPECT_EQ(Mode(top + "/fifo"), 0600u);
  EXPECT_EQ(Mode(m_dir), 0755u);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), "/top/");  // the path itself first
  EXPECT_EQ(seen.size(), 4u);        // top, file, sub, inner: no link, no fifo

  // A path that is itself a link is refused, and its target left alone.
  const std::string linkToTop = m_dir + "/linked";
  ASSERT_EQ(symlink(outside.c_str(), linkToTop.c_str()), 0);
  // 0777 is asked for so that a change to the target would show at once in its 0600.
  EXPECT_FALSE(AddModeBits(linkToTop, [](const ModeEntry&) { return 0777u; }));
  EXPECT_EQ(Mode(outside), 0600u);
  EXPECT_FALSE(AddModeBits(m_dir + "/missing", [](const ModeEntry&) { return 0777u; }));
}

// One entry that cannot be changed must make the result false but must not keep its siblings from
// being changed.
TEST_F(FileServices, AFailingChangeFailsTheWalkWhichGoesOn) {
  if (!Testing::CanRunAsNobody()) GTEST_SKIP() << "needs root to become nobody";
  const std::string top = Make("top", 0700, true);
  const std::string a = Make("top/a", 0600);
  const std::string b = Make("top/b", 0600);
  const std::string c = Make("top/c", 0600);
  // Only a file's owner or root may change its mode, so nobody can change these three and not b.
  for (const std::string& path : {top, a, c}) ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  // b stays root's: nobody cannot change it, whichever place it has in the listing.
  EXPECT_EQ(Testing::RunAsNobody([&] {
              return AddModeBits(
                         top, [](const ModeEntry& entry) { return entry.isFolder ? 0750u : 0640u; })
                         ? 1
                         : 0;
            }),
            0);
  EXPECT_EQ(Mode(a), 0640u);
  EXPECT_EQ(Mode(b), 0600u);
  EXPECT_EQ(Mode(c), 0640u);
}

TEST_F(FileServices, RemovableMediaFromTheDeviceTree) {
  struct stat status;
  ASSERT_EQ(stat(m_dir.c_str(), &status), 0);
  EXPECT_FALSE(IsOnRemovableMedia("/proc/self"));  // no block device
  EXPECT_FALSE(IsOnRemovableMedia(m_dir + "/missing"));
  // Major number 0 marks file systems without a block device, such as tmpfs, for which the made-up
  // tree would have no entry to match.
  if (major(status.st_dev) == 0) GTEST_SKIP() << "the temporary folder has no block device";

  // <root>/dev/block/M:m -> ../../devices/disk/part, the flag on the disk.
  const std::string root = m_dir + "/sys";
  const std::string disk = root + "/devices/disk";
  ASSERT_EQ(system(("mkdir -p '" + disk + "/part' '" + root + "/dev/block'").c_str()), 0);
  // The kernel names these links by major and minor number, for example "8:1".
  const std::string number =
      std::to_string(major(status.st_dev)) + ":" + std::to_string(minor(status.st_dev));
  ASSERT_EQ(symlink("../../devices/disk/part", (root + "/dev/block/" + number).c_str()), 0);
  // The presence of this file marks the folder as a partition, whose removable flag is kept one
  // level up, on the disk.
  std::ofstream(disk + "/part/partition") << "1\n";
  SetSysfsRootForTesting(root);
  struct Case {
    const char* flag;
    bool partition;
    bool removable;
  };
  // The first two cases read the flag from the parent disk and follow it. In the third the linked
  // folder counts as the disk itself, so the parent's 1 is not used and the answer is false. That
  // case must stay last, because it deletes the partition file and nothing makes it again.
  for (const Case& c :
       {Case{"1\n", true, true}, Case{"0\n", true, false}, Case{"1\n", false, false}}) {
    // The temporary stream is closed at the end of the statement, so the flag is on disk before it
    // is read.
    std::ofstream(disk + "/removable") << c.flag;
    // Without the partition file the link names the whole disk, which has no flag of its own.
    if (!c.partition) {
      ASSERT_EQ(unlink((disk + "/part/partition").c_str()), 0);
    }
    EXPECT_EQ(IsOnRemovableMedia(m_dir), c.removable) << c.flag << c.partition;
  }
  SetSysfsRootForTesting("");
}

// Walks through the sources from weakest to strongest: the default name under HOME, then the
// user-dirs.dirs file, then the environment variable.
TEST_F(FileServices, UserFoldersFollowTheUserDirectoryRules) {
  const char* savedHome = getenv("HOME");
  // Copied before HOME is changed, since setenv may invalidate the pointer.
  const std::string home = savedHome != nullptr ? savedHome : "";
  setenv("HOME", m_dir.c_str(), 1);
  // The folder does not exist yet, so the first lookup finds no settings file and falls back to
  // Desktop under HOME.
  setenv("XDG_CONFIG_HOME", (m_dir + "/config").c_str(), 1);
  // These variables win over the file, so values from the surrounding session would hide what is
  // tested.
  unsetenv("XDG_DESKTOP_DIR");
  unsetenv("XDG_DOCUMENTS_DIR");

  std::string folder;
  ASSERT_TRUE(FindKnownFolder(KnownFolder::kDesktop, &folder));
  EXPECT_EQ(folder, m_dir + "/Desktop");
  struct stat status;
  EXPECT_NE(stat(folder.c_str(), &status), 0);  // found, not made

  Make("config", 0755, true);
  std::ofstream(m_dir + "/config/user-dirs.dirs")
      << "# written by the desktop\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
         "XDG_DOCUMENTS_DIR=\"/data/Dokumente\"\n";
  // $HOME in the file is replaced by the value set above, while an absolute path, as for the
  // documents, is taken as it stands.
  ASSERT_TRUE(FindKnownFolder(KnownFolder::kDesktop, &folder));
  EXPECT_EQ(folder, m_dir + "/Schreibtisch");
  ASSERT_TRUE(FindKnownFolder(KnownFolder::kDocuments, &folder));
  EXPECT_EQ(folder, "/data/Dokumente");
  setenv("XDG_DESKTOP_DIR", (m_dir + "/env/").c_str(), 1);
  ASSERT_TRUE(GetKnownFolder(KnownFolder::kDesktop, &folder));
  // The trailing slash of the variable's value is dropped.
  EXPECT_EQ(folder, m_dir + "/env");
  EXPECT_EQ(stat(folder.c_str(), &status), 0);  // Get makes it

  unsetenv("XDG_DESKTOP_DIR");
  unsetenv("XDG_CONFIG_HOME");
  if (savedHome != nullptr)
    setenv("HOME", home.c_str(), 1);
  else
    unsetenv("HOME");
}

TEST(RunningProgramsWithParents, TheProcessTableNamesOurParent) {
  bool found = false;
  // Returning false from the callback ends the listing early, and that still counts as success.
  EXPECT_TRUE(GetRunningPrograms().ForEachWithParent(
      [&](pid_t pid, pid_t parent, const std::string& executable) {
        if (pid != getpid()) return true;
        found = true;
        EXPECT_EQ(parent, getppid());
        EXPECT_FALSE(executable.empty());
        return false;
      }));
  EXPECT_TRUE(found);

  // Each entry holds the pid, the executable and the parent's pid, so the parents come out as 1
  // and 5.
  FakeRunningPrograms fake({{5, "/a", 1}, {6, "/b", 5}}, {});
  std::vector<pid_t> parents;
  EXPECT_TRUE(fake.ForEachWithParent([&](pid_t, pid_t parent, const std::string&) {
    parents.push_back(parent);
    return true;
  }));
  EXPECT_EQ(parents, (std::vector<pid_t>{1, 5}));
  fake.SetUnreadable(true);
  EXPECT_FALSE(fake.ForEachWithParent([](pid_t, pid_t, const std::string&) { return true; }));
}

}  // namespace
}  // namespace Quillmar::Platform
