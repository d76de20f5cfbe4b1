// Install scripts with the disc, pad and streaming-manifest elements run through the installer's
// entry into a temporary folder. A cpp-httplib server on loopback plays the version service, the
// configuration download and the data server; the manifest the install wrote then starts the
// archive library's streaming layer, and a game archive whose bytes lie only on the server opens
// and reads through the public archive API.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "agent/installer/commands/StreamingManifest.h"
#include "agent/installer/commands/tests/ScriptRun.h"
#include "agent/installer/conflicts/ConflictManager.h"
#include "agent/installer/conflicts/RunHooks.h"
#include "agent/installer/engine/EngineServices.h"
#include "agent/installer/jobs/InstalledBytes.h"
#include "agent/installer/rules/BaseProductRules.h"
#include "agent/installer/setup/InstallerPaths.h"
#include "agent/installer/setup/ProductRules.h"
#include "agent/installer/setup/TomeServices.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KFileWrite.h"
#include "archive/Packages/Streaming/ManifestInfo.h"
#include "archive/Packages/Streaming/ManifestLoader.h"
#include "archive/Packages/Streaming/StreamingStartup.h"
#include "archive/Packages/Streaming/testing/TransportTestSupport.h"
#include "core/System/File/File.h"
#include "platform/MountedVolumes.h"
#include "shared/Components/ComponentRegistry.h"
#include "shared/Testing/RecordingServer.h"

namespace Installer {
namespace {

using Shared::Testing::RecordingServer;
using Shared::Testing::Route;

using Quillmar::Streaming::Testing::HexMD5;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes an archive holding `name` with `content` (compressed) at `path`.
void WriteArchive(const std::string& path, const std::string& name, const std::string& content) {
  KFileCreateArchiveParams params;
  KFileInitCreateArchiveParams(&params);
  params.settings.forceVersion3 = 1;
  uint64_t writer = 0;
  ASSERT_TRUE(KFileCreateArchive(path.c_str(), &writer, &params));
  KFileHandle out = nullptr;
  ASSERT_TRUE(KFileCreateFile(writer, name.c_str(), static_cast<uint32_t>(content.size()),
                              kCreateCompressed, &out));
  ASSERT_TRUE(KFileWriteFile(out, content.data(), static_cast<uint32_t>(content.size())));
  KFileCloseFile(out);
  ASSERT_TRUE(KFileCloseArchive(writer));
}

// A file of the archive through the public archive API; "" when it cannot be read.
std::string ReadFromArchive(uint64_t archive, const std::string& name, size_t size) {
  KFileHandle file = nullptr;
  std::string out(size, '\0');
  uint32_t read = 0;
  if (!KFileOpenFile(archive, name.c_str(), 0, &file) ||
      !KFileReadFile(file, out.data(), static_cast<uint32_t>(out.size()), &read) ||
      read != out.size()) {
    out.clear();
  }
  KFileCloseFile(file);
  return out;
}

// A streaming product: its configuration source is the main game's component registry.
class StreamingRules final : public BaseProductSpecific {
 public:
  Version::ComponentRegistry* ProductConfig() override {
    return &Version::ComponentRegistry::Instance(1);
  }
};

class StreamingManifestRunTest : public Testing::FakeConflictsRunTest {
 protected:
  void SetUp() override {
    FakeConflictsRunTest::SetUp();
    m_conflicts.createFiles = true;
    ClearStreamingManifestCache();
    ResetInstalledByteCount();
    ProductConfig::Options options;
    options.report.sleep = [](uint32_t) {};
    options.report.attempts = 2;
    options.sleep = [](uint32_t) {};
    options.attempts = 2;
    SetStreamingManifestOptionsForTesting(options);
    Quillmar::Streaming::SetLoadRetryPauseForTesting(1);
    SetProductRules(std::make_unique<StreamingRules>());
    m_dataSet.symbols = {{"LdapPatchUrl", Url("/version")},
                         {"LdapProductCode", "Qor"},
                         {"LdapProductVariant", "retail"}};
    m_dataSet.productData = {{"ProductLocaleCode", "enUS"}};
  }
  void TearDown() override {
    if (m_archive != 0) KFileCloseArchive(m_archive);
    Quillmar::Streaming::ShutdownStreaming();
    Quillmar::Streaming::DropManifestInfo();
    Quillmar::File::ShutdownFileSystem();
    SetProductRules(nullptr);
    SetStreamingManifestOptionsForTesting({});
    FakeConflictsRunTest::TearDown();
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_server.Port()) + path;
  }

