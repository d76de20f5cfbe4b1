// Who this process is and whether another process still runs: the process id, the effective
// user id, and the liveness probe that shared bitfield segments use to clear slots of processes
// that died.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <set>

#include "platform/ServiceSlot.h"

namespace Quillmar::Platform {

// ProcessIdentity answers facts about processes. The system service asks the kernel each time
// (so a forked child sees its own id). Process-wide, owned by the platform layer; any thread
// may call.
class ProcessIdentity {
 public:
  virtual ~ProcessIdentity() = default;

  virtual int32_t CurrentProcessId() = 0;
  virtual uint32_t EffectiveUserId() = 0;
  // True while a process with this id exists (also one of another user, or a zombie).
  virtual bool IsProcessAlive(int32_t pid) = 0;
};

ProcessIdentity& GetProcessIdentity();
// Puts `identity` in place of the system's (nullptr puts it back); answers the one before.
ProcessIdentity* SetProcessIdentityForTesting(ProcessIdentity* identity);
using ScopedProcessIdentityForTesting =
    ScopedServiceForTesting<ProcessIdentity, &SetProcessIdentityForTesting>;

// An identity for tests: a fixed own id and user id, and a set of ids that count as alive (the
// own id always does). Any thread may call.
class FakeProcessIdentity final : public ProcessIdentity {
 public:
  FakeProcessIdentity(int32_t pid, uint32_t userId) : m_pid(pid), m_userId(userId) {}

  int32_t CurrentProcessId() override { return m_pid; }
  uint32_t EffectiveUserId() override { return m_userId; }
  bool IsProcessAlive(int32_t pid) override;

  void SetCurrentProcessId(int32_t pid) { m_pid = pid; }
  void SetAlive(int32_t pid, bool alive);

 private:
  int32_t m_pid;
  uint32_t m_userId;
  std::mutex m_mutex;
  std::set<int32_t> m_alive;  // guarded by m_mutex
};

}  // namespace Quillmar::Platform
