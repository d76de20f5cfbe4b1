#include "platform/ProcessIdentity.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

namespace Quillmar::Platform {

namespace {

class SystemProcessIdentity final : public ProcessIdentity {
 public:
  int32_t CurrentProcessId() override { return static_cast<int32_t>(getpid()); }
  uint32_t EffectiveUserId() override { return static_cast<uint32_t>(geteuid()); }
  bool IsProcessAlive(int32_t pid) override {
    if (pid <= 0) return false;
    // EPERM: the process exists but belongs to someone else.
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
  }
};

ServiceSlot<ProcessIdentity> g_slot;

}  // namespace

ProcessIdentity& GetProcessIdentity() {
  return g_slot.GetOrSystem<SystemProcessIdentity>();
}

ProcessIdentity* SetProcessIdentityForTesting(ProcessIdentity* identity) {
  return g_slot.Install(identity);
}

bool FakeProcessIdentity::IsProcessAlive(int32_t pid) {
  if (pid == m_pid) return true;
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_alive.count(pid) != 0;
}

void FakeProcessIdentity::SetAlive(int32_t pid, bool alive) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (alive)
    m_alive.insert(pid);
  else
    m_alive.erase(pid);
}

}  // namespace Quillmar::Platform
