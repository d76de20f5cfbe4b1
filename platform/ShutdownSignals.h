// The signals that ask the process to end, taken by one thread of its own.
//
// Hang-up, interrupt and terminate ask for an orderly shutdown. They are never handled by a signal
// handler (which may not log, allocate or wait): Block keeps them from every thread, so that they
// stay pending until the one thread that calls Wait takes them with sigwait and does the work
// on an ordinary thread. Broken pipe is ignored by the whole process, so that a write to a
// closed socket answers an error instead of ending the program.
//
// Children started through the process spawner get the system's default mask and dispositions
// back (see ProcessSpawner.h), so none of this reaches the programs the process starts.
//
// The system service is process-wide and owned by the platform layer. Block and IgnoreBrokenPipe
// may be called from any thread; one thread at a time waits; Wake may come from any thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/ServiceSlot.h"

namespace Quillmar::Platform {

class ShutdownSignals {
 public:
  virtual ~ShutdownSignals() = default;

  // Blocks the shutdown signals for the calling thread; the threads it starts afterwards inherit
  // the mask. Call it first thing in main, before any other thread exists: a thread started
  // earlier could still take such a signal with the default action, ending the process at once.
  // False when the mask cannot be set.
  virtual bool Block() = 0;
  // Makes the whole process ignore broken pipe. False when the system refuses.
  virtual bool IgnoreBrokenPipe() = 0;
  // Blocks until a shutdown signal is pending, takes it and answers its number. Answers 0 for a
  // Wake instead, also for one that came before the call; each Wake ends one Wait. Signals that
  // were already pending are taken before a Wake.
  virtual int Wait() = 0;
  // Ends the current Wait, or the next one when no thread waits.
  virtual void Wake() = 0;
};

ShutdownSignals& GetShutdownSignals();
// Puts `signals` in place of the system's (nullptr puts it back); answers the previous one.
ShutdownSignals* SetShutdownSignalsForTesting(ShutdownSignals* signals);
using ScopedShutdownSignalsForTesting =
    ScopedServiceForTesting<ShutdownSignals, &SetShutdownSignalsForTesting>;

// Signals delivered by the test (Deliver), taken in order by Wait. Any thread may call.
class FakeShutdownSignals final : public ShutdownSignals {
 public:
  bool Block() override;
  bool IgnoreBrokenPipe() override;
  int Wait() override;
  void Wake() override;

  void Deliver(int signal);
  void SetIgnoreBrokenPipeFails(bool fails);
  int Blocks() const;
  int BrokenPipeIgnores() const;

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<int> m_pending;  // guarded by m_mutex
  int m_wakes = 0;            // guarded by m_mutex
  int m_blocks = 0;           // guarded by m_mutex
  int m_ignores = 0;          // guarded by m_mutex
  bool m_ignoreFails = false;  // guarded by m_mutex
};

}  // namespace Quillmar::Platform
