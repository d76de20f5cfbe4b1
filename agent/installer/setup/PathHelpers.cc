#include "agent/installer/setup/PathHelpers.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>

#include "agent/installer/text/FormatString.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/text/TextHelpers.h"
#include "core/System/File/File.h"
#include "core/System/File/Paths.h"
#include "platform/FileAlias.h"
#include "platform/KnownFolders.h"
#include "platform/VolumeFacts.h"
#include "shared/Registry/KRegCompat.h"

namespace Installer {
namespace {

constexpr uint32_t kPathLimit = 1024;
constexpr int kMoveDepth = 15;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }


bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::optional<std::string> g_baseInstallLocation;

struct Level {
  std::vector<std::string> files;
  std::vector<std::string> folders;
};

bool CollectEntry(const Quillmar::File::DirEntry* entry) {
  auto* level = static_cast<Level*>(entry->context);
  (entry->isFolder ? level->folders : level->files).push_back(entry->name);
  return true;
}

std::string ExtensionOf(const std::string& path) {
  std::string trimmed = path;
  StripTrailingSlashes(trimmed);
  return Quillmar::File::GetExtensionPart(trimmed.c_str());
}

InstallerStatus DeleteWalked(const std::string& folder, const std::string& extension, int depth,
                             bool folders) {
  std::vector<std::string> files;
  std::vector<std::string> walked;
  WalkFolder(folder, files, walked, depth);
  for (const std::string& file : files) {
    if (ExtensionOf(file) == extension) Quillmar::File::Delete(file.c_str());
  }
  if (!folders) return {};
  for (auto it = walked.rbegin(); it != walked.rend(); ++it) {
    if (ExtensionOf(*it) != extension) continue;
    std::vector<std::string> inside;
    std::vector<std::string> below;
    WalkFolder(*it, inside, below, 1);
    for (const std::string& file : inside) Quillmar::File::Delete(file.c_str());
    Quillmar::File::RemoveDirectory(it->c_str());
  }
  return {};
}

}  // namespace

// ---- Small lookups ----

bool PathExists(const std::string& path) {
  return Quillmar::File::GetFileType(path.c_str()) != Quillmar::File::kKindMissing;
}

std::string DefinedValue(const SymbolTable& table, std::string_view key) {
  return table.HasSymbol(key) ? table.Expand("{" + std::string(key) + "}") : std::string();
}

// ---- Registry paths ----

std::string FindProductInstallPath(const std::string& key, const std::string& valueName,
                                   uint32_t rootKind) {
  char buffer[kPathLimit + 1] = {};
  std::string path;
  uint32_t size = 0;
  if (KRegLoadData(key.c_str(), valueName.c_str(), rootKind, nullptr, 0, &size)) {
    if (KRegLoadAlias(key.c_str(), valueName.c_str(), rootKind, buffer, sizeof buffer)) {
      path = buffer;
    }
  } else if (KRegLoadString(key.c_str(), valueName.c_str(), rootKind, buffer, kPathLimit) &&
             buffer[0] != '\0' && PathExists(buffer)) {
    path = buffer;
  }
  if (path.empty()) return {};
  path = ToBackslashPath(path);
  if (Quillmar::File::IsDirectory(path.c_str())) EnsureTrailingChar(path, '\\');
  if (valueName == "InstallPath") {
    StripTrailingSlashes(path);
    if (EqualNoCase(Quillmar::File::GetExtensionPart(path.c_str()), "app")) {
      path = ParentFolderOf(path);
    }
    EnsureTrailingChar(path, '\\');
  }
  return path;
}

std::string FindProductInstallPathAnyRoot(const std::string& key, const std::string& valueName) {
  std::string path = FindProductInstallPath(key, valueName, kRegistryMachine);
  if (path.empty()) path = FindProductInstallPath(key, valueName, kRegistryUser);
  return path;
}

std::string FindProductInstallPath(const std::string& keyAndName, uint32_t rootKind) {
  std::string key;
  std::string name;
  SplitFolderAndName(keyAndName, &key, &name);
  return FindProductInstallPath(key, name, rootKind);
}

// ---- Install locations ----

bool CanCreateFolderIn(const std::string& folder) {
  static std::minstd_rand random(std::random_device{}());
  const std::string probe =
      FormatString("%sQuillmar Installer Temporary - %08x", folder, static_cast<uint32_t>(random()));
  if (!Quillmar::File::CreateDirectory(probe.c_str(), false, false)) return false;
  Quillmar::File::RemoveDirectory(probe.c_str());
  return true;
}

