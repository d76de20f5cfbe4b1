/*
 * Runs each thread behind a reference-counted record: Create allocates it, Trampoline stores it
 * under g_currentKey, runs the entry function and marks it ended. The thread and its creator hold
 * one reference each, and whichever Release comes last detaches an unjoined handle and frees the
 * record. A pool task has such a record but no handle, so Start, Join and CancelTask go through
 * its worker. Live records stay in a set under g_threadMapMutex, which ForEachThread walks.
 * InitOnce has to come first, and a static object here calls it; Shutdown deletes the default pool
 * before the main record.
 */
#include "core/System/Thread/Thread.h"

#include <cstring>
#include <new>
#include <set>
#include <vector>

#include "core/System/Lock/Event.h"
#include "core/System/Lock/Mutex.h"
#include "core/System/Lock/Once.h"
#include "core/System/Memory/Memory.h"
#include "core/System/Thread/Pool.h"
#include "core/System/Thread/Registration.h"
#include "core/System/Thread/Sleep.h"
#include "core/System/Thread/ThreadInternal.h"
#include "core/System/Thread/ThreadLocalStorage.h"

namespace Quillmar::Thread {
namespace {

constinit Lock::OnceFlag g_initOnce;
constinit std::atomic<bool> g_initialized{false};
Lock::Mutex g_tlsMutex;
Lock::Mutex g_threadMapMutex;
pthread_key_t g_currentKey;
constinit std::atomic<Record*> g_mainRecord{nullptr};
constinit std::atomic<size_t> g_defaultStackSize{0};
// Every live record; made on first insert, freed when it becomes empty. Guarded by
// g_threadMapMutex.
constinit std::set<Record*>* g_liveRecords = nullptr;

void InitLayer(void*) {
  Lock::MutexCreate(&g_tlsMutex);
  Lock::MutexCreate(&g_threadMapMutex);
  pthread_key_create(&g_currentKey, nullptr);
  Record* main = NewRecord(nullptr, nullptr, nullptr);
  if (main != nullptr) {
    main->state.store(kStateRunning);
    // The thread that first gets here counts as the main one. Trampoline does not run for it, so
    // there is no second reference to drop; Shutdown frees the record.
    main->references.store(1);
    pthread_setspecific(g_currentKey, main);
  }
  g_mainRecord.store(main);
  // Stored last with release order, so a thread that sees true also sees the key.
  g_initialized.store(true, std::memory_order_release);
}

void* Trampoline(void* argument) {
  Record* record = static_cast<Record*>(argument);
  pthread_setspecific(g_currentKey, record);
  // The system's name of the thread (what ps, top, perf and gdb show) is its record's, cut to
  // the 15 bytes the system keeps; a thread made without a name keeps its parent's.
  if (record->Name()[0] != '\0') {
    // strncpy adds no zero byte when it fills its count; the zeroed sixteenth byte ends the text.
    // "Quillmar Thread Pool Worker" shows as "Quillmar Thread".
    char shown[16] = {};
    std::strncpy(shown, record->Name(), sizeof shown - 1);
    pthread_setname_np(pthread_self(), shown);
  }
  // The thread's own reference goes, and the record ends, however the entry function leaves:
  // by returning, by throwing, or by a cancellation unwinding the stack.
  struct EndGuard {
    Record* record;
    ~EndGuard() {
      record->state.store(kStateEnded, std::memory_order_release);
      Release(record);
    }
  } guard{record};
  // Start only changes the state of a plain thread, so the wait is a poll about once a
  // millisecond, not an event.
  while (record->state.load(std::memory_order_acquire) == kStateSuspended) {
    Sleep(1);
  }
  uint32_t code = 0xFFFFFFFFu;
  try {
    code = record->entry(record->argument);
  } catch (...) {
    // A cancellation unwinds the stack with an exception that must go on (Cancel marks the
    // record ended first); any other exception must not leave the thread, which ends with the
    // exit code ~0.
    if (record->state.load(std::memory_order_acquire) == kStateEnded) {
      throw;
    }
  }
  record->exitCode.store(code, std::memory_order_release);
  return reinterpret_cast<void*>(static_cast<uintptr_t>(code));
}

bool IsPooledTask(const Record* record, PoolWorker** worker) {
  PoolWorker* owner = record->poolWorker.load(std::memory_order_acquire);
  *worker = owner;
  // A worker's own record also points to the worker; it differs from a task's in being
  // worker->thread.
  return owner != nullptr && owner->thread != record;
}

// Takes a reference unless the count already reached 0 (the record is being freed).
bool TryAddRef(Record* record) {
  int32_t count = record->references.load(std::memory_order_relaxed);
  while (count > 0) {
    // A failed exchange reloads count, so a drop to 0 meanwhile ends the loop. Raising 0 to 1
    // would bring back a record that Release is already freeing, and it would be freed twice.
    if (record->references.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel)) {
      return true;
    }
  }
  return false;
}

// The thread layer's own registrations, made while static data is set up.
struct LayerRegistration {
  LayerRegistration() {
    Using::RegisterThread(&thread);
    Using::RegisterThreadLocalStorage(&threadLocalStorage);
  }
  Using::UseHandle thread;
  Using::UseHandle threadLocalStorage;
};
// Static objects of one source file are set up in order, so this must stay below the mutexes: its
// constructor runs InitOnce, which creates them.
LayerRegistration g_registration;

}  // namespace

