#include "platform/VolumeFacts.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/RemovableMedia.h"

namespace Quillmar::Platform {
namespace {

// File system magic numbers of statfs's f_type that fold case.
constexpr long kMsdosMagic = 0x4d44;
constexpr long kExfatMagic = 0x2011BAB0;
constexpr long kNtfsMagic = 0x5346544e;
constexpr long kNtfs3Magic = 0x7366746e;
constexpr long kHfsMagic = 0x4244;
constexpr long kHfsPlusMagic = 0x482b;
constexpr long kCifsMagic = 0xFF534D42;
constexpr long kSmb2Magic = 0xFE534D42;
// The inode attribute of a folder whose names fold case (FS_CASEFOLD_FL).
constexpr long kCaseFoldFlag = 0x40000000;

class LinuxVolumeFacts final : public VolumeFacts {
 public:
  bool FreeBytes(const std::string& path, uint64_t* bytes) override {
    struct statvfs facts;
    if (statvfs(path.c_str(), &facts) != 0) return false;
    *bytes = static_cast<uint64_t>(facts.f_bavail) * facts.f_frsize;
    return true;
  }

  bool IsCaseSensitive(const std::string& path, bool* known) override {
    *known = false;
    struct statfs facts;
    if (statfs(path.c_str(), &facts) != 0) return false;
    *known = true;
    switch (static_cast<long>(facts.f_type)) {
      case kMsdosMagic:
      case kExfatMagic:
      case kNtfsMagic:
      case kNtfs3Magic:
      case kHfsMagic:
      case kHfsPlusMagic:
      case kCifsMagic:
      case kSmb2Magic:
        return false;
      default:
        break;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return true;
    long flags = 0;
    const bool folds = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & kCaseFoldFlag) != 0;
    close(fd);
    return !folds;
  }

  bool IsOnEjectableMedia(const std::string& path) override { return IsOnRemovableMedia(path); }
};

ServiceSlot<VolumeFacts> g_facts;

}  // namespace

VolumeFacts& GetVolumeFacts() { return g_facts.GetOrSystem<LinuxVolumeFacts>(); }

VolumeFacts* SetVolumeFactsForTesting(VolumeFacts* facts) { return g_facts.Install(facts); }

}  // namespace Quillmar::Platform