std::string GetBaseInstallLocation() {
  if (g_baseInstallLocation) return *g_baseInstallLocation;
  std::vector<std::string> candidates;
  if (GetProductData().HasSymbol("MacOS_BaseInstallLocation")) {
    candidates.push_back(GetProductData().Expand("{MacOS_BaseInstallLocation}"));
  }
  candidates.push_back("\\Applications\\");
  candidates.push_back("\\");
  for (const std::string& candidate : candidates) {
    if (CanCreateFolderIn(candidate)) return *(g_baseInstallLocation = candidate);
  }
  const char* home = getenv("HOME");
  std::string fallback = ToBackslashPath(home != nullptr ? home : "");
  EnsureTrailingChar(fallback, '\\');
  return *(g_baseInstallLocation = fallback);
}

void ResetBaseInstallLocationForTesting() { g_baseInstallLocation.reset(); }

std::string GetDefaultInstallLocation() {
  std::string location = GetBaseInstallLocation();
  const std::string append = GetProductData().Expand("{AppendToInstallLocation}");
  if (!append.empty()) {
    location += ToBackslashPath(append);
    EnsureTrailingChar(location, '\\');
  }
  return location;
}

static std::string UserFolder(Quillmar::Platform::KnownFolder which) {
  std::string path;
  if (!Quillmar::Platform::GetKnownFolder(which, &path)) return "\\";
  return path + "\\";
}

std::string GetApplicationSupportFolder() {
  return UserFolder(Quillmar::Platform::KnownFolder::kSharedData);
}

std::string GetDocumentsFolder() { return UserFolder(Quillmar::Platform::KnownFolder::kDocuments); }

// ---- Path texts ----

void SplitFolderAndName(std::string_view text, std::string* folder, std::string* name) {
  const size_t last = text.find_last_of("/\\");
  if (last == std::string_view::npos || last == 0 || last + 1 == text.size()) {
    *folder = std::string(text);
    name->clear();
    return;
  }
  *folder = std::string(text.substr(0, last));
  *name = std::string(text.substr(last + 1));
}

std::string ParentFolderOf(std::string_view path) {
  const size_t last = path.find_last_of("/\\");
  if (last == std::string_view::npos) return {};
  return ToBackslashPath(path.substr(0, last + 1));
}

bool IsPathInside(std::string_view path, std::string_view folder, bool strict) {
  if (folder.empty()) return false;
  std::string prefix(folder);
  EnsureTrailingChar(prefix, '\\');
  // Either separator counts: paths reach here in both forms.
  const std::string a = ToBackslashPath(path);
  const std::string b = ToBackslashPath(prefix);
  if (a.size() < b.size() || strncasecmp(a.data(), b.data(), b.size()) != 0) return false;
  return !strict || a.size() > b.size();
}

std::string GetSystemFolderPrefix() { return "\\System\\"; }

bool IsInSystemFolder(std::string_view path) {
  return IsPathInside(path, GetSystemFolderPrefix(), false);
}

std::string FindExistingParent(const std::string& path) {
  if (Quillmar::File::IsDirectory(path.c_str())) return path;
  const size_t root = Quillmar::File::GetRootChars(ToSlashPath(path).c_str());
  for (size_t end = path.size(); end > root + 1; --end) {
    if (!IsSeparator(path[end - 1]) || end == path.size()) continue;
    const std::string prefix = path.substr(0, end);
    if (Quillmar::File::IsDirectory(prefix.c_str())) return prefix;
  }
  return path.substr(0, root);
}

std::string ReplaceExtension(std::string_view path, std::string_view from, std::string_view to) {
  const size_t dot = path.find_last_of('.');
  const size_t separator = path.find_last_of("/\\");
  if (dot == std::string_view::npos || (separator != std::string_view::npos && dot < separator) ||
      !EqualNoCase(path.substr(dot + 1), from)) {
    return std::string(path);
  }
  return std::string(path.substr(0, dot + 1)) + std::string(to);
}

std::string StripMainGameBundle(std::string_view path) {
  const size_t at = path.find("Tales of Emberfal.app");
  return std::string(at == std::string_view::npos ? path : path.substr(0, at));
}

size_t SplitPathComponents(std::string_view path, std::vector<std::string>& parts) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts.size();
}

bool IsMissingOrOnEjectableMedia(const std::string& path) {
  if (!Quillmar::File::IsFile(path.c_str())) return true;
  return Quillmar::Platform::GetVolumeFacts().IsOnEjectableMedia(ToSlashPath(path));
}

bool FolderExistsAt(const std::string& path) { return Quillmar::File::IsDirectory(path.c_str()); }

// ---- Free space ----

