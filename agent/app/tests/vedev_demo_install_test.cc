// The demo game installed through the running Vedev with the real installer engine, its data
// from a loopback maker: nginx as the web seed, the maker's tracker, transmission-daemon as the
// torrent peer where it is installed; every installed file compared with the maker's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/app/testing/DemoInstall.h"
#include "agent/app/testing/DemoVedev.h"
#include "agent/app/testing/VedevClient.h"
#include "agent/app/testing/VedevRun.h"
#include "core/Testing/LoopbackServer.h"
#include "tools/maker/DemoTorrent.h"
#include "tools/maker/Seeder.h"
#include "tools/maker/testing/MakerFixture.h"

namespace Vedev::Testing {
namespace {

using Maker::Testing::DifferingFiles;
using Maker::Testing::TestMaker;

// Patience for transmission to check the data and announce it.
constexpr auto kSeedPatience = std::chrono::seconds(60);

enum class Seed { kNone, kPeer };
struct Source {
  const char* name;
  const char* torrent;  // under the version's folder; empty: from disk
  Seed seed;
  bool folder;  // the folder archive rather than the tome archive
};

// Installs the demo from each source through a fresh Vedev and checks what it installed.
void InstallFromEach(const std::vector<Source>& cases) {
  TestMaker maker;
  ASSERT_MAKER_STARTED(maker);
  const Maker::DemoDataSet& made = maker->DataSet();
  std::unique_ptr<Maker::Seeder> seeder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.seed == Seed::kPeer && !seeder) {
      if (!Maker::Seeder::Available()) {
        GTEST_SKIP() << "transmission-daemon is not installed: " << c.name << " cannot run";
      }
      seeder = std::make_unique<Maker::Seeder>(maker.Folder("seeder"), made.VersionFolder());
      std::string error;
      ASSERT_TRUE(seeder->Start(&error)) << error;
      ASSERT_TRUE(seeder->Seed(made.VersionFolder() + "/tome-peer.torrent", &error)) << error;
      ASSERT_TRUE(maker->AwaitSeed(
          Maker::TorrentInfoHash(made.VersionFolder() + "/tome-peer.torrent"),
          seeder->PeerPort(), kSeedPatience))
          << "transmission did not seed: " << ::testing::PrintToString(maker->Announces());
    }
    DemoVedev vedev(maker);
    ASSERT_TRUE(vedev.Start());
    DemoSource source;
    if (c.torrent[0] != '\0') {
      source.torrent = maker->WebUrl(made.VersionPath() + c.torrent);
    } else if (c.folder) {
      source.folder = made.TomeFolderParent();
    } else {
      source.path = made.TomePath();
    }
    const std::string target = maker.Folder(std::string("Games/") + c.name) + "/Tales of Emberfal";
    const std::string task = StartDemoInstall(vedev.client, "qor_demo", target, source, &vedev.run);
    ASSERT_FALSE(task.empty());
    std::vector<std::string> seen;
    const std::string status = AwaitTaskEnd(vedev.client, task, kInstallPatience, &seen, &vedev.run);
    EXPECT_EQ(NumberIn(status, "state"), 1004)
        << status << "\n" << vedev.run.Log("Logs/ZozuvEzaroz-") << "\nannounced: "
        << ::testing::PrintToString(maker->Announces());
    EXPECT_EQ(DifferingFiles(made, target), std::vector<std::string>{});
    // The handshake announced less than the data holds: the progress still ends at 1 and no
    // time left is negative.
    EXPECT_EQ(ProgressFaults(seen), std::vector<std::string>{});
    EXPECT_EQ(NumberIn(status, "progress"), 1) << status;
    std::string body;
    EXPECT_EQ(vedev.client.Get("/game/qor_demo", &body), 200) << body;
    EXPECT_NE(body.find("\"playable\" : true"), std::string::npos) << body;
    EXPECT_EQ(vedev.run.ErrorRecords(), Lines{});
    // Every host it asked was the maker's: its own version query went there.
    const std::vector<std::string> queries = maker->VersionQueries();
    EXPECT_TRUE(std::any_of(queries.begin(), queries.end(), [](const std::string& query) {
      return query.find("<record program=\"RuzA\" component=\"Mac\" version=\"100\"") !=
             std::string::npos;
    })) << ::testing::PrintToString(queries);
    // The folder archive's torrent names the maker's tracker and its direct server and has no
    // peer: the tracker hears that the direct server sent every byte of it.
    if (c.folder && c.torrent[0] != '\0') {
      int64_t size = 0;
      for (const auto& file : fs::recursive_directory_iterator(made.TomeFolderParent() + "/" +
                                                               Maker::kTomeName)) {
        if (file.is_regular_file()) size += static_cast<int64_t>(file.file_size());
      }
      const std::string heard =
          Maker::TorrentInfoHash(made.VersionFolder() + "/" + c.torrent) +
          " direct=" + std::to_string(size) + " stats=xl,";
      const auto told = [&] {
        const std::vector<std::string> reports = maker->AnnounceReports();
        return std::any_of(reports.begin(), reports.end(), [&](const std::string& report) {
          return report.rfind(heard, 0) == 0;
        });
      };
      for (int i = 0; i < 500 && !told(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      EXPECT_TRUE(told()) << heard << "\n" << ::testing::PrintToString(maker->AnnounceReports());
    }
    // The run's temporary data is gone with the Vedev.
    vedev.Stop();
    EXPECT_EQ(vedev.TemporaryData(), Lines{});
  }
}

// The install folder's parent belongs to root: the Vedev, run as another user, makes the folder
// and moves it into place through the elevated instance, which the switcher starts (a
// set-user-ID fake of it in place of the desktop's prompt). A user who declines the prompt
// cancels the install, which leaves nothing behind.
TEST(VedevDemoInstall, AFolderThatNeedsRightsIsInstalledThroughTheElevatedInstance) {
  if (geteuid() != 0) GTEST_SKIP() << "the elevated instance runs as root";
  constexpr uid_t kUser = 65534;
  constexpr gid_t kGroup = 65534;
  TestMaker maker;
  ASSERT_MAKER_STARTED(maker);
  const struct {
    const char* answer;  // the fake prompt's
    bool installs;
  } cases[] = {{"grant", true}, {"refuse", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    const fs::path programs = maker.Folder(std::string("Programs-") + c.answer);  // root's
    ASSERT_EQ(chmod(programs.parent_path().c_str(), 0711), 0);
    ASSERT_EQ(chmod(programs.c_str(), 0755), 0);
    const std::string target = (programs / "Tales of Emberfal").string();

    const ElevatedDemoVedev elevated = ElevatedAs(kUser, kGroup, c.answer, QM_FAKE_SWITCHER);
    DemoVedev vedev(maker, elevated.prepare, elevated.options);
    ASSERT_TRUE(vedev.Register()) << vedev.run.Printed();
    DemoSource source;
    source.torrent = maker->WebUrl(maker->DataSet().VersionPath() + "tome-web.torrent");
    const std::string task =
        StartDemoInstall(vedev.client, "qor_demo", target, source, &vedev.run);
    ASSERT_FALSE(task.empty());
    const std::string status =
        AwaitTaskEnd(vedev.client, task, kInstallPatience, nullptr, &vedev.run);
    // The elevated instance ends by itself once idle; the test does not wait for that.
    std::string spawned;
    if (vedev.client.Get("/spawned", &spawned) == 200 && NumberIn(spawned, "pid") > 0) {
      kill(static_cast<pid_t>(NumberIn(spawned, "pid")), SIGKILL);
    }
    const Lines records = Records(vedev.run.Log("Logs/Vedev-"));
    std::string game;
    if (!c.installs) {
      EXPECT_EQ(NumberIn(status, "error"), 2160) << status;
      EXPECT_EQ(spawned.find("\"admin\""), std::string::npos) << spawned;
      EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(programs), {}),
                std::vector<fs::path>{});
      EXPECT_NE(vedev.client.Get("/game/qor_demo", &game), 200) << game;
      vedev.Stop();
      EXPECT_EQ(vedev.TemporaryData(), Lines{});
      continue;
    }
    EXPECT_EQ(NumberIn(status, "state"), 1004)
        << status << "\n" << vedev.run.Log("Logs/ZozuvEzaroz-") << vedev.run.Printed();
    EXPECT_NE(spawned.find("\"admin\" : true"), std::string::npos) << spawned;
    EXPECT_EQ(DifferingFiles(maker->DataSet(), target), std::vector<std::string>{});
    // The elevated instance (its log lies beside the Vedev's) made the folder under its working
    // name and moved it into place; all else the Vedev did itself.
    for (const std::string& done :
         {"Executing operation: create_folder folderPath=\"" + target + ".temp\"",
          "Executing operation: move_path oldPath=\"" + target + ".temp\" newPath=\"" +
              target + "\""}) {
      EXPECT_EQ(std::count(records.begin(), records.end(), done), 1) << done;
    }
    // What the elevated instance made is the Vedev's user's (0755); what the run wrote into it
    // is too, and writable by that user alone.
    struct stat info{};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kUser);
    EXPECT_EQ(info.st_gid, kGroup);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(target)) {
      ASSERT_EQ(lstat(entry.path().c_str(), &info), 0);
      EXPECT_EQ(info.st_uid, kUser) << entry.path();
      EXPECT_EQ(info.st_mode & 022, 0u) << entry.path();
    }
    EXPECT_EQ(vedev.client.Get("/game/qor_demo", &game), 200);
    EXPECT_NE(game.find("\"playable\" : true"), std::string::npos) << game;
    vedev.Stop();
    EXPECT_EQ(vedev.TemporaryData(), Lines{});
  }
}

