// The free space of the volume that holds a folder, as the storage's disk-space test reads it.
// Tests put a volume of their own in place of the system's (StorageRegistry's constructor).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Shared::BitTorrent {

class IVolume {
 public:
  virtual ~IVolume() = default;
  // Free bytes of the volume holding `path` (its nearest existing parent); 0 when unknown.
  // Called from the storage's thread and the downloader's; must be thread-safe.
  virtual uint64_t FreeBytes(const std::string& path) = 0;
};

// Quillmar::File::GetFreeSpace.
std::shared_ptr<IVolume> SystemVolume();

}  // namespace Shared::BitTorrent
