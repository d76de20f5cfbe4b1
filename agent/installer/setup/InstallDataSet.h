// The install data set ("tome") of a run: the product's rules object, the install data archive,
// the tables read from it (product definitions, localization, product variant and data, page
// texts and metrics), the locale to install, the symbols and conditions the script and phases
// expand, and streaming where the data are streamed. LoadInstallerTome puts it all in place on
// the thread that starts the run; CleanupInstallerRun takes it down again after every run, a
// failed load included.
//
// Inside the install data archive, files lie under a top folder, "InstallCD\ALL" or the
// product's own ("InstallCD\<ProductCode>", or "InstallCD"); inside it, a folder per locale
// code and "Global" each hold an "Unpack" folder, which may hold one folder per language name.
// FindTomeFile places a named file there; the XML reader asks it through ITomeFileFinder, which
// the load installs until the clean-up.
//
// Failures are reported (ReportStatus) and answered false; the missing archive sets the error
// code 2140 (a candidate file existed but did not open) or 807 (none existed). Process-wide
// state, one run at a time.
#pragma once

#include <cstdint>
#include <string>

#include "agent/installer/archives/KVXArchive.h"
#include "agent/installer/text/SymbolTable.h"

namespace Installer {

bool LoadInstallerTome(const std::string& productCode);
void CleanupInstallerRun();

// The path of `name` inside the archive, "" when the layout holds it nowhere.
std::string FindTomeFile(uint64_t archive, const std::string& name);
std::string FindLocalizedArchiveFile(uint64_t archive, const std::string& name,
                                     const std::string& topFolder);

// Opens the install data archive (see the candidates in InstallDataSet.cc); `*path` is the last
// path tried and `*count` the number of candidates that existed as files.
void OpenTomeArchive(KVXArchive& archive, std::string* path, const InstallerTomeSymbolTable& tome,
                     uint32_t* count);

// Settles the install folder at the target product path (FindInstall, its answer not used),
// then starts the engine with parameter slot 5; the engine's answer.
bool StartWithTargetPath();

// The locale of an installed copy ("Launcher.db" in the folder the registry names) when the
// list holds it, else "".
std::string FindInstalledLocCode(const std::string& list);
// Appends the pieces of "{LocCodeList}" (split at "/") to the installer state's languages.
void SplitLocCodeList();

}  // namespace Installer
