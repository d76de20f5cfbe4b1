// The system information probes of the Launcher: OS version, 64-bit ability, memory, processor,
// video devices and network addresses, read through the platform's facts (platform/SystemFacts.h;
// the OS version from platform/OSInfo.h, memory and processor from platform/MachineInfo.h).
// Every probe only reads the machine.
//
// Records are plain fixed-size values; the caller owns them. Any thread may probe; the cached
// 64-bit answer is made once per process (thread-safe).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Corvane {

// The OS family code of this platform (the driver table's "OSX" rows match it).
inline constexpr int32_t kOsFamilyThisPlatform = 4;

struct OsVersionRecord {
  int32_t major = 0;
  int32_t minor = 0;
  int32_t bugfix = 0;
  int32_t family = 0;
};

inline constexpr size_t kMaxVideoDevices = 8;
inline constexpr size_t kVideoTextSize = 128;

struct VideoDeviceList {
  uint32_t count = 0;
  uint32_t vendorId[kMaxVideoDevices] = {};
  uint32_t deviceId[kMaxVideoDevices] = {};
  uint32_t rendererId[kMaxVideoDevices] = {};
  uint32_t videoMemoryMiB[kMaxVideoDevices] = {};
  int32_t framebufferMiB[kMaxVideoDevices] = {};
  char driverName[kMaxVideoDevices][kVideoTextSize] = {};
  uint16_t driverVersion[kMaxVideoDevices][4] = {};
  char model[kMaxVideoDevices][kVideoTextSize] = {};
  uint32_t screenWidth[kMaxVideoDevices] = {};
  uint32_t screenHeight[kMaxVideoDevices] = {};
  int32_t shadingLanguage[kMaxVideoDevices][2] = {};
};

// Processor vendor codes.
enum CpuVendor : uint32_t {
  kCpuVendorOther = 0,
  kCpuVendorIntel = 1,
  kCpuVendorAmd = 2,
  kCpuVendorCyrix = 3,
  kCpuVendorCentaur = 4,
  kCpuVendorTransmeta = 5,
};

struct CpuInfoRecord {
  uint32_t logicalProcessors = 0;
  uint32_t vendor = kCpuVendorOther;
  uint32_t coreWord = 0;
  char model[256] = {};
  uint32_t highestBasicLeaf = 0;
  uint32_t highestExtendedLeaf = 0;
  uint32_t leaf1[4] = {};           // EAX, EBX, ECX, EDX
  uint32_t extendedLeaf1[2] = {};   // ECX, EDX of 0x80000001
  uint8_t cache[28] = {};
  char brand[49] = {};
  char vendorText[13] = {};
};

// The probes' object: owns one object handed to it (deleted first by the destructor). The
// check derives a plain engine from it; its three hooks are never called by the probes.
class SystemCheckEngine {
 public:
  class Owned {
   public:
    virtual ~Owned() = default;
  };
  explicit SystemCheckEngine(std::unique_ptr<Owned> owned = nullptr);
  virtual ~SystemCheckEngine();
  SystemCheckEngine(const SystemCheckEngine&) = delete;
  SystemCheckEngine& operator=(const SystemCheckEngine&) = delete;

  virtual int32_t Run() = 0;
  virtual bool Prepare() { return true; }
  virtual void Finish() {}

  std::string osVersionText;
  CpuInfoRecord cpu;
  uint64_t physicalMemory = 0;
  OsVersionRecord osVersion;
  std::string hardwareAddress;
  std::string networkAddress;
  VideoDeviceList videoDevices;

 private:
  std::unique_ptr<Owned> m_owned;
};

// The engine of the hardware check: Run answers 0.
class SimpleSystemCheckEngine final : public SystemCheckEngine {
 public:
  int32_t Run() override { return 0; }
};

namespace SystemInfo {

void OsVersion(OsVersionRecord* out);
// "Linux %d.%d.%d" (the kernel release) of the record.
std::string OsVersionString(const OsVersionRecord& version);
// "Linux " then "%d." "%d." "%d"; false (text "Linux ") when the system reports no version.
bool OsVersionText(std::string* out);
bool Is64BitCapable();
// Asked once per process; the same answer afterwards.
bool Is64BitCapableCached();
void ResetCachesForTesting();
bool MemorySize(uint64_t* out);
// Always true.
bool CpuInfo(CpuInfoRecord* out);
// Fills the list (which the caller zeroed); always true.
bool VideoDevices(VideoDeviceList* out);
// The network address of the last qualifying IPv4 interface (not loopback) and that
// interface's Ethernet address as "%X-%X-%X-%X-%X-%X". False only when the interface list
// cannot be read; texts stay as they were when nothing qualifies.
bool MacAddress(std::string* hardwareAddress, std::string* networkAddress);

// Copies `source` into `out` of `size` characters as escaped text: `escape` as backslash and
// the character, printable bytes as they are, any other byte as "\x" and two lower-case hex
// digits; an entry that does not fit whole with the terminator ends the copy. Always terminated.
void EscapeText(char* out, size_t size, const char* source, size_t sourceLength,
                char escape = '"');

}  // namespace SystemInfo
}  // namespace Corvane
