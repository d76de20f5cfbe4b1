// What a loopback port does right now: whether it can be bound, whether something accepts
// connections on it. For tests of every floor (the Vedev's port claims, the Launcher's client).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace Quillmar::Net::Testing {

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

}  // namespace Quillmar::Net::Testing
