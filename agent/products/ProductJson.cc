// The product's JSON reader, its load and restore (keys and forms: ProductFormat.md).
#include <strings.h>

#include <algorithm>
#include <charconv>

#include "agent/products/GameSession.h"
#include "agent/products/GameSessionLaunch.h"
#include "agent/products/Product.h"
#include "agent/products/ProductServices.h"
#include "agent/products/ProductValues.h"
#include "agent/service/base/Log.h"
#include "agent/service/util/Util.h"
#include "core/System/String/StringHash.h"

namespace Vedev {
namespace {

// "use_sparse": true stores both low bits.
constexpr int32_t kSparseOn = 3;

// Member names match whatever their case, so "Data_Dir" is read as "data_dir".
bool Is(const std::string& name, const char* key) {
  return strcasecmp(name.c_str(), key) == 0;
}

// Ties a member name to a ProductFields string through a pointer to member. A plain string key
// needs just a row in the table, with no new branch in ReadConfigString.
struct StringKey {
  const char* name;
  std::string ProductFields::*field;
  // True sends the value through NormalizeProductPath before it is stored; false stores the text
  // as it came.
  bool path;
};
constexpr StringKey kConfigStrings[] = {
    {"product", &ProductFields::productCode, false},
    {"updater_product", &ProductFields::updaterProduct, false},
    {"update_method", &ProductFields::updateMethod, false},
    {"update_regex", &ProductFields::updateRegex, false},
    {"update_identifier", &ProductFields::updateIdentifier, false},
    {"priority_file_layout", &ProductFields::priorityFileLayout, false},
    {"patch_url", &ProductFields::patchUrl, false},
    {"archive_override_subpath", &ProductFields::archiveOverrideSubpath, true},
    {"data_dir", &ProductFields::dataDir, true},
    {"base_update_files_dir", &ProductFields::baseUpdateFilesDir, true},
    {"torrent_file_path", &ProductFields::torrentFilePath, true},
    {"manifest_file_path", &ProductFields::manifestFilePath, true},
    {"priority_file_path", &ProductFields::priorityFilePath, true},
    {"binary_version_path", &ProductFields::binaryVersionPath, true},
    {"binary_launch_path", &ProductFields::binaryLaunchPath, true},
    {"binary_launch_path64", &ProductFields::binaryLaunchPath64, true},
    {"shortcut_target_path", &ProductFields::shortcutTargetPath, true},
    {"uninstall_path", &ProductFields::uninstallPath, true},
};

struct BoolKey {
  const char* name;
  bool ProductFields::*field;
};
// "use_sparse" and "alternate" have no row here because ReadConfigBool handles them before it
// searches this table.
constexpr BoolKey kConfigBools[] = {
    {"ptr", &ProductFields::ptr},
    {"beta", &ProductFields::beta},
    {"fullpath_hash", &ProductFields::fullpathHash},
    {"side_by_side_patching", &ProductFields::sideBySidePatching},
    {"run64bit", &ProductFields::run64bit},
    {"supports_multibox", &ProductFields::supportsMultibox},
    {"switcher", &ProductFields::switcher},
    {"supports_offline", &ProductFields::supportsOffline},
    {"perform_ogg_to_wav", &ProductFields::performOggToWav},
    {"use_old_updater", &ProductFields::useOldUpdater},
};

struct IntKey {
  const char* name;
  int32_t ProductFields::*field;
};
// "use_sparse" stands here for its number form, which WriteConfigKeys writes. Its true/false form
// goes through ReadConfigBool instead.
constexpr IntKey kConfigInts[] = {
    {"migration_required_build", &ProductFields::migrationRequiredBuild},
    {"use_sparse", &ProductFields::useSparse},
    {"universal_patch_id", &ProductFields::universalPatchId},
};

// The state flags, set through SetStateFlag.
constexpr const char* kStateFlags[] = {
    "playable",
    "ever_playable",
    "patch_application_complete",
    "download_complete",
    "background_download_complete",
    "background_download_available",
};

// Order and duplicates are kept, and an empty array gives an empty list, which clears the field it
// is assigned to.
std::vector<std::string> Strings(const json::Array& array) {
  std::vector<std::string> strings;
  for (const json::UnknownElement& element : array) {
    strings.push_back(element.ConstCast<json::String>().Value());
  }
  return strings;
}

// A session number: a member name that is a decimal number in 32 bits.
bool SessionNumber(const std::string& name, int32_t& number) {
  const char* end = name.data() + name.size();
  const auto [stop, fault] = std::from_chars(name.data(), end, number);
  // The whole name must be used up and fit 32 bits: "12" gives 12 and "-3" gives -3, while "12a",
  // "+12" and "2147483648" are refused. After "12a" number already holds 12, so a caller must look
  // at the result first.
  return fault == std::errc() && stop == end && !name.empty();
}

}  // namespace

// Returns whether the name is a configuration key, not whether a value changed. On false, ReadJson
// may offer the same member to ReadStateString.
bool Product::ReadConfigString(const std::string& name, const std::string& value) {
  for (const StringKey& key : kConfigStrings) {
    if (!Is(name, key.name)) {
      continue;
    }
    m_fields.*key.field = key.path ? NormalizeProductPath(value) : value;
    // Remembers that the key was present, even with an empty path. WriteConfigKeys writes the key
    // back only when this flag is set.
    if (key.field == &ProductFields::baseUpdateFilesDir) {
      m_fields.hasBaseUpdateFilesDir = true;
    }
    return true;
  }
  return false;
}

// Reached only when state is included and ReadConfigString did not know the name. "uid_override"
// is read here although WriteConfigKeys writes it, so reading configuration alone leaves the
// override as it was.
bool Product::ReadStateString(const std::string& name, const std::string& value) {
  if (Is(name, "install_dir")) {
    SetInstallDir(value);
  } else if (Is(name, "uid_override")) {
    m_fields.uidOverride = value;
  } else if (Is(name, "selected_locale")) {
    if (!value.empty()) {  // an empty selection is none, not a locale ""
      SetSelectedLocale(value);
    }
  } else if (Is(name, "selected_asset_locale")) {
    if (!value.empty()) {
      SetSelectedAssetLocale(value);
    }
  } else if (Is(name, "config_url")) {
    m_config.configUrl = value;
  } else if (Is(name, "torrent_hash")) {
    // The digests are stored as hex text; WriteStoredJson produces it with DigestToHex.
    m_config.torrentHash = Util::DigestFromHex(value);
  } else if (Is(name, "mfil_hash")) {
    m_config.mfilHash = Util::DigestFromHex(value);
  } else if (Is(name, "game_data_hash")) {
    m_config.gameDataHash = Util::DigestFromHex(value);
  } else if (Is(name, "config_xml")) {
    m_config.configXml = value;
  } else if (Is(name, "game_data")) {
    m_config.gameData = value;
  } else if (Is(name, "baseline")) {
    m_fields.baseline = value;
  } else if (Is(name, "region")) {
    SetRegion(value);
  } else {
    return false;
  }
  return true;
}

bool Product::ReadConfigNumber(const std::string& name, double value) {
  if (Is(name, "expansion_level")) {
    SetExpansionLevel(ClampToInt32(value));
    return true;
  }
  // Kept out of kConfigInts because the field is 64 bits wide and the table's members are int32_t.
  // The number arrives as a double, which holds whole numbers exactly up to 2^53.
  if (Is(name, "last_played")) {
    m_fields.lastPlayed = ClampToInt64(value);
    return true;
  }
  for (const IntKey& key : kConfigInts) {
    if (Is(name, key.name)) {
      m_fields.*key.field = ClampToInt32(value);
      return true;
    }
  }
  return false;
}

bool Product::ReadStateNumber(const std::string& name, double value) {
  return SetProgressKey(name, value);
}

bool Product::ReadConfigBool(const std::string& name, bool value) {
  if (Is(name, "use_sparse")) {
    // True becomes 3, and WriteJson tests the lowest bit (3 & 1 = 1), so it reports true again. A
    // number 2 read through kConfigInts would be reported as false.
    m_fields.useSparse = value ? kSparseOn : 0;
    return true;
  }
  if (Is(name, "alternate")) {
    SetAlternate(value);
    return true;
  }
  for (const BoolKey& key : kConfigBools) {
    if (Is(name, key.name)) {
      m_fields.*key.field = value;
      return true;
    }
  }
  return false;
}

bool Product::ReadStateBool(const std::string& name, bool value) {
  for (const char* flag : kStateFlags) {
    if (Is(name, flag)) {
      // Passes the table's spelling, not the one received, so SetStateFlag gets "playable" even
      // when the member was named "Playable".
      return SetStateFlag(flag, value);
    }
  }
  return false;
}

// Gets what is neither string, number nor boolean, which includes null. A known name with the
// wrong type returns false like an unknown one; ReadStateContainer has no branch for these names,
// so the member is then ignored.
bool Product::ReadConfigContainer(const std::string& name, const json::UnknownElement& value) {
  if (Is(name, "archive_list")) {
    // The key is recognised but nothing of it is stored.
    return value.IsObject() || value.IsArray() || value.IsNull();
  }
  if (Is(name, "form")) {
    if (!value.IsObject()) {
      return false;
    }
    ReadForm(value.ConstCast<json::Object>());
    return true;
  }
  if (Is(name, "catalog_redirect_list")) {
    if (!value.IsObject()) {
      return false;
    }
    // The new list replaces the old one instead of merging with it, so an empty object removes the
    // redirects.
    m_fields.catalogRedirects.clear();
    for (const json::Object::Member& member : value.ConstCast<json::Object>()) {
      if (!member.element.IsString()) {
        return false;  // the members before it stay
      }
      // The map is keyed by the hash alone and the name is not kept. When two names hash alike,
      // the later member wins.
      m_fields.catalogRedirects[Quillmar::Util::HashStringNoCase64(member.name.c_str())] =
          member.element.ConstCast<json::String>().Value();
    }
    return true;
  }
  if (Is(name, "launch_arguments")) {
    // Null empties the launch arguments. The three lists handled below take an array only, and
    // there null leaves the list unchanged.
    if (value.IsNull()) {
      m_fields.launchArguments.clear();
      return true;
    }
    if (!value.IsArray()) {
      return false;
    }
    m_fields.launchArguments = Strings(value.ConstCast<json::Array>());
    return true;
  }
  // The branches only choose the target field, so the type check and the copy are written once for
  // the three lists.
  std::vector<std::string> ProductFields::*list = nullptr;
  if (Is(name, "display_locales")) {
    list = &ProductFields::displayLocales;
  } else if (Is(name, "supported_locales")) {
    list = &ProductFields::supportedLocales;
  } else if (Is(name, "active_data_sets")) {
    list = &ProductFields::activeDataSets;
  }
  if (list != nullptr) {
    if (!value.IsArray()) {
      return false;
    }
    m_fields.*list = Strings(value.ConstCast<json::Array>());
    return true;
  }
  if (Is(name, "on_update_events")) {
    return value.IsArray() && ReadOnUpdateEvents(value.ConstCast<json::Array>());
  }
  return false;
}

// Stored sessions go into the caller's map and not into m_sessions, because ReadJson holds the
// field lock at this point and m_sessions is changed under the operation lock.
bool Product::ReadStateContainer(const std::string& name, const json::UnknownElement& value,
                                 std::map<int32_t, Scoped<IGameSession>>& sessions) {
  if (Is(name, "sessions")) {
    if (!value.IsObject()) {
      return false;
    }
    ReadSessions(value.ConstCast<json::Object>(), sessions);
    return true;
  }
  if (Is(name, "installed_locales")) {
    if (!value.IsArray()) {
      return false;
    }
    SetInstalledLocales(value.ConstCast<json::Array>());
    return true;
  }
  if (Is(name, "uninstall")) {
    if (!value.IsArray()) {
      return false;
    }
    m_fields.uninstallEntries.assign(value.ConstCast<json::Array>().begin(),
                                     value.ConstCast<json::Array>().end());
    return true;
  }
  return false;
}

void Product::ReadSessions(const json::Object& object,
                           std::map<int32_t, Scoped<IGameSession>>& sessions) const {
  const std::shared_ptr<const ProductServices> services = GetProductServices();
  for (const json::Object::Member& member : object) {
    int32_t number = 0;
    // A member with an unusable name or value is skipped on its own; the sessions after it are
    // still read.
    if (!member.element.IsObject() || !SessionNumber(member.name, number)) {
      continue;
    }
    const json::Object& stored = member.element.ConstCast<json::Object>();
    auto pid = stored.Find("pid");
    auto params = stored.Find("params");
    // The comparisons with end() come first in each pair, so a missing "pid" or "params" is never
    // dereferenced.
    if (pid == stored.end() || !pid->element.IsNumber() || params == stored.end() ||
        !params->element.IsString()) {
      continue;
    }
    const std::string& text = params->element.ConstCast<json::String>().Value();
    const int32_t processId = ClampToInt32(pid->element.ConstCast<json::Number>().Value());
    // A restoreSession service, when set, takes the place of the built-in GameSession. It may
    // return an empty pointer, and that session is then left out.
    Scoped<IGameSession> session =
        services->restoreSession ? services->restoreSession(text, processId)
                                 : Scoped<IGameSession>(new GameSession(text, processId));
    if (session) {
      // Different names can give one number: "7" and "07" both parse to 7, and the later member
      // replaces the earlier one.
      sessions[number] = std::move(session);
    }
  }
}

// Expects sections that repeat their name inside, as in {"game_dir": {"game_dir": "..."}}; other
// sections and fields of other types are passed over. It is called from ReadConfigContainer, so
// the install directory and locales of a form apply even when state is not included.
void Product::ReadForm(const json::Object& form) {
  for (const json::Object::Member& member : form) {
    if (!member.element.IsObject()) {
      continue;
    }
    const json::Object& inner = member.element.ConstCast<json::Object>();
    if (Is(member.name, "game_dir")) {
      for (const json::Object::Member& field : inner) {
        if (Is(field.name, "game_dir") && field.element.IsString()) {
          SetInstallDir(field.element.ConstCast<json::String>().Value());
        }
      }
    } else if (Is(member.name, "language")) {
      for (const json::Object::Member& field : inner) {
        if (Is(field.name, "language") && field.element.IsArray()) {
          SetInstalledLocales(field.element.ConstCast<json::Array>());
        } else if (Is(field.name, "selected_locale") && field.element.IsString()) {
          // Assigned straight to the field, not through SetSelectedLocale, so an empty text is
          // stored too, unlike in ReadStateString. Fields are handled in the order of the
          // document.
          m_fields.selectedLocale = field.element.ConstCast<json::String>().Value();
        } else if (Is(field.name, "selected_asset_locale") && field.element.IsString()) {
          m_fields.selectedAssetLocale = field.element.ConstCast<json::String>().Value();
        }
      }
    }
  }
}

// Offers each member to the configuration readers first and to the state readers only if those
// refuse it and includeState is set. Unknown names are ignored, and fields whose keys are absent
// mostly keep their values, so Restore calls Reset first. The field lock is released before the
// operation lock is taken.
void Product::ReadJson(const json::Object& object, bool includeState) {
  std::map<int32_t, Scoped<IGameSession>> stored;
  bool manual = false;
  std::string launchPath;
  {
    Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
    for (const json::Object::Member& member : object) {
      const json::UnknownElement& value = member.element;
      if (value.IsString()) {
        const std::string& text = value.ConstCast<json::String>().Value();
        if (!ReadConfigString(member.name, text) && includeState) {
          ReadStateString(member.name, text);
        }
      } else if (value.IsNumber()) {
        const double number = value.ConstCast<json::Number>().Value();
        if (!ReadConfigNumber(member.name, number) && includeState) {
          ReadStateNumber(member.name, number);
        }
      } else if (value.IsBool()) {
        const bool flag = value.ConstCast<json::Boolean>().Value();
        if (!ReadConfigBool(member.name, flag) && includeState) {
          ReadStateBool(member.name, flag);
        }
      } else if (!ReadConfigContainer(member.name, value) && includeState) {
        ReadStateContainer(member.name, value, stored);
      }
    }
    // Runs after the members, because an "active_data_sets" member replaces the whole list and
    // would drop tags added earlier. A tag already present is not added twice.
    for (const std::string& tag : RequiredDataSets()) {
      if (std::find(m_fields.activeDataSets.begin(), m_fields.activeDataSets.end(), tag) ==
          m_fields.activeDataSets.end()) {
        m_fields.activeDataSets.push_back(tag);
      }
    }
    manual = m_fields.updateMethod == kManualUpdate;
    // Done after the loop, so a stored "playable": false does not survive for a manually updated
    // product. This applies without includeState as well.
    if (manual) {
      m_fields.everPlayable = true;
      m_fields.playable = true;
      m_fields.patchApplicationComplete = true;
      m_fields.downloadComplete = true;
    }
    // Computed once the members are read, since "run64bit" and the launch paths may come in either
    // order.
    launchPath = GetBinaryLaunchPath(m_fields.run64bit);
  }
  // Set before the sessions enter m_sessions, so none can be found there without its launch path.
  for (auto& [number, session] : stored) {
    session->SetLaunchPath(launchPath);
  }
  {
    // Declared before the lock and therefore destroyed after it: the replaced sessions are let go
    // once m_operationMutex is free. Swapping the two lines would run their release under the
    // lock.
    LeavingSessions replaced;
    Quillmar::Lock::ScopedRecursiveLock lock(m_operationMutex);
    for (auto& [number, session] : stored) {
      Scoped<IGameSession>& slot = m_sessions[number];
      if (slot) {
        replaced.sessions.push_back(std::move(slot));
      }
      slot = std::move(session);
    }
  }
  PruneSessions();
  // Fetched before m_versionMutex is taken, so that GetBinaryVersionPath does not run under that
  // mutex.
  const std::string versionPath = GetBinaryVersionPath();
  std::lock_guard<std::mutex> version(m_versionMutex);
  m_binaryVersion.path = versionPath;
}

void Product::Load(const json::Object& object) {
  ReadJson(object, true);
  CreateVersioner();
  std::string gameData;
  {
    Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
    m_config.CheckStoredTexts();
    const std::shared_ptr<const ProductServices> services = GetProductServices();
    // The parser gets m_config itself and runs under the field lock; without stored text or
    // without a parser the step is skipped.
    if (!m_config.configXml.empty() && services->parseConfigXml) {
      services->parseConfigXml(m_config, m_fields.productCode);
    }
    // Copied after the parser has had m_config, so that LoadGameData works on its own text outside
    // this lock.
    gameData = m_config.gameData;
  }
  LoadGameData(gameData);
}

// Puts back the listed fields one by one instead of assigning a whole ProductFields, because
// others must stay, such as the uid from which the task URIs are built. A field added to
// ProductFields is not reset until it is listed here.
void Product::Reset() {
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  const ProductFields defaults;
  ProductFields& f = m_fields;
  f.uidOverride = defaults.uidOverride;
  f.everPlayable = defaults.everPlayable;
  f.ptr = defaults.ptr;
  f.beta = defaults.beta;
  f.supportsMultibox = defaults.supportsMultibox;
  f.fullpathHash = defaults.fullpathHash;
  // Goes back together with the path below; if it stayed set, WriteConfigKeys would go on writing
  // "base_update_files_dir".
  f.hasBaseUpdateFilesDir = defaults.hasBaseUpdateFilesDir;
  f.currentVersion = defaults.currentVersion;
  f.dataDir = defaults.dataDir;
  f.baseUpdateFilesDir = defaults.baseUpdateFilesDir;
  f.torrentFilePath = defaults.torrentFilePath;
  f.manifestFilePath = defaults.manifestFilePath;
  f.priorityFilePath = defaults.priorityFilePath;
  f.binaryVersionPath = defaults.binaryVersionPath;
  f.binaryLaunchPath = defaults.binaryLaunchPath;
  f.binaryLaunchPath64 = defaults.binaryLaunchPath64;
  f.run64bit = defaults.run64bit;
  f.universalPatchId = defaults.universalPatchId;
  f.selectedLocale = defaults.selectedLocale;
  f.selectedAssetLocale = defaults.selectedAssetLocale;
  f.activeDataSets = defaults.activeDataSets;
  f.launchArguments = defaults.launchArguments;
  f.installedLocales = defaults.installedLocales;
  f.uninstallPath = defaults.uninstallPath;
  f.updateProgress = defaults.updateProgress;
  f.updatePlayableProgress = defaults.updatePlayableProgress;
  f.switcher = defaults.switcher;
  f.useSparse = defaults.useSparse;
  f.expansionLevel = defaults.expansionLevel;
  f.playable = defaults.playable;
  f.sideBySidePatching = defaults.sideBySidePatching;
  f.alternate = defaults.alternate;
  f.useOldUpdater = defaults.useOldUpdater;
}

// Tries the read on a scratch product with the same uid, so this product's own fields are not
// touched. Only a json::Exception counts as unreadable, and fault is written only then.
bool Product::IsReadable(const json::Object& object, bool includeState,
                         std::string& fault) const {
  Scoped<Product> scratch = MakeScoped<Product>(GetUid(), false);
  try {
    scratch->ReadJson(object, includeState);
  } catch (const json::Exception& e) {
    fault = e.what();
    return false;
  }
  return true;
}

bool Product::Restore(const json::UnknownElement& value) {
  std::string fault = "not an object";
  // The trial comes before Reset, which cannot be undone: a record that failed halfway would
  // otherwise leave the product partly overwritten. The trial builds the sessions too, so a
  // restoreSession service is called once here and again in Load.
  if (!value.IsObject() || !IsReadable(value.ConstCast<json::Object>(), true, fault)) {
    LogAndPrint(kLogErrors, "Product %s: the stored record cannot be read (%s); kept as it was.\n",
                GetUid().c_str(), fault.c_str());
    return false;
  }
  // The writers leave out empty lists, so without this step a list emptied in the record would
  // keep the product's present entries.
  Reset();
  {
    // The record's locales come back as they were stored: the locale that its installed list
    // selects on the way is no change of locale that would withdraw the stored flags.
    RestoringScope restoring(*this);
    Load(value.ConstCast<json::Object>());
  }
  // Read here alone: Load also reads a folder's ".agent.db", which anyone may have written.
  const json::Object& stored = value.ConstCast<json::Object>();
  const auto installed = stored.Find(kInstalledByVedevKey);
  {
    Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
    // Assigned in every case: a missing or non-boolean key gives false, so an earlier true does
    // not outlive the restore.
    m_fields.installedByVedev = installed != stored.end() && installed->element.IsBool() &&
                                installed->element.ConstCast<json::Boolean>().Value();
  }
  AdmitStoredSessions();
  return true;
}

// The lock covers just the change of the flag, not the life of the scope. The destructor clears
// the flag even when Load throws.
Product::RestoringScope::RestoringScope(Product& product) : m_product(product) {
  Quillmar::Lock::ScopedRecursiveLock lock(m_product.m_fieldMutex);
  m_product.m_restoring = true;
}

// Sets false rather than the earlier value, so an inner scope on the same product would end the
// outer one's effect.
Product::RestoringScope::~RestoringScope() {
  Quillmar::Lock::ScopedRecursiveLock lock(m_product.m_fieldMutex);
  m_product.m_restoring = false;
}

}  // namespace Vedev
