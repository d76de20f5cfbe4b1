#include "platform/MountedVolumes.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "platform/RemovableMedia.h"
#include "platform/SystemFile.h"

namespace Quillmar::Platform {

namespace {

// "\ooo" escapes of the mount table (blank, tab, line feed, backslash).
std::string Unescape(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

class LinuxMountedVolumes final : public MountedVolumes {
 public:
  std::vector<MountedVolume> Ejectable() override {
    std::vector<MountedVolume> volumes;
    const std::vector<std::string> points = MountPoints(ReadSystemFile("/proc/self/mountinfo"));
    for (size_t i = 0; i < points.size() && i < std::numeric_limits<uint16_t>::max(); ++i) {
      const std::string& point = points[i];
      if (point == "/" || !IsOnRemovableMedia(point)) continue;
      MountedVolume volume;
      volume.reference = static_cast<uint16_t>(i + 1);
      volume.name = point.substr(point.find_last_of('/') + 1);
      volume.root = point + "/";
      volumes.push_back(std::move(volume));
    }
    return volumes;
  }

  bool Eject(const MountedVolume& volume) override {
    std::string point = volume.root;
    while (point.size() > 1 && point.back() == '/') point.pop_back();
    struct stat status;
    // Only a volume on removable media is ever unmounted, whatever the caller hands in.
    if (point.empty() || point == "/" || !IsOnRemovableMedia(point) ||
        stat(point.c_str(), &status) != 0) {
      return false;
    }
    const std::vector<std::string> devices = Devices(status.st_dev);
    if (umount2(point.c_str(), 0) != 0) return false;
    // The whole disk takes the eject request; a partition's device may, where it has no disk.
    for (const std::string& device : devices) {
      const int fd = open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      const bool ejected = ioctl(fd, CDROMEJECT, 0) == 0;
      close(fd);
      if (ejected) break;
    }
    return true;
  }

 private:
  // The device files of the file system's block device, whole disk first ("/dev/sdb", then
  // "/dev/sdb1"), by the kernel's device tree: /sys/dev/block/<major>:<minor> leads to the
  // device's folder, whose parent is the whole disk for a partition.
  static std::vector<std::string> Devices(dev_t device) {
    const std::string sys = "/sys/dev/block/" + std::to_string(major(device)) + ":" +
                            std::to_string(minor(device));
    char resolved[4096];
    if (realpath(sys.c_str(), resolved) == nullptr) return {};
    const std::string path(resolved);
    const auto name = [](const std::string& folder) {
      return "/dev/" + folder.substr(folder.find_last_of('/') + 1);
    };
    std::vector<std::string> devices;
    if (access((path + "/partition").c_str(), F_OK) == 0) {
      devices.push_back(name(path.substr(0, path.find_last_of('/'))));
    }
    devices.push_back(name(path));
    return devices;
  }
};

ServiceSlot<MountedVolumes> g_volumes;

}  // namespace

std::vector<std::string> MountPoints(std::string_view mountinfo) {
  std::vector<std::string> points;
  size_t start = 0;
  while (start < mountinfo.size()) {
    size_t end = mountinfo.find('\n', start);
    if (end == std::string_view::npos) end = mountinfo.size();
    const std::string_view line = mountinfo.substr(start, end - start);
    start = end + 1;
    // Fields: id, parent id, major:minor, root, mount point, ...
    size_t at = 0;
    for (int field = 0; field < 4 && at != std::string_view::npos; ++field) {
      at = line.find(' ', at);
      if (at != std::string_view::npos) ++at;
    }
    if (at == std::string_view::npos || at >= line.size()) continue;
    const size_t stop = line.find(' ', at);
    const std::string point =
        Unescape(line.substr(at, (stop == std::string_view::npos ? line.size() : stop) - at));
    if (!point.empty()) points.push_back(point);
  }
  return points;
}

MountedVolumes& GetMountedVolumes() {
  return g_volumes.GetOrSystem<LinuxMountedVolumes>();
}

MountedVolumes* SetMountedVolumesForTesting(MountedVolumes* volumes) {
  return g_volumes.Install(volumes);
}

bool FakeMountedVolumes::Eject(const MountedVolume& volume) {
  ejected.push_back(volume.root);
  if (std::find(refusing.begin(), refusing.end(), volume.root) != refusing.end()) return false;
  volumes.erase(std::remove_if(volumes.begin(), volumes.end(),
                               [&](const MountedVolume& v) { return v.root == volume.root; }),
                volumes.end());
  return true;
}

}  // namespace Quillmar::Platform
