// The update components of a patch-on-demand update with the installer engine the Vedev installs:
// the old updater applies the patch it finds in the game's "Updates" folder once woken, the
// rebase of a streamed game downloads its baseline patch from the product configuration's server
// and runs it with the game's manifest. Each runs the main game's patch rules on a real signed
// patch, and the game then reads as the patch's version through its archives, its program at the
// build the component checks.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "agent/installer/commands/CommandBase.h"
#include "agent/installer/conflicts/ConflictManager.h"
#include "agent/installer/engine/EngineServices.h"
#include "agent/installer/rules/ProductFactory.h"
#include "agent/installer/rules/patch/MainGamePatchRules.h"
#include "agent/installer/rules/patch/PatchScript.h"
#include "agent/installer/rules/patch/SecondGameRules.h"
#include "agent/installer/rules/patch/testing/PatchMaker.h"
#include "agent/installer/setup/RunWiring.h"
#include "agent/products/Product.h"
#include "agent/products/update/Components.h"
#include "agent/products/update/testing/UpdateProductTest.h"
#include "archive/Packages/Streaming/ManifestInfo.h"
#include "archive/Packages/Streaming/StreamingStartup.h"
#include "archive/Packages/Util/Patch/DeltaChain.h"
#include "platform/KnownFolders.h"
#include "shared/Registry/KRegCompat.h"

namespace Vedev::Testing {
namespace {

namespace IT = ::Installer::Testing;
using Quillmar::Platform::KnownFolder;

// The listener's last word: "complete <source>" or "error <source> <code>".
class LastCall final : public UpdateListener {
 public:
  void OnError(int32_t source, int32_t code) override {
    Set("error " + std::to_string(source) + " " + std::to_string(code));
  }
  void OnImpediment(int32_t, int32_t) override {}
  void OnProgress(int32_t, int32_t, int64_t) override {}
  void OnInitialized(int32_t, const std::vector<int64_t>&, double) override {}
  void OnSectionComplete(int32_t, int32_t) override {}
  void OnComplete(int32_t source) override { Set("complete " + std::to_string(source)); }
  std::string Get() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_last;
  }

 private:
  void Set(std::string text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_last = std::move(text);
  }
  std::mutex m_mutex;
  std::string m_last;
};

std::string Plist(int32_t build) {
  return "<plist><dict><key>QuillmarFileVersion</key><string>1.2.3." + std::to_string(build) +
         "</string></dict></plist>";
}

// The main game at build 100, and at build 150 with changed, added and removed archive files,
// a changed loose file and its program's new version.
IT::GameVersion Version(int32_t build) {
  IT::GameVersion v;
  auto& files = v.archives["Data/base.KVX"];
  files["Data\\changed.dat"] = std::string(3000, 'c');
  files["Data\\kept.dat"] = "kept as it is";
  files["Data\\removed.dat"] = "to go";
  v.loose["Readme.txt"] = "version 1 readme";
  v.loose["Data/enUS/readme.txt"] = "enUS";
  v.loose["Game.app/Contents/Info.plist"] = Plist(build);
  if (build == 100) return v;
  files["Data\\changed.dat"][1000] = 'X';
  files["Data\\added.dat"] = "new in build 150";
  files.erase("Data\\removed.dat");
  v.loose["Readme.txt"] = "version 2 readme";
  return v;
}

class UpdateComponentsPatchTest : public UpdateProductTest {
 protected:
  void SetUp() override {
    UpdateProductTest::SetUp();
    static const bool wired = [] {
      ::Installer::RegisterInstallerCommands();
      return true;
    }();
    ASSERT_TRUE(wired);
    Quillmar::Patch::InstallDeltaHooks();
    ::Installer::InstallSetupRunServices();
    ::Installer::InstallProductRulesFactory();
    ::Installer::InstallPatchProductRules();
    ::Installer::InstallEngineServices();
    std::filesystem::create_directories(Path("config"));
    setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1);  // the recorded install folder
    ::Installer::ConflictManager::Instance().SetJournalPath(Path("InstallerCommit.journal"));
    std::filesystem::create_directories(Path("items"));
    Quillmar::Platform::SetKnownFolderForTesting(KnownFolder::kTemporaryItems, Path("items"));
    ::Installer::SetPatchPublicKey(IT::PatchKeyText());
    SetInstallerEngine(nullptr);  // the installer's own run
    m_folder = Path("Games/Qor");
    IT::WriteGame(m_folder, Version(100));
    std::unique_ptr<::Installer::IProductRules> rules = ::Installer::MakeProductRules("qor_patch");
    ASSERT_NE(rules, nullptr);
    rules->FindInstallPath(m_folder);
    KRegFlush();
  }
  void TearDown() override {
    Quillmar::Streaming::ShutdownStreaming();
    Quillmar::Streaming::DropManifestInfo();
    ::Installer::SetPatchPublicKey("");
    ::Installer::SetProductRulesFactory(nullptr);
    ::Installer::ResetMainGamePatchStateForTesting();
    Quillmar::Platform::SetKnownFolderForTesting(KnownFolder::kTemporaryItems, "");
    UpdateProductTest::TearDown();
  }
  // The patch from build 100 to 150 at `path`.
  void WritePatch(const std::string& path) {
    IT::PatchRecipe recipe;
    recipe.control = "PatchVersion 1.2.3.150\nSourceVersion 1.2.3.100\nTargetVersion 1.2.3.150\n";
    IT::WritePatch(path, Version(100), Version(150), recipe);
  }
  // The game reads as build 150.
  void ExpectBuild150() {
    const IT::GameVersion v = Version(150);
    IT::ExpectArchivesRead(m_folder, {"Data/base.KVX", "Data/patch.KVX"}, v, {"Data\\removed.dat"});
    for (const auto& [path, bytes] : v.loose) {
      EXPECT_EQ(IT::ReadBytes(std::filesystem::path(m_folder) / path), bytes) << path;
    }
  }
  template <class Component>
  std::string RunToEnd(Component& component, int32_t source) {
    component.AddListener(&m_last);
    component.SetSource(source);
    EXPECT_TRUE(component.Start());
    if constexpr (std::is_same_v<Component, Updater>) component.Wake();
    EXPECT_TRUE(component.Join());
    component.RemoveListener(&m_last);
    return m_last.Get();
  }

