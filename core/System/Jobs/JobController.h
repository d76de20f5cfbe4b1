// Job graphs and the controller that runs them on worker pools.
//
// A graph holds jobs (by index) and edges {source, target, slot}: each job hands its output to
// at most one successor. Assign checks the graph and queues the jobs that can start; the owner
// then calls Update from its own thread (with a pause of its choosing) until it answers false:
// each call collects finished jobs, passes their outputs along the edges, queues successors
// that became ready and hands queued jobs to free pool threads. Between calls the owner blocks
// in WaitForChange until a job finishes (no polling). A pool thread that finished a job runs
// such a round itself too, so that the job's successor starts without waiting for the owner's
// thread to be scheduled (on a busy machine that wait was most of a pipeline's time); jobs that
// run inline still run on the owner's thread only. The owner is then woken only where its round
// has something to do: a chain's end, a job that failed or gave nothing, an inline successor.
// Rounds wake the threads they handed jobs to once the mutex is let go, so that a thread put off
// its CPU by the one it woke never holds up the rounds of the others. Failure flows along the
// edges: the successor of a job that failed (or produced nothing) is skipped, and so is its
// successor.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/System/Jobs/Job.h"
#include "core/System/Jobs/WorkerPool.h"
#include "core/System/Lock/Mutex.h"

namespace Quillmar::Jobs {

// One edge: the source job's output goes to the target job's input slot.
struct Edge {
  int32_t source;
  int32_t target;
  int32_t slot;
};

// JobGraph holds counted references to its jobs and its edges. Filled and used by one thread;
// destroying it releases the jobs (a job still queued in a controller stays alive there).
class JobGraph {
 public:
  struct Body {
    std::vector<RefPtr<Job>> jobs;
    std::vector<Edge> edges;
  };

  JobGraph() : m_body(std::make_unique<Body>()) {}
  JobGraph(const JobGraph&) = delete;
  JobGraph& operator=(const JobGraph&) = delete;

  Body* GetBody() const { return m_body.get(); }

 private:
  std::unique_ptr<Body> m_body;
};

// JobController owns its worker pools and maps pool keys to them. Its operations run on the
// owner's thread, and its rounds also on the pool threads, all under the controller's recursive
// mutex; derived controllers may make their own pools (CreateWorkerPool).
class JobController {
 public:
  JobController() = default;
  // Deletes every pool (which joins its threads).
  virtual ~JobController();
  JobController(const JobController&) = delete;
  JobController& operator=(const JobController&) = delete;

  // A new pool of `threads` threads.
  virtual WorkerPool* CreateWorkerPool(int32_t threads);

  // ---- Graphs ----
  // Appends the job; answers its index.
  static int32_t AddJob(JobGraph* graph, const RefPtr<Job>& job);
  // The job at `index`, null out of range.
  static RefPtr<Job> GetJob(JobGraph* graph, int32_t index);
  // Adds the edge; 0 (refused) for indices or a slot out of range, a source that already has an
  // edge, a target slot that already has one or that holds data already. Else 1.
  static int Connect(JobGraph* graph, int32_t source, int32_t target, int32_t slot);
  // False for a cycle, an input both filled and connected, or an input neither filled nor
  // connected.
  static bool Validate(JobGraph* graph);
  // Follows the outgoing edges from `start`; true when a job comes again.
  static bool HasCycle(JobGraph* graph, int32_t start);
  // Sets each edge's source job's target and slot.
  static void Prepare(JobGraph* graph);
  // Validates, prepares and queues every job that can start: the ready sources of edges in edge
  // order, then ready jobs that have no edge at all (a graph of one job runs). 0 for an invalid
  // graph (nothing is queued), else 1.
  static int Assign(JobGraph* graph, JobController* controller);

  // ---- Pools ----
  // Adds a pool made by CreateWorkerPool; answers its index (-1 when none was made).
  int32_t AddWorkerPool(int32_t threads);
  // Jobs whose key is `key` go to pool `poolIndex`; unmapped keys go to pool 0.
  void MapKeyToPool(uint32_t key, int32_t poolIndex);
  // Queues a ready job in its pool; false when it is not ready or there is no pool.
  bool Enqueue(const RefPtr<Job>& job);
  // One round (see the file comment); true while any pool is busy.
  bool Update();
  // The count of the pools' changes (a job finished, a Wake). The owner
  // reads it before each Update and, while Update answers busy, blocks in WaitForChange until it
  // moved.
  uint64_t ChangeCount() { return m_signal.Count(); }
  // Blocks until the count differs from `seen` or `timeoutMs` passed; answers the count then.
  // Any thread.
  uint64_t WaitForChange(uint64_t seen, uint32_t timeoutMs) {
    return m_signal.WaitForChange(seen, timeoutMs);
  }
  // Counts a change, waking the waiter: for news from outside the pools (a cancel). Any thread.
  void Wake() { m_signal.Notify(); }
  // Stops every pool: queued jobs are dropped, running ones finish, no new one starts.
  void StopAll();
  // Lets every pool accept jobs again.
  void ResumeAll();
  // StopAll, then blocks until no job is out.
  void WaitForAll();
  // Jobs waiting in the run queue of one pool (the index must be valid) / of all pools. Jobs on
  // a thread or finished and not collected are not counted.
  size_t GetPendingCount(int32_t poolIndex);
  size_t GetTotalPending();

 private:
  WorkerPool* PoolFor(uint32_t key);
  // A round on a pool's thread after one of its jobs finished: the job's successor goes to its
  // pool's free thread at once. Jobs that run inline are left to the owner's round, which runs
  // them on the owner's thread. The mutex is never held while a pool is deleted (which joins
  // its threads), so the wait for it here ends.
  static void RoundAfterJob(void* controller);
  // A round under the mutex, then the threads of the jobs it handed out woken without it.
  bool LockedRound(bool inlineAllowed);
  bool Round(bool inlineAllowed);

  Lock::RecursiveMutex m_mutex;
  ChangeSignal m_signal;                             // outlives the pools, which notify it
  std::vector<std::unique_ptr<WorkerPool>> m_pools;  // guarded by m_mutex
  std::map<uint32_t, int32_t> m_keyToPool;           // guarded by m_mutex
  std::atomic<int32_t> m_waking{0};  // rounds waking pool threads after they let the mutex go
};

}  // namespace Quillmar::Jobs
