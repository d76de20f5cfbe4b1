/*
 * Lends out reusable threads, up to a maximum, that the borrower drives directly. After
 * WorkerSetTake, the borrower fills in a worker's function and argument, sets its wake event and
 * waits for done, and finally gives the worker back. Waking a worker with a null function ends its
 * loop, which is how SetWorkerDestroy stops the thread before joining it.
 */
#include <algorithm>
#include <new>

#include "core/System/Thread/Pool.h"

namespace Quillmar::Thread {
namespace {

uint32_t SetWorkerLoop(void* argument) {
  SetWorker* worker = static_cast<SetWorker*>(argument);
  for (;;) {
    Lock::EventWait(&worker->wake);
    if (worker->function == nullptr) {
      return 0;
    }
    worker->function(worker->argument);
    // Cleared before done is set: once the waiter returns it may store the next job, which a later
    // clearing would wipe out.
    worker->function = nullptr;
    worker->argument = nullptr;
    Lock::EventSet(&worker->done);
  }
}

}  // namespace

int SetWorkerInit(SetWorker* worker) {
  Lock::EventCreate(&worker->wake);
  Lock::EventCreate(&worker->done);
  return Create(&SetWorkerLoop, worker, &worker->thread, nullptr, false, kSetWorkerStackSize);
}

void SetWorkerDestroy(SetWorker* worker) {
  worker->function = nullptr;
  Lock::EventSet(&worker->wake);
  if (worker->thread != nullptr) {
    Join(worker->thread);
    Release(worker->thread);
    worker->thread = nullptr;
  }
  Lock::EventDestroy(&worker->wake);
  Lock::EventDestroy(&worker->done);
}

void SetWorkerWait(SetWorker* worker) {
  Lock::EventWait(&worker->done);
}

WorkerSet* WorkerSetCreate(int32_t maximum) {
  WorkerSet* set = new (std::nothrow) WorkerSet;
  if (set != nullptr) {
    set->maximum = maximum;
  }
  return set;
}

int WorkerSetTake(WorkerSet* set, int32_t n, SetWorker** out) {
  Lock::ScopedRecursiveLock lock(set->mutex);
  // With a maximum of 8, 6 in use and 5 asked for, 2 are handed out. A negative n gives 0.
  const int32_t wanted = std::max(0, std::min(n, set->maximum - set->inUse));
  int32_t handed = 0;
  while (handed < wanted && !set->free.empty()) {
    out[handed++] = set->free.back();
    set->free.pop_back();
  }
  while (handed < wanted) {
    SetWorker* worker = new (std::nothrow) SetWorker;
    if (worker == nullptr) {
      break;
    }
    if (SetWorkerInit(worker) == 0) {
      // Create stores null in the thread slot when it fails, so this skips the join and only
      // destroys the events.
      SetWorkerDestroy(worker);
      delete worker;
      break;
    }
    out[handed++] = worker;
  }
  set->inUse += handed;
  return handed;
}

void WorkerSetGiveBack(WorkerSet* set, int32_t n, SetWorker** workers) {
  if (n <= 0) {
    return;
  }
  Lock::ScopedRecursiveLock lock(set->mutex);
  for (int32_t i = 0; i < n; ++i) {
    set->free.push_back(workers[i]);
  }
  set->inUse -= n;
}

// Frees only the workers on the free stack, so those taken must be given back first.
void WorkerSetDestroy(WorkerSet* set) {
  if (set == nullptr) {
    return;
  }
  for (SetWorker* worker : set->free) {
    SetWorkerDestroy(worker);
    delete worker;
  }
  set->free.clear();
  delete set;
}

}  // namespace Quillmar::Thread
