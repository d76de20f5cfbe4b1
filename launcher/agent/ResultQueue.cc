#include "launcher/agent/ResultQueue.h"

#include <mutex>

namespace Corvane {

ResultQueue::ResultQueue() { Quillmar::Lock::EventCreate(&m_event); }

ResultQueue::~ResultQueue() {
  Quillmar::Lock::EventSet(&m_event);
  {
    std::lock_guard<Quillmar::Lock::RecursiveMutex> lock(m_lock);
    m_results.clear();
  }
  Quillmar::Lock::EventDestroy(&m_event);
}

void ResultQueue::Post(ByteBuffer& buffer, bool signal) {
  {
    std::lock_guard<Quillmar::Lock::RecursiveMutex> lock(m_lock);
    m_results.emplace_back(std::move(buffer));
  }
  if (signal) Signal();
}

bool ResultQueue::Pop(ByteBuffer& buffer, uint32_t timeoutMs) {
  Quillmar::Lock::EventWaitTimeout(timeoutMs, &m_event);
  std::lock_guard<Quillmar::Lock::RecursiveMutex> lock(m_lock);
  if (m_results.empty()) return false;
  // The former result goes into the removed slot and is released with it.
  buffer.TakeFrom(m_results.front());
  m_results.pop_front();
  return true;
}

void ResultQueue::Signal() { Quillmar::Lock::EventSet(&m_event); }

}  // namespace Corvane
