/*
 * Resolves a user name to its numeric id and changes the path's owner, with the login variant only
 * supplying the session's name.
 */
#include "core/System/File/FileOwner.h"

#include <unistd.h>

#include "platform/UserAccounts.h"

namespace Quillmar::File {

bool ChownToLoginUser(const char* path) {
  return ChownToUser(path, Platform::LoginName());
}

bool ChownToUser(const char* path, const char* userName) {
  if (path == nullptr) return false;
  const std::optional<Platform::UserIds> user = Platform::FindUser(userName);
  return user && lchown(path, user->uid, static_cast<gid_t>(-1)) == 0;
}

}  // namespace Quillmar::File
