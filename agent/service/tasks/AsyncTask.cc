#include "agent/service/tasks/AsyncTask.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <utility>

#include "agent/service/base/Log.h"
#include "agent/service/resources/Database.h"
#include "core/System/Thread/Thread.h"

namespace Vedev {

namespace {

// Task threads created and not yet ended: a thread counts from before its creation to after it
// dropped its reference to the task, so that nothing it runs outlives the count.
struct TaskThreads {
  std::mutex mutex;
  std::condition_variable ended;
  int64_t running = 0;

  void Add() {
    std::lock_guard<std::mutex> lock(mutex);
    ++running;
  }
  void Remove() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      --running;
    }
    ended.notify_all();
  }
};

// Never destroyed: a thread may still leave the count while the process exits.
TaskThreads& Threads() {
  static TaskThreads* const threads = new TaskThreads;
  return *threads;
}

}  // namespace

bool WaitForTaskThreadsForTesting(std::chrono::milliseconds limit) {
  TaskThreads& threads = Threads();
  std::unique_lock<std::mutex> lock(threads.mutex);
  return threads.ended.wait_for(lock, limit, [&] { return threads.running == 0; });
}
namespace {

// The built-in gate of serialised operations: one mutex, held for the holder's life.
class GateHolder : public Quillmar::Lock::RefCounted {
 public:
  GateHolder() { Mutex().lock(); }
  ~GateHolder() override { Mutex().unlock(); }

 private:
  static std::mutex& Mutex() {
    static std::mutex gate;
    return gate;
  }
};

std::mutex g_guardMutex;
SerializedRunGuard g_acquireGuard;  // guarded by g_guardMutex

Scoped<Quillmar::Lock::RefCounted> AcquireSerializedRunGuard() {
  SerializedRunGuard acquire;
  {
    std::lock_guard<std::mutex> lock(g_guardMutex);
    acquire = g_acquireGuard;
  }
  if (acquire) {
    return acquire();
  }
  return Scoped<Quillmar::Lock::RefCounted>(new GateHolder());
}

}  // namespace

void SetSerializedRunGuard(SerializedRunGuard acquire) {
  std::lock_guard<std::mutex> lock(g_guardMutex);
  g_acquireGuard = std::move(acquire);
}

// ---- IAsyncTask ----

IAsyncTask::IAsyncTask(const char* name) : m_name(name != nullptr ? name : "") {}

IAsyncTask::IAsyncTask(const std::string& name) : m_name(name) {}

IAsyncTask::~IAsyncTask() {
  Quillmar::Thread::Release(m_thread);
  for (Quillmar::Thread::Record* record : m_oldThreads) {
    Quillmar::Thread::Release(record);
  }
}

uint32_t IAsyncTask::ThreadEntry(void* argument) {
  // Declared first, so that the thread leaves the count only after the task reference is gone.
  struct Counted {
    ~Counted() { Threads().Remove(); }
  } counted;
  // Adopts the reference Start took for this thread; it may be the last one.
  Scoped<IAsyncTask> task = Scoped<IAsyncTask>::Adopt(static_cast<IAsyncTask*>(argument));
  try {
    return task->Run();
  } catch (const std::exception& e) {
    LogAndPrint(kLogErrors, "Task \"%s\" ended with an exception: %s\n", task->GetName().c_str(),
                e.what());
  } catch (...) {
    LogAndPrint(kLogErrors, "Task \"%s\" ended with an exception\n", task->GetName().c_str());
  }
  return kRunFailed;
}

bool IAsyncTask::Start() {
  bool created = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_thread != nullptr && Quillmar::Thread::IsRunning(m_thread)) {
      return false;
    }
    AddRef();  // the thread's reference; the caller holds one of its own
    Threads().Add();
    Quillmar::Thread::Record* record = nullptr;
    created = Quillmar::Thread::Create(&IAsyncTask::ThreadEntry, this, &record, m_name.c_str(),
                                       false, 0) != 0;
    if (created) {
      // Kept until the destructor: a Join of the earlier thread may still be reading it.
      if (m_thread != nullptr) {
        m_oldThreads.push_back(m_thread);
      }
      m_thread = record;
      m_ended = false;
    }
  }
  if (!created) {
    Threads().Remove();
    Release();  // never the last one: the caller holds a reference
  }
  return created;
}

