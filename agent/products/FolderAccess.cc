/*
 * Walks a folder tree depth first, checking access to each entry and, in repair mode, asking the
 * `fix` callback to mend it. Visit handles one entry and lists a folder through ProcessDirFast,
 * which calls VisitEntry, which calls Visit again. One Walk travels along as the listing's context
 * and carries the mode, the outcome and the stop flag.
 */
#include "agent/products/FolderAccess.h"

#include <strings.h>

#include "agent/service/base/Log.h"
#include "archive/Packages/Streaming/StreamingState.h"
#include "core/System/File/File.h"
#include "core/System/File/Paths.h"
#include "shared/System/System.h"

namespace Vedev {
namespace {

// The answers of the elevated instance.
constexpr int32_t kFixDone = 3;
constexpr int32_t kFixFailed = 4;
// The -1 that Ask gives for an empty `fix` falls in this range, so having no fixer stops the walk
// just as a failed launch does.
bool CouldNotStart(int32_t answer) {
  return answer >= -1 && answer <= 2;
}

// `result` starts true and is only ever lowered, so one failure decides the final answer. Wherever
// `stopped` is set, `result` is set to false with it.
struct Walk {
  bool repair = false;
  bool result = true;
  bool stopped = false;
  const std::function<int32_t(const std::string&, AccessFix)>* fix = nullptr;

  int32_t Ask(const std::string& path, AccessFix what) const {
    return *fix ? (*fix)(path, what) : -1;
  }
};

void Visit(Walk& walk, const std::string& path, bool folder);

bool VisitEntry(const Quillmar::File::DirEntry* entry) {
  Walk& walk = *static_cast<Walk*>(entry->context);
  char joined[2048];
  Quillmar::File::PathJoin(joined, sizeof joined, entry->folder, entry->name);
  Visit(walk, joined, entry->isFolder != 0);
  return !walk.stopped;
}

// Steps 4 and 5 of one entry: the rights, then (files) the read-only attribute.
void FixRights(Walk& walk, const std::string& path, bool folder) {
  const char* kind = folder ? "folder" : "file";
  const int32_t answer =
      walk.Ask(path, folder ? AccessFix::kFolderPermissions : AccessFix::kFilePermissions);
  if (answer == kFixDone) {
    LogAndPrint(kLogGeneral, "Vedev successfully repaired the %s permissions of '%s'.\n", kind,
                path.c_str());
  } else if (answer == kFixFailed) {
    LogAndPrint(kLogErrors, "RavedUzAzivo failed to fix the %s permissions of '%s'.\n", kind,
                path.c_str());
    walk.result = false;
  } else if (CouldNotStart(answer)) {
    LogAndPrint(kLogErrors, "Vedev failed launch RavedUzAzivo to fix the %s permissions of '%s'.\n",
                kind, path.c_str());
    walk.result = false;
    walk.stopped = true;
  }
}

void FixAttributes(Walk& walk, const std::string& path) {
  const int32_t answer = walk.Ask(path, AccessFix::kFileAttributes);
  if (answer == kFixDone) {
    LogAndPrint(kLogGeneral, "RavedUzAzivo successfully set the file attributes of '%s'.\n",
                path.c_str());
  } else if (answer == kFixFailed) {
    LogAndPrint(kLogErrors, "RavedUzAzivo failed to set the file attributes of '%s'.\n",
                path.c_str());
    walk.result = false;
  } else if (CouldNotStart(answer)) {
    LogAndPrint(kLogErrors, "Vedev failed launch RavedUzAzivo to set the file attributes of '%s'.\n",
                path.c_str());
    walk.result = false;
    walk.stopped = true;
  }
}

void Visit(Walk& walk, const std::string& path, bool folder) {
  const char* name = Quillmar::File::GetFileNamePart(path.c_str());
  // Entries that are not a local folder or file of the expected kind are passed over without
  // touching the result. The ignored names apply to files only: a folder called "old.log" is still
  // walked.
  if (folder ? !Quillmar::File::IsLocalDirectory(path.c_str())
             : (IsIgnoredAccessEntry(name) || !Quillmar::File::IsLocalFile(path.c_str()))) {
    return;
  }
  constexpr int kFullAccess = kPathReadable | kPathWritable | kPathExecutable;
  const int wanted = folder ? kFullAccess : (kPathReadable | kPathWritable);
  if (!CheckPathAccess(path.c_str(), wanted)) {
    if (!walk.repair) {
      walk.result = false;
      walk.stopped = true;
      return;
    }
    // A fix that was tried and failed does not stop the walk, so a file still gets its attribute
    // check and a folder is still listed.
    FixRights(walk, path, folder);
    if (walk.stopped) {
      return;
    }
  }
  if (!folder) {
    Quillmar::File::FileInfo info;
    // Starts as true so that a file whose info cannot be read counts as read-only: a check then
    // fails, and a repair asks for the attribute fix.
    bool locked = true;
    if (Quillmar::File::GetFileInfoByName(path.c_str(), &info)) {
      locked = (info.attributes & Quillmar::File::kAttributeReadOnly) != 0;
    } else {
      LogAndPrint(kLogErrors, "Vedev failed to get the file info of '%s'.\n", path.c_str());
    }
    if (locked) {
      if (!walk.repair) {
        walk.result = false;
        walk.stopped = true;
        return;
      }
      FixAttributes(walk, path);
    }
    return;
  }
  // Listing comes after the folder's own rights are dealt with, since a folder that cannot be read
  // must be repaired before its entries can be seen.
  Quillmar::File::ProcessDirFast(path.c_str(), &walk, &VisitEntry, true);
}

}  // namespace

bool IsIgnoredAccessEntry(const char* name) {
  const char* extension = Quillmar::File::GetExtensionPart(name);
  return strcasecmp(extension, "DS_Store") == 0 || strcasecmp(extension, "log") == 0 ||
         (Quillmar::Streaming::IsInitialized() && strcasecmp(extension, "lock") == 0);
}

bool WalkFolderAccess(const std::string& folder, bool repair,
                      const std::function<int32_t(const std::string& path, AccessFix fix)>& fix) {
  // Visit would pass over a missing folder and leave the result true, so the starting folder is
  // tested here first.
  if (folder.empty() || !Quillmar::File::IsLocalDirectory(folder.c_str())) {
    return false;
  }
  Walk walk;
  walk.repair = repair;
  walk.fix = &fix;
  Visit(walk, folder, true);
  return walk.result;
}

}  // namespace Vedev