InstallerStatus CheckFreeSpace(const std::string& path, const std::string& argument,
                               const std::string& key, uint64_t required) {
  const std::string folder = ToSlashPath(FindExistingParent(path));
  uint64_t free = 0;
  if (!Quillmar::Platform::GetVolumeFacts().FreeBytes(folder, &free)) free = 0;
  if (free >= required) return {};
  return InstallerStatus::ErrorWithDetail(
      LocalizeFormat(key, argument, FormatSize(free, false), FormatSize(required, false)),
      {kDetailDiskSpace, FormatString("%lld", static_cast<long long>(required - free))});
}

// ---- Folder trees ----

bool WalkFolder(const std::string& folder, std::vector<std::string>& files,
                std::vector<std::string>& folders, int depth) {
  if (depth <= 0) return false;
  std::string base = folder;
  EnsureTrailingSeparator(base);
  Level level;
  if (!Quillmar::File::ProcessDirFast(base.c_str(), &level, CollectEntry, /*noFollow=*/true)) {
    return false;
  }
  std::sort(level.files.begin(), level.files.end());
  std::sort(level.folders.begin(), level.folders.end());
  for (const std::string& name : level.files) files.push_back(base + name);
  const size_t first = folders.size();
  for (const std::string& name : level.folders) {
    std::string sub = base + name;
    EnsureTrailingSeparator(sub);
    folders.push_back(sub);
  }
  const size_t last = folders.size();
  for (size_t i = first; i < last; ++i) {
    const std::string sub = folders[i];
    if (depth > 1 && !WalkFolder(sub, files, folders, depth - 1)) return false;
  }
  return true;
}

InstallerStatus DeleteByExtension(const std::string& folder, const std::string& extension,
                                  int depth) {
  return DeleteWalked(folder, extension, depth, true);
}

InstallerStatus DeleteFilesByExtension(const std::string& folder, const std::string& extension,
                                       int depth) {
  return DeleteWalked(folder, extension, depth, false);
}

InstallerStatus MoveFolderTree(const std::string& source, const std::string& target, bool move) {
  std::vector<std::string> files;
  std::vector<std::string> folders;
  std::string from = source;
  EnsureTrailingSeparator(from);
  std::string to = target;
  EnsureTrailingSeparator(to);
  if (!WalkFolder(from, files, folders, kMoveDepth)) {
    return InstallerStatus::ErrorWithDetail(
        LocalizeFormat("{CouldntCreateFolder%s}", ToSlashPath(target)), {kDetailFileProblem, {}});
  }
  InstallerStatus result;
  auto below = [&](const std::string& path) { return to + path.substr(from.size()); };
  Quillmar::File::CreateDirectory(to.c_str(), true, false);
  for (const std::string& folder : folders) {
    const std::string made = below(folder);
    if (!Quillmar::File::IsDirectory(made.c_str()) &&
        !Quillmar::File::CreateDirectory(made.c_str(), true, false)) {
      result.Merge(InstallerStatus::Warning(
          LocalizeFormat("{CouldntCreateFolder%s}", ToSlashPath(made))));
    }
  }
  if (move) {
    for (const std::string& file : files) {
      const std::string moved = below(file);
      if (PathExists(moved)) {
        Quillmar::File::Delete(file.c_str());
      } else if (!Quillmar::File::Move(file.c_str(), moved.c_str())) {
        result.Merge(InstallerStatus::Warning(
            LocalizeFormat("{CouldntCreateFile%s}", ToSlashPath(moved))));
      }
    }
  }
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    Quillmar::File::RemoveDirectory(it->c_str());
  }
  Quillmar::File::RemoveDirectory(from.c_str());
  return result;
}

// ---- Written items ----

void PathMap::Insert(const std::string& path, uint32_t entry, uint32_t count) {
  auto [it, added] = m_map.try_emplace(path);
  if (added) it->second.assign(count, false);
  if (entry < it->second.size()) it->second[entry] = true;
}

bool PathMap::Find(const std::string& path, uint32_t entry) const {
  auto found = m_map.find(path);
  return found != m_map.end() && entry < found->second.size() && found->second[entry];
}

void PathMap::ClearBit(const std::string& path, uint32_t entry) {
  auto found = m_map.find(path);
  if (found != m_map.end() && entry < found->second.size()) found->second[entry] = false;
}

PathMap& GetPathMap() {
  static PathMap* const map = new PathMap();
  return *map;
}

bool AlwaysTrueFlag(int which) {
  static bool flags[2] = {false, false};
  bool& flag = flags[which == 0 ? 0 : 1];
  flag = true;
  return flag;
}

}  // namespace Installer
