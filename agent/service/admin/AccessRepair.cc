#include "agent/service/admin/AccessRepair.h"

#include <algorithm>

#include "agent/service/admin/AdminGate.h"
#include "platform/FileModes.h"

namespace Vedev::Admin {
namespace {

// The rights of a class as its three bits: read 4, write 2, execute 1.
uint32_t ClassRights(int rights) {
  uint32_t bits = 0;
  if (rights & Quillmar::Platform::kAccessRead) bits |= 4;
  if (rights & Quillmar::Platform::kAccessWrite) bits |= 2;
  if (rights & Quillmar::Platform::kAccessExecute) bits |= 1;
  return bits;
}

// The shift of a class's bits in the mode.
int ShiftOf(uint32_t classBits) {
  return classBits == 0700 ? 6 : classBits == 0070 ? 3 : 0;
}

}  // namespace

ActingUser ActingUser::Current() {
  ActingUser user;
  user.uid = ActingUserId();
  user.groups = ActingUserGroups();
  return user;
}

uint32_t ActingUser::ClassBits(uint32_t owner, uint32_t group) const {
  if (owner == uid) return 0700;
  if (std::find(groups.begin(), groups.end(), group) != groups.end()) return 0070;
  return 0007;
}

bool OpenForActingUser(const Quillmar::Platform::NoFollowEntry& entry) {
  const ActingUser user = ActingUser::Current();
  bool allUsable = true;
  const bool changed = Quillmar::Platform::AddModeBits(
      entry.HeldPath(), [&](const Quillmar::Platform::ModeEntry& item) -> uint32_t {
        if (user.uid == 0) return 0;  // root needs no bit
        const uint32_t needed = item.isFolder ? 07 : 06;
        const uint32_t classBits = user.ClassBits(item.uid, item.gid);
        if (classBits == 0007) {
          // Neither the user's nor a group of it: only what others may already do counts.
          if ((item.mode & needed) != needed) allUsable = false;
          return 0;
        }
        return needed << ShiftOf(classBits);
      });
  return changed && allUsable;
}

bool ActingUserMay(const Quillmar::Platform::NoFollowEntry& entry, int rights) {
  struct stat status;
  const Quillmar::Platform::EntryKind kind = entry.Kind(&status);
  if (kind == Quillmar::Platform::EntryKind::kMissing ||
      kind == Quillmar::Platform::EntryKind::kLink)
    return false;
  const ActingUser user = ActingUser::Current();
  if (user.uid == 0) return true;
  const uint32_t classBits = user.ClassBits(status.st_uid, status.st_gid);
  const uint32_t have = (status.st_mode >> ShiftOf(classBits)) & 07;
  const uint32_t want = ClassRights(rights);
  return (have & want) == want;
}

}  // namespace Vedev::Admin
