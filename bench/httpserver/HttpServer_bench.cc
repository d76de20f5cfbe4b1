// Load on the local HTTP server: 200 clients, each polling one resource with a new HTTP/1.0
// connection per request for 10 seconds. Our server, with the Vedev's check of each client's
// user as it connects and a handler that answers a small JSON body, beside nginx serving a
// static file of the same body on loopback to the same client (nginx only as the reference; the
// benchmark starts it on a free port and stops it after). Each runs twice: on an idle machine
// (/stress:0) and with `stress-ng --cpu <processors>` keeping every processor busy beside it
// (/stress:1).
//
// A third benchmark runs our server while a program of another user (user 65534, this process
// forked) keeps 300 connections open, each with half a request sent, opening a new one whenever
// one is closed: 8 clients of our own user poll it meanwhile for 5 seconds.
//
// Counters: requests per second, the median, 90th, 99th and 99.9th percentile and the largest latency
// from connect to the server's close, and the failed requests (anything but the whole 200
// answer).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <grp.h>
#include <poll.h>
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

#include "agent/service/auth/Admission.h"
#include "agent/service/http/HttpServer.h"
#include "agent/service/http/tests/FreePort.h"
#include "core/System/Log/Log.h"
#include "core/System/Net/Socket.h"
#include "core/System/Time/SystemInfo.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Vedev::Testing::FreePort;

constexpr int kClients = 200;
constexpr auto kDuration = std::chrono::seconds(10);
constexpr char kBody[] = "{\"state\":\"running\",\"progress\":0.425000}";
constexpr char kNginx[] = "/usr/sbin/nginx";
constexpr char kStressNg[] = "/usr/bin/stress-ng";

struct LoadResult {
  uint64_t requests = 0;
  uint64_t failed = 0;
  double seconds = 0;
  double p50Ms = 0;
  double p90Ms = 0;
  double p99Ms = 0;
  double p999Ms = 0;
  double maxMs = 0;
};

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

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

LoadResult RunLoad(uint16_t port, const std::string& path, int clientCount = kClients,
                   Clock::duration duration = kDuration) {
  const sockaddr_in address = Loopback(port);
  const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";

  std::vector<std::vector<uint32_t>> latencies(clientCount);  // microseconds, one per client
  std::atomic<uint64_t> failed{0};
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  Clock::time_point end;
  std::vector<std::thread> clients;
  for (int i = 0; i < clientCount; ++i) {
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
  while (ready.load() < clientCount) std::this_thread::yield();
  const Clock::time_point start = Clock::now();
  end = start + duration;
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
    result.p90Ms = all[std::min(all.size() - 1, all.size() * 9 / 10)] / 1000.0;
    result.p99Ms = all[std::min(all.size() - 1, all.size() * 99 / 100)] / 1000.0;
    result.p999Ms = all[std::min(all.size() - 1, all.size() * 999 / 1000)] / 1000.0;
    result.maxMs = all.back() / 1000.0;
  }
  return result;
}

