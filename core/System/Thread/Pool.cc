/*
 * Runs tasks on kept worker threads that sleep in PoolWorkerLoop between tasks. CreateInPool takes
 * a worker from PoolGetWorker, waits for its done event, fills in argument, task and function, and
 * sets wake; the worker runs the task, publishes its result, puts itself on the pool's idle stack
 * and sets done again. The pool's mutex guards the two worker lists, while the hand-over of a task
 * rests on the events and the atomic fields. PoolDelete first stops new tasks, then wakes and
 * joins the workers, then frees the pool.
 */
#include "core/System/Thread/Pool.h"

#include <new>

#include "core/System/Thread/ThreadInternal.h"

namespace Quillmar::Thread {
namespace {

constinit std::atomic<Pool*> g_defaultPool{nullptr};

uint32_t PoolWorkerLoop(void* argument) {
  PoolWorker* worker = static_cast<PoolWorker*>(argument);
  for (;;) {
    // Set at the start of every pass, the first one included, so CreateInPool can wait for a
    // brand-new worker in the same way as for a reused one.
    Lock::EventSet(&worker->done);
    Lock::EventWait(&worker->wake);
    // Read once: a pool being deleted clears it while its workers wake for their tasks.
    const Entry entry = worker->entry.load(std::memory_order_acquire);
    if (entry == nullptr) {
      // A task handed as the pool was deleted is not run: it ends, and its reference goes.
      if (Record* task = worker->task.exchange(nullptr, std::memory_order_acq_rel)) {
        task->exitCode.store(0xFFFFFFFFu, std::memory_order_release);
        task->state.store(kStateEnded, std::memory_order_release);
        Release(task);
      }
      Lock::EventSet(&worker->done);
      return 0;
    }
    Record* task = worker->task.load(std::memory_order_acquire);
    task->state.store(kStateRunning, std::memory_order_release);
    uint32_t code = 0xFFFFFFFFu;
    try {
      code = entry(worker->argument);
    } catch (...) {
      // A task's exception must not end the worker; the task ends with the exit code ~0. A
      // cancellation of the worker (CancelTask marks the worker's record ended) goes on.
      if (worker->thread->state.load(std::memory_order_acquire) == kStateEnded) {
        throw;
      }
    }
    // The code goes before the state: a thread that sees the task ended also sees its exit code.
    task->exitCode.store(code, std::memory_order_release);
    task->state.store(kStateEnded, std::memory_order_release);
    // With the task cleared, Start and Join pass over the ended record. This comes before the
    // release, which may free the record.
    worker->task.store(nullptr, std::memory_order_release);
    worker->entry.store(nullptr, std::memory_order_release);
    worker->argument = nullptr;
    Release(task);
    // From here another thread can take the worker before it has set done; the wait in
    // CreateInPool covers that gap.
    Lock::ScopedRecursiveLock lock(worker->pool->mutex);
    worker->pool->idle.push_back(worker);
  }
}

// A worker record with both events, not yet started; null when it cannot be made.
PoolWorker* NewWorker() {
  PoolWorker* worker = new (std::nothrow) PoolWorker;
  if (worker == nullptr) {
    return nullptr;
  }
  Lock::EventCreate(&worker->wake);
  Lock::EventCreate(&worker->done);
  if (worker->wake.handle == nullptr || worker->done.handle == nullptr) {
    Lock::EventDestroy(&worker->wake);
    Lock::EventDestroy(&worker->done);
    delete worker;
    return nullptr;
  }
  return worker;
}

// Ends the worker's thread, joins it and frees the worker.
void StopWorker(PoolWorker* worker) {
  if (worker->thread != nullptr) {
    worker->entry.store(nullptr, std::memory_order_release);
    Lock::EventSet(&worker->wake);
    // An idle worker has set done already, so this wait may return before the thread ends; only
    // the Join below makes it right to destroy the events and free the worker.
    Lock::EventWait(&worker->done);
    Lock::EventSet(&worker->wake);
    Join(worker->thread);
    Release(worker->thread);
    worker->thread = nullptr;
  }
  Lock::EventDestroy(&worker->wake);
  Lock::EventDestroy(&worker->done);
  delete worker;
}

// A new started worker of `pool`; null when it cannot be made or started.
PoolWorker* StartWorker(Pool* pool, bool suspended, size_t stackSize) {
  PoolWorker* worker = NewWorker();
  if (worker == nullptr) {
    return nullptr;
  }
  if (CreatePoolWorker(worker, pool, suspended, stackSize) == 0) {
    StopWorker(worker);
    return nullptr;
  }
  return worker;
}

}  // namespace

int CreatePoolWorker(PoolWorker* worker, Pool* pool, bool suspended, size_t stackSize) {
  worker->pool = pool;
  Record* record = nullptr;
  // Created suspended in either case: the loop and GetCurrentThread read worker->thread, so both
  // links must be stored before Start lets the thread run.
  if (Create(&PoolWorkerLoop, worker, &record, kPoolWorkerThreadName, true, stackSize) == 0) {
    return 0;
  }
  record->poolWorker.store(worker, std::memory_order_release);
  worker->thread = record;
  if (!suspended) {
    Start(record);
  }
  return 1;
}

void PoolInit(Pool* pool, int32_t workersAtStart, int32_t maximum, uint64_t value) {
  pool->value = value;
  Lock::ScopedRecursiveLock lock(pool->mutex);
  pool->accepting.store(workersAtStart, std::memory_order_release);
  pool->maximum = maximum;
  for (int32_t i = 0; i < workersAtStart; ++i) {
    PoolWorker* worker = StartWorker(pool, false, 0);
    // A failed start leaves a smaller pool, not a failed one: accepting keeps workersAtStart, so
    // PoolGetWorker may start more later.
    if (worker == nullptr) {
      break;
    }
    pool->idle.push_back(worker);
    pool->all.push_back(worker);
  }
}

int PoolCreate(Pool** out, int32_t workersAtStart, int32_t maximum, uint64_t reserved,
               uint64_t value) {
  *out = nullptr;
  if (reserved != 0) {
    return 0;
  }
  InitOnce();
  Pool* pool = new (std::nothrow) Pool;
  if (pool == nullptr) {
    return 0;
  }
  PoolInit(pool, workersAtStart, maximum, value);
  *out = pool;
  return 1;
}

PoolWorker* PoolGetWorker(Pool* pool, bool suspended, size_t stackSize) {
  Lock::ScopedRecursiveLock lock(pool->mutex);
  if (pool->accepting.load(std::memory_order_acquire) == 0) {
    return nullptr;
  }
  if (!pool->idle.empty()) {
    // A reused worker already runs with the stack it was made with; suspended and stackSize count
    // only for a new one.
    PoolWorker* worker = pool->idle.back();
    pool->idle.pop_back();
    return worker;
  }
  // With maximum 2 and both workers busy the answer is null at once; nothing waits for a worker to
  // come free.
  if (pool->maximum != 0 && pool->all.size() >= static_cast<size_t>(pool->maximum)) {
    return nullptr;
  }
  PoolWorker* worker = StartWorker(pool, suspended, stackSize);
  if (worker == nullptr) {
    return nullptr;
  }
  pool->all.push_back(worker);
  return worker;
}

int CreateInPool(Pool* pool, Entry entry, void* argument, Record** out, bool suspended,
                 size_t stackSize) {
  *out = nullptr;
  if (pool == nullptr) {
    pool = g_defaultPool.load(std::memory_order_acquire);
    if (pool == nullptr) {
      Pool* made = nullptr;
      if (PoolCreate(&made, 1, 0, 0, 1) == 0) {
        return 0;
      }
      Pool* expected = nullptr;
      // Two threads may both have made a pool. The one whose exchange fails finds the winner's
      // pool in expected, deletes its own and goes on with the other.
      if (g_defaultPool.compare_exchange_strong(expected, made)) {
        pool = made;
      } else {
        PoolDelete(made);
        pool = expected;
      }
    }
  }
  PoolWorker* worker = PoolGetWorker(pool, false, stackSize);
  if (worker == nullptr) {
    return 0;
  }
  Lock::EventWait(&worker->done);
  Record* task = NewRecord(entry, argument, nullptr);
  if (task == nullptr) {
    // The worker stays idle: put it back and leave its done event as it was.
    Lock::EventSet(&worker->done);
    Lock::ScopedRecursiveLock lock(pool->mutex);
    pool->idle.push_back(worker);
    return 0;
  }
  task->state.store(suspended ? kStateSuspended : kStateRunning);
  task->poolWorker.store(worker, std::memory_order_release);
  // The function last: a worker that finds it finds the task and its argument too.
  worker->argument = argument;
  worker->task.store(task, std::memory_order_release);
  worker->entry.store(entry, std::memory_order_release);
  *out = task;
  // A suspended task holds its worker, off the idle stack and asleep, until Start sets wake.
  if (!suspended) {
    Lock::EventSet(&worker->wake);
  }
  return 1;
}

int RunInPool(Pool* pool, Entry entry, void* argument, bool suspended, size_t stackSize) {
  Record* task = nullptr;
  if (CreateInPool(pool, entry, argument, &task, suspended, stackSize) == 0) {
    return 0;
  }
  Release(task);
  return 1;
}

int RunInDefaultPool(Entry entry, void* argument, bool suspended, size_t stackSize) {
  return RunInPool(nullptr, entry, argument, suspended, stackSize);
}

int PoolDelete(Pool* pool) {
  if (pool == nullptr) {
    return 1;
  }
  std::vector<PoolWorker*> workers;
  {
    // The workers are stopped outside this lock: one that is finishing a task needs the mutex to
    // put itself on the idle stack, and joining it with the mutex held would never return.
    Lock::ScopedRecursiveLock lock(pool->mutex);
    pool->idle.clear();
    pool->accepting.store(0, std::memory_order_release);
    workers = pool->all;
  }
  for (PoolWorker* worker : workers) {
    StopWorker(worker);
  }
  {
    Lock::ScopedRecursiveLock lock(pool->mutex);
    pool->all.clear();
  }
  delete pool;
  return 1;
}

void PoolSetValue(Pool* pool, uint64_t value) {
  Lock::ScopedRecursiveLock lock(pool->mutex);
  pool->value = value;
  for (PoolWorker* worker : pool->idle) {
    worker->value.store(value);
    if (worker->thread != nullptr) {
      worker->thread->poolValue.store(value);
    }
  }
  for (PoolWorker* worker : pool->all) {
    worker->value.store(value);
  }
}

Pool* GetDefaultPoolForTesting() {
  return g_defaultPool.load(std::memory_order_acquire);
}

namespace Internal {
void DeleteDefaultPool() {
  // Taken out before it is deleted, so a later CreateInPool finds null and makes a new pool.
  PoolDelete(g_defaultPool.exchange(nullptr));
}
}  // namespace Internal

}  // namespace Quillmar::Thread
