// The net changes of a run drawn from the conflict manager's records, and their reports.
#include <cstdio>
#include <type_traits>

#include "agent/installer/conflicts/ConflictManager.h"
#include "agent/installer/conflicts/RunHooks.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/TextHelpers.h"

namespace Installer {

namespace {

void WriteStderr(const std::string& text) {
  const std::string line = text.substr(0, 1023);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

const char* UninstallName(const UninstallInfo& info) {
  switch (info.type) {
    case UninstallInfo::kNormal:
      return "";
    case UninstallInfo::kSkip:
      return "skipUninstall";
    case UninstallInfo::kDefer:
      return "deferUninstall";
    case UninstallInfo::kRecursive:
      return "recursiveUninstall";
    case UninstallInfo::kForceRecursive:
      return "recursiveForceUninstall";
    default:
      return "???";
  }
}

}  // namespace

RunChanges ConflictManager::CollectChanges() const {
  RunChanges lists;
  CollectChanges(lists.addedFiles, lists.replacedFiles, lists.removedFiles, lists.addedFolders,
                 lists.replacedFolders, lists.removedFolders);
  return lists;
}

void ConflictManager::CollectChanges(UninstallChangeMap& addedFiles,
                                     UninstallChangeMap& replacedFiles,
                                     RemovedPathSet& removedFiles,
                                     UninstallChangeMap& addedFolders,
                                     UninstallChangeMap& replacedFolders,
                                     RemovedPathSet& removedFolders) const {
  for (const auto& [key, object] : m_objects) {
    int32_t files = 0;
    int32_t folders = 0;
    bool claimedHere = false;
    UninstallChangeMap* last = nullptr;
    for (const PassRecord& record : object->passes) {
      switch (record.state) {
        case fileWillBeRemoved:
          files -= 1;
          last = nullptr;
          break;
        case fileWillBeCreated:
          files += 1;
          last = &replacedFiles;
          break;
        case fileWillBeReplacedByFile:
          last = &replacedFiles;
          break;
        case fileWillBeReplacedByFolder:
          files -= 1;
          folders += 1;
          last = &replacedFolders;
          break;
        case folderWillBeRemoved:
          folders -= 1;
          last = nullptr;
          break;
        case folderWillBeCreated:
          folders += 1;
          last = &replacedFolders;
          break;
        case folderWillBeReplacedByFile:
          files += 1;
          folders -= 1;
          last = &replacedFiles;
          break;
        case folderIsHere:
          claimedHere = claimedHere || object->claimed;
          break;
        default:
          break;
      }
    }
    auto outside = [](int32_t n) { return n < -1 || n > 1; };
    if (outside(files)) {
      WriteStderr(FormatString("Unbalanced file count %d. path=%s\n", files, key));
    }
    if (outside(folders)) {
      WriteStderr(FormatString("Unbalanced folder count %d. path=%s\n", folders, key));
    }
    if (outside(files + folders)) {
      WriteStderr(FormatString("Unbalanced object count %d+%d. path=%s\n", files, folders, key));
    }
    const UninstallInfo& rule = object->passes.back().uninstall;
    if (files < 0) removedFiles.insert(key);
    if (files > 0) addedFiles.emplace(key, rule);
    if (folders < 0) removedFolders.insert(key);
    if (folders > 0 || (folders == 0 && claimedHere)) addedFolders.emplace(key, rule);
    if (files == 0 && folders == 0 && last != nullptr) last->emplace(key, rule);
  }
}

void ConflictManager::ReportChanges() const {
  const RunChanges lists = CollectChanges();
  IRunHooks& hooks = GetRunHooks();
  auto report = [&](const char* key, const auto& list) {
    for (const auto& entry : list) {
      if constexpr (std::is_same_v<std::decay_t<decltype(list)>, RemovedPathSet>) {
        hooks.AppendMessage(LocalizeFormat(key, ToSlashPath(entry)));
      } else {
        hooks.AppendMessage(LocalizeFormat(key, ToSlashPath(entry.first)));
      }
    }
  };
  report("{InstalledFolder%s}", lists.addedFolders);
  report("{InstalledFolder%s}", lists.replacedFolders);
  report("{InstalledFile%s}", lists.addedFiles);
  report("{InstalledFile%s}", lists.replacedFiles);
  report("{DeletedFile%s}", lists.removedFiles);
  report("{DeletedFolder%s}", lists.removedFolders);
}

void ConflictManager::DumpChangeList() const {
  const RunChanges lists = CollectChanges();
  WriteStderr("\n\nConflict Manager change list:\n");
  for (const auto& [path, rule] : lists.addedFolders) {
    WriteStderr(FormatString("Added folder   : %s \n", path));
  }
  for (const auto& [path, rule] : lists.replacedFolders) {
    WriteStderr(FormatString("Replaced folder: %s \n", path));
  }
  for (const auto& [path, rule] : lists.addedFiles) {
    WriteStderr(FormatString("Added file     : %s \n", path));
  }
  for (const auto& [path, rule] : lists.replacedFiles) {
    WriteStderr(FormatString("Replaced file  : %s \n", path));
  }
  for (const std::string& path : lists.removedFiles) {
    WriteStderr(FormatString("Removed file   : %s \n", path));
  }
  for (const std::string& path : lists.removedFolders) {
    WriteStderr(FormatString("Removed folder : %s \n", path));
  }
}

void ConflictManager::DumpKnownObjects() {
  WriteStderr("\n\nConflict Manager known objects:\n");
  for (int32_t pass = 0; pass <= LastPass(); ++pass) {
    WriteStderr(FormatString("\n  ==== PASS %d ====\n", pass));
    for (const auto& [key, object] : m_objects) {
      if (static_cast<int32_t>(object->passes.size()) <= pass) continue;
      const PassRecord& record = object->passes[pass];
      WriteStderr(FormatString("%-120s : %c%c %s %s %s %s (working path = %s)\n", key,
                               record.removed ? 'R' : '.', record.created ? 'C' : '.',
                               ObjectStateName(record.state), object->readOnly ? "read-only" : "",
                               object->optional ? "optional" : "", UninstallName(record.uninstall),
                               BuildWorkingPath(object.get(), pass)));
    }
  }
}

}  // namespace Installer
