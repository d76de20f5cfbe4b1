// The product's JSON forms: the keys read in each pass and the values they take, the member
// order of the stored record and of the GET body, a stored record read back unchanged, and the
// restore that keeps a product as it was when its record cannot be read.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "agent/products/Product.h"
#include "agent/products/testing/ProductTestSupport.h"

namespace Vedev::Testing {
namespace {

using Strings = std::vector<std::string>;

// Keeps the object's own order, so comparing the result checks the member order as well as the set
// of names.
Strings Names(const json::Object& object) {
  Strings names;
  for (const json::Object::Member& member : object) names.push_back(member.name);
  return names;
}

class ProductJsonTest : public ProductTest {};

TEST_F(ProductJsonTest, KeysAreReadByKindAndPass) {
  // `state` picks the pass that ReadJson makes, and `value` reduces the product to one text, so
  // rows about quite different fields fit in one table.
  struct Case {
    const char* json;
    bool state;
    std::function<std::string(const ProductFields&, const ProductConfig&)> value;
    const char* expected;
  } cases[] = {
      {"{\"expansion_level\":\"2\"}", false,
       [](const ProductFields& f, const ProductConfig&) {
         // The level was sent as a string and stays 0: a value of the wrong kind is ignored, not
         // converted.
         return std::to_string(f.expansionLevel);
       },
       "0"},
      {"{\"expansion_level\":2}", false,
       [](const ProductFields& f, const ProductConfig&) {
         // The level brings its data sets along: 2 gives EXP1 and EXP2, ahead of "base" and "OSX".
         std::string tags;
         for (const std::string& tag : f.activeDataSets) tags += tag + " ";
         return std::to_string(f.expansionLevel) + ": " + tags;
       },
       "2: EXP1 EXP2 base OSX "},
      {"{\"EXPANSION_LEVEL\":1,\"active_data_sets\":[\"x\"]}", false,
       [](const ProductFields& f, const ProductConfig&) {
         // The key is found in another case. The given list stays in front and the sets it lacks
         // are added behind it, so "x" is kept and the order differs from the row before.
         std::string tags;
         for (const std::string& tag : f.activeDataSets) tags += tag + " ";
         return tags;
       },
       "x base EXP1 OSX "},
      {"{\"use_sparse\":true}", false,
       [](const ProductFields& f, const ProductConfig&) { return std::to_string(f.useSparse); },
       "3"},
      {"{\"use_sparse\":2}", false,
       [](const ProductFields& f, const ProductConfig&) { return std::to_string(f.useSparse); },
       "2"},
      {"{\"install_dir\":\"/"
       "g\",\"playable\":true,\"sessions\":{\"2\":{\"pid\":2,\"params\":\"\"}}}",
       false,
       [](const ProductFields& f, const ProductConfig&) {
         // Folder and playable flag are state keys, so the configuration pass leaves both alone.
         return f.installDir + (f.playable ? " playable" : "");
       },
       ""},
      {"{\"install_dir\":\"\\\\g\\\\h\\\\\",\"playable\":true}", true,
       [](const ProductFields& f, const ProductConfig&) {
         // The same keys in the state pass. Backslashes become slashes and the one at the end is
         // dropped, so "\g\h\" is held as "/g/h".
         return f.installDir + (f.playable ? " playable" : "");
       },
       "/g/h playable"},
      {"{\"current_version\":7,\"build\":9}", true,
       [](const ProductFields& f, const ProductConfig& c) {
         // The build follows the current version and not its own key: 9 was sent and 7 is held.
         // The next row sends the build alone and it stays 0.
         return std::to_string(f.currentVersion) + "/" + std::to_string(c.build);
       },
       "7/7"},
      {"{\"build\":9}", true,
       [](const ProductFields& f, const ProductConfig& c) { return std::to_string(c.build); }, "0"},
      {"{\"torrent_hash\":\"00112233445566778899aabbccddeeff\"}", true,
       [](const ProductFields&, const ProductConfig& c) {
         // Digests are held as bytes, so the lower case of the input is lost and the text comes
         // back in upper case.
         return Quillmar::Util::DigestToHex(c.torrentHash);
       },
       "00112233445566778899AABBCCDDEEFF"},
      {"{\"ptr\":1,\"beta\":\"true\",\"switcher\":true,\"unknown\":true}", false,
       [](const ProductFields& f, const ProductConfig&) {
         // Flags take JSON booleans; the number 1 and the string "true" are both ignored.
         return std::string(f.ptr ? "ptr " : "") + (f.beta ? "beta " : "") +
                (f.switcher ? "switcher" : "");
       },
       "switcher"},
      {"{\"launch_arguments\":[\"-a\",\"-b\"]}", false,
       [](const ProductFields& f, const ProductConfig&) {
         return std::to_string(f.launchArguments.size());
       },
       "2"},
      {"{\"base_update_files_dir\":\"Base/\"}", false,
       [](const ProductFields& f, const ProductConfig&) {
         // The slash at the end is cut, and a separate flag records that the key was given.
         return f.baseUpdateFilesDir + (f.hasBaseUpdateFilesDir ? " set" : "");
       },
       "Base set"},
      {"{\"catalog_redirect_list\":{\"a\":\"x\",\"b\":2,\"c\":\"y\"}}", false,
       [](const ProductFields& f, const ProductConfig&) {
         // Reading stops at the first entry that is not a string, so "a" is taken but "c", which
         // comes after the number, is not.
         return std::to_string(f.catalogRedirects.size());
       },
       "1"},
      {"{\"form\":{\"game_dir\":{\"game_dir\":\"/f/\"},\"language\":{\"language\":[\"deDE\"],"
       "\"selected_locale\":\"frFR\"}}}",
       false,
       [](const ProductFields& f, const ProductConfig&) {
         // An install form can serve as the source too. The locale keeps the posted "frFR"
         // although the list lacks it, and the asset locale, which was not given, takes "deDE"
         // from the list.
         return f.installDir + " " + f.selectedLocale + " " + f.selectedAssetLocale + " " +
                f.installedLocales.front();
       },
       "/f frFR deDE deDE"},
      // Numbers past the integer ranges are held to them (a plain conversion is undefined).
      {"{\"universal_patch_id\":1e300,\"migration_required_build\":-1e300,\"last_played\":1e999}",
       false,
       [](const ProductFields& f, const ProductConfig&) {
         // 1e300 and -1e300 end at the limits of 32 bits, and 1e999, which is too large for a
         // double, at the upper limit of 64 bits.
         return std::to_string(f.universalPatchId) + " " + std::to_string(f.migrationRequiredBuild) +
                " " + std::to_string(f.lastPlayed);
       },
       "2147483647 -2147483648 9223372036854775807"},
      {"{\"region\":\"euEU\"}", true,
       [](const ProductFields& f, const ProductConfig&) { return f.patchUrl; },
       "http://euEU.patch.quillmar.example:1119/patch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto product = MakeScoped<Product>("abc", false);
    // A new product for each row, so the expected text comes from that row's keys and the
    // defaults.
    product->ReadJson(Object(c.json), c.state);
    EXPECT_EQ(c.value(product->Snapshot(), product->ConfigSnapshot()), c.expected);
  }
  // null empties the launch arguments.
  auto product = MakeScoped<Product>("abc", false);
  product->ReadJson(Object("{\"launch_arguments\":[\"-a\"]}"), false);
  // null stands for an empty list here, unlike a null inside the list, which makes a restore fail.
  product->ReadJson(Object("{\"launch_arguments\":null}"), false);
  EXPECT_TRUE(product->Snapshot().launchArguments.empty());
}

// A full record as the stored form writes it, with every configuration and state key.
std::string FullRecord(const std::string& folder) {
  // The folder is pasted in without escaping, so it must not hold quotes or backslashes. The data
  // sets already contain those that reading would add, such as "base", "EXP1" and "OSX", so the
  // list comes back unchanged and in this order.
  return "{\"uid_override\":\"other\",\"expansion_level\":1,\"migration_required_build\":5,"
         "\"ptr\":true,\"beta\":false,\"supports_multibox\":true,\"fullpath_hash\":true,"
         "\"archive_override_subpath\":\"Arch\",\"data_dir\":\"Data\",\"switcher\":true,"
         "\"use_sparse\":true,\"side_by_side_patching\":true,\"universal_patch_id\":4,"
         "\"base_update_files_dir\":\"Base\",\"patch_url\":\"http://p/patch\","
         "\"priority_file_layout\":\"full\",\"product\":\"qor\",\"updater_product\":\"qorU\","
         "\"update_identifier\":\"id\",\"update_method\":\"patch on demand\","
         "\"update_regex\":\"r\",\"torrent_file_path\":\"t.torrent\","
         "\"manifest_file_path\":\"m.cfg\",\"priority_file_path\":\"p.prio\","
         "\"binary_version_path\":\"Game.app\",\"binary_launch_path\":\"Game.app\","
         "\"binary_launch_path64\":\"Game64.app\",\"shortcut_target_path\":\"S.app\","
         "\"run64bit\":false,\"uninstall_path\":\"/u/Uninstall\",\"alternate\":true,"
         "\"supports_offline\":true,\"installed_locales\":[\"enUS\",\"deDE\"],"
         "\"display_locales\":[\"enUS\"],\"launch_arguments\":[\"-x\"],"
         "\"install_dir\":\"" + folder + "\",\"current_version\":100,\"playable\":true,"
         "\"ever_playable\":true,\"selected_locale\":\"enUS\",\"selected_asset_locale\":\"deDE\","
         "\"update_progress\":0.5,\"update_playable_progress\":0.75,\"last_played\":123456789,"
         "\"active_data_sets\":[\"base\",\"enUS\",\"deDE\",\"EXP1\",\"OSX\",\"ALT\"],"
         "\"config_url\":\"http://c/cfg-0123456789abcdef0123456789abcdef.xml\","
         "\"mfil_hash\":\"11111111111111111111111111111111\","
         "\"torrent_hash\":\"22222222222222222222222222222222\",\"build\":100,"
         "\"config_xml\":\"\",\"game_data_hash\":\"00000000000000000000000000000000\","
         "\"game_data\":\"\",\"needs_rebase\":false,\"patch_application_complete\":true,"
         "\"download_complete\":true,\"background_download_available\":true,"
         "\"background_download_complete\":false,\"perform_ogg_to_wav\":true,"
         "\"baseline\":\"b1\"}";
}

TEST_F(ProductJsonTest, TheStoredRecordAndTheGetBodyHaveTheirMembersInOrder) {
  Scoped<Product> product = Made("abc", FullRecord(GameFolder("One")));
  json::Object stored;
  product->WriteStoredJson(stored);
  // The whole list is compared, so a key that is added, dropped or moved in the stored form has to
  // be changed here as well.
  EXPECT_EQ(Names(stored),
            (Strings{"uid_override", "expansion_level", "migration_required_build", "ptr", "beta",
                     "supports_multibox", "fullpath_hash", "archive_override_subpath", "data_dir",
                     "switcher", "use_sparse", "side_by_side_patching", "universal_patch_id",
                     "base_update_files_dir", "patch_url", "priority_file_layout", "product",
                     "updater_product", "update_identifier", "update_method", "update_regex",
                     "torrent_file_path", "manifest_file_path", "priority_file_path",
                     "binary_version_path", "binary_launch_path", "binary_launch_path64",
                     "shortcut_target_path", "run64bit", "uninstall_path", "alternate",
                     "supports_offline", "installed_locales", "display_locales",
                     "launch_arguments", "install_dir", "current_version", "playable",
                     "ever_playable", "selected_locale", "selected_asset_locale",
                     "update_progress", "update_playable_progress", "last_played",
                     "active_data_sets", "config_url", "mfil_hash", "torrent_hash", "build",
                     "config_xml", "game_data_hash", "game_data", "needs_rebase",
                     "patch_application_complete", "download_complete",
                     "background_download_available", "background_download_complete",
                     "perform_ogg_to_wav", "baseline"}));
  // The record said true; the stored form writes the number it stands for, so that 2 and 3 stay
  // apart after a restart.
  EXPECT_EQ(stored["use_sparse"].ConstCast<json::Number>().Value(), 3);
  EXPECT_EQ(stored["torrent_hash"].ConstCast<json::String>().Value(),
            "22222222222222222222222222222222");

  json::Object body;
  // The GET body is a different selection: it leaves out internals such as "config_xml" and
  // "game_data" and adds "launch_path", "local_version" and "operations", which are not in the
  // record.
  product->WriteJson(body);
  EXPECT_EQ(Names(body),
            (Strings{"uid_override", "install_dir", "launch_path", "selected_locale",
                     "selected_asset_locale", "expansion_level", "current_version",
                     "local_version", "supports_multibox", "switcher", "use_sparse", "operations",
                     "playable", "ever_playable", "last_played", "update_progress",
                     "needs_rebase", "product", "update_method", "patch_url", "config_url",
                     "mfil_hash", "torrent_hash", "alternate", "supports_offline",
                     "installed_locales", "display_locales", "patch_application_complete",
                     "download_complete", "background_download_available",
                     "background_download_complete", "perform_ogg_to_wav", "baseline",
                     "active_data_sets"}));
  // The client gets a plain boolean where the stored form has the number 3.
  EXPECT_TRUE(body["use_sparse"].ConstCast<json::Boolean>().Value());
  EXPECT_EQ(body["local_version"].ConstCast<json::String>().Value(), "1.2.3.100");
  // The product's folder joined with "binary_launch_path"; the 64-bit path in the record is not
  // used, as "run64bit" is false.
  EXPECT_EQ(body["launch_path"].ConstCast<json::String>().Value(), Path("Games/One/Game.app"));
}

TEST_F(ProductJsonTest, AStoredRecordReadsBackTheSame) {
  Scoped<Product> product = Made("abc", FullRecord(GameFolder("One")));
  json::Object first;
  product->WriteStoredJson(first);
  // Made from the written text and not from the first product, so whatever the writer leaves out
  // is lost here.
  Scoped<Product> again = Made("abc", Text(first));
  json::Object second;
  again->WriteStoredJson(second);
  // Comparing the texts covers values and order in one step. A field missing from both would go
  // unnoticed, so some are checked one by one below.
  EXPECT_EQ(Text(second), Text(first));
  const ProductFields f = again->Snapshot();
  EXPECT_EQ(f.uidOverride, "other");
  // This time the value was read from a number and not from true, and it must come out the same.
  EXPECT_EQ(f.useSparse, 3);
  EXPECT_EQ(f.lastPlayed, 123456789);
  EXPECT_EQ(f.updatePlayableProgress, 0.75);
  EXPECT_EQ(f.activeDataSets, (Strings{"base", "enUS", "deDE", "EXP1", "OSX", "ALT"}));
}

TEST_F(ProductJsonTest, ARestoreResetsTheStateKeysButKeepsTheProductCode) {
  Scoped<Product> product = Made("abc", FullRecord(GameFolder("One")));
  // The product already holds a full record, and the new one names the folder alone, so each value
  // below shows whether a missing key is reset or kept.
  ASSERT_TRUE(product->Restore(json::UnknownElement(Object("{\"install_dir\":\"/else\"}"))));
  const ProductFields f = product->Snapshot();
  EXPECT_EQ(f.binaryLaunchPath64, "");
  EXPECT_EQ(f.selectedLocale, "");
  EXPECT_EQ(f.selectedAssetLocale, "");
  // The code and the update method survive a record that does not mention them, while the 64-bit
  // path, the locales and the playable flag go back to empty or false.
  EXPECT_EQ(f.productCode, "qor");
  EXPECT_EQ(f.updateMethod, "patch on demand");
  EXPECT_EQ(f.installDir, "/else");
  EXPECT_FALSE(f.playable);
}

// The locales of a stored record come back as they were stored: the locale the installed list
// selects while the record is read is no change of locale, and an empty selection is none.
TEST_F(ProductJsonTest, ARestartKeepsTheLocalesAndTheFlags) {
  const std::string folder = GameFolder("One");
  // The first row guards against an empty asset locale being filled from the installed list, the
  // second against a selected locale being replaced because the list lacks it.
  struct Case {
    const char* name;
    const char* record;
  } cases[] = {
      {"no asset locale chosen",
       "\"installed_locales\":[\"enUS\"],\"selected_locale\":\"enUS\","
       "\"selected_asset_locale\":\"\""},
      {"a locale the installed list lacks",
       "\"installed_locales\":[\"deDE\"],\"selected_locale\":\"enUS\","
       "\"selected_asset_locale\":\"deDE\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scoped<Product> product = Made("abc", Record(folder, "\"playable\":true,\"current_version\":100"));
    // The state pass is used because the selected locales are part of the state.
    product->ReadJson(Object(std::string("{") + c.record + "}"), true);
    // Set after the locales are read, so the flag is true in the stored text whatever the reading
    // did to it.
    product->SetPlayable(true);
    json::Object first;
    product->WriteStoredJson(first);
    Scoped<Product> again = Made("abc", Text(first));
    json::Object second;
    again->WriteStoredJson(second);
    EXPECT_EQ(Text(second), Text(first));
    // Reading the stored locales back must not count as a change of locale that would withdraw the
    // flag.
    EXPECT_TRUE(again->Snapshot().playable);
  }
}

TEST_F(ProductJsonTest, ARecordThatCannotBeReadLeavesTheProductAsItWas) {
  Scoped<Product> product = Made("abc", FullRecord(GameFolder("One")));
  json::Object before;
  product->WriteStoredJson(before);
  // Each record has one wrong element inside a list, which is an error, unlike a wrong value
  // directly under a key, which is ignored. The first one also holds a readable folder, "/x", that
  // must not stay behind when the list fails.
  for (const char* bad : {"{\"install_dir\":\"/x\",\"installed_locales\":[\"enUS\",4]}",
                          "{\"launch_arguments\":[null]}",
                          "{\"form\":{\"language\":{\"language\":[{}]}}}"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(product->Restore(json::UnknownElement(Object(bad))));
    EXPECT_TRUE(Logged("Product abc: the stored record cannot be read (Bad cast); kept as it was.\n",
                       kLogErrors));
    json::Object after;
    product->WriteStoredJson(after);
    // The whole stored form is compared, so a value taken over before the failure would show.
    EXPECT_EQ(Text(after), Text(before));
  }
  // A record that is not an object at all is refused in the same way.
  EXPECT_FALSE(product->Restore(json::UnknownElement(json::Array())));
  json::Object after;
  product->WriteStoredJson(after);
  EXPECT_EQ(Text(after), Text(before));
}

}  // namespace
}  // namespace Vedev::Testing