  // The game's data on the server: the archive, the partial manifest naming it, the
  // configuration XML naming the data server, and the version service's answer naming both.
  void ServeGame() {
    const std::string build = m_temp.Path() + "/build.kvx";
    WriteArchive(build, "data\\level1.bin", m_level);
    m_archiveBytes = ReadAll(build);
    std::filesystem::remove(build);
    m_server.Set("/root/files/game.kvx", Route::Body(m_archiveBytes));
    const std::string partial = "serverpath=sp\r\n\tpath=files/\r\nfile=data/game.kvx\r\n"
                                "\tname=game.kvx\r\n\tsize=" +
                                std::to_string(m_archiveBytes.size()) +
                                "\r\n\tfileversion=3\r\n\tpath=sp\r\n";
    m_partialName = "qor-17-" + HexMD5(partial) + ".mfil";
    m_server.Set("/root/" + m_partialName, Route::Body(partial));
    m_server.Set("/cfg.xml",
                 Route::Body("<config><version product=\"Qor\"><server id=\"main\" url=\"" +
                             Url("/root") + "\"/></version></config>"));
    m_server.Set("/version",
                 Route::Body("<answers><record program=\"Qor\" component=\"enUS\">" +
                             Url("/cfg.xml") + ";00112233445566778899aabbccddeeff;" +
                             HexMD5(partial) + ";17</record></answers>"));
  }
  size_t Asked(const std::string& path) {
    size_t count = 0;
    for (const auto& request : m_server.Requests()) count += request.path == path ? 1 : 0;
    return count;
  }

  RecordingServer m_server;
  std::string m_level = std::string(70000, 'q') + "the first level";
  std::string m_archiveBytes;
  std::string m_partialName;
  uint64_t m_archive = 0;
};

TEST_F(StreamingManifestRunTest, TheWrittenManifestStreamsTheGameThroughTheArchiveApi) {
  ServeGame();
  ASSERT_EQ(Run("<create_streaming_manifest path='Game.mfil'/>\n"
                "<create_folder path='Copy'/>\n"
                "<create_streaming_manifest path='Copy/Game.mfil' conflict='replace'/>"),
            kRunSucceeded)
      << Error();
  const std::string manifest = m_dataSet.installRoot + "/Game.mfil";
  EXPECT_EQ(ReadAll(manifest), "version=2\r\nserver=main\r\n\tlocation=" + Url("/root/") +
                                   "\r\nmanifest_partial=" + m_partialName);
  // Both elements wrote the one text, built once; each counts one 4096-byte unit.
  EXPECT_EQ(ReadAll(m_dataSet.installRoot + "/Copy/Game.mfil"), ReadAll(manifest));
  EXPECT_EQ(Asked("/version"), 1u);
  EXPECT_EQ(Asked("/cfg.xml"), 1u);
  EXPECT_EQ(InstalledByteCount(), 8192u);
  ASSERT_EQ(m_conflicts.declared.size(), 3u);
  EXPECT_EQ(m_conflicts.declared[0].call, "AddFile");
  EXPECT_EQ(m_conflicts.declared[0].path, manifest);
  EXPECT_EQ(m_conflicts.declared[2].rule.rule, ConflictResolution::kReplace);

  // The game's archive, nowhere on disk yet, opens and reads through the manifest.
  ASSERT_TRUE(Quillmar::Streaming::InitializeStreaming(manifest.c_str(),
                                                       m_dataSet.installRoot.c_str(), nullptr,
                                                       nullptr));
  const std::string archive = m_dataSet.installRoot + "/data/game.kvx";
  ASSERT_TRUE(KFileOpenArchive(archive.c_str(), 0, 0, &m_archive)) << KFileGetLastError();
  EXPECT_EQ(ReadFromArchive(m_archive, "data\\level1.bin", m_level.size()), m_level);
  EXPECT_GT(Asked("/root/files/game.kvx"), 0u);
  EXPECT_EQ(Asked("/root/" + m_partialName), 1u);
}

TEST_F(StreamingManifestRunTest, WithoutItsAnswersTheInstallFailsAndWritesNothing) {
  const struct {
    const char* name;
    std::string drop;     // the symbol the data set does not define ("" none)
    Route version;        // the version service's answer
    std::string message;  // where the error comes from
  } cases[] = {
      {"no patch URL", "LdapPatchUrl", Route::Status(500), "(CreateStreamingManifest::Validate)"},
      {"no product code", "LdapProductCode", Route::Status(500),
       "(CreateStreamingManifest::GetStreamingManifestContents)"},
      {"version service down", "", Route::Status(500),
       "(CreateStreamingManifest::GetStreamingManifestContents)"},
      {"no answer for the product", "", Route::Body("<answers></answers>"),
       "(CreateStreamingManifest::GetStreamingManifestContents)"},
      {"configuration missing", "", Route::Body("<answers><record program=\"Qor\" "
                                                "component=\"enUS\">" + Url("/none.xml") +
                                                ";0;0;17</record></answers>"),
       "(CreateStreamingManifest::GetStreamingManifestContents)"},
  };
  const auto symbols = m_dataSet.symbols;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_dataSet.symbols = symbols;
    std::erase_if(m_dataSet.symbols, [&](const auto& symbol) { return symbol.first == c.drop; });
    m_server.Set("/version", c.version);
    ClearStreamingManifestCache();
    InstallerProgress::Reset();
    EXPECT_EQ(Run("<create_streaming_manifest path='Game.mfil'/><create_folder path='After'/>"),
              kRunFailed);
    EXPECT_NE(Error().find("<UnableToInitializeStreaming> <ContactTechSupport> " + c.message),
              std::string::npos)
        << Error();
    EXPECT_FALSE(Exists("Game.mfil"));
    EXPECT_FALSE(Exists("After"));
  }
}

