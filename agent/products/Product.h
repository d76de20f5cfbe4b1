// The Vedev's record of one game product: what it is and how it is updated (its configuration
// keys), where and in which state it is installed (its state keys), the operations running on it,
// its game sessions, its remote versioner and its configuration from the version service.
//
// One product belongs to one game resource, /game/<uid>, which stores it in agent.db and answers
// GET with it. The record has three JSON forms built from the same fields (format notes:
// ProductFormat.md): the stored record (WriteStoredJson, read back by Restore), the GET body
// (WriteJson), and the per-installation file "<install folder>/.agent.db" (WriteAgentDbFile,
// LoadAgentDbFile), through which an installed folder can be registered again.
//
// Admission: every operation asks BeginOperation first; the answer (an Operation) starts, joins a
// running operation of the same purpose, or is refused by the one in its way. Every product holds
// a kind 0 (game) for its whole life, and a product made "installing" a kind 1 until the
// installer ends it.
//
// Ownership: counted (Scoped<Product>); held by its game resource, by the operations admitted on
// it and by the tasks that work on it. Its game sessions hold their operations, which hold the
// product: a product lives at least as long as a game it started runs.
//
// Threads: any thread may call any operation. Five locks, taken in this order:
//   the refresh lock (recursive): held by Refresh, so that a version refresh never runs beside
//     the refresh of an update or repair task of the same product;
//   the object lock (recursive): held for the whole of a game start and an uninstall;
//   the operation lock (recursive): the running kinds and the session map; admission, pruning
//     of ended sessions and the end of operations run under it and may take it again (a
//     released session ends its operation on the same thread);
//   the field lock (recursive): every field of ProductFields and the configuration, the
//     versioner and the update events. It is never held while a download, a fetch, a process
//     query or a session runs; the service factories (versioners, events) are called under it
//     and must not call back into the product;
//   the version lock (innermost): the binary's version record, whose read touches the disk.
// The apply steps of the versions take no lock across their downloads: they run inside Refresh
// (or on the one task thread that owns the product's update).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "agent/products/ProductConfig.h"
#include "agent/service/appversion/AppPath.h"
#include "agent/service/base/Scoped.h"
#include "core/System/Lock/Mutex.h"
#include "core/System/Lock/RefCounted.h"
#include "shared/Json/Elements.h"

