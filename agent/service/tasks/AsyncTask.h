// Asynchronous tasks: every piece of Vedev work that outlives one request runs as a task on a
// thread of its own, and every task starts, runs, cancels and joins the same way.
//
//   IAsync           a counted object with a virtual destructor
//   IAsyncTask       one thread named after the task, running Work; Cancel asks it to stop
//   IAsyncOperation  a task that performs a product operation: it holds the operation's admission
//                    token, may be serialised Vedev-wide, and asks for a database save when its
//                    work returns
//
// Life of a task: idle (no thread) -> Start -> running (the thread sets `started` as it enters
// Work) -> Work returns -> finished. A finished task may be started again; a cancelled one then
// runs a thread that returns 0 at once, since `cancelled` is never cleared.
//
// Ownership: tasks are counted (Scoped<T>). Start takes one reference for the thread, which drops
// it when Run has returned, so a task is never destroyed while its own thread runs it, whatever
// its holders do; the last reference may therefore go on the task's own thread. A caller of Start
// must hold a reference of its own across the call.
//
// Cancel and the end of the work are ordered: Cancel takes effect (sets `cancelled` and calls
// OnCancel) only while the work has not ended, and the end of the work waits for an OnCancel that
// is under way. So OnCancel never runs after Work has returned, and a Cancel that comes after the
// end changes nothing. OnCancel must therefore not wait for the task's own thread.
//
// Threads: Start, Cancel and the queries from any thread (HTTP workers, the named pipe, the main
// loop, owning tasks). The thread record, `started` and `cancelled` change under the task's
// mutex; IsCancelled reads its flag without it. OnCancel and Join run without the mutex.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "agent/service/base/Scoped.h"
#include "core/System/Lock/RefCounted.h"

namespace Quillmar::Thread {
struct Record;
}  // namespace Quillmar::Thread

namespace Vedev {

class IAsync : public Quillmar::Lock::RefCounted {
 public:
  ~IAsync() override = default;
};

class IAsyncTask : public IAsync {
 public:
  // The result of a thread whose Run threw (the exception is logged, not passed on).
  static constexpr uint32_t kRunFailed = 0xFFFFFFFFu;

  // Reference count 0, no thread, not started, not cancelled.
  explicit IAsyncTask(const char* name);
  explicit IAsyncTask(const std::string& name);
  // Releases the thread records (it neither cancels nor joins: a concrete task's destructor
  // calls Join first when its Work uses members that the task's own destructor tears down).
  ~IAsyncTask() override;

  // The task's body, on its own thread. Polls IsCancelled.
  virtual uint32_t Work() = 0;
  // Waits for the thread to end. True at once when there is none or it has ended; false without
  // waiting when called on the task's own thread, or when the wait failed. Of two threads
  // joining at once, the second may return while the thread still runs.
  virtual bool Join();
  // Asks a running body to stop; called on the cancelling thread.
  virtual void OnCancel() = 0;
  // Creates the thread unless one is alive. True when a new thread was created; false when one
  // is alive or the system refused a thread (the task stays as it was).
  virtual bool Start();
  // Whether the thread is alive.
  virtual bool IsRunning();
  // The guarded call of Work: 0 without calling it once the task is cancelled. Also callable
  // directly, on the caller's thread.
  virtual uint32_t Run();
  // Sets `cancelled` and calls OnCancel, unless the work has ended (then nothing changes).
  // Answers whether it took effect.
  virtual bool Cancel();

  // The cancelled flag (no lock; it only ever goes from false to true).
  bool IsCancelled() const { return m_cancelled.load(std::memory_order_acquire); }
  bool HasStarted();
  // True when a thread was created and its work is over (Run has returned or the thread is no
  // longer alive); false for a task that never started.
  bool IsFinished();
  // Blocks until the work of a started thread is over or `timeoutMs` passed; answers
  // IsFinished then. At once for a task never started.
  bool WaitForEnd(uint32_t timeoutMs);
  const std::string& GetName() const { return m_name; }

  // The entry handed to the core's thread creator: runs the task's Run and drops the reference
  // Start took for the thread.
  static uint32_t ThreadEntry(void* task);

 private:
  // IsFinished's answer; under m_mutex.
  bool FinishedLocked() const;

  const std::string m_name;
  std::mutex m_mutex;
  std::condition_variable m_cancelDone;  // a cancel under way has finished its OnCancel
  std::condition_variable m_endSeen;     // m_ended became true
  Quillmar::Thread::Record* m_thread = nullptr;          // guarded by m_mutex
  std::vector<Quillmar::Thread::Record*> m_oldThreads;   // records of earlier runs; guarded
  bool m_started = false;                                // guarded by m_mutex
  bool m_ended = false;       // Run of the current thread has returned; guarded by m_mutex
  int m_cancelling = 0;       // OnCancel calls under way; guarded by m_mutex
  std::atomic<bool> m_cancelled{false};  // written under m_mutex
};

// How serialised operations hold the Vedev's concurrency guard around their work: the function
// blocks until the guard is free and answers a counted holder whose last release, on the same
// thread, frees it again. Empty (the default): a gate of this module's own, one process-wide
// mutex. The Vedev wires its concurrency guard in here at start-up, before any task runs.
using SerializedRunGuard = std::function<Scoped<Quillmar::Lock::RefCounted>()>;
void SetSerializedRunGuard(SerializedRunGuard acquire);

class IAsyncOperation : public IAsyncTask {
 public:
  IAsyncOperation(const char* name, bool serialize);
  IAsyncOperation(const std::string& name, bool serialize);
  // Drops the operation token (its product admits new operations), then the base destructor.
  ~IAsyncOperation() override;

  // Serialisation, IAsyncTask::Run, then the operation's release and a database save request.
  // An exception out of Work frees the guard and passes on; the release and the request are
  // then skipped.
  uint32_t Run() override;
  // IAsyncTask::Cancel, then, when the work never started, the operation's release.
  bool Cancel() override;

  // The admission token of the product operation this task performs (any counted object: the
  // product's operation record). Set by the task's creator, before the task starts.
  void SetOperation(Scoped<Quillmar::Lock::RefCounted> operation);
  // Drops the operation token (outside the task's lock: its end may call into its product).
  void ReleaseResource();
  bool HoldsOperation();
  bool IsSerialized() const { return m_serialize; }

 private:
  const bool m_serialize;
  std::mutex m_operationMutex;
  Scoped<Quillmar::Lock::RefCounted> m_operation;  // guarded by m_operationMutex
};

// Waits until no task thread runs any more, or `limit` has passed; false then. For tests, whose
// tear-down frees what a task's thread still touches after its work (the log, the database).
bool WaitForTaskThreadsForTesting(std::chrono::milliseconds limit);

}  // namespace Vedev
