#include "platform/UserAccounts.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace Quillmar::Platform {

const char* LoginName() {
  return getlogin();
}

namespace {

std::vector<char> RecordBuffer() {
  const long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
  return std::vector<char>(bufferSize > 0 ? static_cast<size_t>(bufferSize) : 16384);
}

// The account of a user id, its texts in `buffer`; null when there is none.
passwd* FindAccount(uid_t uid, passwd* record, std::vector<char>& buffer) {
  passwd* user = nullptr;
  if (getpwuid_r(uid, record, buffer.data(), buffer.size(), &user) != 0) return nullptr;
  return user;
}

}  // namespace

std::optional<UserIds> FindUser(const char* name) {
  if (name == nullptr) return std::nullopt;
  // getpwnam's record is shared by the whole process; the reentrant form is safe on any thread.
  std::vector<char> buffer = RecordBuffer();
  passwd record{};
  passwd* user = nullptr;
  if (getpwnam_r(name, &record, buffer.data(), buffer.size(), &user) != 0 || user == nullptr) {
    return std::nullopt;
  }
  return UserIds{user->pw_uid, user->pw_gid};
}

std::optional<UserIds> FindUserById(uid_t uid) {
  std::vector<char> buffer = RecordBuffer();
  passwd record{};
  const passwd* user = FindAccount(uid, &record, buffer);
  if (user == nullptr) return std::nullopt;
  return UserIds{user->pw_uid, user->pw_gid};
}

std::vector<gid_t> GroupsOfUser(uid_t uid) {
  std::vector<char> buffer = RecordBuffer();
  passwd record{};
  const passwd* user = FindAccount(uid, &record, buffer);
  if (user == nullptr) return {};
  const std::string name = user->pw_name;
  std::vector<gid_t> groups(32);
  int count = static_cast<int>(groups.size());
  while (getgrouplist(name.c_str(), user->pw_gid, groups.data(), &count) < 0) {
    // The list was too short; count now holds the length it needs.
    if (count <= static_cast<int>(groups.size())) return {user->pw_gid};
    groups.resize(static_cast<size_t>(count));
  }
  groups.resize(static_cast<size_t>(count));
  return groups;
}

}  // namespace Quillmar::Platform