TEST_F(StreamingManifestRunTest, AnOptionalManifestThatConflictsIsNotReported) {
  m_conflicts.addStatus = InstallerStatus::Warning("Game.mfil is in the way");
  auto command = Testing::MakeCommand("CreateStreamingManifest",
                                      {"path", "Game.mfil", "optional", "1"});
  GetInstallerState().targetPath = ToBackslashPath(m_dataSet.installRoot + "/");
  const InstallerStatus status = command->ConflictCheck();
  EXPECT_TRUE(status.IsOk()) << status.Message();
  EXPECT_EQ(status.Message(), "");
  ASSERT_EQ(m_conflicts.declared.size(), 1u);
  EXPECT_TRUE(m_conflicts.declared[0].optional);
  // Without optional the warning comes back.
  auto plain = Testing::MakeCommand("CreateStreamingManifest", {"path", "Game.mfil"});
  EXPECT_EQ(plain->ConflictCheck().Code(), kStatusWarning);
  // A path that leaves its folder is refused before anything is declared.
  GetScriptSymbols().Define("LdapPatchUrl", "http://127.0.0.1:1/");
  auto outside = Testing::MakeCommand("CreateStreamingManifest", {"path", "../Game.mfil"});
  EXPECT_NE(outside->Validate().Message().find("leaves its folder"), std::string::npos);
}

TEST_F(StreamingManifestRunTest, WriteManifestLeavesExactlyTheText) {
  const std::string path = m_temp.Path() + "/Installer.mfil";
  // Made first when asked; else the file must be there.
  EXPECT_TRUE(CreateStreamingManifest::WriteManifest(path, "version=2\r\n", true).IsOk());
  EXPECT_EQ(ReadAll(path), "version=2\r\n");
  std::ofstream(path) << std::string(6000, 'x');
  EXPECT_TRUE(CreateStreamingManifest::WriteManifest(path, "version=2", false).IsOk());
  EXPECT_EQ(ReadAll(path), "version=2");
  EXPECT_TRUE(
      CreateStreamingManifest::WriteManifest(m_temp.Path() + "/none.mfil", "x", false).IsFailure());
  EXPECT_FALSE(std::filesystem::exists(m_temp.Path() + "/none.mfil"));
}

