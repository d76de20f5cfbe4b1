/*
 * Checks job graphs, copies their edges into the jobs as targets, and moves jobs through the
 * worker pools in rounds. Once Assign has run, rounds follow each finished job's own target and no
 * longer read the graph. Update and RoundAfterJob both enter LockedRound and share the pools under
 * the recursive mutex, differing only in whether inline jobs may run. Pools must be added before
 * Assign, because Enqueue queues nothing without one.
 */
#include "core/System/Jobs/JobController.h"

#include <algorithm>
#include <set>
#include <thread>

namespace Quillmar::Jobs {
namespace {

constexpr uint32_t kWaitSafetyMilliseconds = 1000;

int32_t JobCount(const JobGraph::Body* body) {
  return static_cast<int32_t>(body->jobs.size());
}

bool HasEdgeFrom(const JobGraph::Body* body, int32_t source) {
  return std::any_of(body->edges.begin(), body->edges.end(),
                     [&](const Edge& edge) { return edge.source == source; });
}

bool HasEdgeInto(const JobGraph::Body* body, int32_t target, int32_t slot) {
  return std::any_of(body->edges.begin(), body->edges.end(),
                     [&](const Edge& edge) { return edge.target == target && edge.slot == slot; });
}

bool TouchesAnEdge(const JobGraph::Body* body, int32_t index) {
  return std::any_of(body->edges.begin(), body->edges.end(), [&](const Edge& edge) {
    return edge.source == index || edge.target == index;
  });
}

}  // namespace

JobController::~JobController() {
  std::vector<std::unique_ptr<WorkerPool>> pools;
  {
    Lock::ScopedRecursiveLock lock(m_mutex);
    // From here on a round finds no pools and ends at once.
    pools.swap(m_pools);
  }
  // Deleted outside the mutex: a pool thread's round after its last job may still wait for it,
  // and the deletion joins that thread. A round that took pools to wake before the swap is let
  // finish waking them first (a few instructions; no round after the swap sees a pool).
  while (m_waking.load() != 0) std::this_thread::yield();
  pools.clear();
}

WorkerPool* JobController::CreateWorkerPool(int32_t threads) {
  return new WorkerPool(threads);
}

int32_t JobController::AddJob(JobGraph* graph, const RefPtr<Job>& job) {
  graph->GetBody()->jobs.push_back(job);
  return JobCount(graph->GetBody()) - 1;
}

RefPtr<Job> JobController::GetJob(JobGraph* graph, int32_t index) {
  const JobGraph::Body* body = graph->GetBody();
  if (index < 0 || index >= JobCount(body)) return nullptr;
  return body->jobs[static_cast<size_t>(index)];
}

int JobController::Connect(JobGraph* graph, int32_t source, int32_t target, int32_t slot) {
  JobGraph::Body* body = graph->GetBody();
  const int32_t count = JobCount(body);
  // The indices are checked first because the slot check below reads the target job.
  if (source < 0 || source >= count || target < 0 || target >= count) return 0;
  Job* targetJob = body->jobs[static_cast<size_t>(target)].Get();
  if (slot < 0 || slot >= targetJob->InputCount()) return 0;
  // One outgoing edge per job is what lets HasCycle follow a single chain.
  if (HasEdgeFrom(body, source) || HasEdgeInto(body, target, slot)) return 0;
  if (targetJob->GetInput(slot) != nullptr) return 0;
  body->edges.push_back({source, target, slot});
  return 1;
}

bool JobController::HasCycle(JobGraph* graph, int32_t start) {
  const JobGraph::Body* body = graph->GetBody();
  std::set<int32_t> seen;
  for (int32_t at = start;;) {
    // With edges 0-1, 1-2 and 2-0, a walk from 0 visits 0, 1, 2 and fails to insert 0 again. The
    // set also bounds the walk by the number of jobs.
    if (!seen.insert(at).second) return true;
    const auto edge = std::find_if(body->edges.begin(), body->edges.end(),
                                   [&](const Edge& e) { return e.source == at; });
    if (edge == body->edges.end()) return false;
    at = edge->target;
  }
}

bool JobController::Validate(JobGraph* graph) {
  const JobGraph::Body* body = graph->GetBody();
  for (int32_t i = 0; i < JobCount(body); ++i) {
    // Each job serves as a start, since a walk from one job does not reach the other chains.
    if (HasCycle(graph, i)) return false;
    const Job* job = body->jobs[static_cast<size_t>(i)].Get();
    for (int32_t slot = 0; slot < job->InputCount(); ++slot) {
      const bool filled = job->GetInput(slot) != nullptr;
      // Equality refuses two cases at once: filled and connected (both true), and neither (both
      // false).
      if (filled == HasEdgeInto(body, i, slot)) return false;
    }
  }
  return true;
}

void JobController::Prepare(JobGraph* graph) {
  JobGraph::Body* body = graph->GetBody();
  for (const Edge& edge : body->edges) {
    body->jobs[static_cast<size_t>(edge.source)]->SetTarget(
        body->jobs[static_cast<size_t>(edge.target)].Get(), edge.slot);
  }
}

int JobController::Assign(JobGraph* graph, JobController* controller) {
  // The cycle check must come before Prepare: targets are counted references, and jobs in a ring
  // would keep each other alive.
  if (!Validate(graph)) return 0;
  Prepare(graph);
  const JobGraph::Body* body = graph->GetBody();
  std::vector<RefPtr<Job>> start;
  for (const Edge& edge : body->edges) {
    const RefPtr<Job>& job = body->jobs[static_cast<size_t>(edge.source)];
    // A job with a connected input is not ready yet, as Validate made sure that slot is empty. It
    // is queued later, when a round delivers to it.
    if (job->IsReady()) start.push_back(job);
  }
  // A job on no edge at all is a graph of its own and starts too.
  for (int32_t i = 0; i < JobCount(body); ++i) {
    const RefPtr<Job>& job = body->jobs[static_cast<size_t>(i)];
    if (!TouchesAnEdge(body, i) && job->IsReady()) start.push_back(job);
  }
  // Queued only after the whole list is built. Otherwise a pool thread's round could fill and
  // queue a successor while the loops above still run, and they would then find it ready and queue
  // it a second time.
  for (const RefPtr<Job>& job : start) controller->Enqueue(job);
  return 1;
}

int32_t JobController::AddWorkerPool(int32_t threads) {
  Lock::ScopedRecursiveLock lock(m_mutex);
  WorkerPool* pool = CreateWorkerPool(threads);
  if (pool == nullptr) return -1;
  pool->SetChangeSignal(&m_signal);
  pool->SetFinishHook(&JobController::RoundAfterJob, this);
  m_pools.emplace_back(pool);
  return static_cast<int32_t>(m_pools.size()) - 1;
}

void JobController::MapKeyToPool(uint32_t key, int32_t poolIndex) {
  Lock::ScopedRecursiveLock lock(m_mutex);
  m_keyToPool[key] = poolIndex;
}

WorkerPool* JobController::PoolFor(uint32_t key) {
  const auto found = m_keyToPool.find(key);
  size_t index = 0;
  // A negative index or one past the last pool falls back to pool 0, as an unmapped key does. The
  // caller must make sure that at least one pool exists.
  if (found != m_keyToPool.end() && found->second >= 0 &&
      static_cast<size_t>(found->second) < m_pools.size()) {
    index = static_cast<size_t>(found->second);
  }
  return m_pools[index].get();
}

bool JobController::Enqueue(const RefPtr<Job>& job) {
  // Round calls this with the mutex already held, which works because the mutex is recursive.
  Lock::ScopedRecursiveLock lock(m_mutex);
  if (!job || m_pools.empty() || !job->IsReady()) return false;
  PoolFor(job->GetPoolKey())->PushJob(job);
  return true;
}

bool JobController::Update() {
  return LockedRound(true);
}

void JobController::RoundAfterJob(void* controller) {
  static_cast<JobController*>(controller)->LockedRound(false);
}

bool JobController::LockedRound(bool inlineAllowed) {
  std::vector<WorkerPool*> handed;
  bool busy = false;
  {
    Lock::ScopedRecursiveLock lock(m_mutex);
    busy = Round(inlineAllowed);
    for (const std::unique_ptr<WorkerPool>& pool : m_pools) {
      if (pool->HasUnwoken()) handed.push_back(pool.get());
    }
    // Raised while the mutex is still held. The destructor takes the same mutex to swap the pools
    // out, so it sees this count and waits before deleting the pools that the raw pointers refer
    // to.
    if (!handed.empty()) m_waking.fetch_add(1);
  }
  if (handed.empty()) return busy;
  for (WorkerPool* pool : handed) pool->WakeHanded();
  m_waking.fetch_sub(1);
  return busy;
}

bool JobController::Round(bool inlineAllowed) {
  if (m_pools.empty()) return false;
  // Pools added by a successor's Enqueue are not expected; index so that growth is harmless.
  for (size_t i = 0; i < m_pools.size(); ++i) {
    // Finished jobs are collected before RunPending below, so a successor queued here can be
    // handed out in the same round.
    while (RefPtr<Job> finished = m_pools[i]->PopFinished()) {
      const RefPtr<Job> target = Connection::Deliver(finished.Get());
      // A target with two connected inputs is not ready after the first delivery; the second one
      // queues it.
      if (target && target->IsReady()) Enqueue(target);
    }
  }
  bool busy = false;
  // The compound assignment calls RunPending on every pool, where a short-circuiting || would stop
  // at the first busy one.
  for (const std::unique_ptr<WorkerPool>& pool : m_pools) busy |= pool->RunPending(inlineAllowed);
  return busy;
}

void JobController::StopAll() {
  Lock::ScopedRecursiveLock lock(m_mutex);
  for (const std::unique_ptr<WorkerPool>& pool : m_pools) pool->Stop();
}

void JobController::ResumeAll() {
  Lock::ScopedRecursiveLock lock(m_mutex);
  for (const std::unique_ptr<WorkerPool>& pool : m_pools) pool->Resume();
}

// The pools stay stopped afterwards until ResumeAll. Finished jobs are not popped here, so their
// outputs are not delivered by this call.
void JobController::WaitForAll() {
  StopAll();
  for (;;) {
    // Read before the pools are checked: a job that finishes between the check and the wait has
    // then moved the count, and the wait returns at once.
    const uint64_t seen = ChangeCount();
    bool outstanding = false;
    {
      // Held for the check only, so that the rounds of pool threads can take the mutex during the
      // wait.
      Lock::ScopedRecursiveLock lock(m_mutex);
      for (const std::unique_ptr<WorkerPool>& pool : m_pools) {
        // Finished jobs still count as outstanding until collected: 3 outstanding with 2 finished
        // means one is still on its way, 3 with 3 means none is.
        if (static_cast<size_t>(pool->Outstanding()) != pool->FinishedCount()) outstanding = true;
        pool->RunPending();
      }
    }
    if (!outstanding) return;
    // A job still on a thread notifies when it finishes; the time-out is only a safety net.
    WaitForChange(seen, kWaitSafetyMilliseconds);
  }
}

size_t JobController::GetPendingCount(int32_t poolIndex) {
  Lock::ScopedRecursiveLock lock(m_mutex);
  return m_pools[static_cast<size_t>(poolIndex)]->PendingCount();
}

size_t JobController::GetTotalPending() {
  Lock::ScopedRecursiveLock lock(m_mutex);
  size_t total = 0;
  for (const std::unique_ptr<WorkerPool>& pool : m_pools) total += pool->PendingCount();
  return total;
}

}  // namespace Quillmar::Jobs
