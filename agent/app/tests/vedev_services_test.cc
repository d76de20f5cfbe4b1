// What the Vedev's start-up wires, met through the running program installed in a fresh base
// folder: the recovery of an install that a killed run left half done; the products' tasks
// behind /update and /repair, asking the maker's version service; and the refresh of a patched
// game's state. (The Vedev's own update against the maker: vedev_patch_test.cc.)
#include <gtest/gtest.h>

#include <functional>
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/app/testing/VedevClient.h"
#include "agent/app/testing/VedevRun.h"
#include "archive/Packages/Kavex/KFile.h"
#include "tools/maker/testing/MakerFixture.h"

namespace Vedev::Testing {
namespace {

// agent.db of a Vedev whose /agent asks `patchUrl` for its own update, holding the games of
// `games` (uid, stored product record).
void WriteDatabase(const fs::path& base, const std::string& patchUrl,
                   const std::vector<std::pair<std::string, std::string>>& games = {}) {
  std::string names;
  std::string entries;
  for (const auto& [uid, record] : games) {
    names += std::string(names.empty() ? "" : ", ") + "\"" + uid + "\"";
    entries += ",\n\t\"/game/" + uid + "\" : {\"resource\" : {\"game\" : " + record +
               "}, \"links\" : [\"/game/" + uid + "\"]}";
  }
  std::ofstream(base / "agent.db", std::ios::trunc)
      << "{\n\t\"/\" : {\"resource\" : {\"root\" : [\"agent\", \"game\"]}, \"links\" : [\"/\"]},\n"
      << "\t\"/agent\" : {\"resource\" : {\"agentroot\" : {\"patch_url\" : \"" << patchUrl
      << "\"}}, \"links\" : [\"/agent\"]},\n"
      << "\t\"/game\" : {\"resource\" : {\"gameroot\" : [" << names
      << "]}, \"links\" : [\"/game\"]}" << entries << "\n}";
}


class VedevServices : public ::testing::Test {
 protected:
  // Starts the Vedev; false when it does not serve.
  bool Start() {
    m_run.Start({"--port=" + std::to_string(FreeLoopbackPort())});
    m_port = m_run.AwaitPort();
    if (m_port == 0) return false;
    std::string body;
    return m_client.emplace(m_port).Register(&body) == 200;
  }
  // The answer of GET `path`.
  std::string Get(const std::string& path) {
    std::string body;
    m_client->Get(path, &body);
    return body;
  }
  void Stop() {
    m_run.Signal(SIGTERM);
    EXPECT_EQ(m_run.AwaitExit(), 0) << m_run.Printed();
  }

