#include <unistd.h>

#include "core/System/Process/Process.h"

namespace Quillmar::Process {

bool ForkExec(const char* program, const char* argument) {
  if (program == nullptr) return false;
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    execl(program, program, argument, static_cast<char*>(nullptr));
    _exit(127);
  }
  StartMonitor(child, -1, nullptr, nullptr);  // reaps it when it ends
  return true;
}

}  // namespace Quillmar::Process
