// A DownloadCallback for tests: it asks for what the test sets and writes every notification
// into a list of events ("status 304", "finished 4") so that tests compare whole sequences.
// Notifications arrive on the connection thread; the record is guarded by a mutex.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/System/URL/DownloadCallback.h"

namespace Quillmar::URL::Testing {

class RecordingCallback : public DownloadCallback {
 public:
  // What the request asks for.
  std::optional<std::string> method;
  const char* body = nullptr;
  std::optional<std::string> rawBody;
  const char* contentType = nullptr;
  const char* authorization = nullptr;
  const char* ifModifiedSince = nullptr;
  const char* cookieName = nullptr;
  const char* cookieValue = nullptr;
  HeaderMap headers;
  bool wantsBody = true;
  bool synchronous = false;
  uint32_t timeoutMs = kDefaultTimeoutMs;
  int64_t rangeFirst = -1;
  int64_t rangeLast = -1;
  bool refuseData = false;
  bool cancelAfterFirstBlock = false;
  std::atomic<bool> cancelNow{false};
  uint32_t lowSpeedBytes = kDefaultLowSpeedBytes;
  uint32_t deadlineMs = kDefaultDeadlineMs;
  std::set<std::string> safeForOtherHosts;
  // Where the callback throws, as a faulty caller's would.
  bool throwOnStatus = false;
  bool throwOnData = false;

  const char* GetIfModifiedSince() override { return ifModifiedSince; }
  bool WantsBody() override { return wantsBody; }
  uint32_t GetTimeout() override { return timeoutMs; }
  uint32_t GetLowSpeedBytes() override { return lowSpeedBytes; }
  uint32_t GetDeadline() override { return deadlineMs; }
  bool IsSafeForOtherHosts(const char* name) override { return safeForOtherHosts.count(name) != 0; }
  void GetRange(int64_t* first, int64_t* last) override {
    *first = rangeFirst;
    *last = rangeLast;
  }
  const char* GetAuthorization() override { return authorization; }
  const HeaderMap* GetHeaders() override { return headers.empty() ? nullptr : &headers; }
  bool IsCancelled() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return cancelNow.load() || (cancelAfterFirstBlock && m_blocks > 0);
  }
  bool IsSynchronous() override { return synchronous; }
  const char* GetPostBody() override { return body; }
  bool GetRawBody(const char** bytes, size_t* length) override {
    if (!rawBody.has_value()) return false;
    *bytes = rawBody->data();
    *length = rawBody->size();
    return true;
  }
  const char* GetContentType() override { return contentType; }
  const char* GetMethod() override {
    return method ? method->c_str() : DownloadCallback::GetMethod();
  }
  void GetCookie(const char** name, const char** value) override {
    *name = cookieName;
    *value = cookieValue;
  }

  void OnLastModified(const char* value) override { Add("last-modified " + std::string(value)); }
  void OnContentLength(int64_t length) override { Add("length " + std::to_string(length)); }
  void OnResponseOK() override { Add("ok"); }
  void OnStatus(int32_t status) override {
    Add("status " + std::to_string(status));
    if (throwOnStatus) throw std::runtime_error("status refused");
  }
  void OnRequestDone() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back("done");
  }
  bool OnData(const uint8_t* bytes, uint32_t length) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_finished) m_events.push_back("data after finish");
    ++m_blocks;
    m_data.append(reinterpret_cast<const char*>(bytes), length);
    if (throwOnData) throw std::runtime_error("data refused");
    return !refuseData;
  }
  void OnFinished(int32_t result) override {
    // Notified under the lock: the test may destroy the callback as soon as it sees the result.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(m_finished ? "finished again" : "finished " + std::to_string(result));
    m_finished = true;
    m_result = result;
    m_done.notify_all();
  }

  // Waits for OnFinished; answers its result, or -100 when it did not come in time.
  int32_t Wait(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) return -100;
    return m_result;
  }
  // The events without the data blocks.
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
  }
  std::string Data() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_data;
  }
  int Blocks() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_blocks;
  }
  bool Finished() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_finished;
  }

 private:
  void Add(std::string event) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_finished) event += " after finish";
    m_events.push_back(std::move(event));
  }

  std::mutex m_mutex;
  std::condition_variable m_done;
  std::vector<std::string> m_events;
  std::string m_data;
  int m_blocks = 0;
  bool m_finished = false;
  int32_t m_result = -1;
};

}  // namespace Quillmar::URL::Testing
