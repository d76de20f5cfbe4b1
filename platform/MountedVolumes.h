// The mounted volumes on media the user can take out (discs, USB sticks, cards), in mount order:
// where the installer looks for a game disc.
//
// On Linux a volume is a mount point whose file system sits on a removable block device
// (IsOnRemovableMedia); its name is the last component of the mount point ("/media/ann/GAME 1"
// is "GAME 1"), its root the mount point with a trailing "/", and its reference its position in
// the mount table's order, from 1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ServiceSlot.h"

namespace Quillmar::Platform {

struct MountedVolume {
  uint16_t reference = 0;
  std::string name;
  std::string root;
};

// Reads the mount table anew on every call. Process-wide; any thread.
class MountedVolumes {
 public:
  virtual ~MountedVolumes() = default;
  virtual std::vector<MountedVolume> Ejectable() = 0;
  // Unmounts the volume and asks the kernel to eject its medium (the block device's eject
  // request, which discs, card readers and most USB sticks take); true when it is unmounted.
  // Needs the right to unmount it (root, or a mount the user made); a volume that is not on
  // removable media is refused and left mounted.
  virtual bool Eject(const MountedVolume& volume) = 0;
};

MountedVolumes& GetMountedVolumes();
// Puts `volumes` in place of the system's (nullptr puts it back); answers the previous one.
MountedVolumes* SetMountedVolumesForTesting(MountedVolumes* volumes);
using ScopedMountedVolumesForTesting =
    ScopedServiceForTesting<MountedVolumes, &SetMountedVolumesForTesting>;

// A fake: its volumes; Eject records the root and takes the volume off the list unless the root
// is in `refusing`.
class FakeMountedVolumes final : public MountedVolumes {
 public:
  std::vector<MountedVolume> Ejectable() override { return volumes; }
  bool Eject(const MountedVolume& volume) override;
  std::vector<MountedVolume> volumes;
  std::vector<std::string> refusing;
  std::vector<std::string> ejected;  // every root asked for, in order
};

// The mount points of a /proc/self/mountinfo text, in order, their octal escapes ("\040") undone.
std::vector<std::string> MountPoints(std::string_view mountinfo);

}  // namespace Quillmar::Platform
