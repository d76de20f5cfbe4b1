// Recursive mutexes: plain functions over a caller-owned POSIX mutex, and RAII forms of them.
#pragma once

#include <pthread.h>

#include "platform/Config.h"

namespace Quillmar::Lock {

// Always of the recursive kind: a thread that holds one may lock it again and must unlock it as
// often. The owner creates and destroys it; any thread may lock it.
using Mutex = pthread_mutex_t;

// Initialises `mutex` as a recursive mutex (all mutexes share one process-wide attribute object,
// made on first use). Answers the platform result, 0 on success.
int MutexCreate(Mutex* mutex);

// The platform calls; they answer the platform result, which callers may ignore.
inline int MutexDestroy(Mutex* mutex) {
  return pthread_mutex_destroy(mutex);
}
inline int MutexLock(Mutex* mutex) {
  return pthread_mutex_lock(mutex);
}
inline int MutexUnlock(Mutex* mutex) {
  return pthread_mutex_unlock(mutex);
}

// Answers `mutex` when it was taken (also again by its holder), null when another thread holds it.
inline Mutex* MutexTryLock(Mutex* mutex) {
  return pthread_mutex_trylock(mutex) == 0 ? mutex : nullptr;
}

// A recursive mutex that creates itself and is destroyed with its owner. Offers lock(), unlock()
// and try_lock() too, so std::lock_guard / std::unique_lock / std::condition_variable_any work.
// Neither copied nor moved (threads refer to its address).
class QM_THREAD_ANNOTATION(capability("mutex")) RecursiveMutex {
 public:
  RecursiveMutex() { MutexCreate(&m_mutex); }
  ~RecursiveMutex() { MutexDestroy(&m_mutex); }
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;

  void Lock() QM_THREAD_ANNOTATION(acquire_capability()) { MutexLock(&m_mutex); }
  void Unlock() QM_THREAD_ANNOTATION(release_capability()) { MutexUnlock(&m_mutex); }
  bool TryLock() QM_THREAD_ANNOTATION(try_acquire_capability(true)) {
    return MutexTryLock(&m_mutex) != nullptr;
  }

  void lock() QM_THREAD_ANNOTATION(acquire_capability()) { Lock(); }
  void unlock() QM_THREAD_ANNOTATION(release_capability()) { Unlock(); }
  bool try_lock() QM_THREAD_ANNOTATION(try_acquire_capability(true)) { return TryLock(); }

  // The raw mutex, for code written against the plain functions.
  Mutex* Native() { return &m_mutex; }

 private:
  Mutex m_mutex;
};

// Holds a caller-owned mutex locked for the lifetime of a scope.
class ScopedLock {
 public:
  explicit ScopedLock(Mutex* mutex) : m_mutex(mutex) { MutexLock(m_mutex); }
  ~ScopedLock() { MutexUnlock(m_mutex); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  Mutex* m_mutex;
};

// Holds a RecursiveMutex locked for the lifetime of a scope (seen by clang's thread-safety
// analysis, unlike a raw Mutex).
class QM_THREAD_ANNOTATION(scoped_lockable) ScopedRecursiveLock {
 public:
  explicit ScopedRecursiveLock(RecursiveMutex& mutex)
      QM_THREAD_ANNOTATION(acquire_capability(mutex))
      : m_mutex(mutex) {
    m_mutex.Lock();
  }
  ~ScopedRecursiveLock() QM_THREAD_ANNOTATION(release_capability()) { m_mutex.Unlock(); }
  ScopedRecursiveLock(const ScopedRecursiveLock&) = delete;
  ScopedRecursiveLock& operator=(const ScopedRecursiveLock&) = delete;

 private:
  RecursiveMutex& m_mutex;
};

}  // namespace Quillmar::Lock
