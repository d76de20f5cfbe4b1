#include "agent/service/core/EventManager.h"

#include <mutex>
#include <utility>
#include <vector>

#include "agent/service/base/Log.h"
#include "core/System/Lock/Event.h"
#include "core/System/Time/Time.h"

namespace Vedev {
namespace {

using EventList = std::vector<Scoped<AgentEvent>>;

int32_t NowMilliseconds() {
  return static_cast<int32_t>(Quillmar::Time::GetMilliseconds());
}

// a - b of two clock readings, as a signed 32-bit distance (the clock wraps).
int32_t Elapsed(int32_t since, int32_t now) {
  return static_cast<int32_t>(
      Quillmar::Time::TickDelta(static_cast<uint32_t>(since), static_cast<uint32_t>(now)));
}

// Readings move by wrapping arithmetic: no signed overflow on the way.
int32_t Offset(int32_t reading, int64_t by) {
  return static_cast<int32_t>(static_cast<uint32_t>(reading) + static_cast<uint32_t>(by));
}

// One periodic registration.
struct PeriodicEvent {
  Scoped<AgentEvent> event;
  int32_t resolution = 0;
  int32_t lastRun = 0;  // on the clock of NowMilliseconds
};

}  // namespace

class EventManager::Impl {
 public:
  Impl() { Quillmar::Lock::EventCreate(&m_wake); }
  ~Impl() { Quillmar::Lock::EventDestroy(&m_wake); }

  void Register(Scoped<AgentEvent> event) {
    std::lock_guard<std::mutex> lock(m_registrationMutex);
    m_registered.push_back(std::move(event));
  }

  void Fire(const Uri& name) {
    std::lock_guard<std::mutex> registration(m_registrationMutex);
    for (const Scoped<AgentEvent>& event : m_registered) {
      if (event->GetName() == name) {
        std::lock_guard<std::mutex> queue(m_queueMutex);
        m_fired.push_back(event);
        Quillmar::Lock::EventSet(&m_wake);
      }
    }
  }

  void RegisterPeriodic(Scoped<AgentEvent> event, int32_t resolution, int32_t startDelay) {
    std::lock_guard<std::mutex> lock(m_periodicMutex);
    // The first run falls due once the delay has passed: now - lastRun > resolution exactly
    // when at least `startDelay` ms have gone by.
    const int32_t lastRun = Offset(NowMilliseconds(), int64_t{startDelay} - resolution - 1);
    m_periodic.push_back(PeriodicEvent{std::move(event), resolution, lastRun});
  }

  void Unregister(const Uri& name) {
    PeriodicEvent removed;  // its event is released after the lock
    std::lock_guard<std::mutex> lock(m_periodicMutex);
    auto record = FindPeriodic(name);
    if (record != m_periodic.end()) {
      removed = std::move(*record);
      m_periodic.erase(record);
    }
  }

  void SetPeriod(const Uri& name, int32_t resolution) {
    std::lock_guard<std::mutex> lock(m_periodicMutex);
    auto record = FindPeriodic(name);
    if (record != m_periodic.end()) record->resolution = resolution;
  }

  void ResetTimer(const Uri& name) {
    std::lock_guard<std::mutex> lock(m_periodicMutex);
    auto record = FindPeriodic(name);
    if (record != m_periodic.end()) record->lastRun = NowMilliseconds();
  }

  void Tick() {
    EventList due;
    {
      std::lock_guard<std::mutex> lock(m_queueMutex);
      due.swap(m_fired);
    }
    {
      std::lock_guard<std::mutex> lock(m_periodicMutex);
      const int32_t now = NowMilliseconds();
      for (PeriodicEvent& record : m_periodic) {
        if (Elapsed(record.lastRun, now) > record.resolution) {
          due.push_back(record.event);
          record.lastRun = now;
        }
      }
    }
    // From the back: the due periodic events (last registered first), then the fired ones (last
    // fired first).
    while (!due.empty()) {
      Scoped<AgentEvent> event = std::move(due.back());
      due.pop_back();
      LogAndPrint(kLogGeneral, "Handle Event: \"%s\"\n", event->GetName().c_str());
      event->Run();
    }
  }

