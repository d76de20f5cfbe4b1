// The facts about this computer from which its identifier is made, beside the processor and
// memory facts of MachineInfo: host name, the hardware address of its primary network interface,
// and the size of the volume that holds a folder.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ServiceSlot.h"

namespace Quillmar::Platform {

using HardwareAddress = std::array<uint8_t, 6>;

// The total size of a volume, or why there is none.
struct VolumeSize {
  enum class Status {
    kKnown,     // `bytes` holds the size
    kNotFound,  // nothing exists at the path (or a folder on the way is missing)
    kFailed,    // the path exists but the system gave no size
  };
  Status status = Status::kFailed;
  uint64_t bytes = 0;
};

// MachineFacts reads the facts anew on every call and keeps no state; a fact that cannot be read
// answers nothing (or 0, or kFailed), never an error. The system implementation is process-wide
// and any thread may call it.
//
// On Linux: the host name is the computer's name (ComputerName), the primary interface is the
// one the default IPv4 route leaves by (read from /proc/net/route; the lowest metric wins) and
// its hardware address comes from getifaddrs (AF_PACKET); volume sizes come from statvfs.
class MachineFacts {
 public:
  virtual ~MachineFacts() = default;

  virtual std::optional<std::string> HostName() = 0;
  // The 6-byte hardware address of the primary Ethernet-type interface.
  virtual std::optional<HardwareAddress> PrimaryHardwareAddress() = 0;
  // The hardware address the system's table of Ethernet addresses gives for `host`.
  virtual std::optional<HardwareAddress> HardwareAddressOfHost(const char* host) = 0;
  // The absolute path of the current folder, symbolic links resolved. When the folder was
  // deleted, the path it had.
  virtual std::optional<std::string> CurrentFolder() = 0;
  // The total size of the volume that holds `path`.
  virtual VolumeSize VolumeTotalBytes(const std::string& path) = 0;
};

MachineFacts& GetMachineFacts();
// Puts `facts` in place of the system's (nullptr puts it back); answers the previous one. The
// caller keeps the fake alive while it is installed.
MachineFacts* SetMachineFactsForTesting(MachineFacts* facts);
using ScopedMachineFactsForTesting =
    ScopedServiceForTesting<MachineFacts, &SetMachineFactsForTesting>;

// The interface name of the default route in a /proc/net/route text: among the lines whose
// destination and mask are 0 and whose route is up, the one of the lowest metric (the first of
// equals). "" when there is none.
std::string DefaultRouteInterface(std::string_view routeTable);

// Facts set by a test. VolumeTotalBytes answers the entry of `volumes` for the path, else
// kNotFound; `volumeQueries` lists the paths asked, in order.
class FakeMachineFacts final : public MachineFacts {
 public:
  std::optional<std::string> HostName() override { return hostName; }
  std::optional<HardwareAddress> PrimaryHardwareAddress() override { return primaryAddress; }
  std::optional<HardwareAddress> HardwareAddressOfHost(const char* host) override {
    return std::string_view(host) == "localhost" ? localhostAddress : std::nullopt;
  }
  std::optional<std::string> CurrentFolder() override { return currentFolder; }
  VolumeSize VolumeTotalBytes(const std::string& path) override {
    volumeQueries += path + ";";
    for (const Volume& volume : volumes) {
      if (volume.path == path) return volume.size;
    }
    return {VolumeSize::Status::kNotFound, 0};
  }

  struct Volume {
    std::string path;
    VolumeSize size;
  };

  std::optional<std::string> hostName;
  std::optional<HardwareAddress> primaryAddress;
  std::optional<HardwareAddress> localhostAddress;
  std::optional<std::string> currentFolder;
  std::vector<Volume> volumes;
  std::string volumeQueries;  // the asked paths, each followed by ";"
};

}  // namespace Quillmar::Platform
