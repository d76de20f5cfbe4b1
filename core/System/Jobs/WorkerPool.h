// A worker pool of the job system: a thread pool whose threads take the jobs waiting to run, the
// queue of jobs that finished, and the signal that tells the controller's owner of both.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "core/System/Jobs/Job.h"
#include "core/System/Jobs/ThreadSafeQueue.h"
#include "core/System/Thread/Thread.h"

namespace Quillmar::Thread {
struct Pool;
}

namespace Quillmar::Jobs {

// A count of the changes of a controller's pools (a job finished, or someone called Notify to
// wake the waiter), so that the controller's owner blocks between its rounds instead of
// polling. Any thread may notify and wait.
class ChangeSignal {
 public:
  uint64_t Count();
  void Notify();
  // Blocks until the count differs from `seen` or `timeoutMs` passed; answers the count then.
  uint64_t WaitForChange(uint64_t seen, uint32_t timeoutMs);

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  uint64_t m_count = 0;  // guarded by m_mutex
};

// WorkerPool runs jobs on its own thread pool ("Quillmar Thread Pool Worker" threads) and
// collects them when they finish. Jobs wait in the run queue until a round of the controller
// hands them out, one per free thread; each thread blocks until it is handed a job or the pool
// ends, calls the finish hook when a job finished (where the controller runs a round of its own
// when its mutex is free) and then tells the controller's signal, unless that round passed the
// job's output on and the owner has nothing to do. Owned by its JobController;
// every method is called under the controller's mutex. The queues and the counts are what it
// shares with its threads.
class WorkerPool {
 public:
  // A pool of `threads` threads, all started at once (also its maximum and its run limit).
  explicit WorkerPool(int32_t threads);
  // Lets the threads finish the jobs they run, joins them, then releases every job left.
  virtual ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs entry(argument) on one of the pool's threads; true when a thread took it. (The
  // constructor starts the threads' loops through this class's own.)
  virtual bool Run(Quillmar::Thread::Entry entry, void* argument);

  // Where the pool tells of finished jobs (the controller's signal, which outlives the pool);
  // null: nowhere.
  void SetChangeSignal(ChangeSignal* signal) { m_signal = signal; }
  // Called on the pool's thread after each job it ran, before the signal is told: the
  // controller passes the job's output on from there, sparing the job's successor the wait for
  // the controller's thread (the owner of both outlives the pool). Null: nothing is called.
  using FinishHook = void (*)(void* context);
  void SetFinishHook(FinishHook hook, void* context) {
    m_finishHook = hook;
    m_finishContext = context;
  }

  // A skipped job goes straight to the finished queue (not succeeded); any other to the run
  // queue.
  void PushJob(const RefPtr<Job>& job);
  // Hands the job to a free thread (or runs it here when it runs inline). False while stopping
  // or when no thread is free. A thread that sleeps is woken only by WakeHanded.
  bool Submit(const RefPtr<Job>& job);
  // Wakes a sleeping thread for each job handed out since the last call. The controller calls it
  // once its mutex is let go: on a busy machine the woken thread may take the CPU of the one
  // that wakes it, which must not hold the mutex every other round waits for. Any thread.
  void WakeHanded();
  bool HasUnwoken() const { return m_unwoken.load() != 0; }
  // Submits up to the run limit of queued jobs (a refused one stays at the front; so does a job
  // that runs inline unless `inlineAllowed`). True while jobs are out, queued or finished and
  // not collected.
  bool RunPending(bool inlineAllowed = true);
  // The next finished job, or null (also while stopping, when the job is dropped).
  RefPtr<Job> PopFinished();
  // Clears the run queue, refuses new submissions (a job handed out and not yet begun is taken
  // back) and drops finished jobs. Jobs already running finish.
  void Stop();
  // Accepts submissions again.
  void Resume();

  int32_t RunLimit() const { return m_runLimit; }
  size_t PendingCount() { return m_runQueue.Size(); }
  size_t FinishedCount() { return m_finishedQueue.Size(); }
  int32_t Outstanding() const { return m_outstanding.load(); }
  bool Stopping() const { return m_stopping.load(); }

 private:
  static uint32_t ThreadLoop(void* pool);
  void Serve();
  // Runs the job (a failure or an exception counts as not succeeded), lets go of its inputs and
  // puts it on the finished queue. True when it succeeded with an output for a successor that
  // runs on a pool thread: the finish hook's round passes it on, the owner has nothing to do.
  bool Finish(const RefPtr<Job>& job);
  void DropFinished();

  const int32_t m_runLimit;
  std::atomic<int32_t> m_outstanding{0};  // handed out (or put on the finished queue) and not
                                          // taken back
  std::atomic<bool> m_stopping{false};
  std::atomic<int32_t> m_unwoken{0};  // jobs handed out whose thread was not woken yet
  ChangeSignal* m_signal = nullptr;
  FinishHook m_finishHook = nullptr;
  void* m_finishContext = nullptr;
  Quillmar::Thread::Pool* m_threads = nullptr;
  Util::ThreadSafeQueue<RefPtr<Job>> m_runQueue;
  Util::ThreadSafeQueue<RefPtr<Job>> m_finishedQueue;
  std::mutex m_handMutex;
  std::condition_variable m_handed;
  std::deque<RefPtr<Job>> m_handedOut;  // guarded by m_handMutex: for the next free thread
  int32_t m_running = 0;                // guarded by m_handMutex: threads running a job
  bool m_ending = false;                // guarded by m_handMutex
};

}  // namespace Quillmar::Jobs
