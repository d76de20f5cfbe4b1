// Faults met on the demo's install road through the running Vedev: the Vedev killed during the
// install, the maker's server going away in the middle of the download, and a disk that fills up
// during it.
//
// The last two are open: today the install stays "downloading" for good in either case (the direct
// server's failures never reach the task's status; the full disk stops the torrent before any
// file error is raised). The tests are kept disabled until the downloader reports them; run them
// with --gtest_also_run_disabled_tests.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "agent/app/tests/DemoInstall.h"
#include "agent/app/tests/DemoVedev.h"
#include "tools/maker/tests/MakerFixture.h"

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

TEST(VedevDemoFaults, DISABLED_TheMakersServerGoneMidDownloadEndsWithAnErrorAndTheNextAttemptFinishes) {
  Maker::MakerSettings settings;
  settings.limitRate = 512 * 1024;  // 4 MiB take about 8 s: time to pull the plug
  TestMaker maker(settings);
  ASSERT_TRUE(maker.Started()) << maker.Error();
  DemoVedev vedev(maker);
  ASSERT_TRUE(vedev.Start());
  const std::string target = maker.Folder("Games") + "/Tales of Emberfal";
  const DemoSource source{maker->WebUrl(maker->DataSet().VersionPath() + "tome-web.torrent"), "",
                          ""};
  std::string task = StartDemoInstall(vedev.client, "qor_demo", target, source, &vedev.run);
  ASSERT_FALSE(task.empty());
  std::string body;
  ASSERT_TRUE(AwaitAnswer(
      vedev.client, task, std::chrono::seconds(60),
      [](const std::string& answer) { return NumberIn(answer, "progress", 0) > 0.1; }, &body))
      << body;
  maker->StopWeb();
  const auto stopped = Clock::now();
  const std::string status = AwaitTaskEnd(vedev.client, task, std::chrono::seconds(120), nullptr,
                                          &vedev.run);
  EXPECT_GE(NumberIn(status, "state"), 1100) << status;
  EXPECT_GT(NumberIn(status, "error", 0), 0) << status;
  std::printf("the install ended %lld s after the server went\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(
                                         Clock::now() - stopped)
                                         .count()));

  // The server back, the next attempt finishes.
  std::string error;
  ASSERT_TRUE(maker->StartWeb(&error)) << error;
  task = StartDemoInstall(vedev.client, "qor_demo", target, source, &vedev.run);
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

TEST(VedevDemoFaults, AnInstallCutBySigkillResumesOrEndsWithAnErrorAtTheNextStart) {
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
  vedev.run.Signal(SIGKILL);
  ASSERT_EQ(vedev.run.AwaitExit(), 128 + SIGKILL);

  ASSERT_TRUE(vedev.Start());
  const std::string status = AwaitTaskEnd(vedev.client, task, kInstallPatience, nullptr,
                                          &vedev.run);
  const double state = NumberIn(status, "state");
  EXPECT_TRUE(state == 1004 || (state >= 1100 && NumberIn(status, "error", 0) > 0)) << status;
  if (state == 1004) {
    EXPECT_EQ(DifferingFiles(maker->DataSet(), target), std::vector<std::string>{});
  }
  // The cut run's download folder does not stay behind.
  EXPECT_EQ(DownloadFolders(vedev.temporary), std::vector<std::string>{});
  vedev.Stop();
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

TEST(VedevDemoFaults, DISABLED_AFullDiskDuringTheDownloadEndsTheInstallWithItsLowDiskCode) {
  TestMaker maker;
  ASSERT_TRUE(maker.Started()) << maker.Error();
  DemoVedev vedev(maker);
  vedev.temporary = vedev.run.Base() / "small";
  SmallDisk disk(vedev.temporary, "2m");  // half of the 4 MiB of data
  if (!disk.Mounted()) GTEST_SKIP() << "mounting a small file system needs root";
  ASSERT_TRUE(vedev.Start());
  const std::string target = maker.Folder("Games") + "/Tales of Emberfal";
  const std::string task = StartWebSeedInstall(vedev, maker, target);
  ASSERT_FALSE(task.empty());
  const std::string status = AwaitTaskEnd(vedev.client, task, std::chrono::seconds(60), nullptr,
                                          &vedev.run);
  EXPECT_EQ(NumberIn(status, "error", 0), 2101) << status << vedev.run.Log("Logs/ZozuvEzaroz-");
  EXPECT_GE(NumberIn(status, "state"), 1100) << status;
  vedev.Stop();
}

}  // namespace
}  // namespace Vedev::Testing
