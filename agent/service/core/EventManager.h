// The Vedev's scheduler of its own housekeeping.
//
// Work that must run on the main loop thread ("Main Vedev Loop") is an AgentEvent. An event is
// either registered, and then runs once for every Fire of its name, or registered as periodic,
// and then runs whenever more than its resolution has passed since it last ran. The main loop
// calls Tick, which runs what is due, and then Wait for at most 100 ms, which a Fire ends early:
//
//   events->RegisterPeriodic(MakeScoped<ValidationEvent>(), 10000, 10000);
//   events->Register(MakeScoped<FlushEvent>());
//   events->Fire(Uri("database flush event"));  // from any thread: runs at the next Tick
//
// Order within one Tick: the periodic events that fell due run first, in reverse order of their
// registration, then the fired events in reverse order of firing. Two fires before one Tick run
// the event twice.
//
// Time is the core's monotonic millisecond clock (Quillmar::Time::GetMilliseconds), compared by
// signed 32-bit difference, so it survives the counter's wrap; tests install the platform's
// fake monotonic clock to move it.
//
// Threads: Register, Fire, RegisterPeriodic, Unregister, SetPeriod and ResetTimer may be called
// from any thread, also from inside an event's Run (no lock is held while an event runs). Tick
// and Wait belong to the main loop thread, so events never run concurrently with each other.
// Every operation but Wait logs one line to the general log and standard output.
#pragma once

#include <cstdint>
#include <memory>

#include "agent/service/base/Scoped.h"
#include "agent/service/base/Uri.h"
#include "core/System/Lock/RefCounted.h"

namespace Vedev {

// A named unit of work. Events are told apart by their name's key; the text serves the log.
// Reference counted: the manager's lists and a running Tick each hold a reference, and the last
// one destroys the event, on whichever thread drops it.
class AgentEvent : public Quillmar::Lock::RefCounted {
 public:
  explicit AgentEvent(const Uri& name) : m_name(name) { m_name.SetPersistent(false); }

  // Does the work, on the main loop thread. The manager ignores the answer.
  virtual bool Run() = 0;

  const Uri& GetName() const { return m_name; }

 private:
  Uri m_name;
};

class EventManager {
 public:
  // The main loop's longest wait.
  static constexpr int32_t kLoopWaitMilliseconds = 100;

  EventManager();
  ~EventManager();
  EventManager(const EventManager&) = delete;
  EventManager& operator=(const EventManager&) = delete;

  // Adds a fired event (nothing removes it). Null is refused. Answers true otherwise.
  bool Register(Scoped<AgentEvent> event);
  // Queues every registered event of that name, in registration order, and wakes Wait. A name
  // that no registered event bears queues nothing. Periodic events are not fired.
  void Fire(const Uri& name);

  // Adds a periodic record: the event first falls due once `startDelayMs` has passed, then
  // whenever more than `resolutionMs` have passed since it last ran. Registering one name twice
  // gives two independent records. Null is refused. Answers true otherwise.
  bool RegisterPeriodic(Scoped<AgentEvent> event, int32_t resolutionMs, int32_t startDelayMs);
  // These act on the first periodic record of that name (nothing when there is none): remove
  // it; give it a new resolution; make its next run fall due a full resolution from now.
  void Unregister(const Uri& name);
  void SetPeriod(const Uri& name, int32_t resolutionMs);
  void ResetTimer(const Uri& name);

  // Runs what is due (see the order above). Main loop thread only.
  void Tick();
  // Waits until a Fire or at most `timeoutMs` (a negative time-out waits without limit). Main
  // loop thread only.
  void Wait(int32_t timeoutMs);

  // Drops every event and record. For tests, while no other thread uses the manager.
  void ResetForTesting();

 private:
  class Impl;
  std::unique_ptr<Impl> m_impl;
};

// The process-wide manager; never null, never destroyed.
EventManager* GetEventManager();

}  // namespace Vedev
