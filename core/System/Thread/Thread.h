// The thread layer: reference-counted thread records with names, started through one trampoline
// that makes the record the thread's current thread and can hold it suspended until started.
//
// A record is made with two references, one for the creator and one for the thread itself; the
// thread drops its own when its entry function returns, the creator drops its one with Release.
// The last Release frees the record (detaching the thread when nobody joined it). Every function
// may be called from any thread; the set of live records is guarded by the thread-map mutex.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Quillmar::Lock {
class RecursiveMutex;
struct Event;
}  // namespace Quillmar::Lock

namespace Quillmar::Thread {

// A thread's entry function: takes the argument given at creation, answers the exit code.
using Entry = uint32_t (*)(void* argument);

struct PoolWorker;

// Thread states.
inline constexpr int32_t kStateSuspended = 0;
inline constexpr int32_t kStateRunning = 1;
inline constexpr int32_t kStateEnded = -1;

// One thread, or one task run by a pool worker. Made by NewRecord as one heap block with the
// name behind it; shared by counted references (see the file comment).
struct Record {
  pthread_t handle{};
  std::atomic<bool> hasHandle{false};  // a POSIX thread exists that nobody joined or detached
  std::atomic<uint64_t> poolValue{0};
  void* argument = nullptr;
  Entry entry = nullptr;
  std::atomic<int32_t> state{kStateSuspended};
  std::atomic<int32_t> references{2};
  std::atomic<uint32_t> exitCode{0};
  std::atomic<PoolWorker*> poolWorker{nullptr};  // the worker that runs this record, if any
  std::atomic<int64_t> lastHeartbeat{0};         // core nanoseconds
  std::atomic<int64_t> hangTimeout{0};           // nanoseconds; 0 = not watched

  // The name given at creation ("" when none).
  const char* Name() const { return reinterpret_cast<const char*>(this + 1); }
};

// Sets the layer up once: its mutexes, the current-thread key, and a record for the calling
// thread as the main thread. Later calls do nothing. The registration of "Quillmar::Thread"
// calls it while static data is set up.
void InitOnce();

// Makes a record (state 0, two references) with a copy of `name` (null = "") and adds it to the
// live records. Null when memory runs out.
Record* NewRecord(Entry entry, void* argument, const char* name);

// Starts a thread of its own running entry(argument). When `suspended`, the thread waits until
// Start. `stackSize` 0 means the layer's default (SetDefaultStackSize; 0 = the system's). Answers
// 1 and stores the record in `out` (the caller owns one reference); on failure stores null,
// frees the record and answers 0.
int Create(Entry entry, void* argument, Record** out, const char* name, bool suspended,
           size_t stackSize);
// Create, not suspended, dropping the caller's reference at once. Answers 1 or 0.
int CreateDetached(Entry entry, void* argument, const char* name);
// Releases a suspended thread or pooled task. Answers 1.
int Start(Record* record);
// Waits for the thread or pooled task to end. Answers 1 at once for null or an ended record;
// 0 when pthread_join fails.
int Join(Record* record);
// Drops one reference; the last frees the record. Null allowed. Answers 1.
int Release(Record* record);
// True for a record that has not ended.
bool IsRunning(const Record* record);
// Marks the record ended and cancels its POSIX thread; true when the cancel succeeded.
bool Cancel(Record* record);
// As Cancel, but for a pooled task cancels the worker's thread (the worker is lost to its pool).
bool CancelTask(Record* record);
// Detaches the POSIX thread (nothing when there is none).
void Detach(Record* record);

// The calling thread's record; null on a thread the layer did not start (other than the main
// thread).
Record* GetCurrentRecord();
// As GetCurrentRecord, but on a pool worker the record of the task it runs.
Record* GetCurrentThread();
// Whether GetCurrentThread is the main thread's record.
bool IsMainThread();
// The main thread's record (null after the layer's shutdown).
Record* GetMainRecord();

// Calls function(record, argument) for a snapshot of the live records, outside the lock. Each
// record is kept alive during its call.
void ForEachThread(void (*function)(Record* record, void* argument), void* argument);

// The stack size of threads created with stackSize 0 (0 = the system's default).
void SetDefaultStackSize(size_t bytes);
size_t GetDefaultStackSize();

// A stop flag and a thread record: Stop sets the flag, then, when the thread exists and has not
// ended, joins it and releases the holder's reference. The owner's thread calls Stop.
struct Stopper {
  std::atomic<int32_t> stop{0};
  Record* thread = nullptr;
  void Stop();
};

// ---- Named starters -------------------------------------------------------------------------

inline constexpr const char* kPoolWorkerThreadName = "Quillmar Thread Pool Worker";
inline constexpr const char* kNamedPipeServerThreadName = "NamedPipe Server Thread";
inline constexpr const char* kStreamingStorageThreadName = "Streaming Storage Thread";

// Starts the named-pipe server thread running serverLoop(argument). The named-pipe module passes
// its server loop. Answers 1 or 0 as Create.
int StartNamedPipeServer(Entry serverLoop, void* argument, Record** out);

// What the streaming storage offers its background thread: a mutex under which the thread is
// started, the event that wakes the thread, the slot of its record and the thread's loop. The
// storage owns all of them and outlives the thread.
class IStreamingStorageThread {
 public:
  virtual ~IStreamingStorageThread() = default;
  virtual Lock::RecursiveMutex& StorageMutex() = 0;
  virtual Lock::Event* StorageEvent() = 0;
  virtual Record*& StorageThread() = 0;
  virtual uint32_t RunStorageThread() = 0;
};
// Starts "Streaming Storage Thread" for the storage once (nothing when its record slot is set),
// under the storage's mutex. Answers 1 when the thread runs afterwards.
int StartStreamingStorage(IStreamingStorageThread* storage);
// Sets the storage's event and starts the thread when it is not running.
int WakeStreamingStorage(IStreamingStorageThread* storage);

// ---- Watchdog and timers -------------------------------------------------------------------

// Stores the current core time as the record's last heartbeat (null = GetCurrentThread; nothing
// when there is none).
void Heartbeat(Record* record);
// Stores the hang time-out; a non-zero one also records a heartbeat and starts the watchdog
// thread once.
void SetHangTimeout(Record* record, int64_t nanoseconds);
// The function the watchdog calls, on its own thread, for each thread whose heartbeat is older
// than its time-out (again on every pass until the heartbeat moves). Null = none (the default).
using HangCallback = void (*)(Record* record);
void SetHangCallback(HangCallback callback);
// One pass of the watchdog at core time `now`; answers how many threads were reported hung.
int WatchdogPassForTesting(int64_t now);

// A timer function answers its next due time (core nanoseconds), or 0 to run again next pass.
using TimerFunction = int64_t (*)(void* argument);
// Starts the timer thread once.
void StartTimerThread();
// Starts the timer thread and adds a timer due now.
void AddTimer(TimerFunction function, void* argument);
// Adds a timer due at `dueTime` (core nanoseconds).
void AddTimerAt(TimerFunction function, void* argument, int64_t dueTime);
// One pass of the timer loop at core time `now`: runs every timer that is due. Answers the
// milliseconds the loop would sleep before the next pass (at most 100).
uint32_t TimerPassForTesting(int64_t now);

// The thread layer's shutdown (the registry calls it at exit): frees the main thread's record
// and deletes the default pool.
void Shutdown();

}  // namespace Quillmar::Thread
