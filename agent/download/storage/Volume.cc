/*
 * Answers how much free space a volume has by asking the core file library on each call, keeping
 * no state.
 */
#include "agent/download/storage/Volume.h"

#include "core/System/File/File.h"

namespace Shared::BitTorrent {
namespace {

class FileInterfaceVolume final : public IVolume {
 public:
  uint64_t FreeBytes(const std::string& path) override {
    return Quillmar::File::GetFreeSpace(path.c_str());
  }
};

}  // namespace

std::shared_ptr<IVolume> SystemVolume() {
  return std::make_shared<FileInterfaceVolume>();
}

}  // namespace Shared::BitTorrent
