// A loopback port for a test server or a test's program.
//
// Test processes run side by side, and a port that the system calls free (bind to port 0, then
// close) is free for every other process too: two tests that ask at the same moment can be
// handed the same port, and the one that binds second falls back or fails. So ports are taken
// from a band below the system's ephemeral range, which neither outgoing connections nor
// servers on port 0 ever use, and each one is claimed across processes by a marker file made
// with O_EXCL. A claim older than a minute is stale (its test ended or was killed) and may be
// taken again; a test binds its port long before then.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/System/Net/testing/LoopbackPort.h"

namespace Vedev::Testing {

inline constexpr uint16_t kClaimedPortFirst = 20000;
inline constexpr uint16_t kClaimedPortCount = 12000;  // below 32768, the ephemeral range
inline constexpr time_t kPortClaimSeconds = 60;

using Quillmar::Net::Testing::LoopbackPortAccepts;
using Quillmar::Net::Testing::LoopbackPortBindable;

inline constexpr const char* kPortClaimFolder = "/tmp/quillmar-test-ports";

// Claims the marker of `port` in `folder`: true when this process now holds it.
inline bool ClaimPort(const std::string& folder, uint16_t port) {
  const std::string marker = folder + "/" + std::to_string(port);
  int fd = open(marker.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) {
    struct stat facts{};
    if (stat(marker.c_str(), &facts) != 0 || time(nullptr) - facts.st_mtime < kPortClaimSeconds) {
      return false;
    }
    // Stale: whoever removes it first may claim it again.
    if (unlink(marker.c_str()) != 0) return false;
    fd = open(marker.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return false;
  }
  close(fd);
  return true;
}

// A loopback port that no other test holds and that was free a moment ago (0 when none could
// be had). It stays this process's for a minute.
inline uint16_t FreePort() {
  const std::string folder = kPortClaimFolder;
  mkdir(folder.c_str(), 01777);
  uint32_t start = 0;
  if (getrandom(&start, sizeof start, 0) != sizeof start) start = static_cast<uint32_t>(getpid());
  for (uint32_t i = 0; i < kClaimedPortCount; ++i) {
    const auto port = static_cast<uint16_t>(kClaimedPortFirst + (start + i) % kClaimedPortCount);
    if (ClaimPort(folder, port) && LoopbackPortBindable(port)) return port;
  }
  return 0;
}

// `count` consecutive ports claimed as FreePort claims one, each free a moment ago (empty when no
// such run could be had): for a test of a program that takes the next port when one is taken.
inline std::vector<uint16_t> FreePortRun(uint16_t count) {
  const std::string folder = kPortClaimFolder;
  mkdir(folder.c_str(), 01777);
  uint32_t start = 0;
  if (getrandom(&start, sizeof start, 0) != sizeof start) start = static_cast<uint32_t>(getpid());
  for (uint32_t attempt = 0; attempt < 200; ++attempt) {
    const auto first = static_cast<uint16_t>(
        kClaimedPortFirst + (start + attempt * 7919u) % (kClaimedPortCount - count));
    std::vector<uint16_t> run;
    bool free = true;
    for (uint16_t port = first; free && port < first + count; ++port) {
      if (!ClaimPort(folder, port)) break;
      run.push_back(port);
      free = LoopbackPortBindable(port);
    }
    if (free && run.size() == count) return run;
    // A run cut short gives its claims back.
    for (uint16_t port : run) unlink((folder + "/" + std::to_string(port)).c_str());
  }
  return {};
}

}  // namespace Vedev::Testing
