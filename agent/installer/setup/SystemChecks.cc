/*
 * Settles the folder a run installs to, checks the machine against conditions, and answers
 * questions about folders, volumes and logging. The parts work on process-wide records: conditions
 * and product rules steer the checks, the installer state receives the install path and product
 * folder text, and the set-up hooks carry failures to the running install. Some folder lookups
 * fall back on that install path, so their answer can change once FindInstall has settled it.
 * Paths are put in slash form for file system calls and in backslash form for the script's
 * folders.
 */
#include "agent/installer/setup/SystemChecks.h"

#include <atomic>

#include "agent/installer/setup/InstallChecks.h"
#include "agent/installer/setup/InstallLog.h"
#include "agent/installer/setup/PathHelpers.h"
#include "agent/installer/setup/ProductRules.h"
#include "agent/installer/setup/SetupHooks.h"
#include "agent/installer/state/Conditions.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/FormatString.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/text/TextHelpers.h"
#include "core/System/File/File.h"
#include "platform/KnownFolders.h"
#include "platform/MountedVolumes.h"
#include "platform/VolumeFacts.h"
#include "shared/Codes/AnswerCodes.h"
#include "shared/Registry/KRegCompat.h"
#include "shared/System/System.h"

namespace Installer {
namespace {

// -1 means not read yet. LoggingLevel stores no negative value, so the marker cannot be mistaken
// for a level.
std::atomic<int32_t> g_loggingLevel{-1};

std::string KnownFolderPath(Quillmar::Platform::KnownFolder which) {
  std::string path;
  // Returning before the separator is added matters: OrInstallFolder tests for an empty text and
  // would take a lone "\" for a real folder.
  if (!Quillmar::Platform::GetKnownFolder(which, &path)) return {};
  path = ToBackslashPath(path);
  EnsureTrailingChar(path, '\\');
  return path;
}

std::string OrInstallFolder(std::string folder) {
  return folder.empty() ? GetInstallerState().installPath : folder;
}

}  // namespace

bool BundleExistsIn(const std::string& folder, const std::string& bundleName) {
  std::string base = ToSlashPath(folder);
  EnsureTrailingChar(base, '/');
  // The entry may be a file or a folder; only a missing one counts as no. For the folder "\Apps\"
  // and the bundle "X.app" the path tested is "/Apps/X.app".
  return Quillmar::File::IsDirectory(base.c_str()) &&
         Quillmar::File::GetFileType((base + bundleName).c_str()) != Quillmar::File::kKindMissing;
}

// Entries that are not failures are dropped from the report, and a list without failures reports
// nothing.
void ReportFailures(const StatusVector& statuses) {
  StatusVector failures;
  for (const InstallerStatus& status : statuses) {
    if (status.IsFailure()) failures.push_back(status);
  }
  if (!failures.empty()) ReportStatusList(failures);
}

bool FindInstall(const std::string& path, const std::string& subfolder) {
  const bool find = ConditionSet::IsSet("FindInstall");
  // Cleared before any return, so the request counts for this call alone, even when the call
  // fails.
  ConditionSet::SetCondition("FindInstall", false);
  ISetupHooks& hooks = GetSetupHooks();
  if (path.empty()) {
    hooks.ReportComplete();
    return false;
  }
  // Both checks run before either result is acted on, so one report can name a lack of space and a
  // refused folder together.
  StatusVector statuses;
  InstallerState& state = GetInstallerState();
  if (!state.rebaseline) {
    InstallerStatus space =
        CheckFreeSpace(path, GetProductData().Expand("{DisplayProductName}"),
                       "{CertainDiskHas%sButNeeds%sToInstall%s}", hooks.RequiredSpace());
    // A status that is kept stops the run only if AnyFailure counts it as a failure; lesser ones
    // let it go on.
    if (space.Code() > kStatusInformation) statuses.push_back(space);
  }
  std::string folder = path;
  // No separator is put between the two parts, so the path has to end in one: "\Apps\" with "Sub"
  // gives "\Apps\Sub\".
  if (!subfolder.empty()) {
    folder += ToBackslashPath(subfolder);
    EnsureTrailingChar(folder, '\\');
  }
  InstallerStatus allowed = InstallerCanInstallToPath(folder);
  if (allowed.Code() > kStatusInformation) statuses.push_back(allowed);
  if (AnyFailure(statuses)) {
    ReportFailures(statuses);
    hooks.ReportComplete();
    return false;
  }
  IProductRules& rules = GetProductRules();
  // With the condition set and the bundle present, the existing install is taken over; with the
  // condition unset, the folder becomes the target as it is. With the condition set but no bundle,
  // neither branch runs: the installer state keeps its earlier path and the answer is still true,
  // so true does not mean "found".
  if (find && !rules.AppBundleName().empty() && BundleExistsIn(folder, rules.AppBundleName())) {
    // The rules take the folder before ApplyProductSetup is handed them, so the product's
    // conditions are set again with the found install known.
    rules.FindInstallPath(folder);
    ConditionSet::SetCondition("Find-Install", false);
    ConditionSet::SetCondition("OptionsChanged", true);
    GetScriptSymbols().Define("OriginalInstallPath", folder);
    ApplyProductSetup(&rules);
    state.installPath = folder;
    state.productFolderText = rules.ProductText(folder);
  } else if (!find) {
    state.installPath = folder;
    state.productFolderText = rules.ProductText(folder);
  }
  return true;
}

bool CheckSystemRequirements() {
  ISetupHooks& hooks = GetSetupHooks();
  if (GetProductRules().SkipsSystemCheck()) return true;
  if (!ConditionSet::IsSet("SupportedOS")) {
    hooks.SetRequirementText(0, "NewerOperatingSystem");
    hooks.SetErrorMessage(Shared::Codes::kSystemTooOld, "");
    return false;
  }
  // From here on the answer is true either way, as only an unsupported system stops the run. A
  // weak CPU or a system below the recommended one also leads to ReportMissingMemory, which
  // records nothing when there is enough memory.
  if (ConditionSet::IsSet("RecommendedOS") && ConditionSet::IsSet("EnoughRAM") &&
      ConditionSet::IsSet("EnoughCPU")) {
    return true;
  }
  ReportMissingMemory();
  return true;
}

void ReportMissingMemory() {
  if (ConditionSet::IsSet("EnoughRAM")) return;
  GetSetupHooks().SetRequirementText(2, "MacOSXRequiredMemory");
  GetSetupHooks().SetErrorMessage(Shared::Codes::kMemoryTooLow, "");
}

bool RedMipExtractionEnabled() {
  if (!GetProductData().HasSymbol("EnableRedMipExtraction")) return false;
  // Each character's code minus that of '0', as the data have always been read; unsigned
  // arithmetic so that a long or odd text wraps instead of overflowing.
  uint64_t value = 0;
  // "10" gives 1, then 1 * 10 + 0 = 10, which is on; "0" and an empty text give 0, which is off.
  // Other characters are not rejected: "x" gives 120 - 48 = 72 and so counts as on.
  for (const char c : GetProductData().Expand("{EnableRedMipExtraction}")) {
    value = value * 10 + static_cast<uint64_t>(static_cast<int64_t>(c - '0'));
  }
  return value != 0;
}

// ---- Special folders and locations ----

std::string GetDesktopFolder() { return KnownFolderPath(Quillmar::Platform::KnownFolder::kDesktop); }

// The user's application data: the desktop's data folder (~/.local/share).
std::string GetUserAppSupportFolder() {
  return OrInstallFolder(KnownFolderPath(Quillmar::Platform::KnownFolder::kSharedData));
}

// The folder shared by the machine's users that the registry emulation keeps its machine-wide
// root in ("<settings folder>/Shared").
std::string GetSharedDataFolder() {
  // The leading :: picks the global function; the plain name would be this function calling
  // itself.
  std::string shared = ::GetSharedDataFolder();
  const size_t last = shared.find_last_of('/');
  if (shared.empty() || last == std::string::npos) return OrInstallFolder({});
  // Cuts the last component but keeps the separator before it: "/a/Shared/root" becomes
  // "\a\Shared\". Without any slash there is nothing to cut, hence the fallback above.
  shared = ToBackslashPath(shared.substr(0, last + 1));
  return shared;
}

std::string GetRootLocation() { return GetInstallerState().installPath; }

std::string ResolveLocation(int32_t location) {
  switch (location) {
    // These locations have no folder of their own here and share the install folder.
    case kLocationUser:
    case kLocationStartMenu:
    case kLocationStartMenuRoot:
    case kLocationStartMenuUser:
    case kLocationStartMenuUserRoot:
    case kLocationAppDataUser:
      return GetRootLocation();
    case kLocationUninstall:
      return GetInstallerState().productFolderText;
    case kLocationDesktop:
      return GetDesktopFolder();
    case kLocationMyDocumentsUser:
      return GetUserAppSupportFolder();
    case kLocationAppDataCommon:
      return GetSharedDataFolder();
    default:
      return {};
  }
}

InstallerStatus CreateAddRemoveProgramsEntry() { return {}; }
InstallerStatus RenameAddRemoveProgramsEntry() { return {}; }
InstallerStatus UpdateAddRemoveProgramsVersion() { return {}; }

// ---- Volumes ----

bool IsPathOnEjectableMedia(const std::string& path) {
  return Quillmar::Platform::GetVolumeFacts().IsOnEjectableMedia(path);
}

std::string VolumeRootPath(uint16_t reference) {
  for (const Quillmar::Platform::MountedVolume& volume :
       Quillmar::Platform::GetMountedVolumes().Ejectable()) {
    // The first volume with the reference wins. Only ejectable volumes are searched, so the
    // reference of a fixed one gives "".
    if (volume.reference != reference) continue;
    std::string root = volume.root;
    return root + "/";
  }
  return {};
}

InstallerStatus FixInstallFolderPermissions() {
  const std::string path = ToSlashPath(GetInstallerState().installPath);
  // Permissions are changed only when the folder is not writable already. If that fails too, the
  // result is a warning and not an error.
  if (::CheckPathAccess(path.c_str(), kPathWritable)) return {};
  if (::EnsureOpenPermissions(path.c_str())) return {};
  return InstallerStatus::Warning(FormatString("Could not set permissions for folder %s", path));
}

int32_t LoggingLevel() {
  int32_t level = g_loggingLevel.load();
  if (level >= 0) return level;
  int32_t value = 0;
  // A missing or negative value becomes 0, which also keeps the -1 marker out of the store. A
  // preference changed later is not seen until the level is reset.
  if (!KRegLoadValue("Quillmar Downloader", "Logging", 0, &value) || value < 0) value = 0;
  g_loggingLevel.store(value);
  return value;
}

void ResetLoggingLevelForTesting() { g_loggingLevel.store(-1); }

}  // namespace Installer
