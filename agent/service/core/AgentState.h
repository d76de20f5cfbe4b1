// The Vedev's process-wide state: the exit flag that ends the main loop, the program to start
// again after the shutdown, the exit code of the main loop thread, and the facts start-up
// publishes about this instance.
//
// One instance of each lives for the whole process (static storage, never destroyed before the
// threads that use it). The exit flag and the exit code are atomic words: any thread writes them
// (request handlers, task threads, the signal thread) and the main loop reads the flag once per
// pass. The relaunch fields are guarded by the state's own mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace Vedev {

// The exit code while the main loop thread has not returned yet.
inline constexpr int32_t kExitCodeRunning = 65535;

class AgentState {
 public:
  // A program to start after the shutdown, with its arguments one per line.
  struct Relaunch {
    std::string program;  // empty: no relaunch
    std::string arguments;
  };

  AgentState() = default;
  AgentState(const AgentState&) = delete;
  AgentState& operator=(const AgentState&) = delete;

  // Ends the serving state: the main loop leaves at its next pass. Nothing clears it.
  void RequestExit() { m_exit.store(true, std::memory_order_release); }
  bool ExitRequested() const { return m_exit.load(std::memory_order_acquire); }

  // Set by the self update once it has staged a new Vedev, together with RequestExit.
  void SetRelaunch(std::string program, std::string arguments);
  // Forgets the relaunch for good: a forced exit never relaunches, also when the self update
  // stages one afterwards.
  void CancelRelaunch();
  Relaunch GetRelaunch() const;

  // Back to the state at process start. For tests, while no other thread uses it.
  void ResetForTesting();

 private:
  std::atomic<bool> m_exit{false};
  mutable std::mutex m_mutex;
  Relaunch m_relaunch;      // guarded by m_mutex
  bool m_cancelled = false;  // guarded by m_mutex
};

AgentState* GetAgentState();

// The exit code: kExitCodeRunning until the main loop thread stores the result of Main.
std::atomic<int32_t>* GetExitCode();

// The port the HTTP server bound (0 before), stored by start-up; read by any thread.
std::atomic<int32_t>* GetAgentPort();
// The version text of this Vedev's bundle and its build channel ("debug", "retail", "beta", ...).
// Written on the main loop thread during start-up, before the server starts; read-only after.
std::string* GetAgentVersion();
std::string* GetAgentChannel();

}  // namespace Vedev