  std::string m_folder;
  LastCall m_last;
};

TEST_F(UpdateComponentsPatchTest, TheOldUpdaterAppliesThePatchOfTheUpdatesFolder) {
  WritePatch(m_folder + "/Updates/qor-100-150-OSX-patch.KVX");
  Scoped<Product> product =
      Made("abc", Record(m_folder,
                         "\"updater_product\":\"qor_patch\",\"current_version\":150,"
                         "\"installed_locales\":[\"enUS\"]"));
  Scoped<Updater> updater(new Updater(product));
  EXPECT_EQ(RunToEnd(*updater, kSourceUpdater), "complete 2") << GetInstallerEngine()->Message(0);
  ExpectBuild150();
}

TEST_F(UpdateComponentsPatchTest, TheRebaseDownloadsItsBaselineAndAppliesIt) {
  PatchServer server;
  WritePatch(Path("served/qor-base.KVX"));
  server.Serve("/base/qor-base.KVX", IT::ReadBytes(Path("served/qor-base.KVX")));
  const std::string xml = "<c><version product=\"qor\"><server id=\"s\" url=\"" +
                          server.Url("/base") +
                          "\"/><setting name=\"baseline-OSX\" value=\"qor-base.KVX\"/>"
                          "</version></c>";
  // A streamed game, as a rebased one is, whose data are all on the disk: its manifest names the
  // streaming server and no file to stream.
  IT::WriteBytes(
      std::filesystem::path(m_folder) / "Data/qor.mfil",
      "version=2\r\nserver=main\r\n\tlocation=" + server.Url("/stream/") + "\r\n\tmaxretry=2\r\n");
  json::Object fields;
  fields["manifest_file_path"] = "Data/qor.mfil";
  fields["updater_product"] = "qor_patch";
  fields["config_url"] = "http://x/" + Md5Hex(xml) + ".xml";
  fields["config_xml"] = xml;
  fields["download_complete"] = true;
  fields["patch_application_complete"] = true;
  const std::string text = Text(fields);
  Scoped<Product> product = Made("abc", Record(m_folder, text.substr(1, text.size() - 2)));
  Scoped<Rebase> rebase(new Rebase(product));
  EXPECT_EQ(RunToEnd(*rebase, kSourceInstaller), "complete 1") << GetInstallerEngine()->Message(0);
  ExpectBuild150();
  EXPECT_FALSE(product->Snapshot().patchApplicationComplete) << "the patchers run again";
}

}  // namespace
}  // namespace Vedev::Testing
