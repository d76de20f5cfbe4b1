// The patcher's and the updater's views of a real product record, and the product services made
// for patch-on-demand products.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent/patcher/OnDemandUpdater.h"
#include "agent/patcher/OnDemandVersioner.h"
#include "agent/patcher/ProductLinks.h"
#include "agent/products/update/UpdateServices.h"
#include "core/System/Hash/MD5.h"
#include "core/System/String/Hex.h"
#include "platform/Testing/TempFolder.h"
#include "agent/service/resources/Database.h"

namespace Vedev {
namespace {

std::string Md5Text(const std::string& text) {
  uint8_t digest[16];
  Quillmar::Util::MD5(digest, text.data(), text.size());
  return Quillmar::String::BytesToHexText(digest, 16, Quillmar::String::HexCase::kUpper);
}

Scoped<Product> Made(const std::string& method) {
  json::Object record;
  EXPECT_TRUE(Database::ParseJson(
      record,
      "{\"product\":\"qor\",\"update_method\":\"" + method +
          "\",\"install_dir\":\"/games/qor\",\"data_dir\":\"Data\",\"selected_locale\":\"enUS\","
          "\"update_identifier\":\"qor\",\"fullpath_hash\":true,\"perform_ogg_to_wav\":true,"
          "\"use_sparse\":3,\"current_version\":101,\"use_old_updater\":false,"
          "\"patch_url\":\"http://127.0.0.1:9/v\"}"));
  auto product = MakeScoped<Product>("qor", false);
  EXPECT_TRUE(product->Restore(json::UnknownElement(record)));
  return product;
}

TEST(ProductLinksTest, ThePatchersSeeTheProductsSettings) {
  const Scoped<Product> product = Made("patch on demand");
  const PatchSettings s = MakePatchProduct(product)->GetPatchSettings();
  EXPECT_EQ(s.installDir, "/games/qor");
  EXPECT_EQ(s.dataDir, product->GetDataDirPath());
  EXPECT_EQ(s.selectedLocale, "enUS");
  EXPECT_EQ(s.targetBuild, 101);
  EXPECT_TRUE(s.fullpathHash);
  EXPECT_TRUE(s.performOggToWav);
  EXPECT_EQ(s.useSparse, 3);
  EXPECT_EQ(s.updateIdentifier, "qor");
  EXPECT_EQ(s.loosePatchPattern, std::string(kLoosePatchPattern));

  const Scoped<IUpdateProduct> update = MakeUpdateProduct(product);
  EXPECT_TRUE(update->IsPatchOnDemand());
  EXPECT_EQ(update->GetState().currentVersion, 101);
  EXPECT_FALSE(update->GetState().useOldUpdater);
  update->SetStateFlag("download_complete", true);
  EXPECT_TRUE(product->Snapshot().downloadComplete);
  update->SetPlayable(false);  // also clears the download's flag
  EXPECT_FALSE(product->Snapshot().downloadComplete);
  update->StoreProgress(0.5, 0.75);
  EXPECT_EQ(product->Snapshot().updateProgress, 0.5);
  EXPECT_EQ(product->Snapshot().updatePlayableProgress, 0.75);
  EXPECT_EQ(&update->GetUpdateLock(), &UpdateLockOf("qor"));
}

// The download of an on-demand update chooses its priority thresholds from the records of the
// product's configuration XML and keeps the files sparse by bit 0 of use_sparse.
TEST(ProductLinksTest, TheUpdateSeesTheThresholdRecordsAndTheSparseOption) {
  ProductServices services;
  InstallUpdateServices(services);
  SetProductServices(services);
  const std::string xml =
      "<config><version product=\"qor\">"
      "<threshold speed=\"100000\" red=\"3\" yellow=\"8\"/>"
      "<threshold speed=\"900000\" red=\"5\" yellow=\"20\"/>"
      "</version></config>";
  const struct {
    int sparse;
    uint8_t option;
  } cases[] = {{0, 0}, {1, 1}, {2, 0}, {3, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sparse);
    json::Object record;
    ASSERT_TRUE(Database::ParseJson(
        record, "{\"product\":\"qor\",\"update_method\":\"patch on demand\",\"use_sparse\":" +
                    std::to_string(c.sparse) + ",\"config_url\":\"http://127.0.0.1:9/" +
                    Md5Text(xml) + ".xml\"}"));
    record["config_xml"] = xml;
    auto product = MakeScoped<Product>("qor", false);
    product->Load(record);
    const Scoped<IUpdateProduct> update = MakeUpdateProduct(product);
    EXPECT_EQ(update->GetAddTorrentOption(), c.option);
    const std::vector<ProductConfig::Threshold> records = update->GetThresholdRecords();
    ASSERT_EQ(records.size(), 2u);
    // By falling speed: the faster download's pair first.
    EXPECT_EQ(records[0].speed, 900000);
    EXPECT_EQ(records[0].red, 5);
    EXPECT_EQ(records[0].yellow, 20);
    std::vector<uint32_t> thresholds;
    EXPECT_TRUE(ChooseThresholds(records, 50000, false, thresholds));
    EXPECT_EQ(thresholds, (std::vector<uint32_t>{3, 8}));
  }
  ResetProductServicesForTesting();
}

// The installed-file check finds a patched item's cache archive where the patcher's archive set
// writes it: under the cache resolver's name in any case (the set writes ".KVX"), so the game
// stays patched while the archive is there and is patched no longer once it is gone; the walk
// over the product's archives (the new updater's) clears nothing of a game whose files are there.
TEST(ProductLinksTest, APatchedItemIsAppliedWhileThePatchersCacheArchiveIsThere) {
  Quillmar::Testing::TempFolder temp("quillmar-product-links");
  const std::string folder = temp.Path() + "/Game";
  const std::string item = "Data/qor-enUS-15100.KVX";
  std::filesystem::create_directories(folder + "/Data/Cache/enUS");
  std::ofstream(folder + "/" + item) << std::string(64, 'x');
  std::ofstream(folder + "/game.mfil")
      << "version=2\nfile=" << item << "\n\tname=" << item << "\n\tsize=64\n\tflags=4\n";
  const std::string cache = folder + "/Data/Cache/enUS/patch-enUS-15100.KVX";
  std::ofstream(cache) << "patched";
  ProductServices services;
  AddInstalledFileServices(services);
  SetProductServices(services);
  const auto verified = [&folder] {
    json::Object record;
    EXPECT_TRUE(Database::ParseJson(
        record, "{\"product\":\"qor\",\"update_method\":\"patch on demand\",\"install_dir\":\"" +
                    folder + "\",\"data_dir\":\"Data\",\"manifest_file_path\":\"game.mfil\","
                    "\"use_old_updater\":false,\"playable\":true,\"download_complete\":true,"
                    "\"patch_application_complete\":true}"));
    auto product = MakeScoped<Product>("qor", false);
    EXPECT_TRUE(product->Restore(json::UnknownElement(record)));
    product->VerifyInstalledFiles();
    return product->Snapshot();
  };
  ProductFields fields = verified();
  EXPECT_TRUE(fields.patchApplicationComplete);
  EXPECT_TRUE(fields.playable);
  std::filesystem::remove(cache);
  fields = verified();
  EXPECT_FALSE(fields.patchApplicationComplete);
  EXPECT_TRUE(fields.playable);
  ResetProductServicesForTesting();
}

TEST(ProductLinksTest, TheServicesMakeTheTasksAndTheVersionerOfPatchOnDemandProducts) {
  ProductServices services;
  AddOnDemandProductServices(services, OnDemandServices());
  ASSERT_TRUE(services.makeOnDemandUpdater && services.makeInstallHandler &&
              services.makeOnDemandVersioner);
  EXPECT_FALSE(services.makeOnDemandUpdater(Made("simple update")));
  const Scoped<IAsyncHandler> update = services.makeOnDemandUpdater(Made("patch on demand"));
  ASSERT_TRUE(update);
  EXPECT_STREQ(update->GetType(), "update");
  json::Object status;
  EXPECT_EQ(update->GetStatus(status), 200);
  EXPECT_TRUE(status.Find("state") != status.end());

  const Scoped<IAsyncHandler> install = services.makeInstallHandler("qor");
  ASSERT_TRUE(install);
  EXPECT_STREQ(install->GetType(), "install");
  json::Object reply;
  EXPECT_FALSE(install->ReadyToStart(reply));
  // The first form chooses the kind of install and is answered by the products' handshake.
  json::Object post;
  post["update_method"] = "patch on demand";
  const int32_t answered = install->HandlePost(post, reply);
  EXPECT_TRUE(answered == 200 || answered == 201) << answered;
  EXPECT_EQ(dynamic_cast<OnDemandUpdater&>(*install).GetMode(), UpdateMode::kStreamedInstall);

  Scoped<RemoteVersioner> a = services.makeOnDemandVersioner("http://v/", "qor", "product=qor");
  Scoped<RemoteVersioner> b = services.makeOnDemandVersioner("http://v/", "qor", "product=qor");
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->Equals(*b));
  EXPECT_NE(a->GetOnDemandAnswer(), nullptr);
}

}  // namespace
}  // namespace Vedev
