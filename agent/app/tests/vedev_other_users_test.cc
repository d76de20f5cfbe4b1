// Another user of the machine (uid 65534, through setpriv) against the running Vedev and the demo
// game it installs: nothing installed is writable by that user, a program it could have planted
// or replaced is never started, a folder a maker's registration names keeps its files on an
// uninstall, and a temporary folder it takes first does not stop an install.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/app/tests/ChildProgram.h"
#include "agent/app/testing/DemoInstall.h"
#include "agent/app/testing/DemoVedev.h"
#include "tools/maker/DemoData.h"
#include "tools/maker/testing/MakerFixture.h"

namespace Vedev::Testing {
namespace {

using Maker::Testing::DifferingFiles;
using Maker::Testing::TestMaker;

// A folder that user 65534 can reach (mode 0755 under /tmp), whatever the checkout's folders
// allow it; removed with everything in it.
class ReachableFolder {
 public:
  ReachableFolder() {
    char pattern[] = "/tmp/quillmar-others-XXXXXX";
    if (mkdtemp(pattern) == nullptr || chmod(pattern, 0755) != 0) {
      ADD_FAILURE() << "no temporary folder";
      return;
    }
    m_path = pattern;
  }
  ~ReachableFolder() {
    std::error_code ignored;
    if (!m_path.empty()) fs::remove_all(m_path, ignored);
  }
  ReachableFolder(const ReachableFolder&) = delete;
  ReachableFolder& operator=(const ReachableFolder&) = delete;
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// Runs the shell script as user 65534; its exit status.
int AsOtherUser(const std::string& script) {
  std::string quoted = "'";
  for (const char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  const std::string command = std::string(kSetpriv) + " --reuid=" + kNobodyUid +
                              " --regid=" + kNobodyUid + " --clear-groups -- /bin/sh -c " +
                              quoted + " 2>/dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool NeedsOtherUser() { return geteuid() == 0 && access(kSetpriv, X_OK) == 0; }

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Installs the demo from its tome on disk into `target`; the task's last answer.
std::string InstallDemo(DemoVedev& vedev, TestMaker& maker, const std::string& target) {
  const std::string task = StartDemoInstall(
      vedev.client, "qor_demo", target, {"", maker->DataSet().TomePath(), ""}, &vedev.run, 1000000,
      "{\"uid\":\"qor_demo\",\"config\":{\"update_method\":\"manual update\","
      "\"product\":\"qor\",\"binary_launch_path\":" +
          Quoted(Maker::kGameProgram) + ",\"install_progress_info\":[1000000]}}");
  if (task.empty()) return {};
  return AwaitTaskEnd(vedev.client, task, kInstallPatience, nullptr, &vedev.run);
}

// Registers the folder as the game `uid` through a registration document that the maker
// serves; true once the Vedev lists the game.
bool RegisterThroughMaker(DemoVedev& vedev, TestMaker& maker, const std::string& uid,
                          const std::string& folder) {
  const std::string document =
      "{\"config\": {\"product\": \"qor\", \"binary_launch_path\": \"Game.app\", "
      "\"migration_required_build\": 0}, \"install_dir\": " + Quoted(folder) + "}";
  std::ofstream(maker->Settings().root + "/www/" + uid + ".json") << document;
  std::string body;
  if (vedev.client.Post("/register",
                        "{\"uid\": " + Quoted(uid) + ", \"instructions_url\": " +
                            Quoted(maker->WebUrl("/" + uid + ".json")) + "}",
                        &body) != 200) {
    ADD_FAILURE() << "POST /register: " << body;
    return false;
  }
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < deadline) {
    if (vedev.client.Get("/game/" + uid, &body) == 200) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  vedev.client.Get("/register/" + uid, &body);
  ADD_FAILURE() << "the registration did not end: " << body;
  return false;
}

// Every entry below `folder` (and the folder) that group or others may write, or that is not
// this process's user's.
std::vector<std::string> OpenEntries(const std::string& folder) {
  std::vector<std::string> open;
  auto check = [&](const fs::path& path) {
    struct stat status{};
    if (lstat(path.c_str(), &status) != 0 || (status.st_mode & 022) != 0 ||
        status.st_uid != geteuid()) {
      open.push_back(path.string());
    }
  };
  check(folder);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    check(entry.path());
  }
  return open;
}

// Each test has a maker on loopback and a folder the other user can reach.
class VedevOtherUsers : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_MAKER_STARTED(maker); }

