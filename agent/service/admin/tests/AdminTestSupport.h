// Shared fixture of the admin tests: a Vedev laid out in a fresh folder (base folder "base/",
// bundle folder "base/Vedev.7/", a product folder "games/"), an open database with "/" and
// "/admin", the elevated instance's HTTP door on a free loopback port in front of it, a parent
// recorded with a known token and user, a finder that hands the client that instance, and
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
#include "agent/service/admin/AllowedRoots.h"
#include "agent/service/admin/ElevatedClient.h"
#include "agent/service/admin/ElevatedStartup.h"
#include "agent/service/base/Log.h"
#include "agent/service/core/AgentState.h"
#include "agent/service/core/EventManager.h"
#include "agent/service/core/Options.h"
#include "agent/service/http/HttpServer.h"
#include "agent/service/http/tests/FreePort.h"
#include "agent/service/resources/tests/ResourceTestSupport.h"
#include "agent/service/util/Util.h"
#include "platform/ProcessInfo.h"

namespace Vedev::Testing {

inline constexpr uid_t kNobodyId = 65534;
inline constexpr const char* kParentToken = "00112233445566778899AABBCCDDEEFF";
inline constexpr const char* kVersion = "1.2.3.4";

inline ClientToken TokenOf(const char* hex) {
  ClientToken token;
  Util::HexToBytes(token.bytes, hex);
  return token;
}

// The user the door's lookup reports for every connection.
inline std::atomic<uint32_t>& PeerUser() {
  static std::atomic<uint32_t> uid{0};
  return uid;
}

inline bool LookupPeerUser(const sockaddr_in&, uint16_t, uint32_t* uid) {
  *uid = PeerUser().load();
  return true;
}

// The admission behind the door, as token-only admission hands requests on: the token of the
// "Authorization:" line (none: all zero), then the router.
inline bool AdmitAndRoute(HttpRequest& request, HttpServer::JobAnswer* answer) {
  const std::string headers = request.GetHeaderText();
  Request routed;
  const size_t at = headers.find("Authorization:");
  if (at != std::string::npos) {
    const size_t start = headers.find_first_not_of(' ', at + 14);
    if (start != std::string::npos) Util::HexToBytes(routed.token.bytes, headers.c_str() + start);
  }
  routed.method = request.GetMethod();
  routed.path = request.GetPath();
  routed.body = request.GetBody();
  const std::string headerText = headers;
  routed.headerText = headerText.c_str();
  Response response;
  response.Init(&realloc);
  RouteRequest(routed, response);
  if (response.body != nullptr) HttpServer::SetBody(answer, response.body);
  answer->status = response.status;
  response.Free();
  return true;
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
    GetAgentState()->ResetForTesting();
    *GetAgentVersion() = kVersion;
    *GetAgentChannel() = "retail";
    GetEventManager()->ResetForTesting();
    m_options = *GetOptions();
    PeerUser() = kNobodyId;
  }
  void TearDown() override {
    m_server.Shutdown();
    *GetOptions() = m_options;
    GetEventManager()->ResetForTesting();
    GetAgentState()->ResetForTesting();
    Admin::SetProductFoldersSource(nullptr);
    Admin::ResetClientForTesting();
    Admin::ResetGateForTesting();
    GetAgentPort()->store(0);
    Util::ResetPathsForTesting();
    ResourceTest::TearDown();
  }

  // The elevated instance's tree and door, serving a parent of user `parentUser`.
  void StartInstance(uint32_t parentUser = kNobodyId) {
    OpenDatabase(false, false, false);
    ASSERT_TRUE(Admin::BuildAdminResourceTree());
    Admin::AdmitParent(TokenOf(kParentToken), 4242, parentUser);
    Admin::SetPeerUserLookup(&LookupPeerUser);
    Admin::SetElevatedInnerHandler(&AdmitAndRoute);
    PeerUser() = parentUser;
    for (int attempt = 0; attempt < 20 && m_port == 0; ++attempt) {
      const uint16_t port = FreePort();
      if (port != 0 &&
          !m_server.Listen(&Admin::HandleElevatedHttpRequest, nullptr, true, port, port, &m_port))
        m_port = 0;
    }
    ASSERT_NE(m_port, 0);
    GetAgentPort()->store(m_port);
  }

  // Hands the client the running instance as the child registry would.
  void FindInstance() {
    Admin::SetHelperFinder([this](const std::string& version) -> std::optional<Admin::HelperRecord> {
      Admin::HelperRecord record;
      record.serverAddress = "http://127.0.0.1:" + std::to_string(m_port);
      record.token = kParentToken;
      record.version = kVersion;
      record.admin = true;
      if (version != record.version) return std::nullopt;
      return record;
    });
  }

  // A POST to /admin by libcurl, with `token` (null: no "Authorization:" line).
  CurlAnswer PostAdmin(const std::string& body, const char* token = kParentToken) {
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
  HttpServer m_server;
  uint16_t m_port = 0;
  Options m_options;

 private:
  static size_t CollectBody(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
  }
};

}  // namespace Vedev::Testing
