// The product record: its state setters, the paths joined to the install folder, the update
// methods, and the rules of data sets and locales.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/products/Product.h"
#include "agent/products/testing/ProductTestSupport.h"

namespace Vedev::Testing {
namespace {

using Strings = std::vector<std::string>;

// Checks a product by loading JSON text into it through ReadJson, changing it through its setters,
// and comparing what the getters and Snapshot return. The fixture adds nothing to ProductTest; the
// tests build their own products, so no state passes between them. Within a test, order matters: a
// later load or setter works on what earlier ones left, and members that a second record omits
// keep their values. Refused input is tested alongside accepted input, usually by reading the
// state again to see that it did not move.
class ProductRecordTest : public ProductTest {};

TEST_F(ProductRecordTest, StateSetters) {
  auto product = MakeScoped<Product>("abc", false);
  // The record does not name ever_playable, so finding it set afterwards shows that loading a
  // playable product raises it too.
  product->ReadJson(Object("{\"playable\":true,\"download_complete\":true,"
                           "\"patch_application_complete\":true}"),
                    true);
  ProductFields f = product->Snapshot();
  EXPECT_TRUE(f.playable && f.everPlayable && f.downloadComplete && f.patchApplicationComplete);
  // Not playable: the data flags fall, ever_playable stays.
  product->SetPlayable(false);
  // The fields are a copy taken at the call, so they must be fetched again after a setter; the old
  // copy would still show the loaded flags.
  f = product->Snapshot();
  EXPECT_FALSE(f.playable || f.downloadComplete || f.patchApplicationComplete);
  EXPECT_TRUE(f.everPlayable);
  // ever_playable false on a playable product stays true.
  product->SetPlayable(true);
  // The result says that the key is a known flag, not that the value was taken: false is ignored
  // here, yet the call returns true. Keys match in any case.
  EXPECT_TRUE(product->SetStateFlag("EVER_PLAYABLE", false));
  EXPECT_TRUE(product->Snapshot().everPlayable);
  EXPECT_TRUE(product->SetStateFlag("background_download_available", true));
  EXPECT_TRUE(product->Snapshot().backgroundDownloadAvailable);
  // A real member of the record that is not a state flag is refused.
  EXPECT_FALSE(product->SetStateFlag("install_dir", true));
  // current_version sets the configuration's build too.
  EXPECT_TRUE(product->SetProgressKey("current_version", 15050.9));
  // The fraction is cut off, not rounded: 15050.9 becomes 15050, where rounding would give 15051.
  EXPECT_EQ(product->Snapshot().currentVersion, 15050);
  EXPECT_EQ(product->ConfigSnapshot().build, 15050);
  EXPECT_TRUE(product->SetProgressKey("update_progress", 0.25));
  EXPECT_EQ(product->Snapshot().updateProgress, 0.25);
  // The whole key must match: "progress" is refused although "update_progress" was accepted just
  // above.
  EXPECT_FALSE(product->SetProgressKey("progress", 1));
}

TEST_F(ProductRecordTest, PathsJoinedToTheInstallFolder) {
  struct Case {
    const char* record;
    // Asking for the 64-bit program changes the name only for product "qorb", in any case: the
    // file name is lowercased and gets "-64" before its extension, so "Qor.EXE" becomes
    // "qor-64.exe". Product "qor" keeps "qor.exe". A binary_launch_path64 in the record wins over
    // the derived name and is used as written.
    bool use64;
    const char* launch;
    // Without a shortcut_target_path, the shortcut comes from the ordinary launch path, even when
    // a 64-bit path exists: " Launcher" goes in before the extension and the case is kept, so
    // "Qor.EXE" gives "Qor Launcher.EXE". A name without an extension, such as "bin/Foo", stays as
    // it is.
    const char* shortcut;
  } cases[] = {
      {"\"binary_launch_path\":\"Foo.app\"", false, "/g/Foo.app", "/g/Foo Launcher.app"},
      {"\"binary_launch_path\":\"bin\\\\Foo\"", false, "/g/bin/Foo", "/g/bin/Foo"},
      {"\"binary_launch_path\":\"Foo.app\",\"shortcut_target_path\":\"Short.app\"", false,
       "/g/Foo.app", "/g/Short.app"},
      {"\"product\":\"QORB\",\"binary_launch_path\":\"Qor.EXE\"", true, "/g/qor-64.exe",
       "/g/Qor Launcher.EXE"},
      {"\"product\":\"qorb\",\"binary_launch_path\":\"Tales of Emberfal.app\"", true,
       "/g/tales of emberfal-64.app", "/g/Tales of Emberfal Launcher.app"},
      {"\"product\":\"qor\",\"binary_launch_path\":\"qor.exe\"", true, "/g/qor.exe",
       "/g/qor Launcher.exe"},
      {"\"product\":\"qorb\",\"binary_launch_path\":\"qor.exe\",\"binary_launch_path64\":"
       "\"x64/qor.exe\"",
       true, "/g/x64/qor.exe", "/g/qor Launcher.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    auto product = MakeScoped<Product>("abc", false);
    product->ReadJson(Object(std::string("{\"install_dir\":\"\\\\g\\\\\",") + c.record + "}"),
                      true);
    EXPECT_EQ(product->GetInstallDir(), "/g");
    EXPECT_EQ(product->GetBinaryLaunchPath(c.use64), c.launch);
    EXPECT_EQ(product->GetShortcutTarget(), c.shortcut);
  }
  auto product = MakeScoped<Product>("abc", false);
  product->ReadJson(Object("{\"install_dir\":\"/g\",\"data_dir\":\"Data\\\\\",\"binary_launch_path\":"
                           "\"Foo.app\",\"manifest_file_path\":\"local.cfg\"}"),
                    true);
  EXPECT_EQ(product->GetDataDirPath(), "/g/Data");
  EXPECT_EQ(product->GetManifestFilePath(), "/g/local.cfg");
  EXPECT_EQ(product->GetBinaryVersionPath(), "/g/Foo.app");  // the launch path without its own
}

TEST_F(ProductRecordTest, ResolvePathFollowsTheRedirections) {
  auto product = MakeScoped<Product>("abc", false);
  // One target is absolute and one relative, because they are treated differently: the absolute
  // one is returned as it stands, the relative one is joined to the install folder.
  product->ReadJson(Object("{\"install_dir\":\"/g\",\"catalog_redirect_list\":{"
                           "\"data/A.kvx\":\"/abs/A.kvx\",\"DATA/b.kvx\":\"Moved/b.kvx\"}}"),
                    true);
  EXPECT_EQ(product->ResolvePath("data\\a.KVX"), "/abs/A.kvx");  // the key ignores case
  EXPECT_EQ(product->ResolvePath("data/B.kvx"), "/g/Moved/b.kvx");
  // With no redirection, the path keeps the caller's spelling; ignoring case applies to the
  // lookup, not to the result.
  EXPECT_EQ(product->ResolvePath("Data/c.kvx"), "/g/Data/c.kvx");
  EXPECT_EQ(product->ResolvePath("/other/c.kvx"), "/other/c.kvx");
}

TEST_F(ProductRecordTest, UpdateMethods) {
  struct Case {
    const char* method;
    bool onDemand, simple, client, manual, migrate;
  } cases[] = {
      {"Patch On Demand", true, false, false, false, false},
      {"SIMPLE UPDATE", false, true, false, false, false},
      {"client update", false, false, true, false, false},
      {"manual update", false, false, false, true, false},
      {"Manual Update", false, false, false, false, false},  // compared exactly
      {"migrate update", false, false, false, false, true},
      {"", false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    // A fresh product per row is needed: the "manual update" row leaves its product playable, and
    // the "Manual Update" row after it expects one that is not.
    auto product = MakeScoped<Product>("abc", false);
    product->ReadJson(Object(std::string("{\"update_method\":\"") + c.method + "\"}"), false);
    EXPECT_EQ(product->IsPatchOnDemand(), c.onDemand);
    EXPECT_EQ(product->IsSimpleUpdate(), c.simple);
    EXPECT_EQ(product->IsClientUpdate(), c.client);
    EXPECT_EQ(product->IsManualUpdate(), c.manual);
    EXPECT_EQ(product->IsMigrateUpdate(), c.migrate);
    // Every load of a manual product makes it playable.
    EXPECT_EQ(product->Snapshot().playable, c.manual);
  }
}

TEST_F(ProductRecordTest, UninstallEntries) {
  auto product = MakeScoped<Product>("abc", false);
  product->ReadJson(Object("{\"uninstall\":[{\"remove_folder\":\"a\"},7]}"), true);
  product->AddUninstallEntry("{\"remove_shortcut\":\"/Desktop/Game\"}");
  product->AddUninstallEntry("not json");
  product->AddUninstallEntry("1, \"x\": 2");  // would add a member of its own
  product->AddUninstallEntry("\"text\"");
  const std::vector<json::UnknownElement> entries = product->GetUninstallEntries();
  // Two entries come from the record and two from the calls: the object and the quoted text are
  // kept, the two malformed strings are dropped. The assertion stops the test here on a wrong
  // count, before the indexing below could run past the end.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_TRUE(entries[0].IsObject());
  EXPECT_TRUE(entries[1].IsNumber());
  EXPECT_EQ(entries[2].ConstCast<json::Object>()["remove_shortcut"].ConstCast<json::String>().Value(),
            "/Desktop/Game");
  EXPECT_EQ(entries[3].ConstCast<json::String>().Value(), "text");
}

// ---- Data sets and locales ----

TEST_F(ProductRecordTest, RequiredDataSets) {
  auto product = MakeScoped<Product>("abc", false);
  product->ReadJson(Object("{\"expansion_level\":2,\"alternate\":true,"
                           "\"selected_locale\":\"enUS\",\"selected_asset_locale\":\"ENus\"}"),
                    true);
  // The two locales differ only in case, so they yield one tag, in the spelling of
  // selected_locale. Level 2 expands to EXP1 and EXP2.
  EXPECT_EQ(product->RequiredDataSets(), (Strings{"base", "enUS", "EXP1", "EXP2", "OSX", "ALT"}));
  product->ReadJson(Object("{\"selected_asset_locale\":\"deDE\",\"alternate\":false,"
                           "\"expansion_level\":0}"),
                    true);
  // The second record does not name selected_locale, so enUS remains and deDE follows it as a tag
  // of its own. Level 0 adds no EXP tag.
  EXPECT_EQ(product->RequiredDataSets(), (Strings{"base", "enUS", "deDE", "OSX"}));
}

TEST_F(ProductRecordTest, ActiveDataSetsMustHoldTheRequiredOnes) {
  auto product = MakeScoped<Product>("abc", false);
  product->ReadJson(Object("{\"selected_locale\":\"enUS\"}"), true);
  // Kept to show that a refused list leaves the current tags untouched, with no partial change.
  const Strings before = product->GetDataSetTags();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(product->SetActiveDataSets(Object("{\"a\":[\"base\",\"OSX\"]}")["a"]
                                              .ConstCast<json::Array>()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "SetActiveDataSets: missing required tag enUS\n");
  EXPECT_TRUE(Logged("SetActiveDataSets: missing required tag enUS\n", kLogErrors));
  EXPECT_EQ(product->GetDataSetTags(), before);
  // The required tags may come in any order and with others beside them; the list is stored in the
  // order given.
  EXPECT_TRUE(product->SetActiveDataSets(
      Object("{\"a\":[\"OSX\",\"enUS\",\"base\",\"NEXT\"]}")["a"].ConstCast<json::Array>()));
  EXPECT_EQ(product->GetDataSetTags(), (Strings{"OSX", "enUS", "base", "NEXT"}));
  // All required tags are present here, so it is the number among them that makes the call throw
  // instead of returning false.
  EXPECT_THROW(product->SetActiveDataSets(
                   Object("{\"a\":[\"OSX\",\"enUS\",\"base\",3]}")["a"].ConstCast<json::Array>()),
               json::Exception);
}

TEST_F(ProductRecordTest, AlternateAndExpansionTags) {
  auto product = MakeScoped<Product>("abc", false);
  product->ReadJson(Object("{\"active_data_sets\":[\"base\",\"EXP1\",\"EXP2\",\"exp3\",\"OSX\","
                           "\"alt\",\"Alt\"]}"),
                    false);
  product->SetExpansionLevel(1);
  product->SetAlternate(false);
  // Old expansion and alternate tags are removed whatever their case, "exp3" and both spellings of
  // "alt" included. The tags for the new level are then appended, which is why EXP1 now stands
  // after OSX.
  EXPECT_EQ(product->GetDataSetTags(), (Strings{"base", "OSX", "EXP1"}));
  product->SetAlternate(true);
  EXPECT_EQ(product->GetDataSetTags(), (Strings{"base", "OSX", "EXP1", "ALT"}));
  product->SetExpansionLevel(-3);
  // A negative level makes no EXP tags, but the number itself is stored, as the check after the
  // refused level shows.
  EXPECT_EQ(product->GetDataSetTags(), (Strings{"base", "OSX", "ALT"}));
  // A level that would make millions of tags is refused as damaged input.
  product->SetExpansionLevel(2000000000);
  EXPECT_EQ(product->Snapshot().expansionLevel, -3);
  EXPECT_TRUE(Logged("Product abc: expansion level 2000000000 refused (at most 100).\n", kLogErrors));
}

TEST_F(ProductRecordTest, SelectingLocales) {
  auto product = MakeScoped<Product>("abc", false);
  product->ReadJson(Object("{\"selected_locale\":\"enUS\",\"playable\":true,"
                           "\"download_complete\":true,\"patch_application_complete\":true}"),
                    true);
  ASSERT_TRUE(product->Snapshot().playable);
  EXPECT_TRUE(product->SetSelectedLocale("enUS"));  // the same locale changes no flag
  EXPECT_TRUE(product->Snapshot().playable);
  EXPECT_TRUE(product->SetSelectedLocale("frFR"));
  ProductFields f = product->Snapshot();
  EXPECT_FALSE(f.playable || f.downloadComplete || f.patchApplicationComplete);
  EXPECT_EQ(f.selectedLocale, "frFR");
  // Selecting a locale adds to the installed ones and does not replace them. The record named enUS
  // only as selected, so the load itself put it in this list.
  EXPECT_EQ(f.installedLocales, (Strings{"enUS", "frFR"}));
  // The tag of the earlier locale stays active and the new one is appended.
  EXPECT_EQ(f.activeDataSets, (Strings{"enUS", "base", "OSX", "frFR"}));

  auto limited = MakeScoped<Product>("abc", false);
  // A list of supported locales limits both selections; the product above has none and accepted
  // frFR.
  limited->ReadJson(Object("{\"supported_locales\":[\"enUS\",\"deDE\"]}"), true);
  EXPECT_FALSE(limited->SetSelectedLocale("frFR"));
  EXPECT_FALSE(limited->SetSelectedAssetLocale("frFR"));
  EXPECT_EQ(limited->Snapshot().selectedLocale, "");
  EXPECT_TRUE(limited->SetSelectedAssetLocale("deDE"));
  EXPECT_EQ(limited->Snapshot().selectedAssetLocale, "deDE");

  // Installed locales with nothing selected select the first for texts and assets.
  auto fresh = MakeScoped<Product>("abc", false);
  fresh->SetInstalledLocales(Object("{\"a\":[\"deDE\",\"enGB\"]}")["a"].ConstCast<json::Array>());
  f = fresh->Snapshot();
  EXPECT_EQ(f.selectedLocale, "deDE");
  EXPECT_EQ(f.selectedAssetLocale, "deDE");
  EXPECT_EQ(f.installedLocales, (Strings{"deDE", "enGB"}));
}

}  // namespace
}  // namespace Vedev::Testing