  void Wait(int32_t timeoutMs) {
    if (timeoutMs < 0) {
      Quillmar::Lock::EventWait(&m_wake);
    } else {
      Quillmar::Lock::EventWaitTimeout(static_cast<uint32_t>(timeoutMs), &m_wake);
    }
  }

  void Reset() {
    EventList registered, fired;
    std::vector<PeriodicEvent> periodic;
    {
      std::lock_guard<std::mutex> registration(m_registrationMutex);
      std::lock_guard<std::mutex> queue(m_queueMutex);
      std::lock_guard<std::mutex> timers(m_periodicMutex);
      registered.swap(m_registered);
      fired.swap(m_fired);
      periodic.swap(m_periodic);
    }
    while (Quillmar::Lock::EventWaitTimeout(0, &m_wake) != nullptr) {
    }
  }

 private:
  std::vector<PeriodicEvent>::iterator FindPeriodic(const Uri& name) {
    for (auto record = m_periodic.begin(); record != m_periodic.end(); ++record) {
      if (record->event->GetName() == name) return record;
    }
    return m_periodic.end();
  }

  // Lock order: registration, then queue. No lock is held while an event runs.
  std::mutex m_registrationMutex;
  std::mutex m_queueMutex;
  std::mutex m_periodicMutex;
  EventList m_registered;                // guarded by m_registrationMutex
  std::vector<PeriodicEvent> m_periodic;  // guarded by m_periodicMutex, in registration order
  EventList m_fired;                     // guarded by m_queueMutex, in firing order
  Quillmar::Lock::Event m_wake;          // holds at most one signal
};

EventManager::EventManager() : m_impl(std::make_unique<Impl>()) {}

EventManager::~EventManager() = default;

bool EventManager::Register(Scoped<AgentEvent> event) {
  if (!event) return false;
  LogAndPrint(kLogGeneral, "Registered Event: \"%s\"\n", event->GetName().c_str());
  m_impl->Register(std::move(event));
  return true;
}

void EventManager::Fire(const Uri& name) {
  LogAndPrint(kLogGeneral, "Firing Event: \"%s\"\n", name.c_str());
  m_impl->Fire(name);
}

bool EventManager::RegisterPeriodic(Scoped<AgentEvent> event, int32_t resolutionMs,
                                    int32_t startDelayMs) {
  if (!event) return false;
  LogAndPrint(kLogGeneral,
              "Registered Periodic Event: \"%s\" with a resolution of %d and a start delay of %d\n",
              event->GetName().c_str(), resolutionMs, startDelayMs);
  m_impl->RegisterPeriodic(std::move(event), resolutionMs, startDelayMs);
  return true;
}

void EventManager::Unregister(const Uri& name) {
  LogAndPrint(kLogGeneral, "Unregistered Periodic Event: \"%s\"\n", name.c_str());
  m_impl->Unregister(name);
}

void EventManager::SetPeriod(const Uri& name, int32_t resolutionMs) {
  LogAndPrint(kLogGeneral, "Changing Timer for Periodic Event: \"%s\" to %d\n", name.c_str(),
              resolutionMs);
  m_impl->SetPeriod(name, resolutionMs);
}

void EventManager::ResetTimer(const Uri& name) {
  LogAndPrint(kLogGeneral, "Resetting Timer for Periodic Event: \"%s\"\n", name.c_str());
  m_impl->ResetTimer(name);
}

void EventManager::Tick() {
  m_impl->Tick();
}

void EventManager::Wait(int32_t timeoutMs) {
  m_impl->Wait(timeoutMs);
}

void EventManager::ResetForTesting() {
  m_impl->Reset();
}

EventManager* GetEventManager() {
  static EventManager* const manager = new EventManager();
  return manager;
}

}  // namespace Vedev