TEST_F(StreamingManifestRunTest, TheInstallerBuildsItsOwnManifestFromTheSameText) {
  ServeGame();
  GetScriptSymbols().Define("LdapPatchUrl", Url("/version"));
  GetScriptSymbols().Define("LdapProductCode", "Qor");
  GetScriptSymbols().Define("LdapProductVariant", "retail");
  GetProductData().Define("ProductLocaleCode", "enUS");
  std::string first, second;
  ASSERT_TRUE(GetTomeServices().buildManifest(&first).IsOk());
  ASSERT_TRUE(CreateStreamingManifest::GetStreamingManifestContents(&second).IsOk());
  EXPECT_EQ(first, second);
  EXPECT_EQ(Asked("/version"), 1u);
  // The run's clean-up empties the cache: the next run asks again.
  GetTomeServices().clearManifestCache();
  ASSERT_TRUE(CreateStreamingManifest::GetStreamingManifestContents(&second).IsOk());
  EXPECT_EQ(Asked("/version"), 2u);
}

// The same run with the installer's own conflict manager, which creates the manifest under a
// working name and commits it under its own.
class StreamingManifestEngineTest : public StreamingManifestRunTest {
 protected:
  void SetUp() override {
    StreamingManifestRunTest::SetUp();
    ConflictManager::Instance().Reset();
    InstallEngineServices();
  }
  void TearDown() override {
    SetRunHooks(nullptr);
    SetCommandConflicts(nullptr);
    SetConflictManager(nullptr);
    SetInstallerJobs(nullptr);
    StreamingManifestRunTest::TearDown();
  }
};

TEST_F(StreamingManifestEngineTest, TheManifestIsCommittedUnderItsName) {
  ServeGame();
  std::ofstream(m_dataSet.installRoot + "/Game.mfil") << std::string(9000, 'o');
  ASSERT_EQ(Run("<create_streaming_manifest path='Game.mfil' conflict='replace'/>"),
            kRunSucceeded)
      << Error();
  EXPECT_EQ(ReadAll(m_dataSet.installRoot + "/Game.mfil"),
            "version=2\r\nserver=main\r\n\tlocation=" + Url("/root/") +
                "\r\nmanifest_partial=" + m_partialName);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(m_dataSet.installRoot)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Game.mfil", "Old"}));
}

class DiscRunTest : public Testing::FakeConflictsRunTest {
 protected:
  void SetUp() override {
    FakeConflictsRunTest::SetUp();
    m_disc = m_temp.Path() + "/media/GAME 1/";
    std::filesystem::create_directories(m_disc);
    WriteArchive(m_disc + "Tome.kvx", "readme.txt", "from the disc");
  }
  void TearDown() override {
    Quillmar::File::ShutdownFileSystem();
    FakeConflictsRunTest::TearDown();
  }

  std::string m_disc;
  Quillmar::Platform::FakeMountedVolumes m_volumes;
  Quillmar::Platform::ScopedMountedVolumesForTesting m_scopedVolumes{&m_volumes};
};

TEST_F(DiscRunTest, AnArchiveOpensFromTheMountedDisc) {
  constexpr char kScript[] =
      "<pad_install_size megabytes='12'/>\n"
      "<disc name='Disc 1' with_title='GAME 1' with_file='Tome.kvx'>\n"
      "  <archive path='Tome.kvx'></archive>\n"
      "</disc>\n"
      "<create_folder path='Data'/>";
  m_volumes.volumes = {{1, "GAME 1", m_disc}};
  ASSERT_EQ(Run(kScript), kRunSucceeded) << Error();
  EXPECT_TRUE(Exists("Data"));

  // A web install without the disc cancels the run at once (the engine reports the cancel), and
  // the folder is taken back.
  m_dataSet.symbols = {{"Web_Install", "1"}};
  m_volumes.volumes.clear();
  std::filesystem::remove(m_dataSet.installRoot + "/Data");
  InstallerProgress::Reset();
  EXPECT_EQ(Run(kScript), kRunFailed);
  EXPECT_TRUE(Logged("4 <InstallCanceled>")) << ::testing::PrintToString(m_log.messages);
  EXPECT_FALSE(Exists("Data"));
}

}  // namespace
}  // namespace Installer
