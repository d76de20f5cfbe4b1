#include "core/System/Jobs/WorkerPool.h"

#include "core/System/Thread/Pool.h"
#include "core/System/Thread/Sleep.h"

namespace Quillmar::Jobs {
namespace {

// What travels to the pool thread: the job (one reference) and where it goes when done.
struct RunItem {
  RefPtr<Job> job;
  Util::ThreadSafeQueue<RefPtr<Job>>* finished;
};

uint32_t RunItemBody(void* argument) {
  RunItem* item = static_cast<RunItem*>(argument);
  Job* job = item->job.Get();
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
  item->finished->Push(item->job);
  delete item;
  Quillmar::Thread::Sleep(0);
  return 0;
}

}  // namespace

WorkerPool::WorkerPool(int32_t threads) : m_runLimit(threads) {
  Quillmar::Thread::PoolCreate(&m_threads, threads, threads, 0, 1);
}

WorkerPool::~WorkerPool() {
  Quillmar::Thread::PoolDelete(m_threads);
  DropFinished();
  m_runQueue.Clear();
}

bool WorkerPool::Run(Quillmar::Thread::Entry entry, void* argument) {
  return m_threads != nullptr &&
         Quillmar::Thread::RunInPool(m_threads, entry, argument, false, 0) != 0;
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
  RunItem* item = new RunItem{job, &m_finishedQueue};
  if (job->RunsInline()) {
    RunItemBody(item);
  } else if (!Run(&RunItemBody, item)) {
    delete item;
    return false;
  }
  m_outstanding.fetch_add(1);
  return true;
}

bool WorkerPool::RunPending() {
  if (m_stopping.load()) DropFinished();
  for (int32_t i = 0; i < m_runLimit && !m_runQueue.Empty(); ++i) {
    const RefPtr<Job> job = *m_runQueue.Front();
    if (!Submit(job)) break;  // tried again on a later call
    m_runQueue.Drop();
  }
  return m_outstanding.load() != 0 || !m_runQueue.Empty() || !m_finishedQueue.Empty();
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
