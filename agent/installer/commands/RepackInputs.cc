/*
 * Walks the channel's archive list backwards until one entry opens the input, and turns to a plain
 * disk file only if that list is empty.
 */
#include "agent/installer/commands/RepackInputs.h"

#include <mutex>

#include "agent/installer/commands/CommandConflicts.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/TextHelpers.h"
#include "core/System/File/File.h"

namespace Installer {

namespace {

InstallerStatus NotFound() {
  return InstallerStatus::ErrorWithDetail("", StatusDetail{kDetailFileProblem, {}});
}

// One nonzero byte is enough; sixteen zero bytes mean that the caller gave no MD5.
bool HasMD5(const uint8_t md5[16]) {
  for (int i = 0; i < 16; ++i) {
    if (md5[i] != 0) return true;
  }
  return false;
}

}  // namespace

InstallerStatus LocateFirstInput(const std::string& path, const uint8_t md5[16], int32_t channel,
                                 KVXFile& file, std::string* resolved) {
  InstallerState& state = GetInstallerState();
  std::lock_guard<Quillmar::Lock::RecursiveMutex> hold(state.RepackLock());
  const std::vector<ArchiveEntry>& list = state.GetArchiveSearchList(channel);
  if (!list.empty()) {
    *resolved = state.basePath + path;
    const bool withMD5 = HasMD5(md5);
    // Stays a success if the loop skips every entry, so success alone doesn't prove that an
    // archive was opened. Otherwise it ends as the result of the last entry tried.
    InstallerStatus status;
    for (auto entry = list.rbegin(); entry != list.rend(); ++entry) {
      const bool shared = entry->order == kReuseArchiveOrder || entry->order == kPatchArchiveOrder;
      if ((shared && !withMD5) || entry->handle == 0) continue;
      status = file.OpenInStorage(*resolved, md5, entry->handle);
      if (status.Code() < kStatusError) break;
    }
    return status;
  }
  std::string name = state.sourcePath + state.basePath + path;
  // Pass 2, for example, asks for the name the file had as of pass 1.
  if (state.pass > 0) name = GetCommandConflicts().GetWorkingPathBefore(state.pass - 1, name);
  *resolved = name;
  if (Quillmar::File::GetFileType(ToSlashPath(name).c_str()) != Quillmar::File::kKindFile) {
    return NotFound();
  }
  return {};
}

}  // namespace Installer
