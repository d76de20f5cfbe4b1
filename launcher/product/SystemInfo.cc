#include "launcher/product/SystemInfo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "launcher/product/VideoDriverFields.h"
#include "platform/GraphicsStack.h"
#include "platform/MachineInfo.h"
#include "platform/OSInfo.h"
#include "platform/SystemFacts.h"

namespace Corvane {

SystemCheckEngine::SystemCheckEngine(std::unique_ptr<Owned> owned) : m_owned(std::move(owned)) {}

SystemCheckEngine::~SystemCheckEngine() {
  m_owned.reset();
}

namespace SystemInfo {
namespace {

using Quillmar::Platform::CpuidWords;
using Quillmar::Platform::GetSystemFacts;

std::mutex g_cacheMutex;
int g_is64Bit = -1;  // guarded by g_cacheMutex; -1 not asked yet

struct VendorName {
  const char* text;
  uint32_t code;
};
constexpr VendorName kVendors[] = {
    {"GenuineIntel", kCpuVendorIntel},   {"AuthenticAMD", kCpuVendorAmd},
    {"CyrixInstead", kCpuVendorCyrix},   {"CentaurHauls", kCpuVendorCentaur},
    {"GenuineTMx86", kCpuVendorTransmeta},
};

CpuidWords Leaf(uint32_t leaf, uint32_t subleaf = 0) {
  CpuidWords words;
  Quillmar::Platform::GetMachineInfo().Cpuid(leaf, subleaf, &words);
  return words;
}

void PutWord(uint8_t* out, uint32_t word, size_t bytes = 4) {
  for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(word >> (8 * i));
}

}  // namespace

void EscapeText(char* out, size_t size, const char* source, size_t sourceLength, char escape) {
  if (out == nullptr || size == 0) return;
  size_t used = 0;
  for (size_t i = 0; source != nullptr && i < sourceLength; ++i) {
    const unsigned char c = static_cast<unsigned char>(source[i]);
    char entry[5];
    size_t length;
    if (c == static_cast<unsigned char>(escape)) {
      entry[0] = '\\';
      entry[1] = static_cast<char>(c);
      length = 2;
    } else if (c >= 0x20 && c <= 0x7E) {
      entry[0] = static_cast<char>(c);
      length = 1;
    } else {
      std::snprintf(entry, sizeof entry, "\\x%02x", c);
      length = 4;
    }
    if (used + length + 1 > size) break;
    std::memcpy(out + used, entry, length);
    used += length;
  }
  out[used] = '\0';
}

void OsVersion(OsVersionRecord* out) {
  const Quillmar::Platform::OSRelease kernel = Quillmar::Platform::GetOSInfo().Release();
  out->major = kernel.major;
  out->minor = kernel.minor;
  out->bugfix = kernel.patch;
  out->family = kOsFamilyThisPlatform;
}

std::string OsVersionString(const OsVersionRecord& version) {
  char text[64];
  std::snprintf(text, sizeof text, "Linux %d.%d.%d", version.major, version.minor,
                version.bugfix);
  return text;
}

bool OsVersionText(std::string* out) {
  *out = "Linux ";
  const Quillmar::Platform::OSRelease kernel = Quillmar::Platform::GetOSInfo().Release();
  if (!kernel.known) return false;
  char text[64];
  std::snprintf(text, sizeof text, "%d.%d.%d", kernel.major, kernel.minor, kernel.patch);
  *out += text;
  return true;
}

bool Is64BitCapable() {
  return GetSystemFacts().Is64BitCapable().value_or(false);
}

bool Is64BitCapableCached() {
  std::lock_guard<std::mutex> lock(g_cacheMutex);
  if (g_is64Bit < 0) g_is64Bit = Is64BitCapable() ? 1 : 0;
  return g_is64Bit == 1;
}

void ResetCachesForTesting() {
  std::lock_guard<std::mutex> lock(g_cacheMutex);
  g_is64Bit = -1;
}

bool MemorySize(uint64_t* out) {
  *out = Quillmar::Platform::GetMachineInfo().PhysicalMemoryBytes();
  return *out != 0;
}

bool CpuInfo(CpuInfoRecord* out) {
  *out = CpuInfoRecord();
  Quillmar::Platform::MachineInfo& machine = Quillmar::Platform::GetMachineInfo();
  out->logicalProcessors = static_cast<uint32_t>(std::max(machine.LogicalProcessorCount(), 0));
  const std::string model = machine.ModelName();
  EscapeText(out->model, sizeof out->model, model.data(), model.size());

  const CpuidWords basic = Leaf(0);
  out->highestBasicLeaf = basic.eax;
  char vendor[12];
  PutWord(reinterpret_cast<uint8_t*>(vendor), basic.ebx);
  PutWord(reinterpret_cast<uint8_t*>(vendor) + 4, basic.edx);
  PutWord(reinterpret_cast<uint8_t*>(vendor) + 8, basic.ecx);
  EscapeText(out->vendorText, sizeof out->vendorText, vendor, sizeof vendor);
  for (const VendorName& name : kVendors) {
    if (std::memcmp(vendor, name.text, sizeof vendor) == 0) out->vendor = name.code;
  }
  if (out->highestBasicLeaf != 0) {
    const CpuidWords one = Leaf(1);
    out->leaf1[0] = one.eax;
    out->leaf1[1] = one.ebx;
    out->leaf1[2] = one.ecx;
    out->leaf1[3] = one.edx;
  }
  if (out->vendor == kCpuVendorIntel) {
    if (out->highestBasicLeaf > 1) {
      const CpuidWords two = Leaf(2);
      PutWord(out->cache, two.eax);
      PutWord(out->cache + 4, two.ebx);
      PutWord(out->cache + 8, two.ecx);
      PutWord(out->cache + 12, two.edx, 3);
    }
    if (out->highestBasicLeaf > 3) out->coreWord = Leaf(4, 0).eax;
  }
  out->highestExtendedLeaf = Leaf(0x80000000u).eax;
  if (out->highestExtendedLeaf > 0x80000000u) {
    const CpuidWords extended = Leaf(0x80000001u);
    out->extendedLeaf1[0] = extended.ecx;
    out->extendedLeaf1[1] = extended.edx;
  }
  if (out->highestExtendedLeaf > 0x80000003u) {
    char brand[48];
    for (uint32_t i = 0; i < 3; ++i) {
      const CpuidWords words = Leaf(0x80000002u + i);
      uint8_t* at = reinterpret_cast<uint8_t*>(brand) + 16 * i;
      PutWord(at, words.eax);
      PutWord(at + 4, words.ebx);
      PutWord(at + 8, words.ecx);
      PutWord(at + 12, words.edx);
    }
    EscapeText(out->brand, sizeof out->brand, brand, strnlen(brand, sizeof brand));
  }
  if (out->vendor == kCpuVendorAmd) {
    if (out->highestExtendedLeaf > 0x80000004u) {
      const CpuidWords five = Leaf(0x80000005u);
      PutWord(out->cache, five.eax);
      PutWord(out->cache + 4, five.ebx);
      PutWord(out->cache + 8, five.ecx);
      PutWord(out->cache + 12, five.edx);
      if (out->highestExtendedLeaf != 0x80000005u) {
        const CpuidWords six = Leaf(0x80000006u);
        PutWord(out->cache + 16, six.eax);
        PutWord(out->cache + 20, six.ebx);
        PutWord(out->cache + 24, six.ecx);
      }
    }
    if (out->highestExtendedLeaf > 0x80000007u) out->coreWord = Leaf(0x80000008u).ecx;
  }
  return true;
}

bool VideoDevices(VideoDeviceList* out) {
  Quillmar::Platform::SystemFacts& facts = GetSystemFacts();
  Quillmar::Platform::GraphicsStack& graphics = Quillmar::Platform::GetGraphicsStack();
  out->count = 0;
  std::vector<Quillmar::Platform::RendererFacts> renderers;
  bool renderersAsked = false;
  for (const Quillmar::Platform::PciDevice& device : facts.PciDevices()) {
    if (out->count >= kMaxVideoDevices) break;
    if ((device.classCode & 0xFF0000u) != 0x030000u) continue;  // a display controller
    const uint32_t i = out->count;
    if (device.vendorId) out->vendorId[i] = *device.vendorId;
    if (device.deviceId) out->deviceId[i] = *device.deviceId;
    // The graphics stack is asked only on a machine that has a display controller.
    if (!renderersAsked) {
      renderers = graphics.Renderers();
      renderersAsked = true;
    }
    const Quillmar::Platform::RendererFacts* renderer = nullptr;
    for (const auto& candidate : renderers) {
      if (!device.slot.empty() && candidate.pciSlot == device.slot) renderer = &candidate;
    }
    const VideoDriverFields driver =
        MapVideoDriver(device.model, renderer, graphics.DrmDriver(device.slot));
    EscapeText(out->model[i], kVideoTextSize, driver.model.data(),
               std::min(driver.model.size(), kVideoTextSize - 1));
    EscapeText(out->driverName[i], kVideoTextSize, driver.driverName.data(),
               std::min(driver.driverName.size(), kVideoTextSize - 1));
    std::copy(std::begin(driver.driverVersion), std::end(driver.driverVersion),
              out->driverVersion[i]);
    out->rendererId[i] = driver.rendererId & 0xFE7F00u;
    out->shadingLanguage[i][0] = driver.shadingLanguage[0];
    out->shadingLanguage[i][1] = driver.shadingLanguage[1];
    ++out->count;
  }
  const std::vector<Quillmar::Platform::DisplayFacts> displays =
      facts.OnlineDisplays(kMaxVideoDevices);
  const std::optional<Quillmar::Platform::DisplaySize> main = facts.MainDisplaySize();
  for (size_t i = 0; i < displays.size(); ++i) {
    const Quillmar::Platform::DisplayFacts& display = displays[i];
    if (display.framebufferBytes) {
      out->framebufferMiB[i] = static_cast<int32_t>(*display.framebufferBytes / 1048576);
    }
    if (display.hasRenderer) {
      if (out->rendererId[i] == 0) out->rendererId[i] = display.rendererId & 0xFE7F00u;
      int major = 0;
      int minor = 0;
      if (out->shadingLanguage[i][0] == 0 && !display.shadingLanguageVersion.empty() &&
          std::sscanf(display.shadingLanguageVersion.c_str(), "%d.%d ", &major, &minor) >= 1) {
        out->shadingLanguage[i][0] = major;
        out->shadingLanguage[i][1] = minor;
      }
      const double mib = static_cast<double>(display.videoMemoryBytes) * 9.5367431640625e-07;
      out->videoMemoryMiB[i] = static_cast<uint32_t>(std::clamp(mib, 0.0, 4294967295.0));
    }
    if (main) {
      out->screenWidth[i] = static_cast<uint32_t>(std::max(main->width, 0));
      out->screenHeight[i] = static_cast<uint32_t>(std::max(main->height, 0));
    }
  }
  return true;
}

bool MacAddress(std::string* hardwareAddress, std::string* networkAddress) {
  const auto interfaces = GetSystemFacts().InterfaceAddresses();
  if (!interfaces) return false;
  std::string chosen;
  for (const Quillmar::Platform::InterfaceAddress& entry : *interfaces) {
    if (!entry.ipv4 || entry.name.compare(0, 2, "lo") == 0) continue;
    *networkAddress = *entry.ipv4;
    chosen = entry.name;
  }
  if (chosen.empty()) return true;
  for (const Quillmar::Platform::InterfaceAddress& entry : *interfaces) {
    if (entry.name != chosen || !entry.ethernet) continue;
    const auto& b = *entry.ethernet;
    char text[32];
    std::snprintf(text, sizeof text, "%X-%X-%X-%X-%X-%X", b[0], b[1], b[2], b[3], b[4], b[5]);
    *hardwareAddress = text;
  }
  return true;
}

}  // namespace SystemInfo
}  // namespace Corvane
