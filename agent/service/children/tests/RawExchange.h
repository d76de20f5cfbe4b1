// One HTTP request sent as written (no client's rewriting of its path) on a fresh loopback
// connection, for the two-process tests and the children they start.
#pragma once

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace Vedev::Testing {

// The whole answer until the server closed; "" when none came within 20 s.
inline std::string RawExchange(uint16_t port, const std::string& request) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval limit{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    char buffer[4096];
    for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, got);
  }
  close(fd);
  return answer;
}

// The status of an HTTP/1.0 answer; 0 for anything else.
inline int StatusOf(const std::string& answer) {
  return answer.rfind("HTTP/1.0 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

}  // namespace Vedev::Testing
