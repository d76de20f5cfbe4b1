// Thread pools: named worker threads ("Quillmar Thread Pool Worker") kept alive to run short
// tasks as if each task were a thread of its own, and the simpler worker set.
//
// A task gets its own Record (two references: the worker drops one when the task ends, the
// caller holds the other) so Join, Start, IsRunning and GetCurrentThread treat it like a
// thread. Idle workers are reused last-in, first-out. Each pool is guarded by its own recursive
// mutex; any thread may create tasks in a pool; the pool's creator deletes it once no task of
// it is running.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/System/Lock/Event.h"
#include "core/System/Lock/Mutex.h"
#include "core/System/Thread/Thread.h"

namespace Quillmar::Thread {

struct Pool;

// One worker of a pool. The worker's thread writes nothing but the task's exit code and state
// while it runs a task; the task fields are written by CreateInPool after the done event.
struct PoolWorker {
  Record* thread = nullptr;  // the worker's own thread
  Pool* pool = nullptr;
  Lock::Event wake;
  Lock::Event done;
  std::atomic<Record*> task{nullptr};
  // The handed task's function; null asks the worker to end (StopWorker may clear it at any
  // moment, so the worker reads it once for each wake).
  std::atomic<Entry> entry{nullptr};
  void* argument = nullptr;
  std::atomic<uint64_t> value{0};
};

// The pool body.
struct Pool {
  std::atomic<int32_t> accepting{0};  // workers started at creation; 0 once shut down
  int32_t maximum = 0;                // 0 = no limit
  Lock::RecursiveMutex mutex;
  std::vector<PoolWorker*> idle;  // guarded by mutex; used as a stack
  std::vector<PoolWorker*> all;   // guarded by mutex
  uint64_t value = 0;             // kept, read by nobody
};

// Starts "Quillmar Thread Pool Worker" on the worker loop for `worker` (whose events exist) and
// stores the pool in it. Answers 1, 0 when the thread cannot start.
int CreatePoolWorker(PoolWorker* worker, Pool* pool, bool suspended, size_t stackSize);

// Builds a pool with `workersAtStart` running workers and at most `maximum` workers (0 = no
// limit). Answers 1 and stores the body; 0 (storing null) unless `reserved` is 0. A pool made
// with no workers at start accepts no tasks.
int PoolCreate(Pool** out, int32_t workersAtStart, int32_t maximum, uint64_t reserved,
               uint64_t value);
// Fills a new body: its vectors, value, accepting word, maximum and the first workers.
void PoolInit(Pool* pool, int32_t workersAtStart, int32_t maximum, uint64_t value);
// A worker for one task: the last idle one, else a new one below the maximum; null when the pool
// no longer accepts, the maximum is reached or a new worker cannot be started.
PoolWorker* PoolGetWorker(Pool* pool, bool suspended, size_t stackSize);
// Runs entry(argument) on a worker of `pool` (null = the default pool, made on first use with one
// worker and no limit). Stores the task's record in `out` (the caller owns one reference) and
// answers 1; answers 0 and stores null when no worker is to be had.
int CreateInPool(Pool* pool, Entry entry, void* argument, Record** out, bool suspended,
                 size_t stackSize);
// CreateInPool, dropping the caller's reference to the task. Answers 1 or 0.
int RunInPool(Pool* pool, Entry entry, void* argument, bool suspended, size_t stackSize);
int RunInDefaultPool(Entry entry, void* argument, bool suspended, size_t stackSize);
// Stops and joins every worker and frees the pool. Null allowed. Answers 1.
int PoolDelete(Pool* pool);
// Stores `value` in the pool, its idle workers and their thread records, and all workers.
void PoolSetValue(Pool* pool, uint64_t value);

// The default pool (null before first use).
Pool* GetDefaultPoolForTesting();

// ---- Worker set ----------------------------------------------------------------------------

// One worker of a worker set: an unnamed thread with a 256 KB stack that runs function(argument)
// each time it is woken with a function set, and ends when woken without one.
struct SetWorker {
  Record* thread = nullptr;
  Lock::Event wake;
  Lock::Event done;
  void (*function)(void* argument) = nullptr;
  void* argument = nullptr;
};

inline constexpr size_t kSetWorkerStackSize = 256 * 1024;

// Creates both events and starts the worker's thread. Answers 1, 0 when the thread cannot start.
int SetWorkerInit(SetWorker* worker);
// Ends the worker's thread (wake without a function), joins and releases it, closes the events.
void SetWorkerDestroy(SetWorker* worker);
// Waits for the worker's done event.
void SetWorkerWait(SetWorker* worker);

// Workers handed out at most `maximum` at a time, reused last-in, first-out. Guarded by its own
// recursive mutex; owned by one holder that destroys it.
struct WorkerSet {
  Lock::RecursiveMutex mutex;
  std::vector<SetWorker*> free;  // guarded by mutex
  int32_t inUse = 0;             // guarded by mutex
  int32_t maximum = 0;
};

// A new empty set with the given maximum.
WorkerSet* WorkerSetCreate(int32_t maximum);
// Hands out up to min(n, maximum - in use) workers into `out`, first free ones (last in, first
// out), then new ones; answers how many.
int WorkerSetTake(WorkerSet* set, int32_t n, SetWorker** out);
// Puts the n workers back on the free list in the order given.
void WorkerSetGiveBack(WorkerSet* set, int32_t n, SetWorker** workers);
// Destroys and frees every free worker, then the set.
void WorkerSetDestroy(WorkerSet* set);

}  // namespace Quillmar::Thread
