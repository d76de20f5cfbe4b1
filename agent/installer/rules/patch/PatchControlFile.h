// The patch control file "patch.cmd": keyword lines that say what a patch is (its index, type,
// versions, component), which installed versions it accepts and a few switches for the patch
// script writer. Lines apply in file order to the patcher and to the run's record; a line whose
// first word is no keyword is ignored.
//
//   PatchIndex 3                 the record's patch index becomes 2 (between 2 and the
//                                patcher's MaxPatchIndex, else an error)
//   FileVersionEqualTo "$(InstallPath)\Game.app" 1.2.0.0 255.255.255.255
//   ManifestFile Data/Game.mfil  the install folder followed directly by the value
//
// Statuses merge line by line (an equal or worse status replaces the kept one); a merged error
// ends the reading. What lines before an error set stays set. Caller's thread.
#pragma once

#include <cstdint>
#include <string>

#include "agent/installer/rules/PatchRecords.h"
#include "agent/installer/text/InstallerStatus.h"

namespace Installer {

class PatcherSpecific;

// Reads the control file `name` in `archive` (or, when parameter slot 10 is set, the file that
// slot names on disk) into the patcher and `info`. The patcher's tools flag is cleared first.
InstallerStatus ReadPatchCmd(PatcherSpecific& patcher, const std::string& installFolder,
                             uint64_t archive, PatchCmdRecord& info, const std::string& name);
// Applies control file bytes already read.
InstallerStatus ApplyPatchCmd(PatcherSpecific& patcher, const std::string& installFolder,
                              const std::string& bytes, PatchCmdRecord& info);

// The four-character locale code that starts `value`; an error when the first word is not
// exactly four characters.
InstallerStatus ParseLocaleCode(const std::string& value, std::string* code);

// The path of a "SetLauncher" value: the quoted text, else the first word (at most 255
// characters), without a leading "$(InstallPath)\".
std::string ParseQuotedPath(const std::string& value);

}  // namespace Installer
