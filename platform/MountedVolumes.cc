#include "platform/MountedVolumes.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <limits>

#include "platform/Descriptor.h"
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

std::vector<MountedVolume> EjectableVolumes() {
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

// One SCSI command without data to the disk `fd` holds; true when the device took it.
bool SendScsiCommand(int fd, unsigned char* command, unsigned char length) {
  unsigned char sense[32] = {};
  sg_io_hdr_t request = {};
  request.interface_id = 'S';
  request.dxfer_direction = SG_DXFER_NONE;
  request.cmdp = command;
  request.cmd_len = length;
  request.sbp = sense;
  request.mx_sb_len = sizeof(sense);
  request.timeout = 10000;  // ms
  return ioctl(fd, SG_IO, &request) == 0 && request.status == 0 && request.host_status == 0 &&
         request.driver_status == 0;
}

// Ejects the medium of the disk at `device`: a disc drive's own eject, else the SCSI commands
// that allow the medium's removal and unload it.
bool EjectDisk(const std::string& device) {
  const Descriptor disk(open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  const int fd = disk.Get();
  if (fd < 0) return false;
  bool ejected = ioctl(fd, CDROMEJECT, 0) == 0;
  if (!ejected) {
    unsigned char allowRemoval[6] = {0x1E, 0, 0, 0, 0, 0};  // PREVENT ALLOW MEDIUM REMOVAL
    unsigned char unload[6] = {0x1B, 0, 0, 0, 0x02, 0};     // START STOP UNIT, LoEj
    SendScsiCommand(fd, allowRemoval, sizeof(allowRemoval));  // not every device has a lock
    ejected = SendScsiCommand(fd, unload, sizeof(unload));
  }
  return ejected;
}

class LinuxMountedVolumes final : public MountedVolumes {
 public:
  std::vector<MountedVolume> Ejectable() override { return EjectableVolumes(); }

  bool Eject(const MountedVolume& volume) override {
    std::string point = volume.root;
    while (point.size() > 1 && point.back() == '/') point.pop_back();
    // Only a file system of a removable disk is ever unmounted.
    const std::string disk = point == "/" ? std::string() : RemovableDiskOf(point);
    if (disk.empty()) return false;
    if (umount2(point.c_str(), UMOUNT_NOFOLLOW) != 0) return false;
    // Another file system of the same disk stays mounted: its own eject takes the disk out.
    for (const MountedVolume& other : EjectableVolumes()) {
      if (RemovableDiskOf(other.root) == disk) return true;
    }
    return EjectDisk("/dev/" + disk);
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

}  // namespace Quillmar::Platform