  TestMaker maker;
  ReachableFolder reach;
};

// A Vedev started with no file-creation mask at all (as a service manager may start it): what
// its install makes is still its user's alone, and another user can neither replace the game's
// program nor add a file beside it.
TEST_F(VedevOtherUsers, AnInstallLeavesNothingThatOthersCanWrite) {
  if (!NeedsOtherUser()) GTEST_SKIP() << "needs root and setpriv to act as user 65534";
  DemoVedev vedev(maker);
  const mode_t previous = umask(0);
  const bool started = vedev.Start();
  umask(previous);
  ASSERT_TRUE(started);
  const std::string target = reach.Path() + "/Tales of Emberfal";
  const std::string status = InstallDemo(vedev, maker, target);
  ASSERT_EQ(NumberIn(status, "state"), 1004) << status;
  EXPECT_EQ(DifferingFiles(maker->DataSet(), target), std::vector<std::string>{});
  EXPECT_EQ(OpenEntries(target), std::vector<std::string>{});
  // Files 0644, folders and the game's program 0755.
  struct stat info{};
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  const std::string program = target + "/" + Maker::kGameProgram;
  ASSERT_EQ(stat(program.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  ASSERT_EQ(stat((target + "/.agent.db").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0133, 0u) << std::oct << info.st_mode;

  const std::string before = ReadWhole(program);
  EXPECT_NE(AsOtherUser("printf planted > '" + program + "'"), 0);
  EXPECT_NE(AsOtherUser("printf planted > '" + target + "/planted'"), 0);
  EXPECT_NE(AsOtherUser("printf planted > '" + target + "/.agent.db'"), 0);
  EXPECT_EQ(ReadWhole(program), before);
  EXPECT_FALSE(fs::exists(target + "/planted"));
  vedev.Stop();
}

// What the Vedev writes of its own, started with no file-creation mask at all: its database, its
// port file, its logs, its named pipe and its folders, and what an install downloads and makes.
// Data files are 0644 (never programs), nothing is writable by group or others, and another
// user can change none of it.
TEST_F(VedevOtherUsers, NothingTheVedevWritesIsAProgramOrOthersToChange) {
  DemoVedev vedev(maker);
  // The folders the harness gives it are made before the mask goes: they are not the Vedev's.
  vedev.temporary = vedev.run.Base() / "tmp";
  fs::create_directories(vedev.temporary);
  fs::create_directories(vedev.run.Base() / "home" / "config");
  const mode_t previous = umask(0);
  const bool started = vedev.Start();
  umask(previous);
  ASSERT_TRUE(started);
  const std::string target = reach.Path() + "/Tales of Emberfal";
  const std::string task = StartDemoInstall(
      vedev.client, "qor_demo", target,
      {maker->WebUrl(maker->DataSet().VersionPath() + "tome-web.torrent"), "", ""}, &vedev.run);
  ASSERT_FALSE(task.empty());
  const std::string status = AwaitTaskEnd(vedev.client, task, kInstallPatience, nullptr, &vedev.run);
  ASSERT_EQ(NumberIn(status, "state"), 1004) << status;
  vedev.Stop();  // agent.db is written a last time

  const fs::path base = vedev.run.Base();
  std::vector<fs::path> data = {base / "agent.db", base / "Vedev.dat", target + "/.agent.db"};
  for (const char* logs : {"Vedev.debug/Logs", "Logs"}) {
    std::error_code missing;
    for (const fs::directory_entry& entry : fs::directory_iterator(base / logs, missing)) {
      if (entry.is_regular_file()) data.push_back(entry.path());
    }
  }
  ASSERT_GE(data.size(), 5u) << "no log files";
  for (const fs::path& path : data) {
    struct stat info{};
    ASSERT_EQ(lstat(path.c_str(), &info), 0) << path;
    EXPECT_TRUE(S_ISREG(info.st_mode)) << path;
    EXPECT_EQ(info.st_mode & 07777, 0644u) << path << " is " << std::oct << (info.st_mode & 07777);
  }
  // The base folder (the pipe among its entries), the download's folder and the game.
  for (const fs::path& folder : {base, fs::path(vedev.temporary), fs::path(target)}) {
    EXPECT_EQ(OpenEntries(folder.string()), std::vector<std::string>{}) << folder;
  }

  if (!NeedsOtherUser()) GTEST_SKIP() << "needs root and setpriv to act as user 65534";
  // Let the other user reach the base folder, as it would one in another home folder open to
  // all: it still writes nothing there.
  for (fs::path up = base; up != up.parent_path() && up.string().rfind("/tmp/", 0) == 0;
       up = up.parent_path()) {
    ASSERT_EQ(chmod(up.c_str(), 0755), 0) << up;
  }
  for (const fs::path& path : data) {
    const std::string before = ReadWhole(path.string());
    EXPECT_NE(AsOtherUser("printf planted >> '" + path.string() + "'"), 0) << path;
    EXPECT_NE(AsOtherUser("rm -f '" + path.string() + "'"), 0) << path;
    EXPECT_EQ(ReadWhole(path.string()), before) << path;
  }
  EXPECT_NE(AsOtherUser("printf planted > '" + (base / "planted").string() + "'"), 0);
  EXPECT_FALSE(fs::exists(base / "planted"));
}

// The game's folder open to every user (as installs of older Vedevs left it): another user
// swaps the program for its own. It never runs; the player is told why, and the Vedev goes on
// serving.
TEST_F(VedevOtherUsers, AProgramAnotherUserCouldHavePlantedNeverRuns) {
  if (!NeedsOtherUser()) GTEST_SKIP() << "needs root and setpriv to act as user 65534";
  DemoVedev vedev(maker);
  ASSERT_TRUE(vedev.Start());
  const std::string target = reach.Path() + "/Tales of Emberfal";
  const std::string status = InstallDemo(vedev, maker, target);
  ASSERT_EQ(NumberIn(status, "state"), 1004) << status;
  const std::string program = target + "/" + Maker::kGameProgram;
  const std::string ran = reach.Path() + "/ran";
  ASSERT_EQ(system(("chmod -R a+rwX '" + target + "'").c_str()), 0);
  const std::string planted = "#!/bin/sh\nid -u >> " + ran + "\n";
  ASSERT_EQ(AsOtherUser("rm -f '" + program + "' && printf '%s' '" + planted + "' > '" +
                        program + "' && chmod 755 '" + program + "'"),
            0);

  std::string body;
  ASSERT_EQ(vedev.client.Post("/gamesession", "{\"uid\":\"qor_demo\"}", &body), 200) << body;
  EXPECT_NE(body.find("\"error\""), std::string::npos) << body;
  EXPECT_NE(body.find("The game was not started: '"), std::string::npos) << body;
  EXPECT_NE(body.find("belongs to another user (uid 65534)"), std::string::npos) << body;

  EXPECT_FALSE(fs::exists(ran)) << ReadWhole(ran);
  EXPECT_EQ(vedev.client.Get("/agent", &body), 200);
  vedev.Stop();
}

// The other user's own folder, open to all, with its uninstaller named in the folder's record:
// a maker's document registers it with the Vedev of root. The uninstall runs nothing of the
// other user's and deletes nothing of the folder.
TEST_F(VedevOtherUsers, AnUninstallerAnotherUserNamedNeverRuns) {
  if (!NeedsOtherUser()) GTEST_SKIP() << "needs root and setpriv to act as user 65534";
  DemoVedev vedev(maker);
  ASSERT_TRUE(vedev.Start());
  const std::string folder = reach.Path() + "/Shared";
  const std::string ran = reach.Path() + "/ran";
  const std::string uninstaller = folder + "/Uninstall.sh";
  const std::string record = "{\"uid\":\"theirs\",\"config\":{\"product\":\"qor\","
                             "\"binary_launch_path\":\"Game.app\",\"uninstall_path\":" +
                             Quoted(uninstaller) + "}}";
  ASSERT_EQ(chmod(reach.Path().c_str(), 0777), 0);
  ASSERT_EQ(AsOtherUser("mkdir -m 777 '" + folder + "' '" + folder + "/Game.app' && printf '%s' '" +
                        "#!/bin/sh\nid -u >> " + ran + "\n' > '" + uninstaller +
                        "' && chmod 755 '" + uninstaller + "' && printf '%s' '" + record +
                        "' > '" + folder + "/.agent.db'"),
            0);
  ASSERT_TRUE(RegisterThroughMaker(vedev, maker, "theirs", folder));
  std::string body;
  ASSERT_EQ(vedev.client.Delete("/game/theirs", &body), 200) << body;
  EXPECT_NE(body.find("The uninstaller was not run: '"), std::string::npos) << body;
  EXPECT_NE(body.find("left in place"), std::string::npos) << body;
  EXPECT_FALSE(fs::exists(ran)) << ReadWhole(ran);
  EXPECT_TRUE(fs::exists(uninstaller));
  EXPECT_EQ(vedev.client.Get("/agent", &body), 200);
  vedev.Stop();
}

// A maker's registration document names a folder of the user's own; uninstalling the game it
// registered leaves every file of the folder, and says so.
TEST_F(VedevOtherUsers, AnUninstallKeepsAFolderThatNoInstallMade) {
  DemoVedev vedev(maker);
  ASSERT_TRUE(vedev.Start());
  const std::string folder = maker.Folder("Users/someone");
  fs::create_directories(folder + "/Documents");
  fs::create_directories(folder + "/Game.app");
  std::ofstream(folder + "/Documents/thesis.txt") << "four years";
  ASSERT_TRUE(RegisterThroughMaker(vedev, maker, "mine", folder));
  std::string body;
  std::string game;
  ASSERT_EQ(vedev.client.Delete("/game/mine", &body), 200) << body;
  EXPECT_NE(body.find("was not installed by the Vedev: its files were left in place."),
            std::string::npos)
      << body;
  EXPECT_EQ(ReadWhole(folder + "/Documents/thesis.txt"), "four years");
  EXPECT_TRUE(fs::is_directory(folder + "/Game.app"));
  EXPECT_NE(vedev.client.Get("/game/mine", &game), 200) << game;
  EXPECT_EQ(vedev.client.Get("/agent", &body), 200);

  // What its own install made goes whole.
  const std::string target = maker.Folder("Games") + "/Tales of Emberfal";
  const std::string status = InstallDemo(vedev, maker, target);
  ASSERT_EQ(NumberIn(status, "state"), 1004) << status;
  ASSERT_EQ(vedev.client.Delete("/game/qor_demo", &body), 200) << body;
  EXPECT_EQ(body.find("left in place"), std::string::npos) << body;
  EXPECT_FALSE(fs::exists(target));
  vedev.Stop();
}

// Another user makes the Vedev's temporary folder in the shared temporary folder first, as a
// folder or as a link to one of its own: the Vedev never uses it and installs all the same from
// a private folder of its own.
TEST_F(VedevOtherUsers, ASquattedTemporaryFolderDoesNotStopAnInstall) {
  if (!NeedsOtherUser()) GTEST_SKIP() << "needs root and setpriv to act as user 65534";
  struct Case {
    const char* name;
    const char* squat;  // run as the other user in the shared folder
  } cases[] = {
      {"a folder", "mkdir -m 777 quillmar-0"},
      {"a link", "mkdir -m 777 mine && ln -s mine quillmar-0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shared = reach.Path() + "/tmp-" + std::to_string(&c - cases);
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);  // as /tmp is
    ASSERT_EQ(AsOtherUser("cd '" + shared + "' && " + c.squat), 0);
    DemoVedevOptions options;
    options.environment = {"XDG_RUNTIME_DIR=", "TMPDIR=" + shared};
    DemoVedev vedev(maker, {}, options);
    ASSERT_TRUE(vedev.Start());
    const std::string target = maker.Folder(std::string("Games/") + c.name) + "/Tales of Emberfal";
    const std::string status = InstallDemo(vedev, maker, target);
    EXPECT_EQ(NumberIn(status, "state"), 1004) << status << vedev.run.Log("Logs/ZozuvEzaroz-");
    EXPECT_EQ(DifferingFiles(maker->DataSet(), target), std::vector<std::string>{});
    // Nothing of the Vedev's landed in the other user's folder.
    std::error_code missing;
    EXPECT_EQ(std::distance(fs::directory_iterator(shared + "/quillmar-0", missing),
                            fs::directory_iterator()),
              0);
    vedev.Stop();
  }
}

}  // namespace
}  // namespace Vedev::Testing
