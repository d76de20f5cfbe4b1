// Whether a path lies on a medium the user can take out (a USB stick, a card, a disc), as the
// kernel's block devices tell it under /sys.
#pragma once

#include <string>

namespace Quillmar::Platform {

// True when the file system that holds `path` sits on a block device whose whole disk the kernel
// marks removable ("removable" of /sys/dev/block/<major>:<minor>, or of its parent disk for a
// partition). False on any failure and for file systems without a block device (tmpfs, network
// and overlay mounts). Any thread may call.
bool IsOnRemovableMedia(const std::string& path);

// Reads the device tree below `root` in place of "/sys" (an empty text puts /sys back): tests
// build dev/block/<major>:<minor> there. Set before other threads ask.
void SetSysfsRootForTesting(const std::string& root);

}  // namespace Quillmar::Platform
