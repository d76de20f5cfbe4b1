// Throughput of a large download over loopback: our client beside the curl program fetching
// the same URL from the same cpp-httplib server.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <spawn.h>
#include <sys/wait.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "core/System/URL/URL.h"

// Handed to posix_spawnp so that curl runs with this process's environment.
extern char** environ;

namespace {

// Widened to 64 bits before the shift; the result is 268435456 bytes.
constexpr uint64_t kDownloadBytes = uint64_t{256} << 20;
constexpr size_t kBlockBytes = 1 << 20;

// Serves /bulk/N: N bytes taken from one prepared block, so the server costs little.
class BulkServer {
 public:
  BulkServer() : m_block(kBlockBytes, '\0') {
    for (size_t i = 0; i < m_block.size(); ++i) m_block[i] = static_cast<char>(i % 251);
    m_server.Get(R"(/bulk/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      uint64_t size = std::stoull(req.matches[1]);
      res.set_content_provider(size, "application/octet-stream",
                               [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                 // The body repeats the block. At offset 1048586 the copy starts
                                 // at 10 and may take at most 1048566 bytes, up to the block's
                                 // end; the server calls again for the rest.
                                 size_t at = offset % m_block.size();
                                 size_t n = std::min(length, m_block.size() - at);
                                 return sink.write(m_block.data() + at, n);
                               });
    });
    // Binding comes before the thread starts, so the port is known by the time URL() can be
    // called.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop() makes listen_after_bind return; the join must follow before the members that the thread
  // uses are destroyed.
  ~BulkServer() {
    m_server.stop();
    m_thread.join();
  }
  std::string URL() const {
    return "http://127.0.0.1:" + std::to_string(m_port) + "/bulk/" + std::to_string(kDownloadBytes);
  }

 private:
  std::string m_block;
  httplib::Server m_server;
  int m_port = -1;
  std::thread m_thread;
};

// The server starts on first use and is shared by both benchmarks until the process exits.
BulkServer& Server() {
  static BulkServer server;
  return server;
}

// Counts the bytes and tells the waiting thread when the request ends.
class CountingCallback : public Quillmar::URL::DownloadCallback {
 public:
  bool OnData(const uint8_t*, uint32_t length) override {
    m_bytes += length;
    return true;
  }
  void OnFinished(int32_t result) override {
    // Notifying under the lock keeps the waiter from returning and destroying this object, which
    // lives on its stack, before notify_all is done.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_result = result;
    m_done = true;
    m_cv.notify_all();
  }
  int32_t Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate covers a request that finished before the wait began, as well as spurious
    // wake-ups.
    m_cv.wait(lock, [this] { return m_done; });
    return m_result;
  }
  uint64_t Bytes() const { return m_bytes; }

 private:
  uint64_t m_bytes = 0;  // written on the connection thread, read after Wait
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_done = false;
  int32_t m_result = -1;
};

void BM_SendRequestDownload(benchmark::State& state) {
  std::string url = Server().URL();
  for (auto _ : state) {
    // A fresh object for each pass, since m_done and the byte count are never reset.
    CountingCallback callback;
    if (!Quillmar::URL::SendRequest(url.c_str(), &callback)) {
      state.SkipWithError("SendRequest refused the request");
      return;
    }
    if (callback.Wait() != Quillmar::URL::kResultSuccess || callback.Bytes() != kDownloadBytes) {
      state.SkipWithError("download failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDownloadBytes));
}

void BM_CurlProgramDownload(benchmark::State& state) {
  std::string url = Server().URL();
  for (auto _ : state) {
    // -f turns an HTTP error into a non-zero exit status, which the check below relies on. The
    // measured time includes starting the process.
    const char* argv[] = {"curl", "-s", "-f", "-o", "/dev/null", url.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char* const*>(argv), environ) !=
        0) {
      state.SkipWithError("cannot start curl");
      return;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("curl failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDownloadBytes));
}

// Real time, because the transfer runs outside the benchmark's own thread and its CPU time would
// miss most of the work. Eight passes move 2 GiB.
BENCHMARK(BM_SendRequestDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(BM_CurlProgramDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

}  // namespace
