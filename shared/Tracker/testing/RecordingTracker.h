// A statistics tracker for tests, an independent HTTP peer (cpp-httplib): it records the raw
// request target (path and query as they arrived, escapes kept) of every GET of /announce. In
// silent mode it takes each request and answers none until it stops (a tracker that never
// answers). Threads: the server's own; the record is guarded by a mutex.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/Testing/LoopbackServer.h"

namespace Tracker::Testing {

class RecordingTracker {
 public:
  enum class Mode { kAnswering, kSilent };

  explicit RecordingTracker(Mode mode = Mode::kAnswering)
      : m_mode(mode), m_server([this](httplib::Server& server) { Routes(server); }) {}
  ~RecordingTracker() { Stop(); }
  RecordingTracker(const RecordingTracker&) = delete;
  RecordingTracker& operator=(const RecordingTracker&) = delete;

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stopping = true;
    }
    m_changed.notify_all();
    m_server.Stop();
  }

  int Port() const { return m_server.Port(); }
  std::string Endpoint() const { return m_server.URL("/announce"); }

  std::vector<std::string> Targets() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_targets;
  }
  // Waits, at most `limit`, until `count` requests have arrived; answers whether they did.
  bool WaitForRequests(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_targets.size() >= count; });
  }

 private:
  void Routes(httplib::Server& server) {
    server.Get("/announce", [this](const httplib::Request& request, httplib::Response& response) {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_targets.push_back(request.target);
      m_changed.notify_all();
      if (m_mode == Mode::kSilent) m_changed.wait(lock, [this] { return m_stopping; });
      response.set_content("d8:intervali1800ee", "text/plain");
    });
  }

  const Mode m_mode;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_stopping = false;             // guarded by m_mutex
  std::vector<std::string> m_targets;  // guarded by m_mutex
  // Last: it starts serving once the members above exist and stops before they go.
  Quillmar::Testing::LoopbackServer m_server;
};

}  // namespace Tracker::Testing
