// Load on the local HTTP server: 200 clients, each polling one resource with a new HTTP/1.0
// connection per request for 10 seconds. Our server, with the Vedev's check of each client's
// user as it connects and a handler that answers a small JSON body, beside nginx serving a
// static file of the same body on loopback to the same clients (nginx only as the reference;
// the benchmark starts it on a free port and stops it after), and beside the least server that
// can answer the load (a fixed answer from an epoll per processor, no checks), the floor for
// both. Each runs on an idle machine (/stress:0) and with `stress-ng --cpu <processors>` keeping
// every processor busy beside it (/stress:1); the clients either block, a thread each
// (/drivers:0), or are driven from the epolls of one thread per processor (/drivers:N).
//
// A closed loop of 200 clients keeps 200 requests in flight, so the mean latency is 200 over the
// requests per second whatever the server does; the least server shows how far the tail can come
// down on the machine as it is loaded.
//
// A third benchmark runs our server while a program of another user (user 65534, this process
// forked) keeps 300 connections open, each with half a request sent, opening a new one whenever
// one is closed: 8 clients of our own user poll it meanwhile for 5 seconds.
//
// Counters: requests per second, the median, 90th, 99th and 99.9th percentile and the largest
// latency from connect to the server's close, and the failed requests (anything but the whole
// 200 answer).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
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
#include "agent/service/http/testing/FreePort.h"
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

bool GoodAnswer(const std::string& answer) {
  // "HTTP/1.0 200 " from us, "HTTP/1.1 200 " from nginx.
  return answer.compare(0, 7, "HTTP/1.") == 0 && answer.compare(8, 5, " 200 ") == 0 &&
         answer.size() >= sizeof kBody - 1 &&
         answer.compare(answer.size() - (sizeof kBody - 1), std::string::npos, kBody) == 0;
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
    good = got == 0 && GoodAnswer(answer);
  }
  close(fd);
  return good;
}

// The clients' side, two ways. Blocking (drivers 0): one thread per client, each connecting,
// sending, reading until the server closes, one request after the other. Driven (drivers N): N
// threads, each keeping its share of the clients in flight on non-blocking sockets from one
// epoll, so that the load adds only N runnable threads of its own. Either way a latency runs
// from before a request's socket() to after its close(), and the next request starts at once.
struct Client {
  int fd = -1;
  bool sent = false;
  Clock::time_point start;
  std::string answer;
};

