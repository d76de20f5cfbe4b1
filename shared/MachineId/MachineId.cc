#include "shared/MachineId/MachineId.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/System/Hash/SHA1.h"
#include "core/System/Time/SystemInfo.h"
#include "platform/MachineFacts.h"
#include "platform/MachineInfo.h"

namespace Shared {
namespace {

// The word of the processor record that is 1 once the record has been filled.
constexpr uint32_t kFilledRecord = 1;

template <class T>
void PutLittleEndian(uint8_t* at, T value) {
  for (size_t i = 0; i < sizeof(T); ++i) {
    at[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
  }
}

uint32_t NonNegative(int count) {
  return count > 0 ? static_cast<uint32_t>(count) : 0;
}

// The path up to its last "/" ("/" itself for a name right below the root); "" when nothing is
// left to cut.
std::string CutAtLastSlash(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || path == "/") return std::string();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

void GetHostNameOrUnknown(char name[kHostNameBufferSize]) {
  std::memset(name, 0, kHostNameBufferSize);
  const std::optional<std::string> host = Quillmar::Platform::GetMachineFacts().HostName();
  const std::string text = host && !host->empty() ? *host : std::string(kUnknownHostName);
  std::memcpy(name, text.data(), std::min(text.size(), kHostNameBufferSize - 1));
}

void GetPrimaryMacAddress(uint8_t address[kHardwareAddressSize]) {
  Quillmar::Platform::MachineFacts& facts = Quillmar::Platform::GetMachineFacts();
  std::optional<Quillmar::Platform::HardwareAddress> found = facts.PrimaryHardwareAddress();
  if (!found) found = facts.HardwareAddressOfHost("localhost");
  if (found) {
    std::memcpy(address, found->data(), kHardwareAddressSize);
    return;
  }
  for (size_t i = 0; i < kHardwareAddressSize; ++i) {
    address[i] = static_cast<uint8_t>(std::rand() & 0xff);
  }
}

uint64_t GetVolumeTotalBytes() {
  using Quillmar::Platform::VolumeSize;
  Quillmar::Platform::MachineFacts& facts = Quillmar::Platform::GetMachineFacts();
  const std::optional<std::string> folder = facts.CurrentFolder();
  if (!folder || folder->empty()) return 0;
  std::string path = *folder;
  while (!path.empty()) {
    const VolumeSize size = facts.VolumeTotalBytes(path);
    if (size.status == VolumeSize::Status::kKnown) return size.bytes;
    if (size.status != VolumeSize::Status::kNotFound) return 0;
    path = CutAtLastSlash(path);
  }
  return 0;
}

void BuildMachineIdBlock(uint8_t block[MachineIdBlock::kSize]) {
  std::memset(block, 0, MachineIdBlock::kSize);

  char host[kHostNameBufferSize];
  GetHostNameOrUnknown(host);
  std::memcpy(block + MachineIdBlock::kHostName, host, kHostNameBufferSize);
  GetPrimaryMacAddress(block + MachineIdBlock::kHardwareAddress);

  Quillmar::Platform::MachineInfo& machine = Quillmar::Platform::GetMachineInfo();
  const uint32_t logical = NonNegative(machine.LogicalProcessorCount());
  uint32_t physical = NonNegative(machine.PhysicalCoreCount());
  if (physical == 0) physical = logical;
  PutLittleEndian<uint32_t>(block + MachineIdBlock::kFilledWord, kFilledRecord);
  PutLittleEndian<uint32_t>(block + MachineIdBlock::kFeatures,
                            Quillmar::System::CPUFeatureBits(machine.Processor()));
  PutLittleEndian<uint32_t>(block + MachineIdBlock::kPhysicalProcessors, physical);
  PutLittleEndian<uint32_t>(block + MachineIdBlock::kLogicalProcessors, logical);
  PutLittleEndian<uint64_t>(block + MachineIdBlock::kMemory, machine.PhysicalMemoryBytes());
  PutLittleEndian<uint64_t>(block + MachineIdBlock::kVolume, GetVolumeTotalBytes());
}

void ComputeMachineId(uint8_t id[kMachineIdSize]) {
  uint8_t block[MachineIdBlock::kSize];
  BuildMachineIdBlock(block);
  uint8_t digest[Quillmar::Util::kSHA1DigestSize];
  Quillmar::Util::SHA1(digest, block, sizeof block);
  std::memcpy(id, digest, kMachineIdSize);
}

bool MakeMachineId(uint8_t id[kMachineIdSize]) {
  ComputeMachineId(id);
  return true;
}

bool MachineIdEquals(const uint8_t a[kMachineIdSize], const uint8_t b[kMachineIdSize]) {
  return std::memcmp(a, b, kMachineIdSize) == 0;
}

}  // namespace Shared
