/*
 * Undoes single recorded changes on the disk or in the registry emulation. MakeAction picks the
 * class by the entry's type, Read must then store the target, and only after that may Execute run.
 * The two file actions first pass ReachBelow, which holds the target only when it lies below an
 * allowed folder. MakeRemoveShortcutEntry writes the entry that the shortcut action later reads.
 */
#include "agent/products/roots/UninstallActions.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "agent/service/admin/AllowedRoots.h"
#include "agent/service/base/Log.h"
#include "agent/service/util/Util.h"
#include "platform/NoFollowPaths.h"
#include "shared/Json/Writer.h"
#include "shared/Registry/KRegCompat.h"

namespace Vedev {
namespace {

using Quillmar::Platform::EntryKind;
using Quillmar::Platform::NoFollowEntry;

// The roots of the registry emulation by the names its display keys give them.
constexpr std::pair<const char*, uint32_t> kRegistryRoots[] = {
    {"Sorvendale", kRegSorvendale}, {"Local Machine", kRegLocalMachine}, {"Current User", 0}};

// The desktop folders (both kinds name the same folder on this platform).
constexpr int32_t kDesktopKinds[] = {3, 2};

// Holds `path` when it lies below `top` (not `top` itself), walked from there without
// following a link.
bool ReachBelow(const std::string& top, const std::string& path, NoFollowEntry& entry) {
  std::vector<std::string> topNames;
  std::vector<std::string> names;
  // A top without names is refused, as everything would lie below it. A path with no more names
  // than the top cannot be below it.
  if (top.empty() || !Admin::SplitAbsolutePath(top, &topNames) || topNames.empty() ||
      !Admin::SplitAbsolutePath(path, &names) || names.size() <= topNames.size()) {
    return false;
  }
  for (size_t i = 0; i < topNames.size(); ++i) {
    // Whole names are compared, not characters: with the top "/games/a", the path "/games/ab/x"
    // fails at "ab" against "a".
    if (names[i] != topNames[i]) {
      return false;
    }
  }
  // Only the names below the top are left for the walk: "/games/a/x/y" under "/games/a" leaves "x"
  // and "y".
  names.erase(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(topNames.size()));
  return entry.Reach(Admin::JoinAbsolutePath(topNames), names, false, 0, nullptr) == 0;
}

// Deletes the files and links in the held folder (not its sub-folders), then the folder.
bool RemoveFlatFolder(const NoFollowEntry& entry) {
  const int fd = open(entry.HeldPath().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  DIR* folder = fdopendir(fd);
  if (folder == nullptr) {
    // Once fdopendir succeeds the stream owns the descriptor and closedir closes it, so it is
    // closed by hand only here.
    close(fd);
    return false;
  }
  while (dirent* item = readdir(folder)) {
    const std::string name = item->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    struct stat status;
    // The entry itself is examined, so a link to a folder is no folder here and is unlinked,
    // leaving its destination alone.
    if (fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(status.st_mode)) {
      unlinkat(fd, name.c_str(), 0);
    }
  }
  closedir(folder);
  // rmdir refuses a folder that is not empty, so a sub-folder or a file that could not be deleted
  // makes this false.
  return rmdir(entry.HeldPath().c_str()) == 0;
}

}  // namespace

bool Action::ReadMember(const json::Object& entry, const char* name) {
  auto found = entry.Find(name);
  if (found == entry.end() || !found->element.IsString()) {
    return false;
  }
  m_target = found->element.ConstCast<json::String>().Value();
  return true;
}

bool RemoveShortcutAction::Execute() {
  // The install folder is tried first, then the desktop folders; the first one that holds the
  // target ends the search.
  std::vector<std::string> tops = {m_installDir};
  for (int32_t kind : kDesktopKinds) {
    std::string desktop;
    Util::GetApplicationsFolder(desktop, kind);
    tops.push_back(desktop);
  }
  for (const std::string& top : tops) {
    NoFollowEntry entry;
    if (!ReachBelow(top, m_target, entry)) {
      continue;
    }
    const EntryKind kind = entry.Kind();
    if (kind == EntryKind::kFile || kind == EntryKind::kLink) {
      entry.RemoveFile();
    }
    return true;
  }
  // A shortcut that is gone or lies outside these folders counts as done.
  return true;
}

bool RemoveFolderAction::Execute() {
  NoFollowEntry entry;
  // The target must lie strictly below the install folder, so an entry naming the install folder
  // itself is refused.
  if (!ReachBelow(m_installDir, m_target, entry) || entry.Kind() != EntryKind::kFolder) {
    return false;
  }
  return RemoveFlatFolder(entry);
}

bool RemoveRegistryAction::Execute() {
  std::string key = m_target;
  uint32_t flags = 0;
  for (const auto& [root, rootFlags] : kRegistryRoots) {
    // The backslash belongs to the prefix, so only a whole root name matches. "Local Machine\Foo"
    // becomes the key "Foo" with kRegLocalMachine; a key without a root name stays whole with
    // flags 0, the same as "Current User".
    const std::string prefix = std::string(root) + "\\";
    if (strncasecmp(key.c_str(), prefix.c_str(), prefix.size()) == 0) {
      key.erase(0, prefix.size());
      flags = rootFlags;
      break;
    }
  }
  // A delete clears only what the emulation holds in memory: asking for any value of the key
  // reads its file first.
  int32_t ignored = 0;
  KRegLoadValue(key.c_str(), "-", flags, &ignored);
  if (!KRegDeleteKey(key.c_str(), flags)) {
    return false;
  }
  // The delete has changed only the memory so far, so the action succeeds only if the flush does.
  return KRegFlush();
}

bool RemoveFirewallRuleAction::Execute() {
  LogAndPrint(kLogGeneral, "No firewall rule \"%s\" to remove: this platform makes none.\n",
              m_target.c_str());
  return true;
}

std::unique_ptr<Action> MakeAction(const std::string& type, const std::string& installDir) {
  if (type == "remove_shortcut") {
    return std::make_unique<RemoveShortcutAction>(installDir);
  }
  if (type == "remove_folder") {
    return std::make_unique<RemoveFolderAction>(installDir);
  }
  if (type == "remove_registry") {
    return std::make_unique<RemoveRegistryAction>(installDir);
  }
  if (type == "remove_firewall_rule") {
    return std::make_unique<RemoveFirewallRuleAction>(installDir);
  }
  return nullptr;
}

void MakeRemoveShortcutEntry(const std::string& path, std::string& out) {
  json::Object entry;
  // The type and the member "path" must stay the words that MakeAction and RemoveShortcutAction
  // look for, or the recorded shortcut is never removed.
  entry["type"] = "remove_shortcut";
  entry["path"] = path;
  out.clear();
  json::Writer::Write(entry, out);
}

}  // namespace Vedev