namespace Internal {

Lock::Mutex* TLSMutex() {
  return &g_tlsMutex;
}

bool LayerInitialized() {
  return g_initialized.load(std::memory_order_acquire);
}

bool StartPthread(Record* record, size_t stackSize) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    return false;
  }
  if (stackSize == 0) {
    stackSize = g_defaultStackSize.load();
  }
  if (stackSize > 0) {
    pthread_attr_setstacksize(&attributes, stackSize);
  }
  pthread_t handle;
  const bool started = pthread_create(&handle, &attributes, &Trampoline, record) == 0;
  pthread_attr_destroy(&attributes);
  if (started) {
    // The new thread never reads the handle; the creator and Join/Detach/Release do.
    record->handle = handle;
    record->hasHandle.store(true, std::memory_order_release);
  }
  return started;
}

void FreeRecord(Record* record) {
  {
    // Out of the set before the memory goes: ForEachThread touches the counts of listed records
    // under this mutex, so a listed record must still exist.
    Lock::ScopedLock lock(&g_threadMapMutex);
    if (g_liveRecords != nullptr) {
      g_liveRecords->erase(record);
      if (g_liveRecords->empty()) {
        delete g_liveRecords;
        g_liveRecords = nullptr;
      }
    }
  }
  record->~Record();
  Memory::Free(record);
}

}  // namespace Internal

void InitOnce() {
  Lock::CallOnce(g_initOnce, &InitLayer, nullptr);
}

Record* NewRecord(Entry entry, void* argument, const char* name) {
  const size_t length = name != nullptr ? std::strlen(name) : 0;
  // One block holds the record and, behind it, its name: "abc" adds 4 bytes, a null name just the
  // closing zero. Freeing the record frees both.
  void* block = QM_ALLOC(sizeof(Record) + length + 1, 0, "Thread record");
  if (block == nullptr) {
    return nullptr;
  }
  Record* record = new (block) Record;
  record->entry = entry;
  record->argument = argument;
  char* text = reinterpret_cast<char*>(record + 1);
  if (length > 0) {
    std::memcpy(text, name, length);
  }
  text[length] = '\0';
  Lock::ScopedLock lock(&g_threadMapMutex);
  try {
    if (g_liveRecords == nullptr) {
      g_liveRecords = new std::set<Record*>;
    }
    g_liveRecords->insert(record);
  } catch (const std::bad_alloc&) {
    // FreeRecord would lock g_threadMapMutex, which is held here.
    record->~Record();
    Memory::Free(record);
    return nullptr;
  }
  return record;
}

int Create(Entry entry, void* argument, Record** out, const char* name, bool suspended,
           size_t stackSize) {
  InitOnce();
  Record* record = NewRecord(entry, argument, name);
  if (record == nullptr) {
    *out = nullptr;
    return 0;
  }
  record->state.store(suspended ? kStateSuspended : kStateRunning);
  *out = record;
  if (!Internal::StartPthread(record, stackSize)) {
    // No thread took its reference, so a single Release would leave the count above 0; the record
    // is freed directly.
    Internal::FreeRecord(record);
    *out = nullptr;
    return 0;
  }
  return 1;
}

