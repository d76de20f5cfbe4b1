/*
 * Derives the shared and the user data folder from one users folder, and checks or prepares them.
 * When that folder is unknown the path stays empty, and both CanUseDataFolder and EnsureDataFolder
 * answer false.
 */
#include <string>

#include "core/System/File/File.h"
#include "platform/KnownFolders.h"
#include "shared/System/System.h"

namespace {

// The users folder of this platform: the user's settings folder, where the shared folders of the
// registry emulation and the data folder live.
std::string UsersFolder() {
  std::string folder;
  return Quillmar::Platform::GetKnownFolder(Quillmar::Platform::KnownFolder::kConfig, &folder)
             ? folder
             : std::string();
}

std::string DataFolder(bool userFolder) {
  return userFolder ? GetUserPrefsPath() : GetSharedDataFolder();
}

}  // namespace

std::string GetSharedDataFolder() {
  const std::string users = UsersFolder();
  // Adding the suffix to an empty path would name a folder at the file system root.
  return users.empty() ? std::string() : users + "/Shared/Quillmar";
}

std::string GetUserPrefsPath() {
  return UsersFolder();
}

bool CanUseDataFolder(bool userFolder) {
  const std::string folder = DataFolder(userFolder);
  return !folder.empty() && Quillmar::File::IsDirectory(folder.c_str()) &&
         CheckPathAccess(folder.c_str(), kPathReadable);
}

bool EnsureDataFolder(bool userFolder) {
  const std::string folder = DataFolder(userFolder);
  if (folder.empty()) return false;
  // Whatever already stands at the path only has its permissions seen to; creation is tried when
  // nothing is there.
  if (Quillmar::File::GetFileType(folder.c_str()) != Quillmar::File::kKindMissing)
    return EnsureOpenPermissions(folder.c_str());
  return Quillmar::File::CreateDirectory(folder.c_str(), true, false);
}
