#include "core/System/Time/FileOwner.h"

#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <vector>

namespace Quillmar::File {

bool ChownToLoginUser(const char* path) {
  return ChownToUser(path, getlogin());
}

bool ChownToUser(const char* path, const char* userName) {
  if (path == nullptr || userName == nullptr) return false;
  // getpwnam's record is shared by the whole process; the reentrant form keeps this safe on any
  // thread.
  long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(bufferSize > 0 ? static_cast<size_t>(bufferSize) : 16384);
  passwd record{};
  passwd* user = nullptr;
  if (getpwnam_r(userName, &record, buffer.data(), buffer.size(), &user) != 0 || user == nullptr) {
    return false;
  }
  return lchown(path, user->pw_uid, static_cast<gid_t>(-1)) == 0;
}

}  // namespace Quillmar::File
