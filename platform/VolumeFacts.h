// Facts about the volume that holds a path, as the installer asks them before it installs there:
// the free bytes, whether names differ by letter case alone, and whether the volume is on media
// the user can take out.
//
// On Linux a volume folds case when its file system does (vfat, exfat, ntfs, hfs, hfsplus, cifs
// and smb3) or when the folder carries the kernel's case-folding attribute (ext4 and f2fs with
// casefold). Any thread; tests put a FakeVolumeFacts in place.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/ServiceSlot.h"

namespace Quillmar::Platform {

class VolumeFacts {
 public:
  virtual ~VolumeFacts() = default;
  // Free bytes for an unprivileged writer of the volume that holds the existing `path`; false
  // when the path cannot be asked.
  virtual bool FreeBytes(const std::string& path, uint64_t* bytes) = 0;
  // Whether the volume of the existing folder `path` tells names apart by case alone; false
  // when it cannot be asked (with `*known` false).
  virtual bool IsCaseSensitive(const std::string& path, bool* known) = 0;
  virtual bool IsOnEjectableMedia(const std::string& path) = 0;
};

VolumeFacts& GetVolumeFacts();
VolumeFacts* SetVolumeFactsForTesting(VolumeFacts* facts);
using ScopedVolumeFactsForTesting = ScopedServiceForTesting<VolumeFacts, &SetVolumeFactsForTesting>;

// Answers from its fields: free bytes and case sensitivity for every path, ejectable media for
// the paths that begin with one of `ejectablePrefixes`.
class FakeVolumeFacts final : public VolumeFacts {
 public:
  bool FreeBytes(const std::string& path, uint64_t* bytes) override {
    asked = path;
    *bytes = freeBytes;
    return freeKnown;
  }
  bool IsCaseSensitive(const std::string& path, bool* known) override {
    *known = caseKnown;
    return caseSensitive;
  }
  bool IsOnEjectableMedia(const std::string& path) override {
    for (const auto& [prefix, unused] : ejectablePrefixes) {
      if (path.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

  uint64_t freeBytes = 0;
  bool freeKnown = true;
  bool caseSensitive = false;
  bool caseKnown = true;
  std::map<std::string, bool> ejectablePrefixes;
  std::string asked;  // the last path asked for its free bytes
};

}  // namespace Quillmar::Platform
