// What an uninstall of a folder that no install of this Vedev made may remove: the entries that
// the folder's uninstall data ("Uninstall.xml", written by an install of the product) lists,
// inside the folder alone.
//
// The file's lines name each installed file as <uninstall_file path="..." .../> and each folder
// as <uninstall_folder path="..." .../>, with full paths XML-escaped. The file is used only when
// no other user could have written it (platform/FileModes.h ProgramGuardProblem's rules), and
// an entry only when it lies below the folder: reached from the folder one component at a time
// without following a link (platform/NoFollowPaths.h), so a link planted inside never leads the
// removal out. Folders go only when empty, deepest first. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vedev {

inline constexpr const char* kUninstallDataName = "Uninstall.xml";

// The paths the text lists: files, then folders, in the order given. Text past 4 MiB is not
// read.
struct UninstallList {
  std::vector<std::string> files;
  std::vector<std::string> folders;
};
UninstallList ReadUninstallList(const std::string& text);

// Removes what the uninstall data of `folder` lists, for the user `uid`. False, with `problem`
// saying why, when there is no uninstall data or it cannot be trusted; true when it was used
// (entries that are gone already, or a folder that is not empty, count as done).
bool RemoveListedEntries(const std::string& folder, uint32_t uid, std::string* problem);

}  // namespace Vedev
