// The machine identifier: 16 bytes that stay the same for one computer, made without any stored
// state from facts of the machine (Quillmar::Platform::MachineFacts).
//
// The identifier is the first 16 bytes of the SHA-1 digest of a 296-byte identity block,
// zero-filled and then laid out as below; every number is written little-endian:
//
//   offset size  content
//        0  256  host name (GetHostNameOrUnknown), zero-padded
//      256    6  hardware address of the primary interface (GetPrimaryMacAddress)
//      262    2  zero
//      264    4  the constant 1
//      268    4  processor feature bits (Quillmar::System::kCPUFeature...)
//      272    4  physical processors (logical ones when the count is unknown)
//      276    4  logical processors
//      280    8  physical memory in bytes
//      288    8  total bytes of the volume that holds the current folder (GetVolumeTotalBytes)
//
// So the identifier changes when the host name, the primary interface, the processor, the memory
// or the current folder's volume changes. A machine whose hardware address cannot be read at all
// gets random address bytes, and so a different identifier on each call.
//
// Threads: any; nothing is cached. The random fallback draws from the C library's rand.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Shared {

inline constexpr size_t kMachineIdSize = 16;
inline constexpr size_t kHostNameBufferSize = 256;
inline constexpr size_t kHardwareAddressSize = 6;
inline constexpr const char* kUnknownHostName = "<unknown>";

// Offsets and size of the identity block.
namespace MachineIdBlock {
inline constexpr size_t kHostName = 0;
inline constexpr size_t kHardwareAddress = 256;
inline constexpr size_t kFilledWord = 264;
inline constexpr size_t kFeatures = 268;
inline constexpr size_t kPhysicalProcessors = 272;
inline constexpr size_t kLogicalProcessors = 276;
inline constexpr size_t kMemory = 280;
inline constexpr size_t kVolume = 288;
inline constexpr size_t kSize = 296;
}  // namespace MachineIdBlock

// Builds the identity block and writes the identifier into `id`.
void ComputeMachineId(uint8_t id[kMachineIdSize]);
// The same; always true.
bool MakeMachineId(uint8_t id[kMachineIdSize]);
// True when all 16 bytes are equal.
bool MachineIdEquals(const uint8_t a[kMachineIdSize], const uint8_t b[kMachineIdSize]);

// Builds the identity block itself.
void BuildMachineIdBlock(uint8_t block[MachineIdBlock::kSize]);

// The host name, cut at 255 characters and zero-terminated; "<unknown>" when it cannot be read.
void GetHostNameOrUnknown(char name[kHostNameBufferSize]);
// The primary interface's hardware address; else the address the system's Ethernet address
// table gives for "localhost"; else 6 bytes each the low byte of rand().
void GetPrimaryMacAddress(uint8_t address[kHardwareAddressSize]);
// The total size of the volume that holds the current folder. A path that does not exist (the
// folder was deleted) is cut back at its last "/" until an existing folder is reached. 0 when
// the current folder or the size cannot be found.
uint64_t GetVolumeTotalBytes();

}  // namespace Shared
