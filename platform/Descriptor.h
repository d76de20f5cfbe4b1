// The owner of one file descriptor, for the platform's own implementations.
#pragma once

#include <unistd.h>

namespace Quillmar::Platform {

// Closes the descriptor it holds (none: -1) when it goes. Not copyable.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : m_fd(fd) {}
  ~Descriptor() {
    if (m_fd >= 0) close(m_fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int Get() const { return m_fd; }
  // Closes the one held and holds `fd`.
  void Reset(int fd) {
    if (m_fd >= 0) close(m_fd);
    m_fd = fd;
  }
  // Hands the descriptor over; nothing is held afterwards.
  int Release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }

 private:
  int m_fd;
};

}  // namespace Quillmar::Platform