namespace Vedev {

class IGameSession;
class ISessionRoot;
class OnUpdateEvent;
class Operation;
class RemoteVersioner;
struct OnDemandVersionAnswer;
struct SimpleVersionAnswer;

// The update methods ("update_method"). The first three are compared ignoring case, the last two
// exactly.
inline constexpr char kPatchOnDemand[] = "patch on demand";
inline constexpr char kSimpleUpdate[] = "simple update";
inline constexpr char kClientUpdate[] = "client update";
inline constexpr char kManualUpdate[] = "manual update";
inline constexpr char kMigrateUpdate[] = "migrate update";

// The bits of Refresh.
enum RefreshFlags : int32_t {
  kRefreshRepairAccess = 1,      // repair the install folder's access rights, not only check
  kRefreshRemoteVersion = 2,     // fetch the remote version and apply it
  kRefreshForgetAnswer = 4,      // with 2: forget the versioner's cached answer first
  kRefreshLocalConfig = 8,       // write the local configuration file; verify a playable game
  kRefreshTorrentFiles = 16,     // fetch the torrent file and the priority file
  kRefreshAll = 2147483647,
};

// The results of Refresh.
enum RefreshResult : int32_t {
  kRefreshDone = 0,
  kRefreshFetchFailed = 2220,
  kRefreshApplyFailed = 2211,
  kRefreshNoFreshAnswer = 2222,
  kRefreshLocalConfigFailed = 2112,
  kRefreshDownloadFailed = 2212,
};

// The fields of a product. "Path" fields are normalised when read: every backslash becomes a
// slash and one trailing separator is removed.
struct ProductFields {
  std::string uid;  // names /game/<uid> and the task URIs; never read from JSON
  std::string uidOverride;
  std::string productCode;  // "product"
  std::string updaterProduct;
  std::string updateMethod;
  std::string updateRegex;
  std::string updateIdentifier;
  std::string priorityFileLayout;
  std::string patchUrl;
  // Paths inside the install folder (uninstallPath is used as it stands).
  std::string archiveOverrideSubpath;
  std::string dataDir;
  std::string baseUpdateFilesDir;
  std::string torrentFilePath;
  std::string manifestFilePath;
  std::string priorityFilePath;
  std::string binaryVersionPath;
  std::string binaryLaunchPath;
  std::string binaryLaunchPath64;
  std::string shortcutTargetPath;
  std::string uninstallPath;
  bool hasBaseUpdateFilesDir = false;
  std::string installDir;
  // The names of final patch archives; never read from or written to JSON.
  std::string finalPatchPattern =
      "(?P<game>\\w+)-(?P<srcbuild>\\d+)-(?P<build>\\d+)-(?P<platform>\\w+)-final\\.kvx$";
  bool ptr = false;
  bool beta = false;
  bool supportsMultibox = false;    // a second game session may run beside a first
  bool sideBySidePatching = false;  // an update may run while a game runs
  bool switcher = false;            // passed to every game start
  bool fullpathHash = false;
  bool supportsOffline = false;
  bool performOggToWav = false;
  bool useOldUpdater = true;  // when false, the installed-file check also checks the archives
  bool run64bit = false;
  bool alternate = false;  // the "ALT" data set is active
  int32_t useSparse = 0;   // the low two bits switch the placeholder archive on
  int32_t expansionLevel = 0;
  int32_t migrationRequiredBuild = -1;
  int32_t universalPatchId = -1;  // when not negative, the product variant
  int32_t currentVersion = 0;     // the build the product is at or is to reach
  int64_t lastPlayed = 0;         // core clock nanoseconds of the end of the last game seen
  double updateProgress = 0.0;
  double updatePlayableProgress = 0.0;
  bool playable = false;
  bool everPlayable = false;
  // An install of this Vedev made the folder, so that an uninstall may remove it whole; kept in
  // agent.db alone ("vedev_installed"), never read from a folder's ".agent.db" or a request.
  bool installedByVedev = false;
  bool downloadComplete = false;
  bool patchApplicationComplete = false;
  bool backgroundDownloadAvailable = false;
  bool backgroundDownloadComplete = false;
  std::string baseline;
  std::string selectedLocale;
  std::string selectedAssetLocale;
  std::vector<std::string> installedLocales;
  std::vector<std::string> displayLocales;
  std::vector<std::string> supportedLocales;
  std::vector<std::string> activeDataSets;
  std::vector<std::string> launchArguments;
  // Path redirections, keyed by the case-insensitive 64-bit hash of the path.
  std::map<uint64_t, std::string> catalogRedirects;
  // What the uninstall task runs, in order; never written back.
  std::vector<json::UnknownElement> uninstallEntries;
};

class Product : public Quillmar::Lock::RefCounted {
 public:
  // The longest path MakePath and ResolvePath form, terminator included.
  static constexpr size_t kPathSize = 1024;
  // The longest ".agent.db" path, terminator included.
  static constexpr size_t kAgentDbPathSize = 2048;
  static constexpr const char* kAgentDbFileName = ".agent.db";
  // The stored record's member that marks a folder an install of this Vedev made.
  static constexpr const char* kInstalledByVedevKey = "vedev_installed";

  // Every field at its default; the running kinds are [0], or [0, 1] when `installing`.
  Product(std::string uid, bool installing);
  ~Product() override;

  const std::string& GetUid() const { return m_fields.uid; }
  std::string GetInstallDir() const;
  // Whether an install of this Vedev made the install folder (a registered folder was not).
  bool IsInstalledByVedev() const;
  void MarkInstalledByVedev();
  std::string GetUidOverride() const;
  // A copy of the fields, taken under the field lock.
  ProductFields Snapshot() const;
  ProductConfig ConfigSnapshot() const;

