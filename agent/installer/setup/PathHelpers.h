// Path services that the engine, the install data set loader, the script commands and the
// product rules share: install paths stored in the registry emulation, the default install
// location, path texts, the nearest existing folder, free space, folder trees, and the run-wide
// record of which numbered items of a target have been written.
//
// Installer paths stay in backslash form with a trailing backslash for folders; the file layer
// takes either separator. Messages show paths in slash form. Folder walks never follow symbolic
// links (a link is listed, moved and deleted as the link itself), so a link inside an install
// folder never leads a delete or a move out of it.
//
// Stateless apart from the cached base install location and the PathMap instance; installer
// threads.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "agent/installer/text/InstallerStatus.h"

namespace Installer {

class SymbolTable;

// ---- Small lookups ----

// Something (file or folder) exists at the path.
bool PathExists(const std::string& path);
// The table's expansion of "{key}" when the table defines the key, else "" (an undefined key
// would expand to a placeholder, which is no value).
std::string DefinedValue(const SymbolTable& table, std::string_view key);

// ---- Registry paths ----

// Root kinds of the registry emulation.
inline constexpr uint32_t kRegistryMachine = 4;
inline constexpr uint32_t kRegistryUser = 1;

// The path stored under the value: an alias record that resolves, else a text naming something
// that exists; in backslash form, with a trailing backslash for a folder. For the value name
// "InstallPath" a path to a bundle ("...\Game.app\") gives the folder that holds it. "" when
// nothing usable is stored.
std::string FindProductInstallPath(const std::string& key, const std::string& valueName,
                                   uint32_t rootKind);
// The machine root, then the user root.
std::string FindProductInstallPathAnyRoot(const std::string& key, const std::string& valueName);
// The same with key and value name as one text "<key>\<value name>".
std::string FindProductInstallPath(const std::string& keyAndName, uint32_t rootKind);

// ---- Install locations ----

// The first of "{MacOS_BaseInstallLocation}" (when the product data define it),
// "\Applications\" and "\" in which a folder can be created, else the home folder; cached for
// the process.
std::string GetBaseInstallLocation();
void ResetBaseInstallLocationForTesting();
// The base install location followed by "{AppendToInstallLocation}" when that is not empty.
std::string GetDefaultInstallLocation();
// The user's application data and Documents folders (made when missing), as the system gives
// them, followed by a backslash; only the backslash when there is none.
std::string GetApplicationSupportFolder();
std::string GetDocumentsFolder();
// Whether a folder can be made (and is removed again) in `folder`.
bool CanCreateFolderIn(const std::string& folder);

// ---- Path texts ----

// Splits at the last separator; without one, or with it first or last: the whole text and "".
void SplitFolderAndName(std::string_view text, std::string* folder, std::string* name);
// Up to and including the last separator, in backslash form ("" without one).
std::string ParentFolderOf(std::string_view path);
// The path begins (without regard to case) with the folder and a trailing backslash; with
// `strict`, the path must also be longer than that. An empty folder holds nothing.
bool IsPathInside(std::string_view path, std::string_view folder, bool strict);
// "\System\".
std::string GetSystemFolderPrefix();
bool IsInSystemFolder(std::string_view path);
// The deepest existing folder of the path (whole, then each shorter prefix ending in a
// separator, down to just past the root); the root when none exists.
std::string FindExistingParent(const std::string& path);
// The extension (without regard to case) replaced, the dot kept; else the path unchanged.
std::string ReplaceExtension(std::string_view path, std::string_view from, std::string_view to);
// The path cut before its first "Tales of Emberfal.app".
std::string StripMainGameBundle(std::string_view path);
// Appends the non-empty parts between separators; answers the list's size.
size_t SplitPathComponents(std::string_view path, std::vector<std::string>& parts);
// No file at the path, or one on removable media.
bool IsMissingOrOnEjectableMedia(const std::string& path);
bool FolderExistsAt(const std::string& path);

// ---- Free space ----

// Ok when the nearest existing folder of the path has at least `required` free bytes; else
// the error `key` formatted with `argument`, the free size and the required size (localized
// sizes), detail 105 with the missing byte count.
InstallerStatus CheckFreeSpace(const std::string& path, const std::string& argument,
                               const std::string& key, uint64_t required);

// ---- Folder trees ----

// Appends the files (folder + name) and folders below `folder`, this level first, then each
// sub-folder's with `depth` - 1. False for a depth of 0 or less and when a listing fails.
bool WalkFolder(const std::string& folder, std::vector<std::string>& files,
                std::vector<std::string>& folders, int depth);
// Deletes the walked files whose extension is `extension` (case-sensitive), then removes the
// walked folders with that extension, deepest found last first, with their files. Ok.
InstallerStatus DeleteByExtension(const std::string& folder, const std::string& extension,
                                  int depth);
InstallerStatus DeleteFilesByExtension(const std::string& folder, const std::string& extension,
                                       int depth);
// Re-creates the source's folders below the target and, with `move`, moves each file there
// (deleting it where the target already has one), then removes the source folders. A failed
// walk is an error; a folder or file that cannot be made or moved is a warning.
InstallerStatus MoveFolderTree(const std::string& source, const std::string& target, bool move);

// ---- Written items ----

// Per target path, which numbered entries the script's commands completed. One run's threads,
// one at a time; emptied at the start of every run.
class PathMap {
 public:
  // Creates the path's record of `count` bits when new, then sets the bit (an entry past the
  // record's size is ignored).
  void Insert(const std::string& path, uint32_t entry, uint32_t count);
  bool Find(const std::string& path, uint32_t entry) const;
  void ClearBit(const std::string& path, uint32_t entry);
  void Reset() { m_map.clear(); }

 private:
  std::map<std::string, std::vector<bool>> m_map;
};
PathMap& GetPathMap();

// Two process-wide flags that are true from their first use on.
bool AlwaysTrueFlag(int which);

}  // namespace Installer
