// A network namespace of the test's own with only a loopback device, for the program tests that
// start the maker, the Vedev and the Launcher: nothing they do can leave the machine.
//
// Part of the window harness's program side (library `quillmar_testing_launcher_window`),
// for the Launcher's program tests (launcher/app) and its benchmarks.
#pragma once

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace Corvane::Testing {

// Moves the test process into a network namespace that holds only a loopback device, before it
// starts anything: the maker's servers, the Vedev and the Launcher all live in it, and nothing
// they do can leave the machine (a name look-up of an outside host fails at once). False when
// the system does not allow it (not root).
inline bool EnterLoopbackOnlyNetwork() {
  if (unshare(CLONE_NEWNET) != 0) return false;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
  up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  close(fd);
  return up;
}

}  // namespace Corvane::Testing
