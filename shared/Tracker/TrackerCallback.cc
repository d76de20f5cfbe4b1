#include "shared/Tracker/TrackerCallback.h"

#include "core/System/URL/URL.h"

namespace Tracker {

std::shared_ptr<TrackerHttpDataDownloadCallBack> TrackerHttpDataDownloadCallBack::Create() {
  return std::shared_ptr<TrackerHttpDataDownloadCallBack>(new TrackerHttpDataDownloadCallBack());
}

uint32_t TrackerHttpDataDownloadCallBack::GetTimeout() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_timeoutMs;
}

bool TrackerHttpDataDownloadCallBack::IsSynchronous() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_synchronous;
}

void TrackerHttpDataDownloadCallBack::OnRequestDone() {
  WaitUntil(Clock::now() + std::chrono::milliseconds(GetTimeout()));
}

bool TrackerHttpDataDownloadCallBack::IsCancelled() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_abandoned;
}

bool TrackerHttpDataDownloadCallBack::OnData(const uint8_t* bytes, uint32_t length) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_answer.size() + length > kLargestAnswer) return false;
  m_answer.append(reinterpret_cast<const char*>(bytes), length);
  return true;
}

void TrackerHttpDataDownloadCallBack::OnFinished(int32_t) {
  std::shared_ptr<TrackerHttpDataDownloadCallBack> self;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_finished = true;
    self.swap(m_self);
  }
  m_completed.notify_all();
  // `self` may hold the last reference: nothing below touches the object.
}

void TrackerHttpDataDownloadCallBack::SetTimeout(uint32_t timeoutMs) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_timeoutMs = timeoutMs;
}

void TrackerHttpDataDownloadCallBack::SetSynchronous(bool synchronous) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_synchronous = synchronous;
}

bool TrackerHttpDataDownloadCallBack::Send(const std::string& url) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_self = shared_from_this();
  }
  if (Quillmar::URL::SendRequest(url.c_str(), this)) return true;
  // Not started: the client made no call and will make none.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_self.reset();
  return false;
}

bool TrackerHttpDataDownloadCallBack::WaitUntil(Clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_completed.wait_until(lock, deadline, [this] { return m_finished; })) return true;
  m_abandoned = true;
  return false;
}

std::string TrackerHttpDataDownloadCallBack::Answer() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_answer;
}

}  // namespace Tracker