TEST(VedevDemoInstall, TheDemoInstallsFromEachSourceFileForFile) {
  InstallFromEach({
      {"the web seed alone", "tome-web.torrent", Seed::kNone, false},
      {"the web seed and the peer", "tome.torrent", Seed::kPeer, false},
      {"a folder archive by torrent", "folder.torrent", Seed::kNone, true},
      {"the tome on disk", "", Seed::kNone, false},
      {"a folder archive on disk", "", Seed::kNone, true},
  });
}

// Its own test, so that the table above stays within a loaded machine's time: the only source a
// transmission-daemon peer that the Vedev learns of from the maker's tracker.
TEST(VedevDemoInstall, TheDemoInstallsFromTheTorrentPeerAlone) {
  InstallFromEach({{"the torrent peer alone", "tome-peer.torrent", Seed::kPeer, false}});
}

// The maker's tracker names the direct server: the install's torrent names only a server that
// has none of its files, and the data comes from the one the tracker's reply names; the tracker
// hears every byte of it.
TEST(VedevDemoInstall, TheDirectServerTheTrackerNamesServesTheInstall) {
  TestMaker maker;
  ASSERT_MAKER_STARTED(maker);
  const Maker::DemoDataSet& made = maker->DataSet();
  Maker::TorrentKeys keys;
  keys.label = "Tales of Emberfal Demo";
  keys.launchTarget = made.Layout().program;
  keys.macLaunchTarget = made.Layout().program;
  keys.tracker = maker->AnswerUrl("/announce");
  // The answer server has no files: each request of its gets 404.
  keys.directDownload = {maker->AnswerUrl(made.VersionPath())};
  const std::string torrent = made.VersionFolder() + "/tome-steered.torrent";
  std::string error;
  ASSERT_TRUE(Maker::MakeTorrent(made.TomePath(), torrent, keys, &error)) << error;
  maker->SetTrackerDirect(maker->WebUrl(made.VersionPath()), std::nullopt);

  DemoVedev vedev(maker);
  ASSERT_TRUE(vedev.Start());
  DemoSource source;
  source.torrent = maker->WebUrl(made.VersionPath() + "tome-steered.torrent");
  const std::string target = maker.Folder("Games/steered") + "/Tales of Emberfal";
  const std::string task = StartDemoInstall(vedev.client, "qor_demo", target, source, &vedev.run);
  ASSERT_FALSE(task.empty());
  const std::string status = AwaitTaskEnd(vedev.client, task, kInstallPatience, nullptr, &vedev.run);
  EXPECT_EQ(NumberIn(status, "state"), 1004)
      << status << "\n" << vedev.run.Log("Logs/ZozuvEzaroz-")
      << "\nannounced: " << ::testing::PrintToString(maker->AnnounceReports());
  EXPECT_EQ(DifferingFiles(made, target), std::vector<std::string>{});
  const std::string heard = Maker::TorrentInfoHash(torrent) + " direct=" +
                            std::to_string(fs::file_size(made.TomePath())) + " stats=xl,";
  const auto told = [&] {
    const std::vector<std::string> reports = maker->AnnounceReports();
    return std::any_of(reports.begin(), reports.end(), [&](const std::string& report) {
      return report.rfind(heard, 0) == 0;
    });
  };
  for (int i = 0; i < 500 && !told(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(told()) << heard << "\n" << ::testing::PrintToString(maker->AnnounceReports());
  vedev.Stop();
}

// An HTTP proxy on loopback: each request's target is the whole URL; it is fetched from the host
// it names and answered as that host answered, and the body bytes passed on are counted.
class CountingProxy {
 public:
  CountingProxy()
      : m_server([this](httplib::Server& server) {
          server.Get(".*", [this](const httplib::Request& request, httplib::Response& reply) {
            Forward(request, reply);
          });
        }) {}
  int Port() const { return m_server.Port(); }
  int64_t Bytes() const { return m_bytes.load(); }

 private:
  void Forward(const httplib::Request& request, httplib::Response& reply) {
    // The answer below is the origin's own: cpp-httplib is kept from cutting its range again.
    const_cast<httplib::Request&>(request).ranges.clear();
    const std::string& url = request.target;
    const size_t slash = url.find('/', 7);
    const size_t colon = url.rfind(':', slash);
    if (url.rfind("http://", 0) != 0 || slash == std::string::npos || colon < 7) {
      reply.status = 400;
      return;
    }
    httplib::Client origin(url.substr(7, colon - 7), std::stoi(url.substr(colon + 1)));
    httplib::Headers headers;
    if (request.has_header("Range")) headers.emplace("Range", request.get_header_value("Range"));
    const httplib::Result answer = origin.Get(url.substr(slash), headers);
    if (!answer) {
      reply.status = 502;
      return;
    }
    reply.status = answer->status;
    if (answer->has_header("Content-Range")) {
      reply.set_header("Content-Range", answer->get_header_value("Content-Range"));
    }
    m_bytes += static_cast<int64_t>(answer->body.size());
    reply.set_content(answer->body, "application/octet-stream");
  }

  std::atomic<int64_t> m_bytes{0};
  Quillmar::Testing::LoopbackServer m_server;
};

// Whether libproxy has a module whose file name begins with `prefix`.
bool HasLibproxyModule(const std::string& prefix) {
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator("/usr/lib/x86_64-linux-gnu/libproxy", error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->path().filename().string().rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// The desktop's proxy settings name an auto-configuration script, and the script sends the
// maker's web seed through a proxy: every byte of the install data comes through that proxy.
TEST(VedevDemoInstall, TheInstallDataComesThroughTheProxyTheDesktopsScriptNames) {
  if (!HasLibproxyModule("pacrunner_")) {
    GTEST_SKIP() << "libproxy's script runner (libproxy1-plugin-webkit) is not installed";
  }
  if (!HasLibproxyModule("config_gnome3")) {
    GTEST_SKIP() << "libproxy's desktop settings module (libproxy1-plugin-gsettings) is not installed";
  }
  TestMaker maker;
  ASSERT_TRUE(maker.Started()) << maker.Error();
  const Maker::DemoDataSet& made = maker->DataSet();
  CountingProxy proxy;
  // Every host of the maker is on loopback; only the seeds ask the system for a proxy.
  const std::string script = maker.Folder("proxy") + "/proxy.pac";
  std::ofstream(script) << "function FindProxyForURL(url, host) {\n"
                        << "  if (host == \"127.0.0.1\") return \"PROXY 127.0.0.1:" << proxy.Port()
                        << "\";\n  return \"DIRECT\";\n}\n";
  DemoVedevOptions options;
  // A desktop session's proxy settings, kept in the settings' key file of the Vedev's home.
  options.environment = {"DESKTOP_SESSION=gnome", "GSETTINGS_BACKEND=keyfile"};
  DemoVedev vedev(
      maker,
      [&](const fs::path& base) {
        const fs::path settings = base / "home" / "config" / "glib-2.0" / "settings";
        fs::create_directories(settings);
        // Loopback is no longer left out (the settings' default ignores it).
        std::ofstream(settings / "keyfile") << "[system/proxy]\nmode='auto'\nautoconfig-url='file://"
                                            << script << "'\nignore-hosts=@as []\n";
      },
      options);
  ASSERT_TRUE(vedev.Start());
  DemoSource source;
  source.torrent = maker->WebUrl(made.VersionPath() + "tome-web.torrent");
  const std::string target = maker.Folder("Games/proxied") + "/Tales of Emberfal";
  const std::string task = StartDemoInstall(vedev.client, "qor_demo", target, source, &vedev.run);
  ASSERT_FALSE(task.empty());
  const std::string status = AwaitTaskEnd(vedev.client, task, kInstallPatience, nullptr, &vedev.run);
  EXPECT_EQ(NumberIn(status, "state"), 1004) << status << "\n" << vedev.run.Printed();
  EXPECT_EQ(DifferingFiles(made, target), std::vector<std::string>{});
  EXPECT_GE(proxy.Bytes(), static_cast<int64_t>(fs::file_size(made.TomePath())));
  vedev.Stop();
}

}  // namespace
}  // namespace Vedev::Testing
