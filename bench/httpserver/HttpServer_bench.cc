// Load on the local HTTP server: 200 clients, each polling one resource with a new HTTP/1.0
// connection per request for 10 seconds. Our server with a handler that answers a small JSON
// body, beside nginx serving a static file of the same body on loopback to the same client
// (nginx only as the reference; the benchmark starts it on a free port and stops it after).
//
// Counters: requests per second, the median, 99th and 99.9th percentile and the largest latency
// from connect to the server's close, and the failed requests (anything but the whole 200
// answer).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/service/http/HttpServer.h"
#include "agent/service/http/tests/FreePort.h"
#include "core/System/Log/Log.h"
#include "core/System/Net/Socket.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Vedev::Testing::FreePort;

constexpr int kClients = 200;
constexpr auto kDuration = std::chrono::seconds(10);
constexpr char kBody[] = "{\"state\":\"running\",\"progress\":0.425000}";
constexpr char kNginx[] = "/usr/sbin/nginx";

struct LoadResult {
  uint64_t requests = 0;
  uint64_t failed = 0;
  double seconds = 0;
  double p50Ms = 0;
  double p99Ms = 0;
  double p999Ms = 0;
  double maxMs = 0;
};

// One request on a new connection: true when the whole answer was a 200 carrying the body.
bool PollOnce(const sockaddr_in& address, const std::string& request) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool good = false;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    std::string answer;
    char buffer[4096];
    ssize_t got;
    while ((got = recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, got);
    // "HTTP/1.0 200 " from us, "HTTP/1.1 200 " from nginx.
    good = got == 0 && answer.compare(0, 7, "HTTP/1.") == 0 && answer.compare(8, 5, " 200 ") == 0 &&
           answer.size() >= sizeof kBody - 1 &&
           answer.compare(answer.size() - (sizeof kBody - 1), std::string::npos, kBody) == 0;
  }
  close(fd);
  return good;
}

LoadResult RunLoad(uint16_t port, const std::string& path) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";

  std::vector<std::vector<uint32_t>> latencies(kClients);  // microseconds, one list per client
  std::atomic<uint64_t> failed{0};
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  Clock::time_point end;
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      std::vector<uint32_t>& mine = latencies[i];
      mine.reserve(1 << 16);
      ++ready;
      while (!go.load()) std::this_thread::yield();
      while (Clock::now() < end) {
        const Clock::time_point start = Clock::now();
        const bool good = PollOnce(address, request);
        const auto took =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
        mine.push_back(static_cast<uint32_t>(took.count()));
        if (!good) ++failed;
      }
    });
  }
  while (ready.load() < kClients) std::this_thread::yield();
  const Clock::time_point start = Clock::now();
  end = start + kDuration;
  go = true;
  for (std::thread& client : clients) client.join();

  LoadResult result;
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<uint32_t> all;
  for (const auto& list : latencies) all.insert(all.end(), list.begin(), list.end());
  result.requests = all.size();
  result.failed = failed.load();
  if (!all.empty()) {
    std::sort(all.begin(), all.end());
    result.p50Ms = all[all.size() / 2] / 1000.0;
    result.p99Ms = all[std::min(all.size() - 1, all.size() * 99 / 100)] / 1000.0;
    result.p999Ms = all[std::min(all.size() - 1, all.size() * 999 / 1000)] / 1000.0;
    result.maxMs = all.back() / 1000.0;
  }
  return result;
}

void Report(benchmark::State& state, const LoadResult& result) {
  state.counters["requests_per_s"] = result.requests / result.seconds;
  state.counters["p50_ms"] = result.p50Ms;
  state.counters["p99_ms"] = result.p99Ms;
  state.counters["p99.9_ms"] = result.p999Ms;
  state.counters["max_ms"] = result.maxMs;
  state.counters["failed"] = static_cast<double>(result.failed);
  state.counters["clients"] = kClients;
}

bool AnswerPoll(HttpRequest&, Vedev::HttpServer::JobAnswer* answer) {
  Vedev::HttpServer::SetBody(answer, kBody);
  return true;
}

// A fresh folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/quillmar-httpbench-XXXXXX";
    if (mkdtemp(pattern) != nullptr) m_path = pattern;
  }
  ~TempFolder() {
    if (!m_path.empty()) std::system(("rm -rf '" + m_path + "'").c_str());
  }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

void BM_VedevHttpServer(benchmark::State& state) {
  TempFolder logs;
  Quillmar::Log::SetChannelOption(0, Quillmar::Log::kOptionFolder,
                                  reinterpret_cast<uintptr_t>(logs.Path().c_str()));
  Vedev::HttpServer server;
  uint16_t port = 0;
  for (int attempt = 0; attempt < 5 && port == 0; ++attempt) {
    const uint16_t free = FreePort();
    server.Listen(&AnswerPoll, nullptr, true, free, free, &port);
  }
  if (port == 0) {
    state.SkipWithError("cannot listen");
    return;
  }
  LoadResult result;
  for (auto _ : state) result = RunLoad(port, "/status");
  server.Shutdown();
  Report(state, result);
}
BENCHMARK(BM_VedevHttpServer)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// nginx in the foreground with its files in a temporary folder, serving the body as a file.
class Nginx {
 public:
  Nginx() {
    if (m_folder.Path().empty() || access(kNginx, X_OK) != 0) return;
    const std::string& dir = m_folder.Path();
    chmod(dir.c_str(), 0755);  // the workers run as nobody
    std::ofstream(dir + "/status") << kBody;
    chmod((dir + "/status").c_str(), 0644);
    m_port = FreePort();
    std::ofstream(dir + "/nginx.conf")
        << "daemon off;\nmaster_process on;\nworker_processes auto;\npid " << dir
        << "/nginx.pid;\nerror_log " << dir << "/error.log;\n"
        << "events { worker_connections 4096; }\n"
        << "http {\n  access_log off;\n  keepalive_timeout 0;\n"
        << "  client_body_temp_path " << dir << "/body;\n  proxy_temp_path " << dir
        << "/proxy;\n  fastcgi_temp_path " << dir << "/fastcgi;\n  uwsgi_temp_path " << dir
        << "/uwsgi;\n  scgi_temp_path " << dir << "/scgi;\n"
        << "  server {\n    listen 127.0.0.1:" << m_port << ";\n    root " << dir
        << ";\n    default_type application/json;\n  }\n}\n";
    const std::string conf = dir + "/nginx.conf";
    const char* argv[] = {kNginx, "-p", dir.c_str(), "-c", conf.c_str(), nullptr};
    if (posix_spawn(&m_pid, kNginx, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      m_pid = -1;
      return;
    }
    // Up once a request is answered.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string request = "GET /status HTTP/1.0\r\n\r\n";
    for (int i = 0; i < 500 && !m_up; ++i) {
      m_up = PollOnce(address, request);
      if (!m_up) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~Nginx() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);  // fast shutdown of the master and its workers
    int status = 0;
    waitpid(m_pid, &status, 0);
  }
  bool Up() const { return m_up; }
  uint16_t Port() const { return m_port; }

 private:
  TempFolder m_folder;
  pid_t m_pid = -1;
  uint16_t m_port = 0;
  bool m_up = false;
};

void BM_NginxStaticFile(benchmark::State& state) {
  Nginx nginx;
  if (!nginx.Up()) {
    state.SkipWithError("nginx did not start (is the nginx package installed?)");
    return;
  }
  LoadResult result;
  for (auto _ : state) result = RunLoad(nginx.Port(), "/status");
  Report(state, result);
}
BENCHMARK(BM_NginxStaticFile)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
