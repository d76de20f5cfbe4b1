#include "core/System/Jobs/WorkerPool.h"

#include <chrono>

#include "core/System/Thread/Pool.h"

namespace Quillmar::Jobs {

uint64_t ChangeSignal::Count() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_count;
}

void ChangeSignal::Notify() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_count;
  }
  m_changed.notify_all();
}

uint64_t ChangeSignal::WaitForChange(uint64_t seen, uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_count != seen; });
  return m_count;
}

WorkerPool::WorkerPool(int32_t threads) : m_runLimit(threads) {
  Quillmar::Thread::PoolCreate(&m_threads, threads, threads, 0, 1);
  for (int32_t i = 0; i < threads; ++i) {
    if (!Run(&WorkerPool::ThreadLoop, this)) break;
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(m_handMutex);
    m_ending = true;
    m_handedOut.clear();
  }
  m_handed.notify_all();
  Quillmar::Thread::PoolDelete(m_threads);
  DropFinished();
  m_runQueue.Clear();
}

bool WorkerPool::Run(Quillmar::Thread::Entry entry, void* argument) {
  return m_threads != nullptr &&
         Quillmar::Thread::RunInPool(m_threads, entry, argument, false, 0) != 0;
}

uint32_t WorkerPool::ThreadLoop(void* pool) {
  static_cast<WorkerPool*>(pool)->Serve();
  return 0;
}

void WorkerPool::Serve() {
  for (;;) {
    RefPtr<Job> job;
    {
      std::unique_lock<std::mutex> lock(m_handMutex);
      m_handed.wait(lock, [&] { return m_ending || !m_handedOut.empty(); });
      if (m_ending) return;
      job = std::move(m_handedOut.front());
      m_handedOut.pop_front();
      ++m_running;
    }
    const bool handsOn = Finish(job);
    {
      // Free again before the controller hears of it, so that its round can hand out the next.
      std::lock_guard<std::mutex> lock(m_handMutex);
      --m_running;
    }
    // The round first: waking the owner may put this thread off its CPU on a busy machine, and
    // the job's successor (and this thread's next job) must not wait for it to come back. An
    // owner whose round would find nothing to do is not woken at all.
    if (m_finishHook != nullptr) m_finishHook(m_finishContext);
    if (m_signal != nullptr && (!handsOn || m_finishHook == nullptr || m_stopping.load())) {
      m_signal->Notify();
    }
  }
}

bool WorkerPool::Finish(const RefPtr<Job>& job) {
  bool succeeded = false;
  if (!job->Skipped()) {
    // A job's failure must not end the pool thread: an exception counts as a failed run.
    try {
      succeeded = job->Run();
    } catch (...) {
      succeeded = false;
    }
  }
  job->SetSucceeded(succeeded);
  job->ReleaseInputs();
  // Read before the push: from then on the controller's rounds own the job.
  const Job* target = job->GetTarget();
  const bool handsOn =
      succeeded && job->GetOutput() != nullptr && target != nullptr && !target->RunsInline();
  m_finishedQueue.Push(job);
  return handsOn;
}

void WorkerPool::PushJob(const RefPtr<Job>& job) {
  if (job->Skipped()) {
    job->SetSucceeded(false);
    m_finishedQueue.Push(job);
    m_outstanding.fetch_add(1);
    return;
  }
  m_runQueue.Push(job);
}

bool WorkerPool::Submit(const RefPtr<Job>& job) {
  if (m_stopping.load()) return false;
  if (job->RunsInline()) {
    Finish(job);
    // What it finished (and the jobs it may have queued) waits for the owner's next round: a
    // change, so that an owner about to wait for one goes round at once.
    if (m_signal != nullptr) m_signal->Notify();
  } else {
    std::lock_guard<std::mutex> lock(m_handMutex);
    if (m_running + static_cast<int32_t>(m_handedOut.size()) >= m_runLimit) return false;
    m_handedOut.push_back(job);
    m_unwoken.fetch_add(1);
  }
  m_outstanding.fetch_add(1);
  return true;
}

bool WorkerPool::RunPending(bool inlineAllowed) {
  if (m_stopping.load()) DropFinished();
  for (int32_t i = 0; i < m_runLimit && !m_runQueue.Empty(); ++i) {
    const RefPtr<Job> job = *m_runQueue.Front();
    if (!inlineAllowed && job->RunsInline()) break;
    if (!Submit(job)) break;  // tried again on a later call
    m_runQueue.Drop();
  }
  return m_outstanding.load() != 0 || !m_runQueue.Empty() || !m_finishedQueue.Empty();
}

void WorkerPool::WakeHanded() {
  for (int32_t count = m_unwoken.exchange(0); count > 0; --count) m_handed.notify_one();
}

RefPtr<Job> WorkerPool::PopFinished() {
  RefPtr<Job> job;
  if (!m_finishedQueue.TryPop(&job)) return nullptr;
  m_outstanding.fetch_sub(1);
  if (m_stopping.load()) return nullptr;
  return job;
}

void WorkerPool::Stop() {
  m_runQueue.Clear();
  m_stopping = true;
  {
    std::lock_guard<std::mutex> lock(m_handMutex);
    m_outstanding.fetch_sub(static_cast<int32_t>(m_handedOut.size()));
    m_handedOut.clear();
  }
  DropFinished();
}

void WorkerPool::Resume() {
  m_stopping = false;
}

void WorkerPool::DropFinished() {
  RefPtr<Job> job;
  while (m_finishedQueue.TryPop(&job)) {
    m_outstanding.fetch_sub(1);
    job.Reset();
  }
}

}  // namespace Quillmar::Jobs
