// Makers whose servers and data lie, met through the running Vedev: a registration document that
// never ends, a tome folder whose script names files outside it, and web seeds that send the
// wrong bytes or none. After each: nothing outside the game's folder changed, the Vedev still
// serves, and the task's status says what happened.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "agent/app/testing/DemoInstall.h"
#include "agent/app/testing/DemoVedev.h"
#include "agent/app/tests/LyingServer.h"
#include "tools/maker/DemoData.h"
#include "tools/maker/DemoTorrent.h"
#include "tools/maker/testing/MakerFixture.h"

namespace Vedev::Testing {
namespace {

using Maker::Testing::TestMaker;

// The resident memory of a process in KiB, from its status file; 0 when it cannot be read.
long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// GETs `path` until its "status" is 1009 (ended); the last answer, "" on a time-out.
std::string AwaitRegistration(Client& client, const std::string& path,
                              std::chrono::seconds patience) {
  const auto deadline = Clock::now() + patience;
  std::string body;
  while (Clock::now() < deadline) {
    if (client.Get(path, &body) == 200 && NumberIn(body, "status") == 1009) return body;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ADD_FAILURE() << path << " did not end: " << body;
  return std::string();
}

TEST(VedevHostileMakers, ARegistrationDocumentThatNeverEndsFailsAtItsCapAndHoldsNoOneUp) {
  LyingServer maker;
  maker.Route("/endless", [](LyingServer::Exchange& exchange) {
    if (!exchange.Send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n[")) return;
    const std::string block(64 * 1024, ' ');
    while (exchange.Send(block)) {
    }
  });
  maker.Route("/small", [](LyingServer::Exchange& exchange) {
    const std::string body = "{\"config\":{}}";
    exchange.Send("HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body);
  });
  VedevRun run;
  run.Start({"--port=" + std::to_string(FreeLoopbackPort())});
  const int32_t port = run.AwaitPort();
  ASSERT_NE(port, 0) << run.Printed();
  Client client(port);
  std::string body;
  ASSERT_EQ(client.Register(&body), 200) << body;

  const auto registerFrom = [&](const std::string& uid, const std::string& path) {
    return client.Post("/register",
                       "{\"uid\":" + Quoted(uid) + ",\"instructions_url\":" +
                           Quoted(maker.Url(path)) + "}",
                       &body);
  };
  ASSERT_EQ(registerFrom("endless_game", "/endless/register.json"), 200) << body;
  // Posted behind it: registrations by URL run one after the other.
  ASSERT_EQ(registerFrom("small_game", "/small/register.json"), 200) << body;
  const std::string endless =
      AwaitRegistration(client, "/register/endless_game", std::chrono::seconds(60));
  EXPECT_EQ(NumberIn(endless, "error"), 2212) << endless;
  EXPECT_NE(endless.find("is larger than 4194304 bytes"), std::string::npos) << endless;
  const std::string small =
      AwaitRegistration(client, "/register/small_game", std::chrono::seconds(30));
  EXPECT_FALSE(small.empty());
  EXPECT_EQ(maker.Requests("/endless"), 1) << "a document past its cap is not fetched again";
  EXPECT_EQ(maker.Requests("/small"), 1);
  // The cap is a few MiB; the whole document was not kept.
  EXPECT_LT(ResidentKiB(run.Pid()), 1024 * 1024);
  EXPECT_EQ(client.Get("/agent", &body), 200) << "still serving";
  run.Signal(SIGTERM);
  EXPECT_EQ(run.AwaitExit(), 0) << run.Printed();
}

// A copy of the demo's tome folder whose script repacks `extra` too; the folder that holds the
// tome, as an install's "tome_dir".
std::string HostileTomeFolder(TestMaker& maker, const std::string& name,
                              const std::string& extra) {
  const Maker::DemoDataSet& made = maker->DataSet();
  const fs::path copy = maker.Folder("tomes/" + name);
  fs::create_directories(copy);
  fs::copy(made.TomeFolderParent(), copy, fs::copy_options::recursive);
  std::string script = Maker::DemoInstallScript(made.files);
  const size_t end = script.find("</repack_into>");
  script.insert(end, extra + "\n");
  bool written = false;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(copy)) {
    if (entry.path().filename() == "InstallerFileList.xml") {
      std::ofstream(entry.path(), std::ios::trunc) << script;
      written = true;
    }
  }
  EXPECT_TRUE(written) << "no script in the tome folder";
  return copy.string();
}

TEST(VedevHostileMakers, ATomeFoldersScriptReadsNoFileOutsideTheFolder) {
  TestMaker maker;
  ASSERT_TRUE(maker.Started()) << maker.Error();
  // A file of the user's outside the tome, which the script must not reach.
  const fs::path secret = maker.Folder("private") + "/secret.txt";
  std::ofstream(secret) << "the user's own text\n";
  const std::string tomeRelative =
      std::string(Maker::kTomeName) + "/Game/out-link";  // a link planted in the tome folder
  // The secret's path climbed to from the tome folder, with the script's separators.
  std::string climb;
  for (int i = 0; i < 24; ++i) climb += "..\\";
  for (const char ch : secret.string().substr(1)) climb += ch == '/' ? '\\' : ch;
  const struct {
    const char* name;
    std::string repack;
    bool link;
  } cases[] = {
      {"climbing out", "<repack from='" + climb + "' to='leak.txt'/>", false},
      {"an absolute name", "<repack from='" + secret.string() + "' to='leak.txt'/>", false},
      {"a link inside the folder", "<repack from='Game\\out-link' to='leak.txt'/>", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = HostileTomeFolder(maker, c.name, c.repack);
    if (c.link) fs::create_symlink(secret, fs::path(folder) / tomeRelative);
    DemoVedev vedev(maker);
    ASSERT_TRUE(vedev.Start());
    const std::string target = maker.Folder(std::string("Games/") + c.name) + "/Tales of Emberfal";
    const std::string task =
        StartDemoInstall(vedev.client, "qor_demo", target, {"", "", folder}, &vedev.run);
    ASSERT_FALSE(task.empty());
    const std::string status = AwaitTaskEnd(vedev.client, task, kInstallPatience, nullptr,
                                            &vedev.run);
    EXPECT_EQ(NumberIn(status, "state"), 1200) << status;
    EXPECT_NE(NumberIn(status, "error", 0), 0) << status;
    EXPECT_FALSE(fs::exists(fs::path(target) / "leak.txt")) << "the user's file was copied";
    std::string body;
    EXPECT_EQ(vedev.client.Get("/agent", &body), 200) << "still serving";
    vedev.Stop();
  }
  std::ifstream in(secret);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "the user's own text");
}

// A target of root's that the user's install may change only through the elevated instance:
// an install whose script fails after it made its folders there takes them away again.
TEST(VedevHostileMakers, AFailedInstallThroughTheElevatedInstanceLeavesNothingInTheTarget) {
  if (geteuid() != 0) GTEST_SKIP() << "the elevated instance runs as root";
  constexpr uid_t kUser = 65534;
  constexpr gid_t kGroup = 65534;
  TestMaker maker;
  ASSERT_TRUE(maker.Started()) << maker.Error();
  // The run makes the game's folders under their working names through the elevated instance;
  // its files in the target it may not make (nor the file the script names that the tome does
  // not hold), and the run fails.
  const std::string folder = HostileTomeFolder(
      maker, "failing", "<repack from='Game\\Data\\missing.bin' to='Data/missing.bin'/>");
  ASSERT_EQ(chmod(fs::path(folder).parent_path().c_str(), 0755), 0);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0755) : fs::perms(0644));
  }
  const fs::path programs = maker.Folder("Programs");  // root's
  ASSERT_EQ(chmod(programs.parent_path().c_str(), 0711), 0);
  const fs::path target = programs / "Tales of Emberfal";
  fs::create_directories(target);
  ASSERT_EQ(chmod(programs.c_str(), 0755), 0);
  ASSERT_EQ(chmod(target.c_str(), 0755), 0);

  const ElevatedDemoVedev elevated = ElevatedAs(kUser, kGroup, "grant", QM_FAKE_SWITCHER);
  DemoVedev vedev(maker, elevated.prepare, elevated.options);
  ASSERT_TRUE(vedev.Register()) << vedev.run.Printed();
  const std::string task = StartDemoInstall(vedev.client, "qor_demo", target.string(),
                                            {"", "", folder}, &vedev.run);
  ASSERT_FALSE(task.empty());
  const std::string status =
      AwaitTaskEnd(vedev.client, task, kInstallPatience, nullptr, &vedev.run);
  std::string spawned;
  if (vedev.client.Get("/spawned", &spawned) == 200 && NumberIn(spawned, "pid") > 0) {
    kill(static_cast<pid_t>(NumberIn(spawned, "pid")), SIGKILL);
  }
  EXPECT_EQ(NumberIn(status, "state"), 1200) << status;
  EXPECT_NE(status.find("\"error_message\" : \"  ERROR: "), std::string::npos) << status;
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(target), {}), std::vector<fs::path>{})
      << "what the run made in the target stays";
  std::string body;
  EXPECT_EQ(vedev.client.Get("/agent", &body), 200) << "still serving";
  vedev.Stop();
}