void Report(benchmark::State& state, const LoadResult& result, int clients = kClients) {
  state.counters["requests_per_s"] = result.requests / result.seconds;
  state.counters["p50_ms"] = result.p50Ms;
  state.counters["p90_ms"] = result.p90Ms;
  state.counters["p99_ms"] = result.p99Ms;
  state.counters["p99.9_ms"] = result.p999Ms;
  state.counters["max_ms"] = result.maxMs;
  state.counters["failed"] = static_cast<double>(result.failed);
  state.counters["clients"] = clients;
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

// A program started in a process group of its own, ended with the group.
class Program {
 public:
  explicit Program(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    std::vector<std::string> texts = arguments;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    if (posix_spawn(&m_pid, argv[0], nullptr, &attributes, argv.data(), environ) != 0) m_pid = -1;
    posix_spawnattr_destroy(&attributes);
  }
  ~Program() {
    if (m_pid <= 0) return;
    kill(-m_pid, SIGTERM);
    int status = 0;
    waitpid(m_pid, &status, 0);
  }
  bool Started() const { return m_pid > 0; }
  pid_t Pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
};

// Every processor kept busy while it lives, when `on`.
class Stress {
 public:
  explicit Stress(bool on) {
    if (!on || access(kStressNg, X_OK) != 0) return;
    const std::string cpus = std::to_string(std::thread::hardware_concurrency());
    m_program = std::make_unique<Program>(
        std::vector<std::string>{kStressNg, "--cpu", cpus, "--quiet", "--timeout", "600"});
    // Its workers are at work before the load starts.
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  bool Failed(bool on) const { return on && (m_program == nullptr || !m_program->Started()); }

 private:
  std::unique_ptr<Program> m_program;
};

// Our server on a free loopback port with the Vedev's check of the client's user at accept.
class OurServer {
 public:
  OurServer() {
    Quillmar::Log::SetChannelOption(0, Quillmar::Log::kOptionFolder,
                                    reinterpret_cast<uintptr_t>(m_logs.Path().c_str()));
    Vedev::HttpServer::Config config;
    config.connectionFilter = &Vedev::AdmitConnection;
    m_server = std::make_unique<Vedev::HttpServer>(config);
    for (int attempt = 0; attempt < 5 && m_admission.port == 0; ++attempt) {
      const uint16_t free = FreePort();
      m_server->Listen(&AnswerPoll, &m_admission, true, free, free, &m_admission.port);
    }
  }
  ~OurServer() { m_server->Shutdown(); }
  uint16_t Port() const { return m_admission.port; }

 private:
  TempFolder m_logs;
  Vedev::AdmissionConfig m_admission;
  std::unique_ptr<Vedev::HttpServer> m_server;
};

// The load on the server at `port`, with stress-ng beside it when the benchmark's argument
// asks for it.
void LoadBesideStress(benchmark::State& state, uint16_t port) {
  const bool stressed = state.range(0) != 0;
  Stress stress(stressed);
  if (stress.Failed(stressed)) {
    state.SkipWithError("stress-ng did not start (is the stress-ng package installed?)");
    return;
  }
  LoadResult result;
  for (auto _ : state) result = RunLoad(port, "/status");
  Report(state, result);
}

void BM_VedevHttpServer(benchmark::State& state) {
  OurServer server;
  if (server.Port() == 0) {
    state.SkipWithError("cannot listen");
    return;
  }
  LoadBesideStress(state, server.Port());
}
BENCHMARK(BM_VedevHttpServer)
    ->ArgName("stress")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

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
    const sockaddr_in address = Loopback(m_port);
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
  LoadBesideStress(state, nginx.Port());
}
BENCHMARK(BM_NginxStaticFile)
    ->ArgName("stress")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// ---- Another user's held connections ----

constexpr int kHeld = 300;
constexpr uint32_t kNobody = 65534;
constexpr int kOwnClients = 8;
constexpr auto kHeldDuration = std::chrono::seconds(5);

std::atomic<bool> g_holderStop{false};
void StopHolder(int) {
  g_holderStop = true;
}

// The other user's program (in a forked child): keeps kHeld connections with half a request
// sent, opening a new one for each the server closes, until SIGTERM; then writes how many it
// opened to `report`.
[[noreturn]] void HoldConnections(uint16_t port, int report) {
  signal(SIGTERM, &StopHolder);
  if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
  const sockaddr_in address = Loopback(port);
  const char half[] = "GET /status HTTP/1.0\r\nHost: 127.0.0.1\r\nX-Pad: ";
  std::vector<pollfd> held(kHeld, pollfd{-1, POLLIN, 0});
  uint64_t opened = 0;
  while (!g_holderStop.load()) {
    for (pollfd& entry : held) {
      if (entry.fd >= 0) continue;
      entry.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (connect(entry.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(entry.fd);
        entry.fd = -1;
        continue;
      }
      send(entry.fd, half, sizeof half - 1, MSG_NOSIGNAL);
      ++opened;
    }
    if (poll(held.data(), held.size(), 100) <= 0) continue;
    for (pollfd& entry : held) {
      if (entry.fd < 0 || entry.revents == 0) continue;
      close(entry.fd);  // closed by the server (or answered): open another
      entry.fd = -1;
      entry.revents = 0;
    }
  }
  (void)!write(report, &opened, sizeof opened);
  _exit(0);
}

void BM_VedevBesideAnotherUsersHeldConnections(benchmark::State& state) {
  if (geteuid() != 0) {
    state.SkipWithError("another user's program needs a benchmark run as root");
    return;
  }
  OurServer server;
  if (server.Port() == 0) {
    state.SkipWithError("cannot listen");
    return;
  }
  int pipe[2];
  if (::pipe(pipe) != 0) {
    state.SkipWithError("no pipe");
    return;
  }
  const pid_t holder = fork();
  if (holder == 0) {
    close(pipe[0]);
    HoldConnections(server.Port(), pipe[1]);
  }
  close(pipe[1]);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // its connections are up
  LoadResult result;
  for (auto _ : state) result = RunLoad(server.Port(), "/status", kOwnClients, kHeldDuration);
  kill(holder, SIGTERM);
  uint64_t opened = 0;
  (void)!read(pipe[0], &opened, sizeof opened);
  close(pipe[0]);
  waitpid(holder, nullptr, 0);
  Report(state, result, kOwnClients);
  state.counters["other_user_connections_per_s"] =
      opened / std::chrono::duration<double>(kHeldDuration).count();
}
BENCHMARK(BM_VedevBesideAnotherUsersHeldConnections)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
