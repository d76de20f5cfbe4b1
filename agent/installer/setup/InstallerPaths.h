// The installer's process-wide paths and the lookups built on them: the folder that holds the
// program's bundle, the bootstrap file the install data came with, the installer data folder,
// the folder to install into, the installer temporary folder, and where a named installer data
// file lies on disk. The install data set loader sets them at the start of a run; they keep
// their values after it and are overwritten by the next load.
//
//   bundle folder          slash form, as the system gives it
//   installer data folder  backslash form with a trailing backslash
//   target product path    backslash form with a trailing backslash
//   temporary folder       "<temporary items>Quillmar Installer Temporary Data - <8 hex>\",
//                          made on first use, new and with the permissions 0700 (a folder
//                          already at that name is never taken over); a failed creation is
//                          tried again, with a new name, by the next GetInstallerTempData
//
// The thread that loads and cleans up a run sets them; every installer thread reads them while
// the run goes on. No lock: one run at a time.
#pragma once

#include <string>
#include <vector>

#include "agent/installer/text/InstallerStatus.h"

namespace Installer {

const std::string& GetBundlePath();
void SetBundlePath(const std::string& folder);
// The program's own bundle, for a bootstrap path that names nothing.
const std::string& GetProgramBundle();
void SetProgramBundle(const std::string& bundle);
const std::string& GetBootstrapFile();
const std::string& GetInstallerDataPath();
// Stored in backslash form with a trailing backslash.
void SetInstallerDataPath(const std::string& folder);
const std::string& GetTargetProductPath();
void SetTargetProductPath(const std::string& folder);

// The bootstrap file := `path` when it names something (or a streaming manifest is set in
// parameter slot 21), else the program's own bundle; the installer data folder := its parent
// folder. Folders beside the bundle folder whose names hold "Quillmar Installer Bootstrap - "
// (other than the one the bundle is in) are registered as temporary paths, contents first.
void SetInstallerDataPaths(const std::string& path);

// ---- The installer temporary folder ----

struct InstallerTempData {
  std::string path;  // backslash form, trailing backslash; names no folder while not made
  bool made = false;
};
// Makes the folder when it is not made yet; answers the record.
const InstallerTempData& GetInstallerTempData();
// The record as it is, without making a folder.
const InstallerTempData& PeekInstallerTempData();
// Makes a new folder into the record (the record keeps its path when no folder can be had).
void BuildInstallerTempData(InstallerTempData& record);
// The next GetInstallerTempData makes a new folder.
void InvalidateInstallerTempData();

// ---- Languages ----

// The user's preferred one of the localization names (from the environment's language
// settings); the first name when none matches.
std::string PreferredLocalization(const std::vector<std::string>& names);
// The locale code of the system language among the install data's localizations ("enUS" for
// English and any name without a code).
std::string GetSystemLocCode();
// LocCodeForLanguage of the preferred one of the installer's localization names.
std::string GetPreferredLocCode();
// The bundle's language name ("English" unless set).
const std::string& GetBundleLanguageName();
void SetBundleLanguageName(const std::string& name);

// ---- Files ----

// The first existing file, whatever the letter case of its names on disk, of
// <bundle folder><language>/<name>, <bundle folder><name>, and, while `callerStatus` is not a
// failure, <temporary folder><language>/<name> and <temporary folder><name>; in slash form.
// Nothing found: `name` itself while `callerStatus` is not a failure, else "".
std::string ResolveUIFile(const std::string& name, const InstallerStatus& callerStatus);
// The path of an existing file or folder whose components equal `path`'s without regard to
// case (exact components first); "" when there is none.
std::string FindPathNoCase(const std::string& path);

// Parameter slot 26 without its double quotes.
std::string GetLaunchArguments();

void ResetInstallerPathsForTesting();

}  // namespace Installer
