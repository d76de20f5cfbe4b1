// Access of the acting user (AdminGate.h) to entries held inside the allowed folders, and its
// repair. Internal to the admin module.
//
// Access is judged as the kernel judges it, from the entry's owner, group and permission bits,
// but for the acting user, so that the elevated instance judges for its parent rather than for
// root. A repair adds only the bits of the class the acting user falls in: the owner's bits on
// its own entries, the group's bits on entries of one of its groups. It never adds a bit for
// others, never takes one away, and never follows a link.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/NoFollowPaths.h"

namespace Vedev::Admin {

// The acting user with its groups, read once per operation.
struct ActingUser {
  uint32_t uid = 0;
  std::vector<uint32_t> groups;

  static ActingUser Current();
  // The bits of the class the user falls in for an entry of that owner and group: 0700 for its
  // own, 0070 for one of its groups, 0007 otherwise.
  uint32_t ClassBits(uint32_t owner, uint32_t group) const;
};

// Gives the acting user read and write access (and entry for folders) to the entry and, for a
// folder, to everything below it. True when every entry is now usable by the user; false when
// an entry is neither the user's nor one of its groups' (and others lack the access too), could
// not be read, or a change failed; the walk goes on past those.
bool OpenForActingUser(const Quillmar::Platform::NoFollowEntry& entry);

// Whether the acting user may use the entry with `rights` (Quillmar::Platform::AccessRight
// bits). False for a missing entry and for a link.
bool ActingUserMay(const Quillmar::Platform::NoFollowEntry& entry, int rights);

}  // namespace Vedev::Admin
