// The system's account database: the session's login name and a user's ids by name.
#pragma once

#include <sys/types.h>

#include <optional>
#include <vector>

namespace Quillmar::Platform {

struct UserIds {
  uid_t uid = 0;
  gid_t gid = 0;
};

// The login name of the session the process runs in, or null when it has none (a service
// started without a terminal or session). The text belongs to the system.
const char* LoginName();

// The user and primary group ids of the account `name`, or nothing for a null or unknown name.
// Thread-safe.
std::optional<UserIds> FindUser(const char* name);

// The ids of the account with user id `uid`, or nothing for an unknown id. Thread-safe.
std::optional<UserIds> FindUserById(uid_t uid);

// The groups of the account `uid`: its primary group first, then the groups the group database
// lists it in. Empty for an unknown account. Thread-safe.
std::vector<gid_t> GroupsOfUser(uid_t uid);

}  // namespace Quillmar::Platform
