#include "agent/service/children/SpawnedAgent.h"

#include <cstdio>

#include "core/System/Process/Process.h"

namespace Vedev {

void SpawnedAgent::SetPort(int32_t port) {
  char address[64];
  snprintf(address, sizeof(address), kServerAddressFormat, static_cast<int>(port));
  m_serverAddress = address;
}

void SpawnedAgent::SetPid(int32_t pid) {
  if (Quillmar::Process::Exists(pid)) {
    m_pid.store(pid, std::memory_order_release);
  }
}

int32_t SpawnedAgent::GetPid() {
  const int32_t pid = m_pid.load(std::memory_order_acquire);
  if (pid != -1 && !Quillmar::Process::Exists(pid)) {
    // Once gone, always gone: a new process that later gets the same id is not this child.
    m_pid.store(-1, std::memory_order_release);
    return -1;
  }
  return pid;
}

}  // namespace Vedev
