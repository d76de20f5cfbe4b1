// What the Launcher's system check reads of the machine beside MachineInfo (memory, processor)
// and OSInfo (the system's release): the PCI devices with their class, vendor and device ids,
// the online displays with what is known of their renderer, 64-bit ability and the network
// interfaces' addresses.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ServiceSlot.h"

namespace Quillmar::Platform {

struct PciDevice {
  uint32_t classCode = 0;  // class, subclass, programming interface: 0x03xxxx is a display
  std::optional<uint32_t> vendorId;
  std::optional<uint32_t> deviceId;
  std::string model;  // the device's name as the system gives it; may be empty
  std::string slot;   // the device's bus address ("0000:01:00.0")
};

struct DisplayFacts {
  std::optional<int64_t> framebufferBytes;  // the display's frame-buffer memory, when known
  bool hasRenderer = false;                 // renderer facts below are known
  uint32_t rendererId = 0;
  uint64_t videoMemoryBytes = 0;
  std::string shadingLanguageVersion;  // "4.60 ...", empty when unknown
};

struct DisplaySize {
  int32_t width = 0;
  int32_t height = 0;
};

struct InterfaceAddress {
  std::string name;
  std::optional<std::string> ipv4;                   // dotted address
  std::optional<std::array<uint8_t, 6>> ethernet;    // hardware address of an Ethernet link
};

// SystemFacts reads the machine anew on every call and keeps no state; a fact that cannot be
// read answers nothing (or empty), never an error. Process-wide; any thread may call.
//
// On Linux: PCI devices from /sys/bus/pci/devices (files "class", "vendor", "device", "label"),
// displays from the connected DRM connectors under /sys/class/drm ("cardN-NAME/status"; their
// card's "device/mem_info_vram_total" gives the video memory when the driver tells it, the first
// line of "modes" the size), 64-bit ability from the processor's
// long-mode flag (else the machine name of uname), interface addresses from getifaddrs. There is no renderer id, frame-buffer size
// or shading-language version without a graphics context; they stay unknown.
class SystemFacts {
 public:
  virtual ~SystemFacts() = default;
  virtual std::vector<PciDevice> PciDevices() = 0;
  // At most `max` online displays, the main one first.
  virtual std::vector<DisplayFacts> OnlineDisplays(size_t max) = 0;
  virtual std::optional<DisplaySize> MainDisplaySize() = 0;
  virtual std::optional<bool> Is64BitCapable() = 0;
  // None when the interface list cannot be read.
  virtual std::optional<std::vector<InterfaceAddress>> InterfaceAddresses() = 0;
};

SystemFacts& GetSystemFacts();
SystemFacts* SetSystemFactsForTesting(SystemFacts* facts);
using ScopedSystemFactsForTesting =
    ScopedServiceForTesting<SystemFacts, &SetSystemFactsForTesting>;

// The Linux facts with the sysfs tree read below `sysRoot` ("/sys" for the system's).
std::unique_ptr<SystemFacts> MakeLinuxSystemFacts(const std::string& sysRoot);

// Facts set by a test.
class FakeSystemFacts final : public SystemFacts {
 public:
  std::vector<PciDevice> PciDevices() override { return pci; }
  std::vector<DisplayFacts> OnlineDisplays(size_t max) override {
    std::vector<DisplayFacts> answer = displays;
    if (answer.size() > max) answer.resize(max);
    return answer;
  }
  std::optional<DisplaySize> MainDisplaySize() override { return mainDisplay; }
  std::optional<bool> Is64BitCapable() override { return is64Bit; }
  std::optional<std::vector<InterfaceAddress>> InterfaceAddresses() override {
    return interfaces;
  }

  std::vector<PciDevice> pci;
  std::vector<DisplayFacts> displays;
  std::optional<DisplaySize> mainDisplay;
  std::optional<bool> is64Bit;
  std::optional<std::vector<InterfaceAddress>> interfaces;
};

}  // namespace Quillmar::Platform