// The whole of a file's bytes.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The ways the sole web seed of the install lies.
enum class Lie { kXor, kWholeFile, kHalfBody, kShifted, kEndless, kSilent };

// Answers one range request of `tome` the way `lie` says.
void AnswerLying(Lie lie, const std::string& tome, LyingServer::Exchange& exchange) {
  uint64_t first = 0;
  uint64_t last = 0;
  if (lie == Lie::kSilent || !exchange.Range(&first, &last) || first > last ||
      last >= tome.size()) {
    exchange.Hold();
    return;
  }
  const uint64_t length = last - first + 1;
  const std::string range = "Content-Range: bytes " + std::to_string(first) + "-" +
                            std::to_string(last) + "/" + std::to_string(tome.size()) + "\r\n";
  std::string body = tome.substr(first, length);
  switch (lie) {
    case Lie::kXor:
      for (char& byte : body) byte = static_cast<char>(byte ^ 0x5A);
      break;
    case Lie::kWholeFile:
      exchange.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(tome.size()) +
                    "\r\n\r\n" + tome);
      return;
    case Lie::kHalfBody:
      exchange.Send("HTTP/1.1 206 Partial Content\r\n" + range + "Content-Length: " +
                    std::to_string(length) + "\r\n\r\n" + body.substr(0, length / 2));
      return;
    case Lie::kShifted:
      body = tome.substr(first + 1, length);
      body.resize(length, '\0');
      break;
    case Lie::kEndless: {
      if (!exchange.Send("HTTP/1.1 206 Partial Content\r\n" + range + "\r\n")) return;
      const std::string block(64 * 1024, 'e');
      while (exchange.Send(block)) {
      }
      return;
    }
    case Lie::kSilent:
      return;
  }
  exchange.Send("HTTP/1.1 206 Partial Content\r\n" + range + "Content-Length: " +
                std::to_string(length) + "\r\n\r\n" + body);
}

