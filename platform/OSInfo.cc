#include "platform/OSInfo.h"

#include <sys/utsname.h>

#include <cstdio>

#include "platform/SystemFile.h"

namespace Quillmar::Platform {
namespace {

std::string ReadOSReleaseFile() {
  // The distribution's own copy wins over the one it ships for others.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    if (std::string text = ReadSystemFile(path); !text.empty()) return text;
  }
  return {};
}

class SystemOSInfo final : public OSInfo {
 public:
  OSRelease Release() override {
    OSRelease release;
    utsname names{};
    if (uname(&names) != 0) return release;
    release.known = true;
    std::sscanf(names.release, "%d.%d.%d", &release.major, &release.minor, &release.patch);
    release.build = names.release;
    const std::string osRelease = ReadOSReleaseFile();
    release.productName = OSReleaseValue(osRelease, "PRETTY_NAME");
    if (release.productName.empty()) release.productName = OSReleaseValue(osRelease, "NAME");
    if (release.productName.empty()) release.productName = names.sysname;
    return release;
  }
};

ServiceSlot<OSInfo> g_installed;

}  // namespace

OSInfo& GetOSInfo() {
  return g_installed.GetOrSystem<SystemOSInfo>();
}

OSInfo* SetOSInfoForTesting(OSInfo* info) {
  return g_installed.Install(info);
}

std::string OSReleaseValue(std::string_view text, std::string_view key) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != '=') {
      continue;
    }
    line.remove_prefix(key.size() + 1);
    if (line.empty() || (line.front() != '"' && line.front() != '\'')) return std::string(line);
    const char quote = line.front();
    std::string value;
    for (size_t i = 1; i < line.size() && line[i] != quote; ++i) {
      if (quote == '"' && line[i] == '\\' && i + 1 < line.size()) ++i;
      value += line[i];
    }
    return value;
  }
  return {};
}

}  // namespace Quillmar::Platform
