// The fixture of the child Vedev tests: the parent's resource tree with "/" and "/spawned" in a
// database of a fresh folder (the log tests' fake clocks installed), client tokens whose
// processes and users the test decides, live processes to register, and requests routed the
// way the transports route them, header lines and token included.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "agent/service/children/ChildStartup.h"
#include "agent/service/children/SpawnedResources.h"
#include "agent/service/resources/testing/ResourceTestSupport.h"
#include "platform/ProcessIdentity.h"
#include "shared/Testing/RecordingServer.h"

namespace Vedev::Testing {

// The other Vedev (the child requests go to, the parent a child registers with) is a recording
// cpp-httplib server: an independent peer.
using Shared::Testing::RecordingServer;
using Shared::Testing::Route;
using Shared::Testing::SeenRequest;

inline std::string AddressOf(const RecordingServer& server) {
  return "http://127.0.0.1:" + std::to_string(server.Port());
}

// A process that lives until the object goes or Kill: a forked child that waits for a signal.
class LiveProcess {
 public:
  LiveProcess() {
    m_pid = fork();
    if (m_pid == 0) {
      // It ends with the test, also when the test dies, and holds none of its output.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      close(STDOUT_FILENO);
      close(STDERR_FILENO);
      for (;;) pause();
    }
  }
  ~LiveProcess() { Kill(); }
  LiveProcess(const LiveProcess&) = delete;
  LiveProcess& operator=(const LiveProcess&) = delete;

  int32_t Pid() const { return m_pid; }
  // Ends and reaps it, so its id names no process afterwards.
  void Kill() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }

 private:
  pid_t m_pid = -1;
};

// What the test lets admission know: the process of each client token and the user of each
// process.
class FakeClients {
 public:
  static constexpr uint32_t kOurUser = 1000;

  ClientToken TokenFor(int32_t pid, uint32_t user = kOurUser) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ClientToken token;
    const uint32_t serial = ++m_serial;
    memcpy(token.bytes, &serial, sizeof(serial));
    m_pids[Key(token)] = pid;
    m_users[pid] = user;
    return token;
  }
  ChildRegistryServices Services(std::function<int32_t()> ensureHelper = {}) {
    ChildRegistryServices services;
    services.callerPid = [this](const ClientToken& token) {
      std::lock_guard<std::mutex> lock(m_mutex);
      auto found = m_pids.find(Key(token));
      return found != m_pids.end() ? found->second : -1;
    };
    services.processUser = [this](int32_t pid, uint32_t* user) {
      std::lock_guard<std::mutex> lock(m_mutex);
      auto found = m_users.find(pid);
      if (found == m_users.end()) return false;
      *user = found->second;
      return true;
    };
    services.markChildAgent = [this](int32_t pid) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_marked.push_back(pid);
    };
    services.ensureHelper = std::move(ensureHelper);
    return services;
  }
  std::vector<int32_t> Marked() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_marked;
  }

 private:
  static std::string Key(const ClientToken& token) {
    return std::string(reinterpret_cast<const char*>(token.bytes), sizeof(token.bytes));
  }

  std::mutex m_mutex;
  uint32_t m_serial = 0;
  std::map<std::string, int32_t> m_pids;
  std::map<int32_t, uint32_t> m_users;
  std::vector<int32_t> m_marked;
};

// A registration body in the form a child sends.
inline std::string RegistrationText(int32_t pid, int32_t port, bool admin = false,
                                    const char* version = "1.2.3.4", const char* type = "beta") {
  return "{\r\n\t\"pid\": " + std::to_string(pid) + ",\r\n\t\"version\": \"" + version +
         "\",\r\n\t\"admin\": " + (admin ? "true" : "false") +
         ",\r\n\t\"port\": " + std::to_string(port) +
         ",\r\n\t\"authorization\": \"00112233445566778899AABBCCDDEEFF\",\r\n\t\"type\": \"" +
         type + "\"\r\n}\r\n";
}

class ChildTest : public ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    OpenDatabase(false, false, false);
    m_root = InstallRoot();
    ASSERT_TRUE(EnsureSpawnedRoot(m_clients.Services([this] { return m_helper; })));
    m_spawned = FindSpawnedRoot();
    ASSERT_TRUE(m_spawned);
  }
  void TearDown() override {
    m_spawned = nullptr;
    ResourceTest::TearDown();
  }

  // Routes one request with header lines and the token that admitted it.
  static Answer Send(int32_t method, const char* path, const std::string& body = "",
                     const std::string& headers = "", const ClientToken& token = {}) {
    Request request;
    request.method = method;
    request.path = path;
    request.body = body.c_str();
    request.headerText = headers.c_str();
    request.token = token;
    Response response;
    response.Init(&realloc);
    Answer answer;
    answer.result = RouteRequest(request, response);
    answer.status = response.status;
    answer.hasBody = response.body != nullptr;
    if (answer.hasBody) answer.body = response.body;
    response.Free();
    return answer;
  }

  // Registers a process of our user that this Vedev started: a permit, its secret in the
  // header, the caller's token naming the process.
  Answer Register(int32_t pid, int32_t port = 6890, bool admin = false,
                  ChildKind kind = ChildKind::kChild, uint32_t user = FakeClients::kOurUser,
                  const char* version = "1.2.3.4") {
    const std::string secret = m_spawned->Permits().Issue(kind);
    const std::string headers = std::string("Child-Secret: ") + secret + "\n";
    const ClientToken token = m_clients.TokenFor(pid, user);
    Answer answer =
        Send(kMethodPost, "/spawned", RegistrationText(pid, port, admin, version), headers, token);
    const std::string key = "\"response_uri\" : \"";
    const size_t at = answer.body.find(key);
    if (at != std::string::npos) {
      const size_t start = at + key.size();
      m_registered[answer.body.substr(start, answer.body.find('"', start) - start)] = {headers,
                                                                                      token};
    }
    return answer;
  }
  // A request of the child registered at `child` ("/spawned/<id>"): its token and its permit's
  // line, as a child shows them.
  Answer SendAsChild(const std::string& child, int32_t method, const char* path,
                     const std::string& body = "") {
    const auto found = m_registered.find(child);
    if (found == m_registered.end()) return Answer();
    return Send(method, path, body, found->second.headers, found->second.token);
  }

  struct Credentials {
    std::string headers;
    ClientToken token;
  };
  std::map<std::string, Credentials> m_registered;  // by "/spawned/<id>"

  Quillmar::Platform::FakeProcessIdentity m_identity{static_cast<int32_t>(getpid()),
                                                     FakeClients::kOurUser};
  Quillmar::Platform::ScopedProcessIdentityForTesting m_installIdentity{&m_identity};
  FakeClients m_clients;
  int32_t m_helper = 0;  // what ensureHelper answers
  RootResource* m_root = nullptr;
  Scoped<SpawnedRootResource> m_spawned;
};

}  // namespace Vedev::Testing
