// Starting programs and following them to their end.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ServiceSlot.h"

namespace Quillmar::Platform {

// What to start: the program file, its arguments (without the program name, which the service
// puts first), the folder it starts in (empty: the caller's), whether its standard output is
// read by the caller through a pipe, variables ("NAME=value") that the child's environment
// has besides, or in place of, this process's variables of the same names, and bytes for its
// standard input. Variables and input travel to the child only, never through a command line
// that other users can read; input also passes privilege helpers that clear the environment.
struct SpawnRequest {
  std::string executable;
  std::vector<std::string> arguments;
  std::string workingFolder;
  bool captureOutput = false;
  std::vector<std::string> environment;
  // Non-empty: the child's standard input is a pipe that holds these bytes and then ends (at
  // most kMaxSpawnInput of them). Empty: the child has this process's standard input.
  std::string input;
};
inline constexpr size_t kMaxSpawnInput = 4096;

enum class ChildState {
  kRunning,  // still running when the wait ran out
  kEnded,    // ended; its exit status is stored and the child is reaped
  kUnknown,  // not a child of this process (never started here, or reaped already)
};

// ProcessSpawner starts programs as children of this process and waits for their end. The
// system spawner starts the program directly (no shell) with the process's environment; the
// child keeps only standard input, output and error open, has the process's environment with
// the request's variables, and starts with no signal blocked and
// hang-up, interrupt, terminate and broken pipe at their default actions, whatever this process
// does with them. Process-wide, owned by the platform layer; any thread may call. Exactly one
// thread should wait for a given child.
class ProcessSpawner {
 public:
  virtual ~ProcessSpawner() = default;

  // Starts the program. Answers 0 with the child's id in `pid` (and with captureOutput the read
  // end of its output pipe in `outputFd`, which the caller closes), or the system error number
  // that stopped the start: ENOENT for a missing program, EACCES for one that may not run.
  virtual int Spawn(const SpawnRequest& request, pid_t* pid, int* outputFd) = 0;

  // Waits at most `timeoutMs` for the child to end. The exit status is the program's exit
  // code, or 128 + the signal number for a program ended by a signal.
  virtual ChildState WaitForExit(pid_t pid, uint32_t timeoutMs, int* exitStatus) = 0;
};

ProcessSpawner& GetProcessSpawner();
// Puts `spawner` in place of the system's (nullptr puts it back); answers the one before.
ProcessSpawner* SetProcessSpawnerForTesting(ProcessSpawner* spawner);
using ScopedProcessSpawnerForTesting =
    ScopedServiceForTesting<ProcessSpawner, &SetProcessSpawnerForTesting>;

// A spawner for tests that starts nothing: it records each request, answers the error set with
// SetSpawnError (0: success, with ids from 40000 on), and reports a child ended once the test
// calls EndChild. WaitForExit blocks (in real time, at most its time-out) until then. Any
// thread may call.
class FakeProcessSpawner final : public ProcessSpawner {
 public:
  int Spawn(const SpawnRequest& request, pid_t* pid, int* outputFd) override;
  ChildState WaitForExit(pid_t pid, uint32_t timeoutMs, int* exitStatus) override;

  void SetSpawnError(int error);
  void EndChild(pid_t pid, int exitStatus);
  std::vector<SpawnRequest> Requests() const;

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_ended;
  int m_spawnError = 0;                  // guarded by m_mutex
  pid_t m_nextPid = 40000;               // guarded by m_mutex
  std::vector<SpawnRequest> m_requests;  // guarded by m_mutex
  std::map<pid_t, int> m_running;        // pid -> -1 running, else exit status; guarded by m_mutex
};

}  // namespace Quillmar::Platform