  // ---- The record (Product.cc) ----
  // install_dir is an existing folder below the streaming layer.
  bool IsInstallDirLocal() const;
  // Full access to the install folder (repaired through the elevated instance when `repair`);
  // false when it is not an existing folder.
  bool CheckFolderAccess(bool repair);
  // Setters: playable true also sets ever_playable; false clears download_complete and
  // patch_application_complete.
  void SetPlayable(bool playable);
  // "playable", "ever_playable" (stays true once true while playable), and the four download and
  // patch flags; false for any other key.
  bool SetStateFlag(const std::string& key, bool value);
  // "update_progress", "update_playable_progress", "current_version" (also the configuration's
  // build); false for any other key.
  bool SetProgressKey(const std::string& key, double value);
  void SetUidOverride(const std::string& text);
  // install_dir := the normalised path; the binary's version path follows.
  void SetInstallDir(const std::string& path);
  // Appends the parsed text to the uninstall entries; a text that does not parse changes
  // nothing.
  void AddUninstallEntry(const std::string& text);
  std::vector<json::UnknownElement> GetUninstallEntries() const;
  bool IsPatchOnDemand() const;
  bool IsSimpleUpdate() const;
  bool IsClientUpdate() const;
  bool IsManualUpdate() const;   // exact comparison
  bool IsMigrateUpdate() const;  // exact comparison

  // install_dir and the relative path joined with one separator, backslashes made slashes.
  std::string MakePath(const std::string& relative) const;
  std::string GetDataDirPath() const;
  std::string GetTorrentFilePath() const;
  std::string GetManifestFilePath() const;
  std::string GetPriorityFilePath() const;
  // The binary's version path; when empty, the 32-bit launch path.
  std::string GetBinaryVersionPath() const;
  // binary_launch_path; with `use64`, binary_launch_path64, or for the product code "qorb" the
  // 64-bit names of the known 32-bit programs.
  std::string GetBinaryLaunchPath(bool use64) const;
  // shortcut_target_path; when empty, the 32-bit launch path with " Launcher" before its last ".".
  std::string GetShortcutTarget() const;
  // The path (backslashes made slashes), redirected through catalog_redirects; a relative
  // result joined to install_dir. Bounded by kPathSize.
  std::string ResolvePath(const std::string& path) const;

  // ---- Operations (ProductOperations.cc) ----
  // Admits an operation of the kind beside the running ones; never fails.
  Scoped<Operation> BeginOperation(int32_t kind);
  // Takes the first entry of the kind off the running list; nothing when there is none.
  void EndOperation(int32_t kind);
  // The task URI of a kind ("/update/<uid>", ...).
  std::string GetTaskUri(int32_t kind) const;
  // Appends "operations": one {"<name>": "<uri>"} per running kind but the game's.
  void WriteOperations(json::Object& object);
  // A copy of the running kinds, after pruning ended sessions.
  std::vector<int32_t> GetRunningKinds();

  // ---- Versions (ProductVersions.cc) ----
  // The binary's build, read anew; the product variant when the binary has no valid version.
  int32_t GetCurrentVersion(bool skipBinary);
  int32_t GetProductVariant() const;
  // "product=<code>;region=<selected locale>;productvariant=<variant>".
  std::string GetVariantKey() const;
  // The binary's version as "a.b.c.d", or "<invalid>".
  std::string GetVersionString(bool force);
  // The baseline differs from the configuration's "baseline-OSX" setting.
  bool NeedsRebase() const;
  // A new versioner for the update method (the old one stays for other methods).
  void CreateVersioner();
  // The patch URL of the region's patch server, then a new versioner. False (nothing changes)
  // for a region that is empty or not made of letters, digits and '-'.
  bool SetRegion(const std::string& region);
  bool ApplyRemoteVersion();
  bool ApplySimpleVersion(const SimpleVersionAnswer& answer);
  bool ApplyOnDemandVersion(const OnDemandVersionAnswer& answer);
  // Reads the parts of a game data document that apply to this product's locale and platform;
  // a text that is not JSON, or parts the reader does not take, change nothing.
  void LoadGameData(const std::string& text);
  // Ties the steps together by RefreshFlags; answers a RefreshResult.
  int32_t Refresh(int32_t flags);
  // The versioner, or null. A simple versioner asks this product for its build: hold it no
  // longer than the product.
  Scoped<RemoteVersioner> GetVersioner() const;