bool IAsyncTask::Join() {
  Quillmar::Thread::Record* record = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    record = m_thread;
  }
  if (record == nullptr) {
    return true;
  }
  if (record == Quillmar::Thread::GetCurrentRecord()) {
    return false;
  }
  return Quillmar::Thread::Join(record) != 0;
}

bool IAsyncTask::IsRunning() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return Quillmar::Thread::IsRunning(m_thread);
}

bool IAsyncTask::HasStarted() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_started;
}

bool IAsyncTask::FinishedLocked() const {
  return m_thread != nullptr && (m_ended || !Quillmar::Thread::IsRunning(m_thread));
}

bool IAsyncTask::IsFinished() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return FinishedLocked();
}

bool IAsyncTask::WaitForEnd(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_endSeen.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                     [this] { return m_thread == nullptr || m_ended; });
  return FinishedLocked();
}

uint32_t IAsyncTask::Run() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_cancelled.load(std::memory_order_relaxed)) {
      m_ended = true;
      m_endSeen.notify_all();
      return 0;
    }
    m_started = true;
  }
  // The end of the work, however Work leaves: it waits for a cancel under way, so that no
  // OnCancel runs once the work is over.
  struct EndOfWork {
    IAsyncTask* task;
    ~EndOfWork() {
      std::unique_lock<std::mutex> lock(task->m_mutex);
      task->m_cancelDone.wait(lock, [this] { return task->m_cancelling == 0; });
      task->m_ended = true;
      task->m_endSeen.notify_all();
    }
  } end{this};
  return Work();
}

bool IAsyncTask::Cancel() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_ended) {
      return false;
    }
    m_cancelled.store(true, std::memory_order_release);
    ++m_cancelling;
  }
  struct Done {
    IAsyncTask* task;
    ~Done() {
      std::lock_guard<std::mutex> lock(task->m_mutex);
      if (--task->m_cancelling == 0) {
        task->m_cancelDone.notify_all();
      }
    }
  } done{this};
  OnCancel();
  return true;
}

// ---- IAsyncOperation ----

IAsyncOperation::IAsyncOperation(const char* name, bool serialize)
    : IAsyncTask(name), m_serialize(serialize) {}

IAsyncOperation::IAsyncOperation(const std::string& name, bool serialize)
    : IAsyncTask(name), m_serialize(serialize) {}

IAsyncOperation::~IAsyncOperation() {
  ReleaseResource();
}

uint32_t IAsyncOperation::Run() {
  uint32_t result = 0;
  if (m_serialize) {
    Scoped<Quillmar::Lock::RefCounted> guard = AcquireSerializedRunGuard();
    result = IAsyncTask::Run();
  } else {
    result = IAsyncTask::Run();
  }
  // The product admits new operations as soon as the work is done, before the thread ends.
  ReleaseResource();
  if (Scoped<Database> database = Database::Instance()) {
    database->RequestFlush();
  }
  return result;
}

bool IAsyncOperation::Cancel() {
  const bool cancelled = IAsyncTask::Cancel();
  if (!HasStarted()) {
    ReleaseResource();
  }
  return cancelled;
}

void IAsyncOperation::SetOperation(Scoped<Quillmar::Lock::RefCounted> operation) {
  Scoped<Quillmar::Lock::RefCounted> previous;
  {
    std::lock_guard<std::mutex> lock(m_operationMutex);
    previous = std::exchange(m_operation, std::move(operation));
  }
}

void IAsyncOperation::ReleaseResource() {
  Scoped<Quillmar::Lock::RefCounted> released;
  {
    std::lock_guard<std::mutex> lock(m_operationMutex);
    released = std::move(m_operation);
  }
}

bool IAsyncOperation::HoldsOperation() {
  std::lock_guard<std::mutex> lock(m_operationMutex);
  return static_cast<bool>(m_operation);
}

}  // namespace Vedev
