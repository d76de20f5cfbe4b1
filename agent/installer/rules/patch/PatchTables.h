// The tables a patch's list files fill for the patch script writer, the reading of those lists,
// and the lookups over them.
//
//   patch.lst        <old path>;<data name>;<data set>[;<name>]   a file the patch delivers
//                    D:<path>;<data set>                          a file the patch removes
//   revert.lst       <path>;<data set>       rebuilt from the platform base archive
//   hdfiles.lst      <path>;<code>           patched on the disk, not inside an archive
//   reuse.lst        <archive>;<code>        reused by a migration
//   migrate.lst      <path>;<code>;<size>;<kvxcopy>;<expansion level>
//   delete.lst       <path> or F:<folder>    removed (from any open archive)
//   preallocate.lst  <path>;<code>;<size>;<file count>, "#" comments (from any open archive)
//
// A data set is a four-character code ("base", a locale), optionally followed by a separator and
// a folder (the file's view) or "nobackup". Lines shorter than two characters are skipped; fields
// are split at ";" and never trimmed; missing fields are empty and bad numbers read as 0.
//
// The patch file table orders its names by extension, then by the whole name, both ignoring
// case; equal names keep their insertion order. Plain values of one script generation run on its
// thread.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "agent/installer/rules/patch/PatchFiles.h"
#include "agent/installer/rules/patch/PatcherRules.h"
#include "agent/installer/text/InstallerStatus.h"

namespace Installer {

struct PreallocateEntry {
  std::string path;
  int64_t size = 0;
  int32_t count = 0;
};

// Reads one patch archive's lists into the tables, in this order: "patch.lst", the expansion
// lists above the installed level, "revert.lst", "hdfiles.lst", "reuse.lst", "migrate.lst". The
// first three named ones must be there (their read status ends the reading); the others are
// skipped when missing.
InstallerStatus ReadPatchLists(PatcherSpecific& patcher, int32_t expansionLevel,
                               PatchFileTable& table, BaseFileTable& baseFiles,
                               NameSet& uninstallerNames, uint64_t archive);
// "delete.lst" from the open archives, every line as written (ordered byte by byte).
InstallerStatus ReadDeleteList(std::set<std::string>& list);
// "preallocate.lst" from the open archives: the lines of the run's codes (ignoring case).
InstallerStatus ReadPreallocateList(std::vector<PreallocateEntry>& list,
                                    const std::string& patchVersion, const DataSetCodeList& codes);

// Names the installed archive that holds each record's old file, for the records of `code` ("" for
// all) that are neither resolved nor on the disk: the revert records when `pass` is false, the
// others when it is true. Always ok.
InstallerStatus LocateOldFiles(const std::string& code, const std::string& installPath,
                               PatchFileTable& table, bool pass);

// The first record of the name whose code equals the code's first four characters (ignoring
// case); the table's end when none.
PatchFileTable::iterator FindPatchRecord(PatchFileTable& table, const std::string& name,
                                         const std::string& code);

// ---- Lookups over code lists and tables ----

// The final component's extension is "Temporary" or "Trash", ignoring case.
bool IsTemporaryOrTrash(const std::string& path);
// An entry before the list's end has the code's first four characters (case-sensitive).
bool LanguageListContains(const DataSetCodeList& codes, const std::string& code);
// Some record of the code (first four characters, case-sensitive) is not a loose file.
bool HasArchiveFileForCode(const PatchFileTable& table, const std::string& code);

// Fills the code list through the patcher's SelectArchiveCodes, then locates the old files of
// each code: first the revert records, then, unless the patch is universal, the others.
InstallerStatus OpenPatchArchivesStatus(PatcherSpecific& patcher, const std::string& installPath,
                                        PatchFileTable& table, const PatchCmdRecord& info);
InstallerStatus OpenPatchArchives(PatcherSpecific& patcher, const std::string& code,
                                  const std::string& installPath, PatchFileTable& table,
                                  const PatchCmdRecord& info);

}  // namespace Installer