  // ---- Data sets and locales (ProductDataSets.cc) ----
  std::vector<std::string> RequiredDataSets() const;
  // Replaces the active data sets; false (logged, nothing changes) when a required tag is
  // missing. An element that is not a string throws json::Exception ("Bad cast").
  bool SetActiveDataSets(const json::Array& array);
  void SetAlternate(bool alternate);
  // A level above 100 is refused (logged; nothing changes).
  void SetExpansionLevel(int32_t level);
  // False (nothing changes) for a locale outside the supported ones. Another locale than the
  // one selected withdraws the state flags (not while a stored record is restored).
  bool SetSelectedLocale(const std::string& locale);
  bool SetSelectedAssetLocale(const std::string& locale);
  void SetInstalledLocales(const json::Array& array);
  std::vector<std::string> GetDataSetTags() const;

  // ---- Sessions, uninstall, update events (ProductSessions.cc) ----
  // Starts a game with the product's launch path and arguments behind `arguments`; the session
  // keeps `operation`. False when nothing started; `refusal` (may be null) then says why when the
  // program was refused: another user could have written or replaced it.
  bool StartSession(Scoped<Operation> operation, bool use64, std::vector<std::string> arguments,
                    int32_t& number, std::string* refusal = nullptr);
  void WriteSessions(json::Object& object);
  void WriteSessionJson(int32_t number, json::Object& object);
  void EndSession(int32_t number, bool terminate);
  void PruneSessions();
  void ForEachSession(ISessionRoot& root);
  // The numbers of the sessions held, in order.
  std::vector<int32_t> GetSessionNumbers();
  // Runs the uninstaller, else removes the install folder when an install of this Vedev made it;
  // a folder it did not make keeps its files. `notice` (may be null) gets what the player must
  // be told: an uninstaller refused, a folder left in place.
  bool RunUninstall(std::string* notice = nullptr);
  // Replaces the update events; true when the array is empty or at least one event was made.
  bool ReadOnUpdateEvents(const json::Array& array);
  bool RunOnUpdateEvents();

  // ---- Local configuration and installed files (ProductFiles.cc) ----
  bool WriteLocalConfig();
  // The text WriteLocalConfig writes.
  std::string MakeLocalConfigText() const;
  bool FetchTorrentAndPriorityFile();
  bool InitializeStreaming();
  void VerifyInstalledFiles();
  void RemovePlaceholderArchive();

  // ---- JSON forms (ProductJson.cc, ProductJsonWriters.cc, AgentDbFile.cc) ----
  // Reads the members of the object; without `includeState` only the configuration keys.
  // A string array element that is not a string throws json::Exception.
  void ReadJson(const json::Object& object, bool includeState);
  void Load(const json::Object& object);
  void Reset();
  // Reset, then Load of an object. False (the product unchanged, a line in the error log) when
  // the value is not an object or cannot be read.
  bool Restore(const json::UnknownElement& value);
  void WriteConfigKeys(json::Object& object) const;
  void WriteStoredJson(json::Object& object);
  void WriteJson(json::Object& object);
  // <install_dir>/.agent.db; "" when the path does not fit.
  std::string MakeAgentDbPath() const;
  bool WriteAgentDbFile(const std::string& uid);
  // True when the file was read, its "uid" equals `uid` ignoring case and the product was
  // restored from it; otherwise the product keeps what it had.
  bool LoadAgentDbFile(const std::string& uid);
  // The same for the text of such a file (`path` names it in the log lines).
  bool LoadAgentDbText(const std::string& uid, const std::string& text, const std::string& path);
  bool HasAgentDbFile() const;
  bool IsAgentDbReadable() const;

