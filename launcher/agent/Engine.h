// The backend's executor and operation trackers.
//
// Execute runs one command record through the Vedev client and posts its result: it turns a
// request to cancel the running operation into the fitting cancel command, retries an attempt
// that ends with EngineException 1, 4 or 5 (unless the Vedev's answer named an error code, which
// a retry would only bring again) up to 10 times at once (running command 3 before the
// first retry, which may start the Vedev and takes a new token; for a command that cancels or
// ends something, 13, 14, 22 to 25, 27, 28, 30 and 38, only the agent-running query, and no Vedev
// answering it is a final failure at once, so that leaving never starts a Vedev), starts, re-targets or stops the
// tracking of the command's uid from the result, and turns a final failure into an ErrorResult.
// A final failure also switches tracking off for the rest of the engine's life.
//
// Trackers: at most one per uid, each on a thread of its own ("Corvane::Engine::Internal::Tracker
// Thread"), polling the progress command of its kind through Execute at once and then after
// pauses of 25, 50, 100, 200, 400 ms and 500 ms from then on, until the operation is done or
// failed, a poll gets no answer, tracking of the uid is stopped, or the engine stops. Every poll
// result lands in the result queue like any command's.
//
// Engine log: "Logs/engine.log" on core log channel 4 ("EngineException (%d)\n%s\n",
// "%d more retries\n").
//
// Threads: Execute runs on the command thread and every tracker thread at once. The result lock
// guards the result queue; the tracker lock guards the tracker map and every re-targeting; neither
// is held while a command runs, nor together. Destruction stops the trackers (each finishes its
// current poll and pause) and waits for them before the client goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "launcher/agent/AgentClient.h"
#include "launcher/agent/CommandRecord.h"
#include "launcher/agent/ResultQueue.h"

namespace Corvane {

// The engine log.
inline constexpr int32_t kEngineLogChannel = 4;
inline constexpr const char* kEngineLogName = "Logs/engine.log";

// Tracking kinds and the progress commands they poll.
enum TrackingKind : int32_t {
  kTrackInstall = 0,        // 10
  kTrackAgent = 1,          // 2, for the uid "agent"
  kTrackVersion = 2,        // 11
  kTrackUpdate = 3,         // 12
  kTrackCancelInstall = 4,  // 13
  kTrackCancelUpdate = 5,   // 14
  kTrackSelfUpdate = 6,     // 35
  kTrackRepair = 7,         // 37
  kTrackBackfill = 8,       // 41
};

class Engine {
 public:
  struct Pacing {
    uint32_t firstPauseMs = 25;
    uint32_t longestPauseMs = 500;
    std::function<void(uint32_t milliseconds)> sleep;  // empty: Quillmar::Thread::Sleep
  };

  Engine(std::unique_ptr<AgentInterface> client, Pacing pacing);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // True when the command produced a result and it was posted; false when nothing was sent, the
  // client answered false, or the command failed for good (an error result is posted then). May
  // change the record's code and error flag.
  bool Execute(CommandRecord& record);
  // Command 26 becomes 29 (nothing tracked), 27 (an install is tracked), 28 (an update is) or 0
  // (anything else: nothing is sent); after 27 or 28, and for the conflict commands, the uid's
  // tracker is stopped.
  void ResolveCancel(CommandRecord& record);
  // Sets the stop flag of the uid's tracker, if there is one.
  void StopTracking(const CommandRecord& record);
  // Creates the uid's tracker with the kind, or re-targets the existing one (new kind, stop flag
  // cleared; its thread goes on with its current pause).
  void TrackOperation(const CommandRecord& record, int32_t kind);

  // Appends the result to the queue, and sets the result event when asked.
  void Post(ByteBuffer& buffer, bool signal);
  bool PopResult(ByteBuffer& buffer, uint32_t timeoutMs);
  void WakeResultWaiter();

  bool IsRunning() const { return m_running.load(); }
  AgentInterface& Client() { return *m_client; }
  // The progress command of a kind (0 for a kind outside 0 to 8).
  static int32_t ProgressCommand(int32_t kind);

  // For tests: the tracked uids with their kinds, and the live tracker threads.
  std::map<std::string, int32_t> TrackedKindsForTesting();
  int32_t LiveTrackersForTesting() const { return m_liveTrackers.load(); }

 private:
  class Tracker;

  static uint32_t TrackerThreadMain(void* argument);
  static void DeleteTracker(Tracker* tracker);
  void ApplyTrackingRules(const CommandRecord& record, const ByteBuffer& buffer);
  void PollLoop(Tracker* tracker);
  void FinalFailure(CommandRecord& record, const EngineException& failure);

  std::unique_ptr<AgentInterface> m_client;  // deleted once every tracker has ended
  const Pacing m_pacing;

  ResultQueue m_results;

  std::atomic<bool> m_running{true};
  std::atomic<int32_t> m_liveTrackers{0};

  std::mutex m_trackerLock;
  std::map<std::string, Tracker*> m_trackers;  // guarded by m_trackerLock; not owned
};

}  // namespace Corvane
