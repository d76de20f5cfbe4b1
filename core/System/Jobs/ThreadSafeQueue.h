// A double-ended queue that several threads may use, each operation under the queue's mutex.
#pragma once

#include <cstddef>
#include <deque>

#include "core/System/Lock/Mutex.h"

namespace Quillmar::Util {

// ThreadSafeQueue holds elements in order; every operation takes the queue's recursive mutex,
// so producers and consumers on different threads may share it. Elements are copied in and out
// (a queue of Jobs::RefPtr therefore holds one reference per element). Owned by one object;
// neither copied nor moved.
template <class T>
class ThreadSafeQueue {
 public:
  ThreadSafeQueue() = default;
  virtual ~ThreadSafeQueue() = default;
  ThreadSafeQueue(const ThreadSafeQueue&) = delete;
  ThreadSafeQueue& operator=(const ThreadSafeQueue&) = delete;

  // Appends at the back.
  virtual void Push(const T& value) {
    Lock::ScopedRecursiveLock lock(m_mutex);
    m_items.push_back(value);
  }
  // The front element; the caller makes sure the queue is not empty (and that no other thread
  // takes it meanwhile).
  virtual T* Front() {
    Lock::ScopedRecursiveLock lock(m_mutex);
    return &m_items.front();
  }
  // Copies the front into `out` and removes it; false when empty.
  virtual bool TryPop(T* out) {
    Lock::ScopedRecursiveLock lock(m_mutex);
    if (m_items.empty()) return false;
    *out = m_items.front();
    m_items.pop_front();
    return true;
  }
  // Removes the front; false when empty.
  virtual bool Drop() {
    Lock::ScopedRecursiveLock lock(m_mutex);
    if (m_items.empty()) return false;
    m_items.pop_front();
    return true;
  }
  void Clear() {
    Lock::ScopedRecursiveLock lock(m_mutex);
    m_items.clear();
  }
  size_t Size() {
    Lock::ScopedRecursiveLock lock(m_mutex);
    return m_items.size();
  }
  bool Empty() { return Size() == 0; }

 private:
  Lock::RecursiveMutex m_mutex;
  std::deque<T> m_items;  // guarded by m_mutex
};

}  // namespace Quillmar::Util
