// The product's three JSON forms: its configuration keys, its stored record and its GET body
// (member orders: ProductFormat.md).
#include "agent/products/Operation.h"
#include "agent/products/Product.h"

namespace Vedev {
namespace {

json::Array Strings(const std::vector<std::string>& strings) {
  json::Array array;
  for (const std::string& text : strings) {
    array.Insert(text);
  }
  return array;
}

// An empty list leaves the key out. ReadJson does not touch a field whose key is missing, so a
// reader cannot tell an empty list from one that was not written.
void AddIfAny(json::Object& object, const char* name, const std::vector<std::string>& strings) {
  if (!strings.empty()) {
    object[name] = Strings(strings);
  }
}

// Used for the GET body's locales. WriteStoredJson writes them even when empty, and
// ReadStateString then skips the empty text.
void AddIfSet(json::Object& object, const char* name, const std::string& text) {
  if (!text.empty()) {
    object[name] = text;
  }
}

// The state block that ends the stored record and stands near the end of the GET body.
void WriteStateBlock(const ProductFields& f, json::Object& object) {
  // Takes no lock itself: f refers to the product's live fields, so the caller must hold
  // m_fieldMutex, as both callers here do.
  object["patch_application_complete"] = f.patchApplicationComplete;
  object["download_complete"] = f.downloadComplete;
  object["background_download_available"] = f.backgroundDownloadAvailable;
  object["background_download_complete"] = f.backgroundDownloadComplete;
  // Written with the state, but read back through kConfigBools, so it is taken even when state is
  // not included.
  object["perform_ogg_to_wav"] = f.performOggToWav;
  object["baseline"] = f.baseline;
}

}  // namespace

// The names must match those the readers in ProductJson.cc look for, or a value is written and
// then ignored on the next load.
void Product::WriteConfigKeys(json::Object& object) const {
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  const ProductFields& f = m_fields;
  object["uid_override"] = f.uidOverride;
  object["expansion_level"] = f.expansionLevel;
  object["migration_required_build"] = f.migrationRequiredBuild;
  object["ptr"] = f.ptr;
  object["beta"] = f.beta;
  object["supports_multibox"] = f.supportsMultibox;
  object["fullpath_hash"] = f.fullpathHash;
  object["archive_override_subpath"] = f.archiveOverrideSubpath;
  object["data_dir"] = f.dataDir;
  object["switcher"] = f.switcher;
  // Written as the number, which keeps both low bits: 3 comes back as 3 through kConfigInts.
  // WriteJson gives a boolean instead.
  object["use_sparse"] = f.useSparse;
  object["side_by_side_patching"] = f.sideBySidePatching;
  object["universal_patch_id"] = f.universalPatchId;
  // Left out unless the key was once read, so that an empty path which was given differs from none
  // at all.
  if (f.hasBaseUpdateFilesDir) {
    object["base_update_files_dir"] = f.baseUpdateFilesDir;
  }
  object["patch_url"] = f.patchUrl;
  object["priority_file_layout"] = f.priorityFileLayout;
  object["product"] = f.productCode;
  object["updater_product"] = f.updaterProduct;
  object["update_identifier"] = f.updateIdentifier;
  object["update_method"] = f.updateMethod;
  object["update_regex"] = f.updateRegex;
  object["torrent_file_path"] = f.torrentFilePath;
  object["manifest_file_path"] = f.manifestFilePath;
  object["priority_file_path"] = f.priorityFilePath;
  object["binary_version_path"] = f.binaryVersionPath;
  object["binary_launch_path"] = f.binaryLaunchPath;
  object["binary_launch_path64"] = f.binaryLaunchPath64;
  object["shortcut_target_path"] = f.shortcutTargetPath;
  object["run64bit"] = f.run64bit;
  object["uninstall_path"] = f.uninstallPath;
  object["alternate"] = f.alternate;
  object["supports_offline"] = f.supportsOffline;
  AddIfAny(object, "installed_locales", f.installedLocales);
  AddIfAny(object, "display_locales", f.displayLocales);
  AddIfAny(object, "launch_arguments", f.launchArguments);
}

void Product::WriteStoredJson(json::Object& object) {
  json::Object sessions;
  WriteSessions(sessions);  // under the operation lock, before the field lock
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  const ProductFields& f = m_fields;
  // Takes m_fieldMutex a second time on this thread, which works because the lock is recursive.
  // Holding it throughout keeps the configuration and state of one record consistent.
  WriteConfigKeys(object);
  object["install_dir"] = f.installDir;
  object["current_version"] = f.currentVersion;
  object["playable"] = f.playable;
  object["ever_playable"] = f.everPlayable;
  object["selected_locale"] = f.selectedLocale;
  object["selected_asset_locale"] = f.selectedAssetLocale;
  object["update_progress"] = f.updateProgress;
  object["update_playable_progress"] = f.updatePlayableProgress;
  // JSON numbers are doubles here; ReadConfigNumber turns the value back into 64 bits. Whole
  // numbers up to 2^53 survive the trip exactly.
  object["last_played"] = static_cast<double>(f.lastPlayed);
  AddIfAny(object, "active_data_sets", f.activeDataSets);
  // The members WriteSessions produced become members of the record itself, not of a nested
  // object. Their elements are moved out, so sessions must not be used after this loop.
  for (json::Object::Member& member : sessions) {
    object[member.name] = std::move(member.element);
  }
  object["config_url"] = m_config.configUrl;
  // Digests are written as hex because ReadStateString reads them with DigestFromHex.
  object["mfil_hash"] = Quillmar::Util::DigestToHex(m_config.mfilHash);
  object["torrent_hash"] = Quillmar::Util::DigestToHex(m_config.torrentHash);
  object["build"] = m_config.build;
  object["config_xml"] = m_config.configXml;
  object["game_data_hash"] = Quillmar::Util::DigestToHex(m_config.gameDataHash);
  object["game_data"] = m_config.gameData;
  object["needs_rebase"] = NeedsRebase();
  // Written only when true; Restore takes a missing key as false.
  if (f.installedByVedev) object[kInstalledByVedevKey] = true;
  WriteStateBlock(f, object);
}

void Product::WriteJson(json::Object& object) {
  // The parts that read the disk or the running kinds come first, outside the field lock.
  const std::string localVersion = GetVersionString(false);
  json::Object operations;
  // Reaches GetRunningKinds, which takes m_operationMutex and also collects ended sessions, so a
  // GET does more than read. Called under the field lock, it would take the two locks in the
  // opposite order to WriteStoredJson.
  WriteOperations(operations);
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  const ProductFields& f = m_fields;
  object["uid_override"] = f.uidOverride;
  object["install_dir"] = f.installDir;
  // The one path resolved for the current run64bit choice, where the stored record keeps the
  // 32-bit and 64-bit paths apart.
  object["launch_path"] = GetBinaryLaunchPath(f.run64bit);
  AddIfSet(object, "selected_locale", f.selectedLocale);
  AddIfSet(object, "selected_asset_locale", f.selectedAssetLocale);
  object["expansion_level"] = f.expansionLevel;
  object["current_version"] = f.currentVersion;
  object["local_version"] = localVersion;
  object["supports_multibox"] = f.supportsMultibox;
  object["switcher"] = f.switcher;
  // Reduces the number to its lowest bit: 3 and 1 give true, 2 and 0 give false.
  object["use_sparse"] = (f.useSparse & 1) != 0;
  // WriteOperations wraps its array in an object under the same name; the array alone is moved out
  // here, so the body does not nest "operations" twice.
  object["operations"] = std::move(operations["operations"]);
  object["playable"] = f.playable;
  object["ever_playable"] = f.everPlayable;
  object["last_played"] = static_cast<double>(f.lastPlayed);
  object["update_progress"] = f.updateProgress;
  object["needs_rebase"] = NeedsRebase();
  object["product"] = f.productCode;
  object["update_method"] = f.updateMethod;
  object["patch_url"] = f.patchUrl;
  object["config_url"] = m_config.configUrl;
  object["mfil_hash"] = Quillmar::Util::DigestToHex(m_config.mfilHash);
  object["torrent_hash"] = Quillmar::Util::DigestToHex(m_config.torrentHash);
  object["alternate"] = f.alternate;
  object["supports_offline"] = f.supportsOffline;
  AddIfAny(object, "installed_locales", f.installedLocales);
  AddIfAny(object, "display_locales", f.displayLocales);
  WriteStateBlock(f, object);
  AddIfAny(object, "active_data_sets", f.activeDataSets);
}

}  // namespace Vedev
