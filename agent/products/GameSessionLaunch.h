// A started game: the launched program, the game's own process when that program only starts it
// (a "switcher" program), and the thread that brings the game to the front.
//
// Launch starts the program directly (never through a shell, never with administrator rights),
// with its arguments as they are and its folder as the working folder, and logs why when it
// cannot. The session keeps the game-session operation (kind 4) of its product for as long as it
// lives. IsRunning asks the process table for the program's bundle (and, for a switcher whose
// child was looked for, the child's); Terminate kills the game's process.
//
// The "BringToFront Thread" looks for a switcher's child (up to 40 more rounds) and then tries to
// make the game the front process (up to 40 attempts), a pause apart (250 ms; tests shorten it).
// Destroying the session stops and joins that thread first.
//
// Threads: any thread may ask a session. The child fields are written by the front thread only
// (through FindChild), and read by others.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "agent/products/GameSession.h"
#include "agent/service/base/Scoped.h"

namespace Quillmar::Thread {
struct Record;
}  // namespace Quillmar::Thread

namespace Vedev {

class GameSession : public IGameSession {
 public:
  // The rounds of the front thread.
  static constexpr int32_t kRounds = 40;

  // A new game; null (logged) when the program could not be started.
  static Scoped<GameSession> Launch(const std::string& launchPath,
                                    const std::vector<std::string>& arguments, bool switcher);
  // A session read back from the product's stored record: no launch path until the product
  // sets one, not a switcher, no thread.
  GameSession(std::string parameters, int32_t pid);
  ~GameSession() override;

  int32_t GetPid() override;
  bool IsRunning() override;
  bool Terminate() override;
  std::string GetLaunchPath() override;
  void SetLaunchPath(const std::string& path) override;
  std::string GetParameters() override { return m_parameters; }
  void SetOperation(Scoped<Operation> operation) override;

  // True at once for a plain session or a known child; otherwise looks for the child and stores
  // it when found. False only when the process table could not be read.
  bool FindChild();
  // Whether the front thread has ended (true when none was started).
  bool IsFrontThreadDone() const { return m_frontDone; }

  // The pause between rounds of the front thread (milliseconds; 250 by default).
  static void SetPauseForTesting(uint32_t milliseconds);

 private:
  static uint32_t FrontThread(void* session);
  void BringToFront();
  // Waits one pause; true when asked to stop.
  bool PauseOrStop();

  const std::string m_parameters;
  const int32_t m_pid;
  bool m_switcher = false;
  std::mutex m_mutex;
  std::string m_launchPath;        // guarded by m_mutex
  Scoped<Operation> m_operation;   // guarded by m_mutex
  std::atomic<int32_t> m_childPid{0};
  std::string m_childBundlePath;   // written by the front thread before m_childLooked is set
  std::atomic<bool> m_childLooked{false};
  Quillmar::Thread::Record* m_thread = nullptr;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_frontDone{true};
};

}  // namespace Vedev
