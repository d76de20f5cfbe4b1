// Shared fixture of the admin tests: a Vedev laid out in a fresh folder (base folder "base/",
// bundle folder "base/Vedev.7/", a product folder "games/"); on demand the elevated instance:
// a database with "/" and "/admin" and its client registry, a record there for the parent
// (this process) with its token, and the Vedev's admission configured for the elevated instance
// in front of it on a free loopback port; a finder that hands the client that instance; and
// helpers to read the Vedev's logs and to make files with given owners and modes.
#pragma once

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>

#include "agent/service/admin/AdminGate.h"
#include "agent/service/auth/Admission.h"
#include "agent/service/auth/ProcessRegistry.h"
#include "agent/service/admin/AllowedRoots.h"
#include "agent/service/admin/ElevatedClient.h"
#include "agent/service/admin/ElevatedStartup.h"
#include "agent/service/base/Log.h"
#include "agent/service/core/AgentState.h"
#include "agent/service/core/EventManager.h"
#include "agent/service/core/Options.h"
#include "agent/service/http/HttpServer.h"
#include "agent/service/http/testing/FreePort.h"
#include "agent/service/resources/testing/ResourceTestSupport.h"
#include "agent/service/util/Util.h"
#include "platform/ProcessInfo.h"

namespace Vedev::Testing {

inline constexpr uid_t kNobodyId = 65534;
inline constexpr const char* kVersion = "1.2.3.4";

inline std::string HexOf(const ClientToken& token) {
  char hex[33];
  Util::BytesToHex(token.bytes, hex, sizeof hex);
  return hex;
}

// One answer of a libcurl request.
struct CurlAnswer {
  long status = 0;
  std::string body;
};

class AdminTest : public ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    m_base = m_dir + "/base/";
    m_games = m_dir + "/games";
    ASSERT_EQ(system(("mkdir -p '" + m_base + "Vedev.7/Vedev.app/Contents/MacOS' '" + m_games +
                      "'")
                         .c_str()),
              0);
    Quillmar::Platform::SetExecutablePathForTesting(m_base +
                                                    "Vedev.7/Vedev.app/Contents/MacOS/Vedev");
    Util::ResetPathsForTesting();
    Admin::ResetGateForTesting();
    Admin::ResetClientForTesting();
    Admin::SetProductFoldersSource([games = m_games] { return std::vector<std::string>{games}; });
    Admin::SetInstalledFoldersSource(
        [games = m_games] { return std::vector<std::string>{games}; });
    GetAgentState()->ResetForTesting();
    *GetAgentVersion() = kVersion;
    *GetAgentChannel() = "retail";
    GetEventManager()->ResetForTesting();
    m_options = *GetOptions();
  }
  void TearDown() override {
    m_server.Shutdown();
    *GetOptions() = m_options;
    GetEventManager()->ResetForTesting();
    GetAgentState()->ResetForTesting();
    Admin::SetProductFoldersSource(nullptr);
    Admin::SetInstalledFoldersSource(nullptr);
    Admin::ResetClientForTesting();
    Admin::ResetGateForTesting();
    GetAgentPort()->store(0);
    Util::ResetPathsForTesting();
    ResourceTest::TearDown();
  }

  // The elevated instance, serving a parent of user `parentUser` whose token is m_token.
  void StartInstance(uint32_t parentUser = 0) {
    DatabaseHooks hooks;
    hooks.makeProcessRegistry = &MakeProcessRegistry;
    Database::SetHooks(hooks);
    OpenDatabase(false, false, false);
    ASSERT_TRUE(Admin::BuildAdminResourceTree());
    // As the privilege helper names the user who asked it.
    setenv("PKEXEC_UID", std::to_string(parentUser).c_str(), 1);
    Admin::PrepareElevatedAdmission(&m_admission);
    unsetenv("PKEXEC_UID");
    m_admission.reportStage = nullptr;
    // The registration with the parent: the instance's record for it, and its token.
    m_token = IssueToken(getpid());
    Admin::SetParentToken(m_token);
    for (int attempt = 0; attempt < 20 && m_port == 0; ++attempt) {
      const uint16_t port = FreePort();
      if (port != 0 && !m_server.Listen(&HandleHttpRequest, &m_admission, true, port, port,
                                        &m_admission.port))
        m_admission.port = 0;
      m_port = m_admission.port;
    }
    ASSERT_NE(m_port, 0);
    GetAgentPort()->store(m_port);
  }
  // A record of the client registry for `pid`, as the instance makes one for its parent.
  static ClientToken IssueToken(int32_t pid) {
    ClientToken token;
    RegistryRef registry = FindProcessRegistry();
    if (registry.registry == nullptr) return token;
    ProcessRegistryBase::LockGuard guard(*registry.registry, ProcessRegistryBase::kLockWrite);
    registry.registry->CreateRecord(guard, "Vedev", token, pid);
    return token;
  }

  // Hands the client the running instance as the child registry would.
  void FindInstance() {
    Admin::SetHelperFinder([this](const std::string& version) -> std::optional<Admin::HelperRecord> {
      Admin::HelperRecord record;
      record.serverAddress = "http://127.0.0.1:" + std::to_string(m_port);
      record.token = HexOf(m_token);
      record.version = kVersion;
      record.admin = true;
      if (version != record.version) return std::nullopt;
      return record;
    });
  }

  // A POST to /admin by libcurl with the parent's token, or with `token` (null: no
  // "Authorization:" line).
  CurlAnswer PostAdmin(const std::string& body) { return PostAdmin(body, HexOf(m_token).c_str()); }
  CurlAnswer PostAdmin(const std::string& body, const char* token) {
    CurlAnswer answer;
    CURL* curl = curl_easy_init();
    const std::string url = "http://127.0.0.1:" + std::to_string(m_port) + "/admin";
    curl_slist* headers = nullptr;
    if (token != nullptr) {
      headers = curl_slist_append(headers, (std::string("Authorization: ") + token).c_str());
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 5000L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CollectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    if (curl_easy_perform(curl) == CURLE_OK) {
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return answer;
  }

  // ---- The Vedev's logs (they land in the bundle folder) ----
  std::string AgentLog(const char* name = kLogGeneral) const {
    char stamped[kLogFileNameSize];
    MakeLogFileName(name, stamped, sizeof stamped);
    std::ifstream in(m_base + "Vedev.7/" + stamped, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool InLog(const std::string& line, const char* name = kLogGeneral) const {
    return AgentLog(name).find(line) != std::string::npos;
  }
  std::string AllLogs() const { return AgentLog(kLogGeneral) + AgentLog(kLogErrors); }

  // ---- Files ----
  static void Make(const std::string& path, const std::string& text = "data") {
    std::ofstream(path, std::ios::binary) << text;
  }
  static void MakeFolder(const std::string& path) { mkdir(path.c_str(), 0755); }
  static void Own(const std::string& path, uid_t uid, gid_t gid, mode_t mode) {
    lchown(path.c_str(), uid, gid);
    chmod(path.c_str(), mode);
  }
  static uint32_t ModeOf(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0xFFFFFFFFu;
  }
  static uid_t OwnerOf(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 ? status.st_uid : static_cast<uid_t>(-1);
  }
  static bool IsLink(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
  }
  static bool IsFolder(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
  }
  static bool Present(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
  }

  std::string m_base;
  std::string m_games;
  AdmissionConfig m_admission;
  HttpServer m_server;
  uint16_t m_port = 0;
  ClientToken m_token;
  Options m_options;

 private:
  static size_t CollectBody(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
  }
};

}  // namespace Vedev::Testing
