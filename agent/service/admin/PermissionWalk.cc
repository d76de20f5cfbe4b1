#include "agent/service/admin/PermissionWalk.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "agent/service/admin/ElevatedClient.h"
#include "agent/service/base/Log.h"
#include "archive/Packages/Streaming/StreamingState.h"
#include "core/System/File/File.h"
#include "core/System/File/Paths.h"
#include "platform/NoFollowPaths.h"
#include "shared/System/System.h"

namespace Vedev::Util {
namespace {

// The attribute word's read-only bit, and what a locked file is set to.
constexpr uint32_t kReadOnlyAttribute = 1;
constexpr int32_t kPlainFileAttributes = 32;
constexpr size_t kMaxPath = 1024;

struct WalkState {
  bool recurse = false;
  bool repair = false;
  bool result = true;
  bool stopped = false;
  EntryFilter filter = nullptr;
};

struct WalkEntry {
  std::string folder;
  std::string name;  // empty for the starting folder
  WalkState* state = nullptr;
  bool isFolder = false;
};

bool Stop(WalkState& state) {
  state.result = false;
  state.stopped = true;
  return false;
}

// The outcome of one repair, logged; answers whether the walk goes on.
bool Repaired(WalkState& state, int32_t answer, const char* what, const std::string& path) {
  if (answer == Vedev::Admin::kRunDone) {
    LogAndPrint(kLogGeneral, "Vedev successfully repaired the %s permissions of '%s'.\n", what,
                path.c_str());
  } else if (answer == Vedev::Admin::kRunCommandFailed) {
    LogAndPrint(kLogErrors, "RavedUzAzivo failed to fix the %s permissions of '%s'.\n", what,
                path.c_str());
    state.result = false;
  } else if (answer >= -1 && answer <= 2) {
    LogAndPrint(kLogErrors, "Vedev failed launch RavedUzAzivo to fix the %s permissions of '%s'.\n",
                what, path.c_str());
    return Stop(state);
  }
  return true;
}

bool CheckEntry(const WalkEntry& entry);

// The folder being listed, handed to each of its entries.
struct Listing {
  std::string path;
  WalkState* state = nullptr;
};

bool VisitChild(const Quillmar::File::DirEntry* item) {
  const auto* listing = static_cast<const Listing*>(item->context);
  WalkEntry child;
  child.folder = listing->path;
  child.name = item->name;
  child.state = listing->state;
  child.isFolder = item->isFolder != 0;
  return CheckEntry(child);
}

// Visits one entry; false ends the walk.
bool CheckEntry(const WalkEntry& entry) {
  WalkState& state = *entry.state;
  std::string path = entry.folder;
  if (!entry.name.empty()) {
    char joined[kMaxPath + 1];
    Quillmar::File::PathJoin(joined, sizeof joined, entry.folder.c_str(), entry.name.c_str());
    path = joined;
  }
  // Only folders and files on the disk itself are the walk's: a link is neither checked nor
  // repaired nor followed.
  const Quillmar::Platform::EntryKind kind = Quillmar::Platform::PathKind(path);
  if (entry.isFolder) {
    if (kind != Quillmar::Platform::EntryKind::kFolder) return true;
  } else if (state.filter(entry.name.c_str()) || kind != Quillmar::Platform::EntryKind::kFile) {
    return true;
  }

  // Files are read and written; folders also entered.
  const int rights = entry.isFolder ? kPathReadable | kPathWritable | kPathExecutable
                                    : kPathReadable | kPathWritable;
  if (!CheckPathAccess(path.c_str(), rights)) {
    if (!state.repair) return Stop(state);
    const int32_t answer = entry.isFolder ? Vedev::Admin::FixFolderPermissions(path.c_str())
                                          : Vedev::Admin::FixFilePermissions(path.c_str());
    if (!Repaired(state, answer, entry.isFolder ? "folder" : "file", path)) return false;
  }

  if (!entry.isFolder) {
    Quillmar::File::FileInfo info;
    bool locked = false;
    if (!Quillmar::File::GetFileInfoByName(path.c_str(), &info)) {
      LogAndPrint(kLogErrors, "Vedev failed to get the file info of '%s'.\n", path.c_str());
      locked = true;
    } else {
      locked = (info.attributes & kReadOnlyAttribute) != 0;
    }
    if (locked) {
      if (!state.repair) return Stop(state);
      const int32_t answer = Vedev::Admin::FixFileAttributes(path.c_str(), kPlainFileAttributes);
      if (answer == Vedev::Admin::kRunDone) {
        LogAndPrint(kLogGeneral, "RavedUzAzivo successfully set the file attributes of '%s'.\n",
                    path.c_str());
      } else if (answer == Vedev::Admin::kRunCommandFailed) {
        LogAndPrint(kLogErrors, "RavedUzAzivo failed to set the file attributes of '%s'.\n",
                    path.c_str());
        state.result = false;
      } else if (answer >= -1 && answer <= 2) {
        LogAndPrint(kLogErrors,
                    "Vedev failed launch RavedUzAzivo to set the file attributes of '%s'.\n",
                    path.c_str());
        return Stop(state);
      }
    }
  }

  if (entry.isFolder && state.recurse) {
    Listing listing{path, &state};
    Quillmar::File::ProcessDirFast(path.c_str(), &listing, &VisitChild, true);
    if (state.stopped) return false;
  }
  return true;
}

bool Walk(const char* folder, bool recurse, EntryFilter filter, bool repair) {
  if (folder == nullptr || !Quillmar::File::IsDirectory(folder)) return false;
  WalkState state;
  state.recurse = recurse;
  state.repair = repair;
  state.filter = filter != nullptr ? filter : &IsIgnoredFile;
  WalkEntry start;
  start.folder = folder;
  start.state = &state;
  start.isFolder = true;
  CheckEntry(start);
  return state.result;
}

}  // namespace

bool CheckPermissions(const char* folder, bool recurse, EntryFilter filter) {
  return Walk(folder, recurse, filter, false);
}

bool RepairPermissions(const char* folder, bool recurse, EntryFilter filter) {
  return Walk(folder, recurse, filter, true);
}

bool IsIgnoredFile(const char* name) {
  if (name == nullptr) return false;
  const char* dot = strrchr(name, '.');
  if (dot == nullptr) return false;
  const char* extension = dot + 1;
  return strcasecmp(extension, "DS_Store") == 0 || strcasecmp(extension, "log") == 0 ||
         (Quillmar::Streaming::IsInitialized() && strcasecmp(extension, "lock") == 0);
}

}  // namespace Vedev::Util
