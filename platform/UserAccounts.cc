#include "platform/UserAccounts.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace Quillmar::Platform {

const char* LoginName() {
  return getlogin();
}

std::optional<UserIds> FindUser(const char* name) {
  if (name == nullptr) return std::nullopt;
  // getpwnam's record is shared by the whole process; the reentrant form is safe on any thread.
  const long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(bufferSize > 0 ? static_cast<size_t>(bufferSize) : 16384);
  passwd record{};
  passwd* user = nullptr;
  if (getpwnam_r(name, &record, buffer.data(), buffer.size(), &user) != 0 || user == nullptr) {
    return std::nullopt;
  }
  return UserIds{user->pw_uid, user->pw_gid};
}

}  // namespace Quillmar::Platform