int CreateDetached(Entry entry, void* argument, const char* name) {
  Record* record = nullptr;
  if (Create(entry, argument, &record, name, false, 0) == 0) {
    return 0;
  }
  Release(record);
  return 1;
}

int Start(Record* record) {
  if (record == nullptr) {
    return 1;
  }
  PoolWorker* worker = nullptr;
  int32_t suspended = kStateSuspended;
  if (IsPooledTask(record, &worker)) {
    // A worker may have gone on to another task; only the one it still holds may wake it, and the
    // exchange makes a second Start do nothing.
    if (worker->task.load(std::memory_order_acquire) == record &&
        record->state.compare_exchange_strong(suspended, kStateRunning)) {
      Lock::EventSet(&worker->wake);
    }
  } else {
    record->state.compare_exchange_strong(suspended, kStateRunning);
  }
  return 1;
}

int Join(Record* record) {
  if (record == nullptr || record->state.load(std::memory_order_acquire) < 0) {
    return 1;
  }
  PoolWorker* worker = nullptr;
  if (IsPooledTask(record, &worker)) {
    if (worker->task.load(std::memory_order_acquire) != record) {
      return 1;
    }
    Lock::EventWait(&worker->done);
    // The wait used the event up; set again, it lets other joiners and the next CreateInPool
    // through.
    Lock::EventSet(&worker->done);
    return 1;
  }
  // A handle is joined once; a joined thread must not be detached later.
  if (!record->hasHandle.exchange(false, std::memory_order_acq_rel)) {
    return 1;
  }
  return pthread_join(record->handle, nullptr) == 0 ? 1 : 0;
}

int Release(Record* record) {
  if (record == nullptr) {
    return 1;
  }
  // fetch_sub gives the count before: 2 leaves one holder, 1 makes this the last. The detach lets
  // the system reclaim a thread nobody joined, also when the thread itself drops the last
  // reference.
  if (record->references.fetch_sub(1, std::memory_order_acq_rel) - 1 == 0) {
    if (record->hasHandle.exchange(false, std::memory_order_acq_rel)) {
      pthread_detach(record->handle);
    }
    Internal::FreeRecord(record);
  }
  return 1;
}

bool IsRunning(const Record* record) {
  return record != nullptr && record->state.load(std::memory_order_acquire) >= 0;
}

bool Cancel(Record* record) {
  if (record == nullptr) {
    return false;
  }
  // Before pthread_cancel: the catch blocks tell a cancellation by this state and would otherwise
  // swallow the unwinding.
  record->state.store(kStateEnded, std::memory_order_release);
  if (!record->hasHandle.load(std::memory_order_acquire)) {
    return false;
  }
  return pthread_cancel(record->handle) == 0;
}

bool CancelTask(Record* record) {
  PoolWorker* worker = nullptr;
  if (record != nullptr && IsPooledTask(record, &worker)) {
    record->state.store(kStateEnded, std::memory_order_release);
    return Cancel(worker->thread);
  }
  return Cancel(record);
}

void Detach(Record* record) {
  if (record != nullptr && record->hasHandle.exchange(false, std::memory_order_acq_rel)) {
    pthread_detach(record->handle);
  }
}

Record* GetCurrentRecord() {
  if (!Internal::LayerInitialized()) {
    return nullptr;
  }
  return static_cast<Record*>(pthread_getspecific(g_currentKey));
}

Record* GetCurrentThread() {
  Record* current = GetCurrentRecord();
  if (current == nullptr) {
    return nullptr;
  }
  PoolWorker* worker = current->poolWorker.load(std::memory_order_acquire);
  // Code in a pool task sees the task's record; between tasks the worker's own is the answer.
  if (worker != nullptr && worker->thread == current) {
    Record* task = worker->task.load(std::memory_order_acquire);
    if (task != nullptr) {
      return task;
    }
  }
  return current;
}

bool IsMainThread() {
  Record* current = GetCurrentThread();
  return current != nullptr && current == g_mainRecord.load(std::memory_order_acquire);
}

Record* GetMainRecord() {
  return g_mainRecord.load(std::memory_order_acquire);
}

