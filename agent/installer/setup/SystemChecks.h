// Settling the install folder and checking the machine before an install, and the special
// folders and volume facts the install script asks for.
//
//   FindInstall        the run's install folder: free space, system folders and case-
//                      sensitive volumes checked; an existing install found by its bundle
//   CheckSystemRequirements  a too-old system stops the run (error 2511); too little memory
//                      only records error 2512
//   location numbers   the folders that the target and source commands' location words name
//
// Conditions, tables and the installer state are the run's process-wide records: call on the
// thread that prepares the run or the engine's worker thread, one run at a time.
#pragma once

#include <cstdint>
#include <string>

#include "agent/installer/text/InstallerStatus.h"

namespace Installer {

// The folder (slash form, a trailing separator) is a folder holding `bundleName`.
bool BundleExistsIn(const std::string& folder, const std::string& bundleName);

// Reports the failures (codes above 2) of the list, when there are any (ReportStatusList).
void ReportFailures(const StatusVector& statuses);

// Settles the run's install folder: `path` plus `subfolder` (when given). Not enough free space
// (unless the run rebaselines), a system folder or a case-sensitive volume: the failures are
// reported, the run's bookkeeping ended, false. With the condition "FindInstall" set (it is
// removed), a folder holding the product's bundle is an existing install: the product rules take
// it, "Find-Install" is removed, "OptionsChanged" set, "OriginalInstallPath" defined, the
// product's conditions set again. The installer state's install path and product folder text are
// set; true.
bool FindInstall(const std::string& path, const std::string& subfolder);

// Always true for the patch rules; false ("NewerOperatingSystem", error 2511) without the
// condition "SupportedOS"; otherwise true, recording "MacOSXRequiredMemory" and error 2512
// without "EnoughRAM".
bool CheckSystemRequirements();
void ReportMissingMemory();

// "EnableRedMipExtraction" read as decimal digits is not 0.
bool RedMipExtractionEnabled();

// ---- Special folders and locations ----

// The user's Desktop, application data (the desktop's data folder) and the users' shared data
// folder, in backslash form with a trailing backslash; Desktop "" when none, the other two the
// installer state's install folder.
std::string GetDesktopFolder();
std::string GetUserAppSupportFolder();
std::string GetSharedDataFolder();
// The installer state's install folder.
std::string GetRootLocation();

enum InstallLocation : int32_t {
  kLocationRoot = 1,
  kLocationUser = 2,
  kLocationUninstall = 3,
  kLocationDesktop = 4,
  kLocationStartMenu = 5,
  kLocationStartMenuRoot = 6,
  kLocationStartMenuUser = 7,
  kLocationStartMenuUserRoot = 8,
  kLocationMyDocumentsUser = 9,
  kLocationAppDataUser = 10,
  kLocationAppDataCommon = 11,
};
// The folder a location number names; "" for root (the command's path is used as it is) and
// for unknown numbers.
std::string ResolveLocation(int32_t location);

// The Add/Remove Programs entries do nothing on this platform. Ok.
InstallerStatus CreateAddRemoveProgramsEntry();
InstallerStatus RenameAddRemoveProgramsEntry();
InstallerStatus UpdateAddRemoveProgramsVersion();

// ---- Volumes ----

// The volume that holds the path (slash form) is on removable media.
bool IsPathOnEjectableMedia(const std::string& path);
// The root of the mounted removable volume with that reference, followed by "/"; "" when none.
std::string VolumeRootPath(uint16_t reference);
// Success when the install folder is writable or can be made so; a warning "Could not set
// permissions for folder <path>" otherwise.
InstallerStatus FixInstallFolderPermissions();
// The number value "Logging" of the preference domain "Quillmar Downloader" (0 when missing),
// read once per process.
int32_t LoggingLevel();
void ResetLoggingLevelForTesting();

}  // namespace Installer
