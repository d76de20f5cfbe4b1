// The operation trackers: one polling thread per tracked uid.
#include <algorithm>

#include "core/System/Log/Log.h"
#include "core/System/Thread/Sleep.h"
#include "core/System/Thread/Thread.h"
#include "launcher/agent/Backend.h"
#include "launcher/agent/Engine.h"

namespace Corvane {
namespace {

constexpr const char* kTrackerThreadName = "Corvane::Engine::Internal::Tracker Thread";
constexpr int32_t kProgressCommands[] = {
    InstallProgress,           kCommandAgentInfo,        kCommandVersionProgress,
    kCommandUpdateProgress,    kCommandCancelInstallPoll, kCommandCancelUpdatePoll,
    CorvaneUpdateProgress,     kCommandRepairProgress,   kCommandBackfillProgress,
};

}  // namespace

// One tracked uid. Owned by its thread, which deletes it as its very last step; the map entry
// refers to it without owning it and is removed, under the tracker lock, before that.
class Engine::Tracker {
 public:
  Tracker(Engine* engine_, std::string uid_, int32_t kind_)
      : engine(engine_), uid(std::move(uid_)), kind(kind_) {}
  ~Tracker() {
    stop = true;
    Quillmar::Thread::Release(thread);
  }

  Engine* const engine;
  const std::string uid;
  std::atomic<int32_t> kind;
  std::atomic<bool> stop{false};
  uint64_t retargets = 0;  // guarded by the engine's tracker lock
  Quillmar::Thread::Record* thread = nullptr;
};

int32_t Engine::ProgressCommand(int32_t kind) {
  if (kind < 0 || kind >= static_cast<int32_t>(std::size(kProgressCommands))) return 0;
  return kProgressCommands[kind];
}

void Engine::DeleteTracker(Tracker* tracker) { delete tracker; }

void Engine::TrackOperation(const CommandRecord& record, int32_t kind) {
  std::lock_guard<std::mutex> lock(m_trackerLock);
  auto found = m_trackers.find(record.uid);
  if (found != m_trackers.end()) {
    found->second->kind = kind;
    found->second->stop = false;
    ++found->second->retargets;
    return;
  }
  auto tracker = std::make_unique<Tracker>(this, record.uid, kind);
  m_trackers[record.uid] = tracker.get();
  // Counted before the thread exists, so that the engine's end never misses a starting tracker.
  ++m_liveTrackers;
  // Started suspended: the thread may delete its tracker at once, so the record is stored first.
  if (Quillmar::Thread::Create(&TrackerThreadMain, tracker.get(), &tracker->thread,
                               kTrackerThreadName, true, 0) == 0) {
    // It stays in the map without polling; a later TrackOperation only re-targets it.
    --m_liveTrackers;
    tracker.release();
    return;
  }
  Quillmar::Thread::Start(tracker->thread);
  tracker.release();
}

void Engine::StopTracking(const CommandRecord& record) {
  std::lock_guard<std::mutex> lock(m_trackerLock);
  auto found = m_trackers.find(record.uid);
  if (found != m_trackers.end()) found->second->stop = true;
}

void Engine::ResolveCancel(CommandRecord& record) {
  switch (record.code) {
    case kCommandCancelRunning: {
      int32_t kind = -1;
      {
        std::lock_guard<std::mutex> lock(m_trackerLock);
        auto found = m_trackers.find(record.uid);
        if (found != m_trackers.end()) kind = found->second->kind;
      }
      if (kind < 0) {
        record.code = kCommandNothingToCancel;
      } else if (kind == kTrackInstall) {
        record.code = kCommandCancelInstall;
        StopTracking(record);
      } else if (kind == kTrackUpdate) {
        record.code = kCommandCancelUpdate;
        StopTracking(record);
      } else {
        record.code = 0;  // nothing the Launcher can cancel: the attempt sends nothing
      }
      break;
    }
    case 22:
    case 23:
    case 24:
    case 25:
    case 38:
      StopTracking(record);
      break;
    default:
      break;
  }
}

std::map<std::string, int32_t> Engine::TrackedKindsForTesting() {
  std::lock_guard<std::mutex> lock(m_trackerLock);
  std::map<std::string, int32_t> kinds;
  for (const auto& [uid, tracker] : m_trackers) kinds[uid] = tracker->kind;
  return kinds;
}

uint32_t Engine::TrackerThreadMain(void* argument) {
  Tracker* tracker = static_cast<Tracker*>(argument);
  Engine* engine = tracker->engine;
  engine->PollLoop(tracker);
  // The last touch of the engine: once the count is 0 it may go.
  --engine->m_liveTrackers;
  delete tracker;
  return 0;
}

void Engine::PollLoop(Tracker* tracker) {
  // Ending is decided and the entry removed under one hold of the tracker lock, so that a
  // re-targeting is either seen by this thread or finds no entry and starts a new tracker.
  auto endLocked = [this, tracker] {
    auto found = m_trackers.find(tracker->uid);
    if (found != m_trackers.end() && found->second == tracker) m_trackers.erase(found);
  };
  uint32_t pause = m_pacing.firstPauseMs;
  for (;;) {
    uint64_t retargets = 0;
    {
      std::lock_guard<std::mutex> lock(m_trackerLock);
      if (tracker->stop || !m_running) return endLocked();
      retargets = tracker->retargets;
    }
    CommandRecord poll(ProgressCommand(tracker->kind), tracker->uid);
    bool answered = false;
    try {
      answered = Execute(poll);
    } catch (const std::exception& e) {
      // Execute handles the engine's own errors; anything else ends this tracker alone.
      Quillmar::Log::Printf(kEngineLogChannel, kEngineLogName, "Tracker exception: %s\n", e.what());
    }
    if (!answered) {
      std::lock_guard<std::mutex> lock(m_trackerLock);
      // A poll without answer ends the tracker, unless it was re-targeted meanwhile: then the
      // new kind is polled after the pause.
      if (tracker->retargets == retargets || tracker->stop || !m_running) return endLocked();
    }
    if (m_pacing.sleep) {
      m_pacing.sleep(pause);
    } else {
      Quillmar::Thread::Sleep(pause);
    }
    pause = std::min(pause * 2, m_pacing.longestPauseMs);
  }
}

}  // namespace Corvane
