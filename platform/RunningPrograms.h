// The programs that run on the machine, and the arguments of our own.
#pragma once

#include <sys/types.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ServiceSlot.h"

namespace Quillmar::Platform {

// RunningPrograms lists the processes the calling user may see, each with the path of its
// executable, and gives the arguments this process was started with. The system service reads
// the kernel's process table (/proc). Process-wide, owned by the platform layer; any thread.
class RunningPrograms {
 public:
  virtual ~RunningPrograms() = default;

  // Calls `visit` (pid, executable path) for each process whose executable is known; a false
  // answer of `visit` ends the walk.
  virtual void ForEach(const std::function<bool(pid_t, const std::string&)>& visit) = 0;
  // The same with each process's parent (0 when it is not known). False when the process table
  // cannot be read at all; true when the walk ended, also by a false answer of `visit`.
  virtual bool ForEachWithParent(
      const std::function<bool(pid_t pid, pid_t parent, const std::string& executable)>& visit) = 0;
  // The arguments of this process, the program name first. False when the system does not tell.
  virtual bool OwnArguments(std::vector<std::string>* out) = 0;
};

RunningPrograms& GetRunningPrograms();
// Puts `programs` in place of the system's (nullptr puts it back); answers the one before.
RunningPrograms* SetRunningProgramsForTesting(RunningPrograms* programs);
using ScopedRunningProgramsForTesting =
    ScopedServiceForTesting<RunningPrograms, &SetRunningProgramsForTesting>;

// A fixed process list and argument list for tests.
class FakeRunningPrograms final : public RunningPrograms {
 public:
  struct Entry {
    pid_t pid;
    std::string executable;
    pid_t parent = 0;
  };
  FakeRunningPrograms(std::vector<Entry> processes, std::vector<std::string> arguments)
      : m_processes(std::move(processes)), m_arguments(std::move(arguments)) {}

  void ForEach(const std::function<bool(pid_t, const std::string&)>& visit) override;
  bool ForEachWithParent(
      const std::function<bool(pid_t, pid_t, const std::string&)>& visit) override;
  // The process table cannot be read: ForEachWithParent answers false.
  void SetUnreadable(bool unreadable) { m_unreadable = unreadable; }
  bool OwnArguments(std::vector<std::string>* out) override;

 private:
  const std::vector<Entry> m_processes;
  const std::vector<std::string> m_arguments;
  bool m_unreadable = false;
};

}  // namespace Quillmar::Platform