  VedevRun m_run;
  int32_t m_port = 0;
  std::optional<Client> m_client;
};

// ---- The installer's commit journal ----

// A path as the journal writes it: its length in bytes, ':', the bytes.
std::string JournalPath(const fs::path& path) {
  return std::to_string(path.string().size()) + ":" + path.string();
}

TEST_F(VedevServices, AnInstallCutShortByAKilledRunIsSettledAtTheNextStart) {
  const fs::path game = m_run.Base() / "Games" / "One";
  const fs::path program = game / "game.bin";
  const fs::path working = game / "game.bin.temp";
  const fs::path trash = game / "game.bin.Trash";
  const fs::path journal = m_run.Base() / "InstallerCommit.journal";
  // The run had created the new file under its working name, moved the old one aside and the
  // new one into place when it was killed; with "C" it had also marked the commit as standing.
  const std::string steps = "QMJ1\nT " + JournalPath(working) + "\nM " + JournalPath(program) +
                            " " + JournalPath(trash) + "\nM " + JournalPath(working) + " " +
                            JournalPath(program) + "\n";
  const struct {
    const char* name;
    std::string journal;
    std::string program;  // what game.bin holds afterwards
  } cases[] = {
      {"before the commit stood: the old file comes back", steps, "old"},
      {"after it stood: the new file stays and the old one goes",
       steps + "C\nR " + JournalPath(trash) + "\n", "new"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(game);
    fs::create_directories(game);
    std::ofstream(trash) << "old";
    std::ofstream(program) << "new";
    std::ofstream(journal, std::ios::binary | std::ios::trunc) << c.journal;
    ASSERT_TRUE(Start()) << m_run.Printed();
    EXPECT_EQ(ReadFile(program), c.program);
    EXPECT_FALSE(fs::exists(trash));
    EXPECT_FALSE(fs::exists(working));
    EXPECT_FALSE(fs::exists(journal)) << "settled, the journal goes";
    Stop();
  }
}

TEST_F(VedevServices, ADamagedJournalIsSetAsideWithAWarningAndChangesNoFile) {
  const fs::path journal = m_run.Base() / "InstallerCommit.journal";
  const fs::path file = m_run.Base() / "Games" / "keep.bin";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "kept";
  std::ofstream(journal, std::ios::binary) << "QMJ7\nR " << JournalPath(file) << "\n";
  ASSERT_TRUE(Start()) << m_run.Printed();
  EXPECT_FALSE(fs::exists(journal));
  EXPECT_EQ(ReadFile(file), "kept");
  EXPECT_NE(m_run.Printed().find("The install journal " + journal.string() +
                                 " is damaged; it was removed."),
            std::string::npos)
      << m_run.Printed();
  Stop();
}

// ---- The products' tasks ----

// The stored record of a "simple update" game installed in `folder` at build 100, whose version
// service is `patchUrl`.
std::string SimpleGame(const fs::path& folder, const std::string& patchUrl) {
  fs::create_directories(folder / "Game.app" / "Contents");
  std::ofstream(folder / "Game.app" / "Contents" / "Info.plist")
      << "<plist><dict><key>QuillmarFileVersion</key><string>1.2.3.100</string></dict></plist>";
  return "{\"product\" : \"qor\", \"update_method\" : \"simple update\", "
         "\"binary_launch_path\" : \"Game.app\", \"install_dir\" : \"" +
         folder.string() + "\", \"patch_url\" : \"" + patchUrl + "\"}";
}

// The status of the task at `path` once it no longer runs (1004 or 1200), else the last one.
std::string Finished(const std::string& path,
                     const std::function<std::string(const std::string&)>& get) {
  std::string body;
  Within([&] {
    body = get(path);
    return body.find("\"state\" : 1004.") != std::string::npos ||
           body.find("\"state\" : 1200.") != std::string::npos;
  });
  return body;
}

TEST_F(VedevServices, TheProductsTasksRunBehindTheirRoots) {
  Maker::MakerSettings settings;
  settings.dataBytes = 1u << 16;
  Maker::Testing::TestMaker maker(settings);
  ASSERT_MAKER_STARTED(maker);
  maker->SetVersionAnswer("qor", "Mac", ";;100;0;0");  // build 100 is the newest
  WriteDatabase(m_run.Base(), "http://127.0.0.1:1/patch",
                {{"one", SimpleGame(m_run.Base() / "Games" / "One", maker->VersionUrl())}});
  ASSERT_TRUE(Start()) << m_run.Printed();
  const auto get = [this](const std::string& path) { return Get(path); };

  // The simple updater: the version service says the game is up to date.
  std::string body;
  ASSERT_EQ(m_client->Post("/update", "{\"uid\" : \"one\"}", &body), 200);
  EXPECT_NE(body.find("\"response_uri\" : \"/update/one\""), std::string::npos) << body;
  body = Finished("/update/one", get);
  EXPECT_NE(body.find("\"state\" : 1004."), std::string::npos) << body;
  EXPECT_NE(body.find("\"playable\" : true"), std::string::npos) << body;
  ASSERT_FALSE(maker->VersionQueries().empty());
  EXPECT_NE(maker->VersionQueries().back().find(
                "program=\"qor\" component=\"Mac\" version=\"100\""),
            std::string::npos)
      << maker->VersionQueries().back();

  // The repair: the game has no manifest, so its streaming storage cannot open.
  ASSERT_EQ(m_client->Post("/repair", "{\"uid\" : \"one\"}", &body), 200);
  EXPECT_NE(body.find("\"response_uri\" : \"/repair/one\""), std::string::npos) << body;
  body = Finished("/repair/one", get);
  EXPECT_NE(body.find("\"state\" : 1200."), std::string::npos) << body;
  EXPECT_NE(body.find("\"error\" : 2231."), std::string::npos) << body;

  ASSERT_EQ(m_client->Post("/repair", "{\"uid\" : \"none\"}", &body), 200);
  EXPECT_NE(body.find("\"error\" : 2421."), std::string::npos) << body;
  Stop();
}

// ---- The installed files' check ----

// An archive at `path` holding `files` (name, bytes), as the archive library writes it.
void WriteArchive(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& files) {
  KFileCreateArchiveParams params;
  KFileInitCreateArchiveParams(&params);
  uint64_t writer = 0;
  ASSERT_TRUE(KFileCreateArchive(path.c_str(), &writer, &params));
  for (const auto& [name, bytes] : files) {
    KFileHandle out = nullptr;
    ASSERT_TRUE(
        KFileCreateFile(writer, name.c_str(), static_cast<uint32_t>(bytes.size()), 0x200, &out));
    ASSERT_TRUE(KFileWriteFile(out, bytes.data(), static_cast<uint32_t>(bytes.size())));
    KFileCloseFile(out);
  }
  ASSERT_TRUE(KFileCloseArchive(writer));
}

// The state flags of a product's answer: "P" playable, "D" download complete, "A" patch applied,
// "-" for each that is false.
std::string StateFlags(const std::string& body) {
  std::string flags;
  for (const auto& [name, letter] : {std::pair<const char*, char>{"playable", 'P'},
                                     {"download_complete", 'D'},
                                     {"patch_application_complete", 'A'}}) {
    flags += body.find("\"" + std::string(name) + "\" : true") != std::string::npos ? letter : '-';
  }
  return flags;
}

// A "patch on demand" game as its on-demand update leaves it, refreshed through POST /version:
// the version service names the build, the configuration and the manifest it already has; the
// manifest (fetched from the configuration's server) lists a patched archive, whose patcher's
// cache archive lies in the data folder, and an archive of loose files that lie in the game's
// folder. The refresh keeps the game as it is while the disk agrees, withdraws only
// "patch_application_complete" once the cache is gone, and every flag once a loose file is not
// the archive's.
TEST_F(VedevServices, ARefreshKeepsAPatchedGameAsItIsUntilItsFilesDisagree) {
  Maker::MakerSettings settings;
  settings.dataBytes = 1u << 16;
  Maker::Testing::TestMaker maker(settings);
  ASSERT_MAKER_STARTED(maker);
  const fs::path folder = m_run.Base() / "Games" / "One";
  const std::string patched = "Data/qor-enUS-15100.KVX";
  fs::create_directories(folder / "Data" / "Cache" / "enUS");
  std::ofstream(folder / patched) << std::string(64, 'x');
  const fs::path cache = folder / "Data" / "Cache" / "enUS" / "patch-enUS-15100.KVX";
  std::ofstream(cache) << "patched";
  const fs::path loose = folder / "Data" / "loose.txt";
  std::ofstream(loose) << "loose";
  WriteArchive(folder / "Data" / "loose.KVX", {{"Data/loose.txt", "loose"}});
  const std::string manifest =
      "version=2\nfile=" + patched + "\n\tname=" + patched + "\n\tsize=64\n\tflags=4\n" +
      "file=Data/loose.KVX\n\tname=Data/loose.KVX\n\tsize=" +
      std::to_string(fs::file_size(folder / "Data" / "loose.KVX")) + "\n\tflags=16\n";
  // The maker's version service names build 100, which the game has, with its configuration
  // and manifest, published beside the patches.
  const std::string xml = "<config><version product='qor'><server id='cdn' url='" +
                          maker->WebUrl("/demo/patches/") + "'/></version></config>";
  Maker::PublishedBuild build;
  std::string error;
  ASSERT_TRUE(maker->PublishBuild("qor", "enUS", 100, xml, manifest, std::string(32, '0'), &build,
                                  &error))
      << error;
  const std::string configUrl = build.configUrl;
  const std::string manifestMd5 = build.manifestMd5;
  SimpleGame(folder, "");  // the game's binary, at build 100
  const std::string record =
      "{\"product\" : \"qor\", \"update_method\" : \"patch on demand\", "
      "\"binary_launch_path\" : \"Game.app\", \"install_dir\" : \"" + folder.string() +
      "\", \"data_dir\" : \"Data\", \"manifest_file_path\" : \"game.mfil\", "
      "\"use_old_updater\" : false, \"selected_locale\" : \"enUS\", \"patch_url\" : \"" +
      maker->VersionUrl() + "\", \"config_url\" : \"" + configUrl + "\", \"config_xml\" : \"" +
      xml + "\", \"mfil_hash\" : \"" + manifestMd5 + "\", \"current_version\" : 100, "
      "\"playable\" : true, \"download_complete\" : true, "
      "\"patch_application_complete\" : true}";
  WriteDatabase(m_run.Base(), "http://127.0.0.1:1/patch", {{"one", record}});
  ASSERT_TRUE(Start()) << m_run.Printed();
  const auto get = [this](const std::string& path) { return Get(path); };

  const struct {
    const char* name;
    std::function<void()> change;
    const char* flags;
  } steps[] = {
      {"the disk as the update left it", [] {}, "PDA"},
      {"the patched item's cache archive gone", [&] { fs::remove(cache); }, "PD-"},
      {"a loose file of another size than the archive's",
       [&] { std::ofstream(loose) << "longer now"; }, "---"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    std::string body;
    EXPECT_EQ(m_client->Post("/version", "{\"uid\" : \"one\"}", &body), 200);
    EXPECT_NE(body.find("\"response_uri\" : \"/version/one\""), std::string::npos) << body;
    body = Finished("/version/one", get);
    EXPECT_NE(body.find("\"state\" : 1004."), std::string::npos) << body;
    EXPECT_EQ(body.find("\"error\""), std::string::npos) << body << m_run.Printed();
    EXPECT_EQ(StateFlags(body), step.flags) << body;
  }
  const std::vector<std::string> asked = maker->VersionQueries();
  EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [](const std::string& query) {
    return query.find("program=\"qor\" component=\"enUS\"") != std::string::npos;
  })) << "the refresh asked the version service";
  EXPECT_NE(Maker::Testing::FileBytes(maker->AccessLog())
                .find("GET /demo/patches/qor-100-" + manifestMd5 + ".mfil "),
            std::string::npos)
      << "and read the manifest";
  Stop();
}

}  // namespace
}  // namespace Vedev::Testing
