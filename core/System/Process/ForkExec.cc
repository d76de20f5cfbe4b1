#include "core/System/Process/Process.h"
#include "platform/ProcessSpawner.h"

namespace Quillmar::Process {

bool ForkExec(const char* program, const char* argument) {
  if (program == nullptr) return false;
  Platform::SpawnRequest request;
  request.executable = program;
  if (argument != nullptr) request.arguments.emplace_back(argument);
  pid_t child = -1;
  if (Platform::GetProcessSpawner().Spawn(request, &child, nullptr) != 0 || child <= 0) {
    return false;
  }
  StartMonitor(child, -1, nullptr, nullptr);  // reaps it when it ends
  return true;
}

}  // namespace Quillmar::Process
