// A worker pool of the job system: a thread pool, the queue of jobs waiting to run and the
// queue of jobs that finished.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/System/Jobs/Job.h"
#include "core/System/Jobs/ThreadSafeQueue.h"
#include "core/System/Thread/Thread.h"

namespace Quillmar::Thread {
struct Pool;
}

namespace Quillmar::Jobs {

// WorkerPool runs jobs on its own thread pool ("Quillmar Thread Pool Worker" threads) and
// collects them when they finish. Owned by its JobController; every method except the run
// item's work is called on the controller's thread under the controller's mutex. The two
// queues are the only data shared with the pool threads.
class WorkerPool {
 public:
  // A pool of `threads` threads, all started at once (also its maximum and its run limit).
  explicit WorkerPool(int32_t threads);
  // Stops and joins the threads, then releases every job left in the finished queue.
  virtual ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs entry(argument) on one of the pool's threads; true when a thread took it.
  virtual bool Run(Quillmar::Thread::Entry entry, void* argument);

  // A skipped job goes straight to the finished queue (not succeeded); any other to the run
  // queue.
  void PushJob(const RefPtr<Job>& job);
  // Hands the job to a thread (or runs it here when it runs inline). False while stopping or
  // when no thread is free.
  bool Submit(const RefPtr<Job>& job);
  // Submits up to the run limit of queued jobs (a refused one stays at the front). True while
  // jobs are out, queued or finished and not collected.
  bool RunPending();
  // The next finished job, or null (also while stopping, when the job is dropped).
  RefPtr<Job> PopFinished();
  // Clears the run queue, refuses new submissions and drops finished jobs.
  void Stop();
  // Accepts submissions again.
  void Resume();

  int32_t RunLimit() const { return m_runLimit; }
  size_t PendingCount() { return m_runQueue.Size(); }
  size_t FinishedCount() { return m_finishedQueue.Size(); }
  int32_t Outstanding() const { return m_outstanding.load(); }
  bool Stopping() const { return m_stopping.load(); }

 private:
  void DropFinished();

  const int32_t m_runLimit;
  std::atomic<int32_t> m_outstanding{0};  // handed out (or put on the finished queue) and not
                                          // taken back
  std::atomic<bool> m_stopping{false};
  Quillmar::Thread::Pool* m_threads = nullptr;
  Util::ThreadSafeQueue<RefPtr<Job>> m_runQueue;
  Util::ThreadSafeQueue<RefPtr<Job>> m_finishedQueue;
};

}  // namespace Quillmar::Jobs
