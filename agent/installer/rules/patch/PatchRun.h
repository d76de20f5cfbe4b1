// One run of the patch script writer: the tables that pass from one section of the generated
// patch install script to the next, and the writers of those sections. The run (PatchScriptRun)
// fills the tables from the patch's list files and the installed product, then calls the
// writers in the script's order:
//
//   head and set-up, delete list, preallocation, left-over files, migration, the patch archives
//   (left open to the end), patch notes, files on disk, then inside one target of the user:
//   the backup archive rebuild, the patch archive updates and the post-patch actions; the end.
//
// Each writer appends whole lines and merges every line's status into the one it answers; the
// run decides where an error stops it. The sections remove the records they handle from the
// patch file table, so later sections see only what is left. One run at a time, on the thread of
// the patch check; no lock.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "agent/installer/files/TextFileWriter.h"
#include "agent/installer/rules/PatchRecords.h"
#include "agent/installer/rules/patch/PatchFiles.h"
#include "agent/installer/rules/patch/PatcherRules.h"

namespace Installer {

// A repack waiting to be written: the patch notes, and the files patched from a backup archive.
struct PendingRepack {
  std::string input;
  std::string secondInput;
  std::string target;
  uint32_t size = 0;
  bool nonfatal = false;
  bool uninstallSkip = false;
};

// A finished script line set aside for the backup archive rebuild.
struct DeferredElement {
  std::string code;
  std::string fileName;
  std::string line;
};
using DeferredSet = std::map<std::string, DeferredElement, PatchNameLess>;
using DeferredQueue = std::deque<DeferredElement>;

struct PatchRun {
  PatchRun(PatcherSpecific& patcher, const PatchScriptRequest& request)
      : patcher(patcher),
        expansionLevel(request.expansionLevel),
        installPath(request.installPath),
        info(request.info),
        recordedInstallPath(request.recordedInstallPath),
        archives(request.archives) {}

  PatcherSpecific& patcher;
  int32_t expansionLevel;
  std::string installPath;
  PatchCmdRecord info;
  std::string recordedInstallPath;
  std::vector<uint64_t> archives;

  PatchFileTable table;
  BaseFileTable baseFiles;
  NameSet uninstallerNames;
  DataSetCodeList codes{};
  std::array<bool, kDataSetCodeSlots> backupFlags{};
  std::vector<PendingRepack> pending;
  std::array<DeferredSet, kDataSetCodeSlots> deferredSets;
  DeferredQueue firstQueue;   // files patched from the old backup archive
  DeferredQueue secondQueue;  // files rebuilt from the platform base archive
  DeferredQueue thirdQueue;   // files patched from the disk
  int32_t openArchives = 0;
  TextFileWriter writer;
};

// Writes the whole script for the request (see the file comment).
InstallerStatus GeneratePatchScript(PatcherSpecific& patcher, const PatchScriptRequest& request);

// ---- The sections ----

InstallerStatus WriteDeleteSection(PatchRun& run);
InstallerStatus WritePreallocateSection(PatchRun& run);
InstallerStatus WriteMigrationSection(PatchRun& run);
InstallerStatus WritePatchingSection(PatchRun& run);
InstallerStatus WritePatchNotes(PatchRun& run);
InstallerStatus WriteDiskPatching(PatchRun& run);
InstallerStatus WriteRepackIntoArchive(PatchRun& run);
InstallerStatus WritePatchArchiveUpdates(PatchRun& run);
// The delete markers of the code's deleted records, which leave the table.
InstallerStatus WriteDeleteMarkers(PatchRun& run, const std::string& code);

// Lists the code's backup archive into the patcher's backup file lists and marks the base files
// it holds (adding those the table lacks); sets the code's backup flag when it holds files. An
// archive that cannot be read contributes nothing. Ok.
InstallerStatus CollectBaseFiles(PatchRun& run, const std::string& backupArchivePath, size_t slot);

// The localized progress text for a file of `extension` written into `archivePath`, escaped;
// false, with nothing set, when the extension equals the previous one (ignoring case), which it
// then becomes.
bool ProgressTextForFile(bool migrating, const std::string& extension, std::string& previous,
                         const std::string& archivePath, std::string* text);

// The process-wide counter that spreads records over a code's patch archives when splitting is
// allowed.
void ResetPatchSplittingForTesting();

}  // namespace Installer
