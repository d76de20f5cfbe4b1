// The bytes an installer run has written, as its progress counts them: each file rounded up to
// whole 4096-byte units. The file targets and the commands that write files add to it; the run
// sets it back to 0. Any thread.
#pragma once

#include <cstdint>

namespace Installer {

uint64_t InstalledByteCount();
void AddInstalledBytes(uint64_t bytes);
void ResetInstalledByteCount();
inline uint64_t RoundUpTo4096(uint64_t bytes) {
  return (bytes + 4095) / 4096 * 4096;
}

}  // namespace Installer