 private:
  // The binary's version record resolved anew (force) with the product's channel bits.
  Version::Quad ResolveBinaryVersion(bool force);
  int32_t ChannelBits() const;
  // Clears download_complete, patch_application_complete and playable. Field lock held.
  void ClearStateFlags();
  // The rule of both locale selections, for the field `selected`. Field lock held.
  bool SelectLocale(std::string& selected, const std::string& locale);
  // What a pruning leaves to do once the operation lock is free. Declared before the lock's
  // guard: when a game ended, the client registry drops its dead processes (never under the
  // product's lock); `sessions` are released there too.
  class LeavingSessions {
   public:
    LeavingSessions() = default;
    ~LeavingSessions();
    LeavingSessions(const LeavingSessions&) = delete;
    LeavingSessions& operator=(const LeavingSessions&) = delete;
    std::vector<Scoped<IGameSession>> sessions;
    bool ended = false;  // some left because their game ended
  };
  // Operation lock held: the sessions whose game ended leave the map (and are released, which
  // ends their operations on this thread).
  void CollectEndedSessions(LeavingSessions& leaving);
  // Gives every stored session an operation of kind 4 without admission.
  void AdmitStoredSessions();
  // The reader's dispatch by the member's JSON kind, configuration keys first; each answers
  // whether it took the member. Field lock held. Stored sessions are collected in `sessions`,
  // which the reader hands to the session map once the field lock is free.
  bool ReadConfigString(const std::string& name, const std::string& value);
  bool ReadStateString(const std::string& name, const std::string& value);
  bool ReadConfigNumber(const std::string& name, double value);
  bool ReadStateNumber(const std::string& name, double value);
  bool ReadConfigBool(const std::string& name, bool value);
  bool ReadStateBool(const std::string& name, bool value);
  bool ReadConfigContainer(const std::string& name, const json::UnknownElement& value);
  bool ReadStateContainer(const std::string& name, const json::UnknownElement& value,
                          std::map<int32_t, Scoped<IGameSession>>& sessions);
  void ReadForm(const json::Object& form);
  // The stored form of the sessions: {"<n>": {"pid": number, "params": text}}; other members
  // are skipped.
  void ReadSessions(const json::Object& object,
                    std::map<int32_t, Scoped<IGameSession>>& sessions) const;
  // Whether the reader takes the object without a JSON fault, tried on a scratch product.
  bool IsReadable(const json::Object& object, bool includeState, std::string& fault) const;
  // Marks the product as being restored from a stored record for its life.
  class RestoringScope {
   public:
    explicit RestoringScope(Product& product);
    ~RestoringScope();
    RestoringScope(const RestoringScope&) = delete;
    RestoringScope& operator=(const RestoringScope&) = delete;

   private:
    Product& m_product;
  };

  // The manifest walk of VerifyInstalledFiles.
  bool CheckManifestEntry(const std::string& name, int32_t flags, int64_t size);
  bool IsPatchApplied(const std::string& name, int32_t flags);
  bool ForEachArchiveFile();

  std::recursive_mutex m_refreshMutex;
  mutable Quillmar::Lock::RecursiveMutex m_objectMutex;
  mutable Quillmar::Lock::RecursiveMutex m_operationMutex;
  mutable Quillmar::Lock::RecursiveMutex m_fieldMutex;
  std::mutex m_versionMutex;

  ProductFields m_fields;  // guarded by m_fieldMutex (uid is constant)
  ProductConfig m_config;  // guarded by m_fieldMutex
  bool m_restoring = false;  // a stored record is being read; guarded by m_fieldMutex
  Scoped<RemoteVersioner> m_versioner;                 // guarded by m_fieldMutex
  std::vector<Scoped<OnUpdateEvent>> m_onUpdateEvents;  // guarded by m_fieldMutex
  AppPath m_binaryVersion;                              // guarded by m_versionMutex
  std::vector<int32_t> m_runningKinds;                  // guarded by m_operationMutex
  std::map<int32_t, Scoped<IGameSession>> m_sessions;   // guarded by m_operationMutex
};

}  // namespace Vedev