void ForEachThread(void (*function)(Record* record, void* argument), void* argument) {
  InitOnce();
  std::vector<Record*> snapshot;
  {
    Lock::ScopedLock lock(&g_threadMapMutex);
    if (g_liveRecords != nullptr) {
      snapshot.reserve(g_liveRecords->size());
      for (Record* record : *g_liveRecords) {
        if (TryAddRef(record)) {
          snapshot.push_back(record);
        }
      }
    }
  }
  // The mutex is free here, so function may create or release threads, which lock it too; the
  // references keep the records alive.
  for (Record* record : snapshot) {
    function(record, argument);
    Release(record);
  }
}

void SetDefaultStackSize(size_t bytes) {
  g_defaultStackSize.store(bytes);
}

size_t GetDefaultStackSize() {
  return g_defaultStackSize.load();
}

void Stopper::Stop() {
  // The flag goes first, as the Join below waits for the thread to end. A second Stop finds thread
  // null and only sets the flag.
  stop.store(1, std::memory_order_release);
  if (thread == nullptr) {
    return;
  }
  if (IsRunning(thread)) {
    Join(thread);
  }
  // The holder's reference goes whether or not the thread had ended already.
  Release(thread);
  thread = nullptr;
}

int StartNamedPipeServer(Entry serverLoop, void* argument, Record** out) {
  return Create(serverLoop, argument, out, kNamedPipeServerThreadName, false, 0);
}

namespace {
uint32_t StreamingStorageEntry(void* argument) {
  return static_cast<IStreamingStorageThread*>(argument)->RunStorageThread();
}
}  // namespace

int StartStreamingStorage(IStreamingStorageThread* storage) {
  Lock::ScopedRecursiveLock lock(storage->StorageMutex());
  Record*& slot = storage->StorageThread();
  if (slot == nullptr) {
    // Create writes the slot itself, null on failure, so the answer is then 0. A slot whose thread
    // has ended is not refilled here; WakeStreamingStorage empties it first.
    Create(&StreamingStorageEntry, storage, &slot, kStreamingStorageThreadName, false, 0);
  }
  return IsRunning(slot) ? 1 : 0;
}

int WakeStreamingStorage(IStreamingStorageThread* storage) {
  // Set before any start, so a thread made below finds the event already set.
  // StartStreamingStorage locks the same mutex again, which needs it to be recursive.
  Lock::EventSet(storage->StorageEvent());
  Lock::ScopedRecursiveLock lock(storage->StorageMutex());
  Record*& slot = storage->StorageThread();
  if (slot != nullptr && !IsRunning(slot)) {
    Join(slot);
    Release(slot);
    slot = nullptr;
  }
  return StartStreamingStorage(storage);
}

void Shutdown() {
  Internal::DeleteDefaultPool();
  Record* main = g_mainRecord.exchange(nullptr);
  if (main != nullptr) {
    // Another thread may call this; the key is cleared only where it holds the record about to be
    // freed, so that GetCurrentRecord does not give it out.
    if (pthread_getspecific(g_currentKey) == main) {
      pthread_setspecific(g_currentKey, nullptr);
    }
    Internal::FreeRecord(main);
  }
}

}  // namespace Quillmar::Thread

namespace Quillmar::Using {

void RegisterThread(UseHandle* handle) {
  GlobalUse::SetShutdown(handle, kThreadEntry, &Thread::Shutdown);
  GlobalUse::AddDependency(kThreadEntry, "Quillmar::Memory");
  GlobalUse::AddDependency(kThreadLocalStorageEntry, kThreadEntry);
  try {
    // Comes last, with shutdown and dependencies already registered, which is why a throw has to
    // give the use back.
    Thread::InitOnce();
  } catch (...) {
    handle->SetName(nullptr);
    GlobalUse::Unuse(kThreadEntry);
    throw;
  }
}

void RegisterThreadLocalStorage(UseHandle* handle) {
  GlobalUse::SetShutdown(handle, kThreadLocalStorageEntry, &ThreadLocalStorage::RunThreadExit);
  GlobalUse::AddDependency(kThreadLocalStorageEntry, "Quillmar::Memory");
  GlobalUse::AddDependency(kThreadLocalStorageEntry, kThreadEntry);
}

}  // namespace Quillmar::Using
