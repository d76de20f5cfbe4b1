// Faults met on the demo's install road through the running Vedev: the Vedev killed during the
// install, the maker's server going away in the middle of the download, and a disk without room
// for the download.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "agent/app/testing/DemoInstall.h"
#include "agent/app/testing/DemoVedev.h"
#include "tools/maker/testing/MakerFixture.h"

namespace Vedev::Testing {
namespace {

using Maker::Testing::DifferingFiles;
using Maker::Testing::TestMaker;

// Polls the task until `done` holds for an answer; false after `patience`.
template <class Done>
bool AwaitAnswer(Client& client, const std::string& path, std::chrono::seconds patience,
                 Done done, std::string* body) {
  const auto deadline = Clock::now() + patience;
  while (Clock::now() < deadline) {
    if (client.Get(path, body) == 200 && done(*body)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The install of the demo from the maker's web seed alone; the task's path.
std::string StartWebSeedInstall(DemoVedev& vedev, TestMaker& maker, const std::string& target) {
  return StartDemoInstall(
      vedev.client, "qor_demo", target,
      {maker->WebUrl(maker->DataSet().VersionPath() + "tome-web.torrent"), "", ""}, &vedev.run);
}

TEST(VedevDemoFaults, TheMakersServerGoneMidDownloadEndsWithAnErrorAndTheNextAttemptFinishes) {
  Maker::MakerSettings settings;
  settings.limitRate = 512 * 1024;  // 4 MiB take about 8 s: time to pull the plug
  TestMaker maker(settings);
  ASSERT_MAKER_STARTED(maker);
  DemoVedev vedev(maker);
  // Shorter than the patience below, long enough for a busy machine's pauses.
  vedev.AddSetting("install_download_stall_seconds", "20");
  ASSERT_TRUE(vedev.Start());
  const std::string target = maker.Folder("Games") + "/Tales of Emberfal";
  std::string task = StartWebSeedInstall(vedev, maker, target);
  ASSERT_FALSE(task.empty());
  std::string body;
  ASSERT_TRUE(AwaitAnswer(
      vedev.client, task, std::chrono::seconds(60),
      [](const std::string& answer) { return NumberIn(answer, "progress", 0) > 0.1; }, &body))
      << body;
  maker->StopWeb();
  const std::string status = AwaitTaskEnd(vedev.client, task, std::chrono::seconds(120), nullptr,
                                          &vedev.run);
  EXPECT_EQ(NumberIn(status, "state"), 1200) << status;
  EXPECT_EQ(NumberIn(status, "error", 0), 2212) << status;
  EXPECT_NE(vedev.run.Printed().find("The install data of 'qor_demo' stopped arriving"),
            std::string::npos)
      << vedev.run.Printed();

  // The server back, the next attempt (the failed task cancelled, as the Launcher does, and the
  // install asked for again) finishes.
  std::string error;
  ASSERT_TRUE(maker->StartWeb(&error)) << error;
  EXPECT_EQ(vedev.client.Delete(task, &body), 200) << body;
  task = StartWebSeedInstall(vedev, maker, target);
  ASSERT_FALSE(task.empty());
  const std::string again = AwaitTaskEnd(vedev.client, task, kInstallPatience, nullptr, &vedev.run);
  EXPECT_EQ(NumberIn(again, "state"), 1004) << again;
  EXPECT_EQ(DifferingFiles(maker->DataSet(), target), std::vector<std::string>{});
  vedev.Stop();
}

// The install's temporary download folders under the Vedev's temporary folder.
std::vector<std::string> DownloadFolders(const fs::path& temporary) {
  std::vector<std::string> found;
  std::error_code missing;
  for (const auto& entry : fs::recursive_directory_iterator(temporary, missing)) {
    if (entry.path().filename().string().rfind("VaroZavuvad", 0) == 0) {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

// The Vedev started again takes the cut install up and installs the whole game; the folder is
// not taken for an installed game before. *served: the tome's bytes the maker served in all.
void InstallGoesOnAtTheNextStart(DemoVedev& vedev, TestMaker& maker, const std::string& task,
                                 const std::string& target, uint64_t* served) {
  std::string game;
  const auto installed = [&] { return vedev.client.Get("/game/qor_demo", &game) == 200; };
  ASSERT_TRUE(vedev.Start());
  EXPECT_FALSE(installed()) << game;
  const std::string status =
      AwaitTaskEnd(vedev.client, task, kInstallPatience, nullptr, &vedev.run);
  EXPECT_EQ(NumberIn(status, "state"), 1004) << status << vedev.run.Printed();
  EXPECT_EQ(DifferingFiles(maker->DataSet(), target), std::vector<std::string>{});
  EXPECT_TRUE(installed()) << game;
  *served = Maker::Testing::BytesServed(
      maker.Get(), maker->DataSet().VersionPath() + "Installer%20Tome.kvx");
}

// Killed in the middle of the download, or stopped in order, the Vedev's next start takes the
// install up and goes on from the data on the disk: the server sends it once (and what was on the
// way when the Vedev ended).
TEST(VedevDemoFaults, AnInstallCutByTheVedevsEndGoesOnFromTheDiskAtTheNextStart) {
  const struct {
    int signal;
    int exitCode;
  } cases[] = {{SIGKILL, 128 + SIGKILL}, {SIGTERM, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    Maker::MakerSettings settings;
    settings.dataBytes = 8u << 20;
    settings.limitRate = 256 * 1024;
    TestMaker maker(settings);
    ASSERT_MAKER_STARTED(maker);
    DemoVedev vedev(maker);
    ASSERT_TRUE(vedev.Start());
    const std::string target = maker.Folder("Games") + "/Tales of Emberfal";
    const std::string task = StartWebSeedInstall(vedev, maker, target);
    ASSERT_FALSE(task.empty());
    const auto onDisk = [&] {
      uint64_t bytes = 0;
      std::error_code missing;
      for (const std::string& folder : DownloadFolders(vedev.temporary)) {
        for (const auto& entry : fs::recursive_directory_iterator(folder, missing)) {
          if (entry.is_regular_file(missing)) bytes += entry.file_size(missing);
        }
      }
      return bytes;
    };
    for (auto deadline = Clock::now() + std::chrono::seconds(60);
         onDisk() < settings.dataBytes / 3 && Clock::now() < deadline;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    vedev.run.Signal(c.signal);
    ASSERT_EQ(vedev.run.AwaitExit(), c.exitCode) << vedev.run.Printed();
    ASSERT_GE(onDisk(), settings.dataBytes / 3);
    ASSERT_EQ(DownloadFolders(vedev.temporary).size(), 1u);

    uint64_t served = 0;
    ASSERT_NO_FATAL_FAILURE(InstallGoesOnAtTheNextStart(vedev, maker, task, target, &served));
    EXPECT_GE(served, settings.dataBytes);
    EXPECT_LT(served, settings.dataBytes + settings.dataBytes / 4);
    EXPECT_NE(vedev.run.Printed().find("Going on with the download of an install cut short"),
              std::string::npos);
    // The cut run's download folder does not stay behind.
    EXPECT_EQ(DownloadFolders(vedev.temporary), std::vector<std::string>{});
    vedev.Stop();
  }
}

// Starts the web-seed install with its commit paused after step 3 and kills the Vedev there:
// the download is done and the game folder half made. *task: the install's task.
void KillInTheCommit(DemoVedev& vedev, TestMaker& maker, const std::string& target,
                     std::string* task) {
  ASSERT_TRUE(vedev.Start({}, {"QUILLMAR_PAUSE_COMMIT_AT_STEP=3"}));
  *task = StartWebSeedInstall(vedev, maker, target);
  ASSERT_FALSE(task->empty());
  std::string body;
  ASSERT_TRUE(AwaitAnswer(
      vedev.client, *task, kInstallPatience,
      [&](const std::string& answer) {
        return TaskStateEnded(NumberIn(answer, "state")) ||
               vedev.run.Printed().find("Install commit paused after step 3\n") !=
                   std::string::npos;
      },
      &body))
      << body;
  ASSERT_FALSE(TaskStateEnded(NumberIn(body, "state")))
      << "the install ended before its commit was cut";
  vedev.run.Signal(SIGKILL);
  ASSERT_EQ(vedev.run.AwaitExit(), 128 + SIGKILL);
}

// The installer's commit cut by a SIGKILL half way into a fresh folder: the next start takes the
// install up, checks the downloaded data on the disk again instead of fetching it, and installs
// the whole game; the half-written folder is never taken for an installed game. The downloaded
// data is left to the cache (it goes when the install ends): a crash that took bytes of it with
// the cache leaves the tome beside its ".part", against which the next start checks it, fetching
// the damaged range alone again.
TEST(VedevDemoFaults, AnInstallCutInItsCommitIsTakenUpAndInstallsTheWholeGame) {
  for (const bool lost : {false, true}) {
    SCOPED_TRACE(lost ? "a range of the data lost" : "the data whole");
    TestMaker maker;
    ASSERT_MAKER_STARTED(maker);
    DemoVedev vedev(maker);
    const std::string target = maker.Folder("Games") + "/Tales of Emberfal";
    std::string task;
    ASSERT_NO_FATAL_FAILURE(KillInTheCommit(vedev, maker, target, &task));
    fs::path tome;
    std::error_code missing;
    for (const auto& entry : fs::recursive_directory_iterator(vedev.temporary, missing)) {
      if (entry.path().filename() == Maker::kTomeName) tome = entry.path();
    }
    ASSERT_FALSE(tome.empty());
    EXPECT_TRUE(fs::exists(tome.string() + ".part"));
    const uint64_t size = fs::file_size(tome);
    if (lost) {
      // What the disk never got of the cached bytes reads back as zeros.
      const std::string zeros(64 * 1024, '\0');
      const int descriptor = open(tome.c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(descriptor, 0);
      EXPECT_EQ(pwrite(descriptor, zeros.data(), zeros.size(), static_cast<off_t>(size / 2)),
                static_cast<ssize_t>(zeros.size()));
      close(descriptor);
    }

    uint64_t served = 0;
    ASSERT_NO_FATAL_FAILURE(InstallGoesOnAtTheNextStart(vedev, maker, task, target, &served));
    if (lost) {
      EXPECT_GT(served, size) << "the lost range came again";
      EXPECT_LT(served, size + size / 2) << "and little else";
    } else {
      EXPECT_EQ(served, size) << "the data was fetched again";
    }
    EXPECT_EQ(DownloadFolders(vedev.temporary), std::vector<std::string>{});
    vedev.Stop();
  }
}

// The installer's commit cut by a SIGKILL after each of its steps in turn: version 2 installed
// from disk over version 1. The next start of the Vedev finishes or reverses the commit, so that
// the game folder holds exactly version 1 or exactly version 2. That start gets a database of its
// own, so that it does not take the cut install up again: what the folder holds is the
// recovery's doing alone.
TEST(VedevDemoFaults, AKillDuringTheInstallersCommitLeavesTheGameFolderAsBeforeOrAsAfter) {
  Maker::MakerSettings settings;
  settings.dataBytes = 1u << 20;
  TestMaker maker(settings);
  ASSERT_MAKER_STARTED(maker);
  std::string error;
  ASSERT_TRUE(maker->MakeVersion(2, &error)) << error;
  const auto before = Maker::Testing::FilesBelow(maker->DataSet(1).GameFolder());
  const auto after = Maker::Testing::FilesBelow(maker->DataSet(2).GameFolder());
  ASSERT_NE(before, after);
  const DemoSource source{"", maker->DataSet(2).TomePath(), ""};
  int cut = 0;  // the commits cut short
  for (int step = 1; step < 100; ++step) {
    SCOPED_TRACE("killed after step " + std::to_string(step));
    const std::string game = maker.Folder("Games/" + std::to_string(step)) + "/Tales of Emberfal";
    fs::copy(maker->DataSet(1).GameFolder(), game, fs::copy_options::recursive);
    DemoVedev vedev(maker);
    ASSERT_TRUE(vedev.Start({}, {"QUILLMAR_PAUSE_COMMIT_AT_STEP=" + std::to_string(step)}));
    const std::string task = StartDemoInstall(vedev.client, "qor_demo", game, source, &vedev.run);
    ASSERT_FALSE(task.empty());
    const std::string paused = "Install commit paused after step " + std::to_string(step) + "\n";
    std::string body;
    const bool ended = AwaitAnswer(
        vedev.client, task, kInstallPatience,
        [&](const std::string& answer) {
          const double state = NumberIn(answer, "state");
          return state == 1004 || state >= 1100 ||
                 vedev.run.Printed().find(paused) != std::string::npos;
        },
        &body);
    ASSERT_TRUE(ended) << body;
    if (vedev.run.Printed().find(paused) == std::string::npos) {
      // The commit has fewer steps: this install ran to its end.
      EXPECT_EQ(NumberIn(body, "state"), 1004) << body;
      EXPECT_EQ(DifferingFiles(maker->DataSet(2), game), std::vector<std::string>{});
      vedev.Stop();
      break;
    }
    vedev.run.Signal(SIGKILL);
    ASSERT_EQ(vedev.run.AwaitExit(), 128 + SIGKILL);
    ++cut;
    ASSERT_TRUE(vedev.Start({"--db_path=" + (vedev.run.Base() / "fresh.db").string()}));
    auto left = Maker::Testing::FilesBelow(game);
    // The installer's record of its run, written last, is no file of the game's.
    left.erase("Install Log.html");
    EXPECT_TRUE(left == before || left == after) << ::testing::PrintToString(
        [&] {
          std::vector<std::string> names;
          for (const auto& [name, bytes] : left) {
            names.push_back(name + (before.count(name) && before.at(name) == bytes  ? " (1)"
                                    : after.count(name) && after.at(name) == bytes ? " (2)"
                                                                                    : " (?)"));
          }
          return names;
        }());
    vedev.Stop();
  }
  // Every file's placeholder, its move into place and the old one's removal are steps.
  EXPECT_GE(cut, static_cast<int>(after.size())) << "the commit was cut at every step";
}

// A small file system of its own for the download, mounted for the test (root only).
class SmallDisk {
 public:
  SmallDisk(const fs::path& folder, const char* size) : m_folder(folder) {
    fs::create_directories(folder);
    const std::string options = std::string("size=") + size;
    m_mounted = geteuid() == 0 && mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (m_mounted) umount2(m_folder.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return m_mounted; }

 private:
  fs::path m_folder;
  bool m_mounted = false;
};

// Writes into `folder` until its file system has no room left.
void FillUp(const fs::path& folder) {
  const int fd = open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const std::string block(64 * 1024, 'f');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  close(fd);
}

TEST(VedevDemoFaults, ADiskWithoutRoomForTheDownloadEndsTheInstallWithItsLowDiskCode) {
  const struct {
    const char* name;
    const char* size;  // of the download's file system; the data take about 4 MiB twice
    bool fillDuring;   // fill it up once the download is under way
  } cases[] = {
      {"too small from the start", "2m", false},
      {"filled up during the download", "12m", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Maker::MakerSettings settings;
    settings.limitRate = 512 * 1024;
    TestMaker maker(settings);
    ASSERT_MAKER_STARTED(maker);
    DemoVedev vedev(maker);
    vedev.temporary = vedev.run.Base() / "small";
    SmallDisk disk(vedev.temporary, c.size);
    if (!disk.Mounted()) GTEST_SKIP() << "mounting a small file system needs root";
    ASSERT_TRUE(vedev.Start());
    const std::string target = maker.Folder("Games") + "/Tales of Emberfal";
    const std::string task = StartWebSeedInstall(vedev, maker, target);
    ASSERT_FALSE(task.empty());
    if (c.fillDuring) {
      std::string body;
      ASSERT_TRUE(AwaitAnswer(
          vedev.client, task, std::chrono::seconds(60),
          [](const std::string& answer) { return NumberIn(answer, "progress", 0) > 0.1; }, &body))
          << body;
      FillUp(vedev.temporary);
    }
    // Well below the time the install waits for data that stopped arriving (120 s): it is the
    // full disk that ends it.
    const std::string status = AwaitTaskEnd(vedev.client, task, std::chrono::seconds(60), nullptr,
                                            &vedev.run);
    EXPECT_EQ(NumberIn(status, "error", 0), 2101) << status << vedev.run.Printed();
    EXPECT_EQ(NumberIn(status, "state"), 1200) << status;
    EXPECT_EQ(DownloadFolders(vedev.temporary), std::vector<std::string>{});
    vedev.Stop();
  }
}

TEST(VedevDemoFaults, ARemovedPartFileEndsTheInstallWithATextThatSaysSo) {
  Maker::MakerSettings settings;
  settings.limitRate = 512 * 1024;
  TestMaker maker(settings);
  ASSERT_TRUE(maker.Started()) << maker.Error();
  DemoVedev vedev(maker);
  ASSERT_TRUE(vedev.Start());
  const std::string target = maker.Folder("Games") + "/Tales of Emberfal";
  const std::string task = StartWebSeedInstall(vedev, maker, target);
  ASSERT_FALSE(task.empty());
  std::string body;
  ASSERT_TRUE(AwaitAnswer(
      vedev.client, task, std::chrono::seconds(60),
      [](const std::string& answer) { return NumberIn(answer, "progress", 0) > 0.1; }, &body))
      << body;
  int removed = 0;
  std::error_code missing;
  for (const auto& entry : fs::recursive_directory_iterator(vedev.temporary, missing)) {
    if (entry.path().extension() == ".part" && fs::remove(entry.path(), missing)) ++removed;
  }
  ASSERT_GT(removed, 0);
  const std::string status =
      AwaitTaskEnd(vedev.client, task, std::chrono::seconds(120), nullptr, &vedev.run);
  EXPECT_EQ(NumberIn(status, "state"), 1200) << status;
  EXPECT_EQ(NumberIn(status, "error", 0), 807) << status;
  EXPECT_NE(status.find("\"error_message\" : \"The install data is missing: " +
                        vedev.temporary.string()),
            std::string::npos)
      << status;
  EXPECT_EQ(DownloadFolders(vedev.temporary), std::vector<std::string>{});
  std::string answer;
  EXPECT_EQ(vedev.client.Get("/agent", &answer), 200) << "still serving";
  vedev.Stop();
}

TEST(VedevDemoFaults, ASaveOfTheDatabaseOnAFullDiskIsReportedAndTriedAgain) {
  VedevRun run;
  const fs::path disk = run.Base() / "database-disk";
  SmallDisk small(disk, "1m");
  if (!small.Mounted()) GTEST_SKIP() << "mounting a small file system needs root";
  const fs::path database = disk / "agent.db";
  run.Start({"--port=" + std::to_string(FreeLoopbackPort()), "--db_path=" + database.string()});
  const int32_t port = run.AwaitPort();
  ASSERT_NE(port, 0) << run.Printed();
  Client client(port);
  std::string body;
  ASSERT_EQ(client.Register(&body), 200) << body;
  ASSERT_TRUE(Within([&] { return fs::exists(database); })) << run.Printed();
  const std::string before = ReadFile(database);
  FillUp(disk);

  // A change to store: a registration task, kept with its URL (nothing answers there).
  ASSERT_EQ(client.Post("/register",
                        "{\"uid\":\"kept_game\",\"instructions_url\":\"http://127.0.0.1:9/doc\"}",
                        &body),
            200)
      << body;
  EXPECT_TRUE(Within([&] {
    return client.Get("/agent", &body) == 200 && body.find("\"database_error\"") != std::string::npos;
  })) << body;
  EXPECT_NE(body.find("Database save failed: cannot write"), std::string::npos) << body;
  EXPECT_FALSE(fs::exists(disk / "agent.db.new")) << "no half-written file stays";
  EXPECT_EQ(ReadFile(database), before) << "the last whole state is kept";

  // Room again: a later try writes the change, and the report goes.
  fs::remove(disk / "filler");
  EXPECT_TRUE(Within([&] {
    return client.Get("/agent", &body) == 200 && body.find("\"database_error\"") == std::string::npos;
  })) << body;
  EXPECT_NE(ReadFile(database).find("kept_game"), std::string::npos) << ReadFile(database);
  EXPECT_NE(run.Printed().find("Database save failed: cannot write"), std::string::npos);
  run.Signal(SIGTERM);
  EXPECT_EQ(run.AwaitExit(), 0) << run.Printed();
}

}  // namespace
}  // namespace Vedev::Testing
