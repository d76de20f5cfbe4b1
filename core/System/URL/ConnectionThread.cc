#include "core/System/URL/ConnectionThread.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "core/System/Time/Time.h"

namespace Quillmar::URL::Detail {
namespace {

constexpr uint64_t kLongestSleepNs = 100 * 1000000;
constexpr auto kIdleSleep = std::chrono::milliseconds(1000);

// Owns the multi handle and the transfers on it. Created once and never destroyed: the
// thread runs until the process ends, so nothing it touches may go away at exit.
class ConnectionThread {
 public:
  ConnectionThread() : m_multi(curl_multi_init()) {
    std::thread([this] { Run(); }).detach();
  }

  void Start(std::unique_ptr<Transfer> transfer) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_pending.push_back(std::move(transfer));
    }
    if (m_multi != nullptr) curl_multi_wakeup(m_multi);
  }

 private:
  void Run() {
    for (;;) {
      AddPending();
      int running = 0;
      if (m_multi != nullptr) curl_multi_perform(m_multi, &running);
      CollectFinished();
      auto sleep = ExpireIdle();
      if (m_multi != nullptr) {
        curl_multi_poll(m_multi, nullptr, 0, static_cast<int>(sleep.count()), nullptr);
      } else {
        std::this_thread::sleep_for(sleep);
      }
    }
  }

  void AddPending() {
    std::vector<std::unique_ptr<Transfer>> pending;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      pending.swap(m_pending);
    }
    for (auto& transfer : pending) Add(std::move(transfer));
  }

  void Add(std::unique_ptr<Transfer> transfer) {
    if (m_multi == nullptr || curl_multi_add_handle(m_multi, transfer->Easy()) != CURLM_OK) {
      transfer->Finish(kResultFailure);
      return;
    }
    CURL* easy = transfer->Easy();
    m_active.emplace(easy, std::move(transfer));
  }

  void CollectFinished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      auto it = m_active.find(message->easy_handle);
      if (it == m_active.end()) continue;
      CURLcode code = message->data.result;
      std::unique_ptr<Transfer> transfer = std::move(it->second);
      m_active.erase(it);
      curl_multi_remove_handle(m_multi, transfer->Easy());
      // A redirect goes on with the same handle.
      if (transfer->Complete(code)) Add(std::move(transfer));
    }
  }

  // Ends the transfers that a limit ends (time-out, low speed, deadline, cancel); answers how
  // long the thread may sleep: until the next limit, at most kLongestSleep while any transfer
  // runs (so a cancel is seen soon), kIdleSleep while none does (a new one wakes the thread).
  std::chrono::milliseconds ExpireIdle() {
    if (m_active.empty()) return kIdleSleep;
    const uint64_t now = Quillmar::Time::GetMonotonicNanoseconds2();
    uint64_t sleepNs = kLongestSleepNs;
    for (auto it = m_active.begin(); it != m_active.end();) {
      uint64_t remaining = kLongestSleepNs;
      int32_t result = kResultFailure;
      try {
        result = it->second->CheckLimits(now, &remaining);
      } catch (...) {
        // What the callback threw ends its request; the thread goes on.
      }
      if (result == kResultSuccess) {
        sleepNs = std::min(sleepNs, remaining);
        ++it;
        continue;
      }
      std::unique_ptr<Transfer> transfer = std::move(it->second);
      it = m_active.erase(it);
      curl_multi_remove_handle(m_multi, transfer->Easy());
      transfer->Finish(result);
    }
    const auto ms = std::chrono::milliseconds((sleepNs + 999999) / 1000000);
    return std::max(ms, std::chrono::milliseconds(1));
  }

  CURLM* const m_multi;
  std::mutex m_mutex;
  std::vector<std::unique_ptr<Transfer>> m_pending;  // guarded by m_mutex
  // Only the connection thread touches these.
  std::map<CURL*, std::unique_ptr<Transfer>> m_active;
};

}  // namespace

void StartOnConnectionThread(std::unique_ptr<Transfer> transfer) {
  GlobalInit();
  static ConnectionThread* thread = new ConnectionThread();
  thread->Start(std::move(transfer));
}

}  // namespace Quillmar::URL::Detail