// Drives `count` clients until `end`; each latency in microseconds goes to `latencies`.
void DriveClients(const sockaddr_in& address, const std::string& request, int count,
                  const std::atomic<bool>& go, const Clock::time_point& end,
                  std::vector<uint32_t>* latencies, std::atomic<uint64_t>* failed) {
  const int poller = epoll_create1(EPOLL_CLOEXEC);
  std::vector<Client> clients(count);
  latencies->reserve(1 << 20);
  const auto open = [&](int i) {
    Client& client = clients[i];
    client.start = Clock::now();
    client.sent = false;
    client.answer.clear();
    client.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (client.fd < 0) return false;
    if (connect(client.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS) {
      close(client.fd);
      client.fd = -1;
      return false;
    }
    epoll_event event{};
    event.events = EPOLLOUT;
    event.data.u32 = static_cast<uint32_t>(i);
    epoll_ctl(poller, EPOLL_CTL_ADD, client.fd, &event);
    return true;
  };
  const auto finish = [&](int i, bool good) {
    Client& client = clients[i];
    close(client.fd);
    client.fd = -1;
    const auto took =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - client.start);
    latencies->push_back(static_cast<uint32_t>(took.count()));
    if (!good) ++*failed;
  };
  while (!go.load()) std::this_thread::yield();
  for (int i = 0; i < count; ++i) {
    if (!open(i)) ++*failed;
  }
  std::vector<epoll_event> events(count);
  char buffer[4096];
  while (Clock::now() < end) {
    const int ready = epoll_wait(poller, events.data(), count, 100);
    for (int e = 0; e < ready; ++e) {
      const int i = static_cast<int>(events[e].data.u32);
      Client& client = clients[i];
      if (!client.sent) {
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(client.fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0 || send(client.fd, request.data(), request.size(), MSG_NOSIGNAL) !=
                              static_cast<ssize_t>(request.size())) {
          finish(i, false);
        } else {
          client.sent = true;
          epoll_event event{};
          event.events = EPOLLIN;
          event.data.u32 = static_cast<uint32_t>(i);
          epoll_ctl(poller, EPOLL_CTL_MOD, client.fd, &event);
          continue;
        }
      } else {
        ssize_t got;
        while ((got = recv(client.fd, buffer, sizeof buffer, 0)) > 0) {
          client.answer.append(buffer, got);
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        finish(i, got == 0 && GoodAnswer(client.answer));
      }
      if (Clock::now() < end && !open(i)) ++*failed;
    }
  }
  for (Client& client : clients) {
    if (client.fd >= 0) close(client.fd);  // in flight at the end: not counted
  }
  close(poller);
}

// One client thread that polls until `end`, blocking in each call.
void BlockingClient(const sockaddr_in& address, const std::string& request,
                    const std::atomic<bool>& go, const Clock::time_point& end,
                    std::vector<uint32_t>* latencies, std::atomic<uint64_t>* failed) {
  latencies->reserve(1 << 16);
  while (!go.load()) std::this_thread::yield();
  while (Clock::now() < end) {
    const Clock::time_point start = Clock::now();
    const bool good = PollOnce(address, request);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    latencies->push_back(static_cast<uint32_t>(took.count()));
    if (!good) ++*failed;
  }
}

LoadResult RunLoad(uint16_t port, const std::string& path, int drivers, int clientCount = kClients,
                   Clock::duration duration = kDuration) {
  const sockaddr_in address = Loopback(port);
  const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";

  const int threads = drivers > 0 ? std::min(drivers, clientCount) : clientCount;
  std::vector<std::vector<uint32_t>> latencies(threads);  // microseconds, one list per thread
  std::atomic<uint64_t> failed{0};
  std::atomic<bool> go{false};
  Clock::time_point end;
  std::vector<std::thread> clients;
  for (int t = 0; t < threads; ++t) {
    const int count = clientCount / threads + (t < clientCount % threads ? 1 : 0);
    clients.emplace_back([&, t, count] {
      if (drivers > 0) {
        DriveClients(address, request, count, go, end, &latencies[t], &failed);
      } else {
        BlockingClient(address, request, go, end, &latencies[t], &failed);
      }
    });
  }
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

// Each pair of server and client runs idle and beside stress-ng; the clients blocking, one
// thread each, and driven by one thread per processor (no more runnable threads than the
// processors; fewer drivers cap the load at what they can send: ~12 000 requests a second each
// on this loopback). Each is one timed run of the load, in seconds of wall time.
void StressAndClients(benchmark::internal::Benchmark* benchmark) {
  benchmark->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
  benchmark->ArgNames({"stress", "drivers"});
  const int processors = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  for (int stress : {0, 1}) {
    for (int drivers : {0, processors}) benchmark->Args({stress, drivers});
  }
}

// The load on the server at `port`, with stress-ng beside it when the first argument asks for
// it; the second argument is the clients' driver threads (0: a blocking thread per client).
void LoadBesideStress(benchmark::State& state, uint16_t port) {
  const bool stressed = state.range(0) != 0;
  const int drivers = static_cast<int>(state.range(1));
  Stress stress(stressed);
  if (stress.Failed(stressed)) {
    state.SkipWithError("stress-ng did not start (is the stress-ng package installed?)");
    return;
  }
  LoadResult result;
  for (auto _ : state) result = RunLoad(port, "/status", drivers);
  Report(state, result);
  state.counters["client_threads"] = drivers > 0 ? drivers : kClients;
}

void BM_VedevHttpServer(benchmark::State& state) {
  OurServer server;
  if (server.Port() == 0) {
    state.SkipWithError("cannot listen");
    return;
  }
  LoadBesideStress(state, server.Port());
}
BENCHMARK(BM_VedevHttpServer)->Apply(StressAndClients);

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
BENCHMARK(BM_NginxStaticFile)->Apply(StressAndClients);

// The least server that answers this load, as a floor for the others: one thread per
// processor, each with its own epoll on the shared non-blocking listening socket (woken one at
// a time), accepting whatever is queued, answering each connection whose request has arrived
// with a fixed answer at once and closing it; a connection whose request is not yet there waits
// in the thread's epoll. No parsing, no checks, no deadlines.
class LeastServer {
 public:
  LeastServer() {
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    sockaddr_in bound{};
    if (m_listener < 0 ||
        bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listener, SOMAXCONN) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
      return;
    }
    m_port = ntohs(bound.sin_port);
    m_answer = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(sizeof kBody - 1) +
               "\r\n\r\n" + kBody;
    m_wake = eventfd(0, EFD_CLOEXEC);
    const int threads = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    for (int i = 0; i < threads; ++i) m_threads.emplace_back([this] { Serve(); });
  }
  ~LeastServer() {
    m_stop = true;
    const uint64_t one = 1;
    if (m_wake >= 0) (void)!write(m_wake, &one, sizeof one);
    for (std::thread& thread : m_threads) thread.join();
    if (m_wake >= 0) close(m_wake);
    if (m_listener >= 0) close(m_listener);
  }
  uint16_t Port() const { return m_port; }

 private:
  void Serve() {
    const int poller = epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN | EPOLLEXCLUSIVE;
    event.data.fd = m_listener;
    epoll_ctl(poller, EPOLL_CTL_ADD, m_listener, &event);
    event.events = EPOLLIN;
    event.data.fd = m_wake;
    epoll_ctl(poller, EPOLL_CTL_ADD, m_wake, &event);
    epoll_event events[64];
    char buffer[4096];
    while (!m_stop.load()) {
      const int ready = epoll_wait(poller, events, 64, -1);
      for (int e = 0; e < ready; ++e) {
        const int fd = events[e].data.fd;
        if (fd == m_wake) continue;
        if (fd != m_listener) {
          Answer(poller, fd, buffer, sizeof buffer);
          continue;
        }
        int client;
        while ((client = accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >=
               0) {
          Answer(poller, client, buffer, sizeof buffer);
        }
      }
    }
    close(poller);
  }
  // Answers and closes `client` once its request's head has come (a request here is one recv).
  void Answer(int poller, int client, char* buffer, size_t size) {
    const ssize_t got = recv(client, buffer, size, 0);
    if (got < 0 && errno == EAGAIN) {
      epoll_event event{};
      event.events = EPOLLIN | EPOLLONESHOT;
      event.data.fd = client;
      if (epoll_ctl(poller, EPOLL_CTL_ADD, client, &event) == 0 ||
          epoll_ctl(poller, EPOLL_CTL_MOD, client, &event) == 0) {
        return;
      }
    }
    if (got > 0) send(client, m_answer.data(), m_answer.size(), MSG_NOSIGNAL);
    close(client);  // closing also takes it out of the epoll
  }

  int m_listener = -1;
  int m_wake = -1;
  uint16_t m_port = 0;
  std::string m_answer;
  std::atomic<bool> m_stop{false};
  std::vector<std::thread> m_threads;
};

void BM_LeastServer(benchmark::State& state) {
  LeastServer server;
  if (server.Port() == 0) {
    state.SkipWithError("cannot listen");
    return;
  }
  LoadBesideStress(state, server.Port());
}
BENCHMARK(BM_LeastServer)->Apply(StressAndClients);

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
  if (holder < 0) {  // never kill(-1): that reaches every process
    close(pipe[0]);
    close(pipe[1]);
    state.SkipWithError("cannot fork");
    return;
  }
  if (holder == 0) {
    close(pipe[0]);
    HoldConnections(server.Port(), pipe[1]);
  }
  close(pipe[1]);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // its connections are up
  LoadResult result;
  for (auto _ : state) result = RunLoad(server.Port(), "/status", 0, kOwnClients, kHeldDuration);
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
