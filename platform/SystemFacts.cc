/*
 * Gathers facts about the machine from the sysfs tree, the processor, uname and getifaddrs, anew
 * on each call. The small readers turn a missing or unreadable file into nothing, and the class
 * built on them then leaves that fact unset, zero or empty. Both display queries walk the same
 * list of connected connectors, sorted by name. The root folder is a parameter, so the PCI and
 * display facts can be read from another tree; the other facts do not depend on it.
 */
#include "platform/SystemFacts.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/CpuFeatures.h"

namespace Quillmar::Platform {
namespace {

std::optional<std::string> ReadLine(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  // A file without any line answers nothing, while a blank first line answers an empty string.
  if (!file || !std::getline(file, line)) return std::nullopt;
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

std::optional<uint64_t> ReadNumber(const std::string& path) {
  std::optional<std::string> line = ReadLine(path);
  if (!line || line->empty()) return std::nullopt;
  char* end = nullptr;
  // Base 0 lets the prefix choose the base: "0x030000" reads as 196608 and "16" as 16. Parsing
  // stops at the first character that does not fit.
  const unsigned long long value = std::strtoull(line->c_str(), &end, 0);
  // An unmoved `end` means there were no digits, which tells bad text from a real 0.
  if (end == line->c_str()) return std::nullopt;
  return value;
}

std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  // readdir promises no order; sorting keeps results repeatable. The order is by text, so "card10"
  // comes before "card2".
  std::sort(names.begin(), names.end());
  return names;
}

class LinuxSystemFacts final : public SystemFacts {
 public:
  explicit LinuxSystemFacts(std::string sysRoot = "/sys") : m_root(std::move(sysRoot)) {}

  std::vector<PciDevice> PciDevices() override {
    std::vector<PciDevice> devices;
    const std::string folder = m_root + "/bus/pci/devices";
    for (const std::string& name : ListFolder(folder)) {
      const std::string base = folder + "/" + name + "/";
      PciDevice device;
      device.slot = name;
      // An unreadable class becomes 0, whereas the vendor and device ids below stay unset, so a
      // missing id differs from an id of 0.
      device.classCode = static_cast<uint32_t>(ReadNumber(base + "class").value_or(0));
      if (auto vendor = ReadNumber(base + "vendor")) device.vendorId = static_cast<uint32_t>(*vendor);
      if (auto id = ReadNumber(base + "device")) device.deviceId = static_cast<uint32_t>(*id);
      device.model = ReadLine(base + "label").value_or("");
      devices.push_back(device);
    }
    return devices;
  }

  std::vector<DisplayFacts> OnlineDisplays(size_t max) override {
    std::vector<DisplayFacts> displays;
    for (const std::string& connector : ConnectedConnectors()) {
      if (displays.size() >= max) break;
      DisplayFacts display;
      // "card0-HDMI-A-1" is cut at its first dash to "card0", the folder that holds the memory
      // figure. ConnectedConnectors only lists names with a dash.
      const std::string card = connector.substr(0, connector.find('-'));
      if (auto vram = ReadNumber(m_root + "/class/drm/" + card + "/device/mem_info_vram_total")) {
        display.hasRenderer = true;
        display.videoMemoryBytes = *vram;
      }
      displays.push_back(display);
    }
    return displays;
  }

  std::optional<DisplaySize> MainDisplaySize() override {
    for (const std::string& connector : ConnectedConnectors()) {
      std::optional<std::string> mode = ReadLine(m_root + "/class/drm/" + connector + "/modes");
      DisplaySize size;
      // A first line of "1920x1080" fills both fields. A connector with no mode line, or one that
      // does not parse, is passed over for the next.
      if (mode && std::sscanf(mode->c_str(), "%dx%d", &size.width, &size.height) == 2) {
        return size;
      }
    }
    return std::nullopt;
  }

  std::optional<bool> Is64BitCapable() override {
    CpuidWords words;
    // Bit 29 of edx in this extended leaf is the processor's long-mode flag, which is set even
    // when a 32-bit kernel runs on it.
    if (ReadCpuid(0x80000001u, 0, &words)) return (words.edx & (1u << 29)) != 0;
    utsname name{};
    if (uname(&name) != 0) return std::nullopt;
    const std::string machine = name.machine;
    // "x86_64" and "aarch64" end in "64", "i686" does not. The size check keeps the start position
    // from wrapping around on a shorter name.
    return machine.size() >= 2 && machine.compare(machine.size() - 2, 2, "64") == 0;
  }

  std::optional<std::vector<InterfaceAddress>> InterfaceAddresses() override {
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0) return std::nullopt;
    std::vector<InterfaceAddress> addresses;
    // The list has one entry per address, so an Ethernet link with an IPv4 address yields two
    // results of the same name, one with `ipv4` set and one with `ethernet`.
    for (ifaddrs* entry = raw; entry != nullptr; entry = entry->ifa_next) {
      if (entry->ifa_addr == nullptr || entry->ifa_name == nullptr) continue;
      InterfaceAddress address;
      address.name = entry->ifa_name;
      if (entry->ifa_addr->sa_family == AF_INET) {
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) continue;
        address.ipv4 = text;
      } else if (entry->ifa_addr->sa_family == AF_PACKET) {
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        // Loopback also shows up as a packet address; the type check keeps it out, and the length
        // check guards the six-byte copy below.
        if (link->sll_hatype != ARPHRD_ETHER || link->sll_halen != 6) continue;
        std::array<uint8_t, 6> bytes{};
        std::copy(link->sll_addr, link->sll_addr + 6, bytes.begin());
        address.ethernet = bytes;
      } else {
        continue;
      }
      addresses.push_back(address);
    }
    // Names and addresses were copied into the results, so nothing points into the list once it is
    // freed.
    freeifaddrs(raw);
    return addresses;
  }

 private:
  // "card0-HDMI-A-1" and the like whose status reads "connected", in name order.
  std::vector<std::string> ConnectedConnectors() {
    std::vector<std::string> connectors;
    const std::string folder = m_root + "/class/drm";
    for (const std::string& name : ListFolder(folder)) {
      // The dash separates connectors from the cards themselves: "card0" is skipped, "card0-DP-1"
      // is kept.
      if (name.compare(0, 4, "card") != 0 || name.find('-') == std::string::npos) continue;
      if (ReadLine(folder + "/" + name + "/status").value_or("") == "connected") {
        connectors.push_back(name);
      }
    }
    return connectors;
  }

  // Held without a trailing slash, as each path appended to it starts with one.
  std::string m_root;
};

ServiceSlot<SystemFacts> g_slot;

}  // namespace

SystemFacts& GetSystemFacts() {
  return g_slot.GetOrSystem<LinuxSystemFacts>();
}

SystemFacts* SetSystemFactsForTesting(SystemFacts* facts) {
  return g_slot.Install(facts);
}

std::unique_ptr<SystemFacts> MakeLinuxSystemFacts(const std::string& sysRoot) {
  // The caller owns this object; it is not installed in the slot, so GetSystemFacts is unaffected.
  return std::make_unique<LinuxSystemFacts>(sysRoot);
}

}  // namespace Quillmar::Platform
