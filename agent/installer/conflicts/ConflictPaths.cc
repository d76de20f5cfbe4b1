#include "agent/installer/conflicts/ConflictPaths.h"

#include <sys/stat.h>

#include <vector>

#include "agent/installer/conflicts/ConflictManager.h"
#include "agent/installer/text/TextHelpers.h"
#include "core/System/File/File.h"
#include "core/System/File/FileStack.h"

namespace Installer {

std::string NormalizeConflictPath(const std::string& path) {
  std::string key = ToBackslashPath(path);
  StripTrailingSlashes(key);
  return key;
}

bool IsRootKey(const std::string& key) {
  if (key.empty()) return true;
  return key.size() <= Quillmar::File::GetRootChars(key.c_str());
}

std::string ParentKey(const std::string& key) {
  const size_t slash = key.find_last_of('\\');
  if (slash == std::string::npos) return {};
  std::string parent = key.substr(0, slash);
  StripTrailingSlashes(parent);
  return parent;
}

std::string LastComponent(const std::string& key) {
  const size_t slash = key.find_last_of('\\');
  return slash == std::string::npos ? key : key.substr(slash + 1);
}

namespace {

// A symbolic link counts as a file wherever the conflict manager looks: it is removed or moved
// as itself, and nothing it points at is ever listed, replaced or deleted.
bool IsSymbolicLink(const std::string& path) {
  struct stat info {};
  return ::lstat(ToSlashPath(path).c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace

uint32_t LocalFileType(const std::string& path) {
  if (IsSymbolicLink(path)) return Quillmar::File::kKindFile;
  Quillmar::File::StackRef below;
  Quillmar::File::GetStackBelowStreaming(below);
  return Quillmar::File::GetFileTypeOnStack(below, path.c_str());
}

uint32_t LocalOrStreamedType(const std::string& path) {
  if (IsSymbolicLink(path)) return Quillmar::File::kKindFile;
  return Quillmar::File::GetFileType(path.c_str());
}

bool ListLocalFolder(const std::string& folder, void* context,
                     Quillmar::File::DirCallback callback) {
  Quillmar::File::StackRef below;
  Quillmar::File::GetStackBelowStreaming(below);
  return Quillmar::File::ProcessDirFastOnStack(below, folder.c_str(), context, callback, true);
}

namespace {

struct FolderFiles {
  std::vector<std::string> files;
};

bool CollectFile(const Quillmar::File::DirEntry* entry) {
  if (entry->isFolder == 0) {
    static_cast<FolderFiles*>(entry->context)->files.emplace_back(entry->name);
  }
  return true;
}

}  // namespace

bool RemoveFolderAndFiles(const std::string& folder) {
  FolderFiles listing;
  if (!Quillmar::File::ProcessDirFast(folder.c_str(), &listing, CollectFile, true)) return false;
  for (const std::string& name : listing.files) {
    Quillmar::File::Delete((folder + "\\" + name).c_str());
  }
  return Quillmar::File::RemoveDirectory(folder.c_str());
}

}  // namespace Installer
