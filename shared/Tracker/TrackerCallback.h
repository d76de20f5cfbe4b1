// The sink of one tracker announce request.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/System/URL/DownloadCallback.h"

namespace Tracker {

// TrackerHttpDataDownloadCallBack collects the answer of one announce (a GET; the answer is not
// used) and tells its sender when the request has completed.
//
// Ownership: made only through Create and held by shared pointers. Send keeps a reference of the
// object to itself until the HTTP client's one OnFinished, so a sender may stop waiting (and drop
// its pointer) while the request still runs: the client never calls into a destroyed object.
//
// Threads: the sender's thread sends and waits; OnData and OnFinished come from the HTTP client's
// connection thread. A mutex guards the answer and the completion.
class TrackerHttpDataDownloadCallBack final
    : public Quillmar::URL::DownloadCallback,
      public std::enable_shared_from_this<TrackerHttpDataDownloadCallBack> {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr uint32_t kInitialTimeoutMs = 10000;
  // A tracker's answer is a short bencoded dictionary; past this many bytes the request fails.
  static constexpr size_t kLargestAnswer = 1u << 20;

  static std::shared_ptr<TrackerHttpDataDownloadCallBack> Create();
  ~TrackerHttpDataDownloadCallBack() override = default;

  bool WantsBody() override { return true; }
  uint32_t GetTimeout() override;
  bool IsSynchronous() override;
  // The end of a synchronous request: waits for completion, at most the time-out.
  void OnRequestDone() override;
  // True once the sender stopped waiting: the client then ends the request after its next block.
  bool IsCancelled() override;
  bool OnData(const uint8_t* bytes, uint32_t length) override;
  void OnFinished(int32_t result) override;

  void SetTimeout(uint32_t timeoutMs);
  void SetSynchronous(bool synchronous);

  // Starts the request for `url`. False, with nothing to wait for, when it could not be started.
  bool Send(const std::string& url);
  // Waits until the request has completed or `deadline` has passed; true when it completed.
  // After a false answer the request is abandoned.
  bool WaitUntil(Clock::time_point deadline);
  std::string Answer();

 private:
  TrackerHttpDataDownloadCallBack() = default;

  std::mutex m_mutex;
  std::condition_variable m_completed;
  std::string m_answer;                                    // guarded by m_mutex
  uint32_t m_timeoutMs = kInitialTimeoutMs;                // guarded by m_mutex
  bool m_synchronous = true;                               // guarded by m_mutex
  bool m_finished = false;                                 // guarded by m_mutex
  bool m_abandoned = false;                                // guarded by m_mutex
  std::shared_ptr<TrackerHttpDataDownloadCallBack> m_self;  // guarded by m_mutex
};

}  // namespace Tracker