TEST(VedevHostileMakers, ASoleWebSeedThatLiesEndsTheInstallWithItsStallErrorAndSaysWhy) {
  TestMaker maker;
  ASSERT_TRUE(maker.Started()) << maker.Error();
  const Maker::DemoDataSet& made = maker->DataSet();
  const std::string tome = FileText(made.TomePath());
  ASSERT_FALSE(tome.empty());
  const struct {
    const char* name;
    Lie lie;
  } cases[] = {
      {"bytes XORed", Lie::kXor},         {"200 to a range", Lie::kWholeFile},
      {"half bodies", Lie::kHalfBody},    {"shifted ranges", Lie::kShifted},
      {"an endless body", Lie::kEndless}, {"no answer", Lie::kSilent},
  };
  constexpr int kStallSeconds = 5;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LyingServer seed;
    const std::string torrent = maker.Folder(std::string("torrents/") + c.name) + "/tome.torrent";
    Maker::TorrentKeys keys;
    keys.directDownload = {seed.Url("/seed/")};
    std::string error;
    ASSERT_TRUE(Maker::MakeTorrent(made.TomePath(), torrent, keys, &error)) << error;
    const std::string torrentBytes = FileText(torrent);
    seed.Route("/torrent", [&](LyingServer::Exchange& exchange) {
      exchange.Send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(torrentBytes.size()) +
                    "\r\n\r\n" + torrentBytes);
    });
    seed.Route("/seed/", [&, lie = c.lie](LyingServer::Exchange& exchange) {
      AnswerLying(lie, tome, exchange);
    });

    DemoVedev vedev(maker);
    vedev.AddSetting("install_download_stall_seconds", std::to_string(kStallSeconds));
    ASSERT_TRUE(vedev.Start());
    const std::string target = maker.Folder(std::string("Games/") + c.name) + "/Tales of Emberfal";
    const auto start = Clock::now();
    const std::string task = StartDemoInstall(vedev.client, "qor_demo", target,
                                              {seed.Url("/torrent/tome.torrent"), "", ""},
                                              &vedev.run);
    ASSERT_FALSE(task.empty());
    const std::string status =
        AwaitTaskEnd(vedev.client, task, std::chrono::seconds(90), nullptr, &vedev.run);
    const auto took = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start);
    EXPECT_EQ(NumberIn(status, "state"), 1200) << status;
    EXPECT_EQ(NumberIn(status, "error", 0), 2212) << status;
    EXPECT_NE(status.find("The install data stopped arriving"), std::string::npos) << status;
    // The stall time and the time to set up and give up, not minutes.
    EXPECT_LT(took.count(), kStallSeconds + 40) << status;
    EXPECT_GT(seed.Requests("/seed/"), 0) << "the seed was asked";
    // Nothing of the lies was installed.
    EXPECT_FALSE(fs::exists(fs::path(target) / "Data")) << target;
    EXPECT_TRUE(vedev.TemporaryData().empty());
    std::string body;
    EXPECT_EQ(vedev.client.Get("/agent", &body), 200) << "still serving";
    vedev.Stop();
  }
}

}  // namespace
}  // namespace Vedev::Testing
