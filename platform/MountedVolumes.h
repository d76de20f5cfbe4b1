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
};

MountedVolumes& GetMountedVolumes();
// Puts `volumes` in place of the system's (nullptr puts it back); answers the previous one.
MountedVolumes* SetMountedVolumesForTesting(MountedVolumes* volumes);
using ScopedMountedVolumesForTesting =
    ScopedServiceForTesting<MountedVolumes, &SetMountedVolumesForTesting>;

class FakeMountedVolumes final : public MountedVolumes {
 public:
  std::vector<MountedVolume> Ejectable() override { return volumes; }
  std::vector<MountedVolume> volumes;
};

// The mount points of a /proc/self/mountinfo text, in order, their octal escapes ("\040") undone.
std::vector<std::string> MountPoints(std::string_view mountinfo);

}  // namespace Quillmar::Platform
