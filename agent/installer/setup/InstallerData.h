// The installer data archives and their unpacking into the installer temporary folder
// (InstallerPaths.h). Three archives hold the installer's data under "InstallCD" folders:
//
//   mode 1  preload interface data   product data key "MacOS_PreloadUIData"
//   mode 2  main interface data      "MacOS_MainUIData"
//   mode 3  installer data           "MacOS_InstallerData" (also the fall-back of 1 and 2)
//
// A key's value is "<disc display name>:<volume name>:<archive path>", the path relative to the
// installer data folder (or to the disc's root when the archive is on a disc that has to be
// waited for), expanded with the script symbols. Without any key the archive is the one the
// install data set loader opened ("{InternalArchive}").
//
// Unpacked folders keep the archive's names below the temporary folder; an entry ending in ".ogg"
// is written as WAV under the ".wav" name. Names from an archive never lead out of the
// temporary folder: an entry with a ".." component is refused. Folder masks that mode 3 unpacked
// are remembered for the process, so a later call (also of a later run) skips them.
//
// The installer's threads, one run at a time; the unpacked masks and the temporary folder have
// no lock. Archives opened here are closed before the call returns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "agent/installer/archives/KVXArchive.h"
#include "agent/installer/text/InstallerStatus.h"

namespace Installer {

// Opens the installer data archive of `mode` with priority 2000. A missing archive (or one on
// removable media) is looked for on its disc and waited for (WaitForDisc); with "Web_Install" or
// "Discless_Install" defined, or when the wait is cancelled, the answer is code 4 with an empty
// message and nothing is opened.
InstallerStatus UnpackInstallerData(KVXArchive& archive, int mode, uint32_t flags);

// Writes the archive file `name` to `destination` (an ".ogg" entry as WAV under ".wav"), making
// its folder; ok without reading when something is already at the destination.
InstallerStatus ExtractKVXFile(uint64_t archive, const std::string& name,
                               const std::string& destination);

// Unpacks every file under the folder mask `name` (is mask), or the single file `name`, of the
// mode's archive into the temporary folder.
InstallerStatus ExtractArchiveFiles(const std::string& name, bool isMask, int mode, uint32_t flags);

// Unpacks the product's locale and "Global" copies of the InstallCD folder `folder`, then (not for
// mode 1) those of "ALL"; the first copy of a file wins.
InstallerStatus ExtractInstallCDFolder(const std::string& folder, int mode, uint32_t flags);

// The archive holds the file.
bool ArchiveFileExists(uint64_t archive, const std::string& name);

// Finds the install notes page of the run into `*notesPage` ("" for none): nothing when parameter
// slot 19 is set; else "Notes.html" of the unpacked "InstallCD\Notes\" folder, else the data
// archives' "patch.html" written into the temporary folder. False only when the run was
// cancelled meanwhile (the run's bookkeeping is then ended).
bool PrepareInstallNotes(std::string* notesPage);

// Forgets which folder masks were unpacked: the temporary folder that holds them is going away
// (the run's clean-up), so the next run unpacks them again.
void ForgetUnpackedFolders();
// The same, for tests.
void ResetUnpackedMasksForTesting();

// ---- Discs ----

// The disc archive names, tried in order.
inline constexpr const char* kDiscArchiveNames[] = {"Installer UI.KVX", "Installer Tome.KVX",
                                                    "Installer Tome 1.KVX"};

// The root of the mounted volume `volume` that holds `file`, waited for with the impediment 802
// and `message` (polled every 100 ms); "" when the run is cancelled or it is a web install. The
// product data are reloaded from the disc when it comes.
std::string WaitForDisc(const std::string& volume, const std::string& file,
                        const std::string& message);
// The pause between polls; tests put in one that records (null: a 100 ms sleep).
void SetDiscWaitForTesting(void (*pause)());
// Opens the first disc archive in `folder` and reloads the product data table from its
// "ProductData.xml" (statuses dropped). True.
bool LoadProductDataFromDisc(const std::string& folder);
// Opens `folder` + `name` with priority 1000; true when the status is below 2.
bool OpenDiscArchive(KVXArchive& archive, const std::string& folder, const std::string& name);

}  // namespace Installer
