// The permission walk as the Vedev of a user (nobody) runs it over a game folder, with the
// elevated instance (this process, root) fixing what the user cannot: the check that stops at
// the first faulty entry, the repair that goes on past an entry nobody can fix, the repair that
// stops when no instance can be had, the names passed over; and the installer's file hook.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include "agent/service/admin/PermissionWalk.h"
#include "agent/service/admin/tests/AdminTestSupport.h"
#include "archive/Packages/Streaming/StreamingState.h"
#include "platform/Testing/RunAsNobody.h"

namespace Vedev::Testing {
namespace {

std::atomic<int> g_filtered{0};

bool CountingFilter(const char* name) {
  ++g_filtered;
  return Util::IsIgnoredFile(name);
}

class PermissionWalkTest : public AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    if (!Quillmar::Testing::CanRunAsNobody()) GTEST_SKIP() << "needs root to become nobody";
    m_game = m_games + "/Game";
    MakeFolder(m_game);
    Own(m_game, kNobodyId, kNobodyId, 0755);
    Own(m_games, kNobodyId, kNobodyId, 0755);
    chmod(m_dir.c_str(), 0755);
  }
  // Lets the user's Vedev write its logs next to ours: the log files exist, open to everyone.
  void OpenLogs() {
    for (const char* name : {kLogGeneral, kLogErrors}) {
      char stamped[kLogFileNameSize];
      MakeLogFileName(name, stamped, sizeof stamped);
      const std::string path = m_base + "Vedev.7/" + stamped;
      ASSERT_EQ(system(("mkdir -p \"$(dirname '" + path + "')\" && touch '" + path + "'").c_str()),
                0);
    }
    ASSERT_EQ(system(("chmod -R a+rwX '" + m_base + "'").c_str()), 0);
  }
  void File(const std::string& name, uid_t uid, gid_t gid, mode_t mode) {
    Make(m_game + "/" + name);
    Own(m_game + "/" + name, uid, gid, mode);
  }
  // The walk as the user's Vedev runs it: in a child that runs as nobody. With `instance`, the
  // elevated instance serves it from this process; the child is forked before the instance
  // starts its threads (a child forked beside running threads may find a lock taken for good).
  int WalkAsNobody(bool repair, bool instance = false) {
    OpenLogs();
    int channel[2];
    if (pipe(channel) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
      close(channel[1]);
      // The instance's port and the parent's token, once the instance runs.
      if (read(channel[0], &m_port, sizeof m_port) != sizeof m_port ||
          read(channel[0], &m_token, sizeof m_token) != sizeof m_token)
        _exit(254);
      if (setgid(kNobodyId) != 0 || setuid(kNobodyId) != 0) _exit(255);
      if (instance) FindInstance();
      const bool ok = repair ? Util::RepairPermissions(m_game.c_str(), true, nullptr)
                             : Util::CheckPermissions(m_game.c_str(), true, &CountingFilter);
      _exit((ok ? 1 : 0) | (g_filtered.load() << 1));
    }
    close(channel[0]);
    if (instance) StartInstance(kNobodyId);
    const bool sent = write(channel[1], &m_port, sizeof m_port) == sizeof m_port &&
                      write(channel[1], &m_token, sizeof m_token) == sizeof m_token;
    close(channel[1]);
    int status = 0;
    if (child < 0 || !sent || waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string m_game;
};

TEST_F(PermissionWalkTest, NamesPassedOver) {
  struct Case {
    const char* name;
    bool ignored;
    bool whileStreaming;
  } cases[] = {
      {".DS_Store", true, true}, {"Install.LOG", true, true}, {"data.lock", false, true},
      {"log", false, false},     {"a.log.txt", false, false}, {"Lock.LOCK", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Util::IsIgnoredFile(c.name), c.ignored) << c.name;
    Quillmar::Streaming::SetInitialized(true);
    EXPECT_EQ(Util::IsIgnoredFile(c.name), c.whileStreaming) << c.name;
    Quillmar::Streaming::SetInitialized(false);
  }
}

TEST_F(PermissionWalkTest, AnAccessibleTreePassesSilently) {
  File("a", kNobodyId, kNobodyId, 0644);
  MakeFolder(m_game + "/Sub");
  Own(m_game + "/Sub", kNobodyId, kNobodyId, 0755);
  File("Sub/b", kNobodyId, kNobodyId, 0600);
  File("Sub/locked.log", 0, 0, 0000);  // passed over by its name
  EXPECT_EQ(WalkAsNobody(false) & 1, 1);
  EXPECT_EQ(AllLogs(), "");
  // Not a folder: false without a word.
  EXPECT_FALSE(Util::CheckPermissions((m_game + "/a").c_str(), true, nullptr));
  EXPECT_FALSE(Util::RepairPermissions((m_game + "/missing").c_str(), true, nullptr));
  EXPECT_EQ(AllLogs(), "");
}

TEST_F(PermissionWalkTest, ACheckStopsAtTheFirstFaultyEntry) {
  for (const char* name : {"a", "b", "c", "d"}) File(name, kNobodyId, kNobodyId, 0000);
  const int outcome = WalkAsNobody(false);
  EXPECT_EQ(outcome & 1, 0);
  EXPECT_EQ(outcome >> 1, 1);  // one file looked at, then the walk ended
  EXPECT_EQ(ModeOf(m_game + "/a"), 0000u);
}

TEST_F(PermissionWalkTest, ARepairGoesOnPastWhatTheInstanceCannotFix) {
  File("1-own", kNobodyId, kNobodyId, 0000);  // the user's Vedev fixes it itself
  File("2-stranger", 0, 0, 0600);             // nobody can give the user access
  File("3-group", 0, kNobodyId, 0000);        // the instance adds the group's bits
  EXPECT_EQ(WalkAsNobody(true, true), 0);
  EXPECT_EQ(ModeOf(m_game + "/1-own"), 0600u);
  EXPECT_EQ(ModeOf(m_game + "/2-stranger"), 0600u);
  EXPECT_EQ(ModeOf(m_game + "/3-group"), 0060u);
  EXPECT_TRUE(
      InLog("Vedev successfully repaired the file permissions of '" + m_game + "/1-own'.\n"));
  EXPECT_TRUE(
      InLog("RavedUzAzivo failed to fix the file permissions of '" + m_game + "/2-stranger'.\n",
            kLogErrors));
  EXPECT_TRUE(
      InLog("Vedev successfully repaired the file permissions of '" + m_game + "/3-group'.\n"));
}

TEST_F(PermissionWalkTest, ARepairStopsWhenNoInstanceCanBeHad) {
  Admin::ClientSettings settings;
  settings.switcherPath = m_dir + "/no-switcher";
  Admin::SetClientSettingsForTesting(settings);
  MakeFolder(m_game + "/Locked");
  Own(m_game + "/Locked", 0, 0, 0700);
  EXPECT_EQ(WalkAsNobody(true) & 1, 0);
  EXPECT_TRUE(InLog("Vedev failed launch RavedUzAzivo to fix the folder permissions of '" + m_game +
                        "/Locked'.\n",
                    kLogErrors));
  EXPECT_TRUE(InLog("Could not find running Admin process.\n"));
  EXPECT_EQ(ModeOf(m_game + "/Locked"), 0700u);
}

TEST(InstallerFileHook, OnlyTheKnownFaultyFileIsReplaced) {
  const std::string faulty =
      "SET readTOS \"0\"\r\nSET readEULA \"0\"\r\nSET readScanning \"0\"\r\nSET readContest "
      "\"0\"\r\nSET checkAddonVersion \"0\"\r\nSET locale \"enUS\"\r\nSET playIntroMovie "
      "\"0\"\r\nSET showToolsUI \"0\"\r\nSET accounttype \"CT\"\r\nSET realmList "
      "\"it.logon.quillmar.invalid:37\"\r\n";
  ASSERT_EQ(faulty.size(), 237u);
  const std::string corrected =
      "SET readTOS \"-1\"\r\nSET readEULA \"-1\"\r\nSET readScanning \"-1\"\r\nSET readContest "
      "\"-1\"\r\nSET checkAddonVersion \"1\"\r\nSET locale \"itIT\"\r\nSET playIntroMovie "
      "\"4\"\r\nSET showToolsUI \"1\"\r\nSET accounttype \"CT\"\r\n";
  std::string other = faulty;
  other[5] = 'X';
  const std::string longer = faulty + " ";
  const std::string shorter = faulty.substr(0, 236);
  struct Case {
    const char* target;
    const std::string* content;
    bool replaced;
  } cases[] = {
      {"QTX/RunOnce-Installer.qtx", &faulty, true},
      {"qtx\\runonce-INSTALLER.QTX", &faulty, true},
      {"QTX/RunOnce-Installer.qtx", &other, false},
      {"QTX/RunOnce-Installer.qtx", &longer, false},
      {"QTX/RunOnce-Installer.qtx", &shorter, false},
      {"Data/QTX/RunOnce-Installer.qtx", &faulty, false},
      {"QTX/RunOnce-Installer.qtx.bak", &faulty, false},
  };
  for (const Case& c : cases) {
    const void* data = c.content->data();
    uint64_t size = c.content->size();
    EXPECT_EQ(Util::CheckRunOnceInstallerFile(c.target, &data, &size), c.replaced) << c.target;
    if (c.replaced) {
      EXPECT_EQ(std::string(static_cast<const char*>(data), size), corrected);
    } else {
      EXPECT_EQ(data, c.content->data());
      EXPECT_EQ(size, c.content->size());
    }
  }
}

}  // namespace
}  // namespace Vedev::Testing
