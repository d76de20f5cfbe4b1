// A loopback port for a test server: free when asked, as the system's choice of a free port.
#pragma once

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdint>

#include "core/System/Net/Socket.h"

namespace Vedev::Testing {

// A port that was free a moment ago (0 when none could be had). Another process may take it
// before the caller binds it: callers try again with a new one.
inline uint16_t FreePort() {
  int fd = -1;
  if (!Quillmar::Net::Listen(0, &fd, false, 1, 0, 0, true, false)) return 0;
  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
  Quillmar::Net::Socket::Close(&fd);
  return ntohs(bound.sin_port);
}

}  // namespace Vedev::Testing
