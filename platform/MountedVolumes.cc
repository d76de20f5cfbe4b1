#include "platform/MountedVolumes.h"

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
