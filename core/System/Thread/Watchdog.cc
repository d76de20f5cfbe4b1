// The hang watchdog and the timer thread. Neither is started unless a caller asks: the
// watchdog by a non-zero hang time-out, the timer thread by StartTimerThread or AddTimer.

#include <algorithm>
#include <vector>

#include "core/System/Lock/Mutex.h"
#include "core/System/Lock/Once.h"
#include "core/System/Thread/Sleep.h"
#include "core/System/Thread/Thread.h"
#include "core/System/Time/Time.h"

namespace Quillmar::Thread {
namespace {

constexpr uint32_t kWatchdogPeriodMs = 250;
constexpr uint32_t kTimerMaxSleepMs = 100;
constexpr int64_t kNanosecondsPerMillisecond = 1000000;

constinit Lock::OnceFlag g_watchdogOnce;
constinit std::atomic<bool> g_watchdogRunning{false};
constinit std::atomic<HangCallback> g_hangCallback{nullptr};

struct Timer {
  int64_t due;
  void* argument;
  TimerFunction function;
};

// The timer vector, made once and kept for the life of the process (the timer thread may run
// until the process ends). Guarded by its mutex.
struct Timers {
  Lock::RecursiveMutex mutex;
  std::vector<Timer> timers;
};
Timers& GetTimers() {
  static Timers* timers = new Timers;
  return *timers;
}
constinit Lock::OnceFlag g_timerOnce;
constinit std::atomic<bool> g_timerRunning{false};

struct PassState {
  int64_t now;
  int reported;
};

// Called through ForEachThread with the pass as its argument. A hung thread is counted even when
// no callback is set.
void CheckThread(Record* record, void* argument) {
  PassState* pass = static_cast<PassState*>(argument);
  const int64_t timeout = record->hangTimeout.load(std::memory_order_relaxed);
  // The limit is inclusive: with a time-out of 5 s and a heartbeat at 10 s, a pass at 14 s skips
  // the record and one at 15 s reports it.
  if (timeout == 0 || pass->now - record->lastHeartbeat.load(std::memory_order_relaxed) < timeout) {
    return;
  }
  ++pass->reported;
  if (HangCallback callback = g_hangCallback.load(); callback != nullptr) {
    callback(record);
  }
}

uint32_t WatchdogLoop(void*) {
  while (g_watchdogRunning.load(std::memory_order_acquire)) {
    WatchdogPassForTesting(Time::GetNanoseconds());
    // Because passes are this far apart, a hang may be reported about 250 ms after its time-out
    // has run out.
    Sleep(kWatchdogPeriodMs);
  }
  return 0;
}

uint32_t TimerLoop(void*) {
  while (g_timerRunning.load(std::memory_order_acquire)) {
    Sleep(TimerPassForTesting(Time::GetNanoseconds()));
  }
  return 0;
}

}  // namespace

void Heartbeat(Record* record) {
  if (record == nullptr) {
    record = GetCurrentThread();
  }
  if (record != nullptr) {
    record->lastHeartbeat.store(Time::GetNanoseconds(), std::memory_order_relaxed);
  }
}

void SetHangTimeout(Record* record, int64_t nanoseconds) {
  if (record == nullptr) {
    return;
  }
  record->hangTimeout.store(nanoseconds, std::memory_order_relaxed);
  if (nanoseconds == 0) {
    return;
  }
  // Counts the time-out from now; a record without any heartbeat holds 0 and would look long
  // overdue.
  Heartbeat(record);
  Lock::CallOnce(g_watchdogOnce, [] {
    // Must be set before the thread exists, since WatchdogLoop returns as soon as it reads false.
    g_watchdogRunning.store(true);
    CreateDetached(&WatchdogLoop, nullptr, nullptr);
  });
}

void SetHangCallback(HangCallback callback) {
  g_hangCallback.store(callback);
}

int WatchdogPassForTesting(int64_t now) {
  PassState pass{now, 0};
  ForEachThread(&CheckThread, &pass);
  return pass.reported;
}

void StartTimerThread() {
  Lock::CallOnce(g_timerOnce, [] {
    GetTimers();
    g_timerRunning.store(true);
    CreateDetached(&TimerLoop, nullptr, nullptr);
  });
}

void AddTimer(TimerFunction function, void* argument) {
  StartTimerThread();
  AddTimerAt(function, argument, Time::GetNanoseconds());
}

// Does not start the timer thread: without StartTimerThread or AddTimer, the timer just waits in
// the vector.
void AddTimerAt(TimerFunction function, void* argument, int64_t dueTime) {
  Timers& timers = GetTimers();
  Lock::ScopedRecursiveLock lock(timers.mutex);
  timers.timers.push_back(Timer{dueTime, argument, function});
}

// Timer functions run with the mutex held, so a slow one delays the other timers and any thread
// adding one. The mutex is recursive, which lets a timer function call AddTimerAt itself.
uint32_t TimerPassForTesting(int64_t now) {
  Timers& timers = GetTimers();
  Lock::ScopedRecursiveLock lock(timers.mutex);
  int64_t next = now + kTimerMaxSleepMs * kNanosecondsPerMillisecond;
  // Index loop: a timer function may add timers.
  for (size_t i = 0; i < timers.timers.size(); ++i) {
    if (timers.timers[i].due <= now) {
      // The call may grow the vector and move its elements, so the entry is indexed anew
      // afterwards instead of being kept by reference.
      const int64_t due = timers.timers[i].function(timers.timers[i].argument);
      if (due != 0) {
        timers.timers[i].due = due;
      }
    }
    // A due time in the past counts as now. At now = 0 with timers due at 30 ms and 250 ms the
    // pass answers 30; with only the later one it answers the cap of 100. A timer that answered 0
    // keeps its old due time and makes the answer 0.
    next = std::min(next, std::max(timers.timers[i].due, now));
  }
  return static_cast<uint32_t>((next - now) / kNanosecondsPerMillisecond);
}

}  // namespace Quillmar::Thread
