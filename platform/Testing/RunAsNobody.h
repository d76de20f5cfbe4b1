// Runs a piece of a test as the unprivileged user nobody (uid and gid 65534), for the tests of
// what a normal user may not do; CI runs as root, where every access check passes.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Quillmar::Testing {

inline constexpr uid_t kNobody = 65534;

// True when the process can become another user (it runs as root).
inline bool CanRunAsNobody() {
  return geteuid() == 0;
}

// Runs `body` in a forked child as nobody and answers its result; -1 when the child could not
// change its user or ended abnormally. `body` answers a small number (0 to 200).
template <class Body>
int RunAsNobody(Body body) {
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(255);
    _exit(body());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
  return WEXITSTATUS(status);
}

}  // namespace Quillmar::Testing
