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

namespace Vedev::Testing {

inline constexpr uint16_t kClaimedPortFirst = 20000;
inline constexpr uint16_t kClaimedPortCount = 12000;  // below 32768, the ephemeral range
inline constexpr time_t kPortClaimSeconds = 60;

// Whether `act` (bind or connect) succeeds for a fresh socket with `port` on loopback.
inline bool OnLoopbackPort(uint16_t port, int (*act)(int, const sockaddr*, socklen_t)) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool done = act(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return done;
}

// Whether `port` can be bound on loopback right now.
inline bool LoopbackPortBindable(uint16_t port) { return OnLoopbackPort(port, &bind); }

// Whether something accepts connections on `port` on loopback right now.
inline bool LoopbackPortAccepts(uint16_t port) { return OnLoopbackPort(port, &connect); }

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
  const std::string folder = "/tmp/quillmar-test-ports";
  mkdir(folder.c_str(), 01777);
  uint32_t start = 0;
  if (getrandom(&start, sizeof start, 0) != sizeof start) start = static_cast<uint32_t>(getpid());
  for (uint32_t i = 0; i < kClaimedPortCount; ++i) {
    const auto port = static_cast<uint16_t>(kClaimedPortFirst + (start + i) % kClaimedPortCount);
    if (ClaimPort(folder, port) && LoopbackPortBindable(port)) return port;
  }
  return 0;
}

}  // namespace Vedev::Testing
