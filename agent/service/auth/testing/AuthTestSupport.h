// Shared fixture of the admission tests: the resource database with the client registry, the
// /agent resource, the real HTTP server with HandleHttpRequest in front of the
// router on a free loopback port, libcurl requests from this process, and curl as a child
// process (run as another user, under another name, or held inside its request).
#pragma once

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/service/auth/Admission.h"
#include "agent/service/auth/ClientToken.h"
#include "agent/service/auth/ProcessRegistry.h"
#include "agent/service/base/Log.h"
#include "agent/service/http/HttpServer.h"
#include "agent/service/http/testing/ServerTestSupport.h"
#include "agent/service/resources/Database.h"
#include "agent/service/resources/Resource.h"
#include "agent/service/root/AgentRootResource.h"
#include "core/System/Log/Log.h"

namespace Vedev::Testing {

inline constexpr char kCurl[] = "/usr/bin/curl";
inline constexpr char kHoldAgent[] = "hold";

// The /agent resource, whose GET first waits for the gate when the request's User-Agent is
// "hold", and which keeps the header text of the last GET it served.
class HeldAgent : public AgentRootResource {
 public:
  explicit HeldAgent(Gate* gate)
      : AgentRootResource(Uri(kPath), "http://patch.example/patch", AgentRootServices()),
        m_gate(gate) {}

  void Get(const Request& request, Response& response) override {
    const std::string headers = request.headerText;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_lastHeaders = headers;
    }
    if (headers.find(std::string("User-Agent: ") + kHoldAgent) != std::string::npos) {
      m_gate->Enter();
    }
    AgentRootResource::Get(request, response);
  }

  std::string LastHeaders() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastHeaders;
  }

 private:
  Gate* const m_gate;
  std::mutex m_mutex;
  std::string m_lastHeaders;  // guarded by m_mutex
};

// A resource that a client follows (a task resource); DELETE removes it from the database.
class FollowedResource : public Resource {
 public:
  explicit FollowedResource(const char* path) : Resource(Uri(path)) {}
  void WriteJson(json::Object& object) override {}
};

struct Fetched {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
};

// One request by libcurl from this process. `headers` are sent as given ("Name: value"); the
// body is `body`, or "{}" for a POST without one.
inline Fetched Fetch(uint16_t port, const char* method, const std::string& target,
                     const std::vector<std::string>& headers = {},
                     const char* userAgent = "Launcher/1.0", const std::string& body = "") {
  Fetched result;
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + target;
  CURL* curl = curl_easy_init();
  curl_slist* list = nullptr;
  for (const std::string& header : headers) list = curl_slist_append(list, header.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
  if (!body.empty()) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  } else if (std::string(method) == "POST") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "{}");
  }
  if (userAgent != nullptr) curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CollectText);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  result.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return result;
}

// The value of "authorization" in a JSON answer; "" when there is none.
inline std::string TokenIn(const std::string& body) {
  const std::string key = "\"authorization\" : \"";
  const size_t at = body.find(key);
  if (at == std::string::npos) return std::string();
  const size_t end = body.find('"', at + key.size());
  return body.substr(at + key.size(), end - at - key.size());
}

inline std::string AuthorizationHeader(const std::string& token) {
  return "Authorization: " + token;
}

// curl started as a child process: `program` (curl itself or a link to it under another name),
// optionally as another user; its standard output is the answer's status code.
class ChildCurl {
 public:
  ChildCurl(const std::string& program, const std::vector<std::string>& arguments,
            uid_t user = static_cast<uid_t>(-1)) {
    std::vector<std::string> all = {program, "-s", "-o", "/dev/null", "-w", "%{http_code}",
                                    "--max-time", "10"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : all) argv.push_back(text.data());
    argv.push_back(nullptr);
    int output[2];
    if (pipe(output) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      // Only async-signal-safe calls between fork and exec: the parent runs threads.
      dup2(output[1], 1);
      close(output[0]);
      close(output[1]);
      if (user != static_cast<uid_t>(-1) && (setgid(user) != 0 || setuid(user) != 0)) _exit(126);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(output[1]);
    m_output = output[0];
  }
  ~ChildCurl() {
    Kill();
    if (m_output >= 0) close(m_output);
  }
  pid_t Pid() const { return m_pid; }

  // The status code curl printed ("000": no answer) once it ended.
  std::string Finish() {
    std::string text;
    char buffer[256];
    ssize_t got;
    while (m_output >= 0 && (got = read(m_output, buffer, sizeof buffer)) > 0) {
      text.append(buffer, static_cast<size_t>(got));
    }
    Reap();
    return text;
  }
  void Kill() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGKILL);
    Reap();
  }

 private:
  void Reap() {
    if (m_pid <= 0) return;
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
  }

  pid_t m_pid = -1;
  int m_output = -1;
};

// Each test: a fresh log folder (ServerTest's), the database with the client registry and
// /agent, the server with admission on a free loopback port.
class AdmissionTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    DatabaseHooks hooks;
    hooks.makeProcessRegistry = &MakeProcessRegistry;
    Database::SetHooks(std::move(hooks));
    Database::Open((m_dir + "/agent.db").c_str(), false, false, false);
    m_agent = new HeldAgent(&m_gate);
    ASSERT_TRUE(Database::Instance()->Insert(Uri("/agent"), m_agent));
    m_config.reportStage = [this](int32_t stage, int32_t error) {
      if (stage == kStageRequestRefused && error == 0) m_refusals.fetch_add(1);
    };
  }
  void TearDown() override {
    m_gate.Open();
    m_server.reset();
    Database::ResetForTesting();
    ServerTest::TearDown();
  }

  // Starts the server with the configuration as the test left it.
  void Start() {
    m_server = std::make_unique<HttpServer>();
    for (int attempt = 0; attempt < 5 && m_config.port == 0; ++attempt) {
      const uint16_t port = FreePort();
      m_server->Listen(&HandleHttpRequest, &m_config, true, port, port, &m_config.port);
    }
    ASSERT_NE(m_config.port, 0);
  }

  ProcessRegistry& Registry() {
    RegistryRef ref = FindProcessRegistry();
    EXPECT_NE(ref.registry, nullptr);
    return *ref.registry;
  }

  // The registry's record of `pid`, waited for up to 5 s; false when none came.
  bool WaitForRecord(pid_t pid, ProcessRegistry::Record* out) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
      for (const ProcessRegistry::Record& record : Registry().RecordsForTesting()) {
        if (record.pid == pid) {
          *out = record;
          return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // A first GET of /agent from this process: the token it answered.
  std::string Register() {
    const Fetched answer = Fetch(m_config.port, "GET", "/agent");
    EXPECT_EQ(answer.status, 200) << answer.body;
    return TokenIn(answer.body);
  }

  long StatusWith(const char* method, const std::string& target, const std::string& token) {
    return Fetch(m_config.port, method, target, {AuthorizationHeader(token)}).status;
  }

  // Every log file of this test, joined.
  std::string AllLogs() const {
    std::string all;
    for (const char* folder : {"", "/Logs"}) {
      const std::string path = m_dir + folder;
      DIR* listing = opendir(path.c_str());
      if (listing == nullptr) continue;
      while (const dirent* entry = readdir(listing)) {
        if (entry->d_type != DT_REG) continue;
        std::ifstream in(path + "/" + entry->d_name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        all += text.str();
      }
      closedir(listing);
    }
    return all;
  }

  Gate m_gate;
  HeldAgent* m_agent = nullptr;  // the database holds it
  AdmissionConfig m_config;
  std::atomic<int> m_refusals{0};
};

}  // namespace Vedev::Testing
