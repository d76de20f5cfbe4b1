#include "platform/MachineFacts.h"

#include <errno.h>
#include <ifaddrs.h>
#include <limits.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if_arp.h>
#include <netinet/ether.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "platform/ComputerName.h"
#include "platform/SystemFile.h"

namespace Quillmar::Platform {
namespace {

constexpr unsigned long kRouteUp = 0x0001;  // RTF_UP of the route table's flags column
constexpr std::string_view kDeletedSuffix = " (deleted)";

// The whitespace-separated fields of one line.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  while (at < line.size()) {
    const size_t start = line.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    size_t end = line.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = line.size();
    fields.push_back(line.substr(start, end - start));
    at = end;
  }
  return fields;
}

bool ParseHex(std::string_view text, unsigned long* value) {
  if (text.empty() || text.size() > 16) return false;
  std::string copy(text);
  char* end = nullptr;
  *value = std::strtoul(copy.c_str(), &end, 16);
  return end != nullptr && *end == '\0';
}

bool ParseDecimal(std::string_view text, unsigned long* value) {
  if (text.empty() || text.size() > 19) return false;
  std::string copy(text);
  char* end = nullptr;
  *value = std::strtoul(copy.c_str(), &end, 10);
  return end != nullptr && *end == '\0';
}

struct IfAddrsDeleter {
  void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

std::optional<HardwareAddress> HardwareAddressOf(const std::string& interfaceName) {
  ifaddrs* raw = nullptr;
  if (getifaddrs(&raw) != 0) return std::nullopt;
  std::unique_ptr<ifaddrs, IfAddrsDeleter> list(raw);
  for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET) continue;
    if (entry->ifa_name == nullptr || interfaceName != entry->ifa_name) continue;
    sockaddr_ll link;
    std::memcpy(&link, entry->ifa_addr, sizeof link);
    if (link.sll_hatype != ARPHRD_ETHER || link.sll_halen != 6) continue;
    HardwareAddress address;
    std::memcpy(address.data(), link.sll_addr, address.size());
    return address;
  }
  return std::nullopt;
}

class SystemMachineFacts final : public MachineFacts {
 public:
  std::optional<std::string> HostName() override { return GetComputerName().Name(); }

  std::optional<HardwareAddress> PrimaryHardwareAddress() override {
    const std::string name = DefaultRouteInterface(ReadSystemFile("/proc/net/route"));
    if (name.empty()) return std::nullopt;
    return HardwareAddressOf(name);
  }

  std::optional<HardwareAddress> HardwareAddressOfHost(const char* host) override {
    ether_addr found;
    if (host == nullptr || ether_hostton(host, &found) != 0) return std::nullopt;
    HardwareAddress address;
    std::memcpy(address.data(), found.ether_addr_octet, address.size());
    return address;
  }

  std::optional<std::string> CurrentFolder() override {
    char path[PATH_MAX];
    if (realpath(".", path) != nullptr) return std::string(path);
    if (errno != ENOENT) return std::nullopt;
    // A deleted folder has no path any more; the kernel still tells the one it had.
    const ssize_t length = readlink("/proc/self/cwd", path, sizeof path - 1);
    if (length <= 0) return std::nullopt;
    std::string text(path, static_cast<size_t>(length));
    if (text.size() > kDeletedSuffix.size() &&
        text.compare(text.size() - kDeletedSuffix.size(), kDeletedSuffix.size(),
                     kDeletedSuffix) == 0) {
      text.resize(text.size() - kDeletedSuffix.size());
    }
    if (text.empty() || text[0] != '/') return std::nullopt;
    return text;
  }

  VolumeSize VolumeTotalBytes(const std::string& path) override {
    struct statvfs volume;
    if (statvfs(path.c_str(), &volume) != 0) {
      const bool missing = errno == ENOENT || errno == ENOTDIR;
      return {missing ? VolumeSize::Status::kNotFound : VolumeSize::Status::kFailed, 0};
    }
    const uint64_t unit = volume.f_frsize != 0 ? volume.f_frsize : volume.f_bsize;
    const uint64_t blocks = volume.f_blocks;
    if (unit != 0 && blocks > std::numeric_limits<uint64_t>::max() / unit) {
      return {VolumeSize::Status::kFailed, 0};
    }
    return {VolumeSize::Status::kKnown, blocks * unit};
  }
};

ServiceSlot<MachineFacts> g_slot;

}  // namespace

std::string DefaultRouteInterface(std::string_view routeTable) {
  // Columns: Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT; the first
  // line names them.
  std::string best;
  unsigned long bestMetric = 0;
  bool header = true;
  while (!routeTable.empty()) {
    const size_t end = routeTable.find('\n');
    const std::string_view line = routeTable.substr(0, end);
    routeTable = end == std::string_view::npos ? std::string_view() : routeTable.substr(end + 1);
    if (header) {
      header = false;
      continue;
    }
    const std::vector<std::string_view> fields = Fields(line);
    if (fields.size() < 8) continue;
    unsigned long destination = 0, flags = 0, metric = 0, mask = 0;
    if (!ParseHex(fields[1], &destination) || !ParseHex(fields[3], &flags) ||
        !ParseDecimal(fields[6], &metric) || !ParseHex(fields[7], &mask)) {
      continue;
    }
    if (destination != 0 || mask != 0 || (flags & kRouteUp) == 0) continue;
    if (best.empty() || metric < bestMetric) {
      best = std::string(fields[0]);
      bestMetric = metric;
    }
  }
  return best;
}

MachineFacts& GetMachineFacts() {
  return g_slot.GetOrSystem<SystemMachineFacts>();
}

MachineFacts* SetMachineFactsForTesting(MachineFacts* facts) {
  return g_slot.Install(facts);
}

}  // namespace Quillmar::Platform
