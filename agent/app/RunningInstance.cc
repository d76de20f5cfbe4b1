#include "agent/app/RunningInstance.h"

#include <strings.h>

#include "agent/app/Startup.h"
#include "agent/service/auth/PeerProcess.h"
#include "agent/service/base/Log.h"
#include "agent/service/core/AgentState.h"
#include "agent/service/core/Options.h"
#include "agent/service/core/ServiceSteps.h"
#include "agent/service/http/PortFile.h"
#include "agent/service/resources/Database.h"
#include "agent/service/root/AgentRootResource.h"
#include "agent/service/util/Json.h"
#include "agent/service/util/Util.h"
#include "core/System/URL/URL.h"
#include "platform/ProcessIdentity.h"

namespace Vedev {
namespace {

constexpr int32_t kHighestPort = 65535;
constexpr uint32_t kUnknownOwner = 0xFFFFFFFF;
// An answer of /agent is a few hundred bytes; anything far larger is not a Vedev's.
constexpr size_t kMostAnswerBytes = 1 << 20;

// One synchronous GET on the calling thread.
class AgentQuery final : public Quillmar::URL::DownloadCallback {
 public:
  uint32_t GetTimeout() override { return kRunningInstanceTimeoutMs; }
  uint32_t GetDeadline() override { return kRunningInstanceTimeoutMs; }
  bool IsSynchronous() override { return true; }
  void OnStatus(int32_t status) override { m_status = status; }
  bool OnData(const uint8_t* bytes, uint32_t length) override {
    if (m_body.size() + length > kMostAnswerBytes) return false;
    m_body.append(reinterpret_cast<const char*>(bytes), length);
    return true;
  }
  void OnFinished(int32_t result) override { m_result = result; }

  bool Succeeded() const { return m_result == Quillmar::URL::kResultSuccess && m_status == 200; }
  const std::string& Body() const { return m_body; }

 private:
  int32_t m_status = -1;
  int32_t m_result = Quillmar::URL::kResultFailure;
  std::string m_body;
};

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Neither saves nor writes agent.db, and ends the serving state before it began.
void StandDown(Database& database) {
  database.SetSaveEnabled(false);
  database.SetFileEnabled(false);
  GetAgentState()->RequestExit();
}

// Whether the server on `port` is a process of this Vedev's user; `owner` gets its user when
// it could be found.
bool OurUserServes(int32_t port, uint32_t* owner) {
  *owner = kUnknownOwner;
  if (!Util::FindLoopbackServerUser(static_cast<uint16_t>(port), kRunningInstanceTimeoutMs,
                                    owner)) {
    return false;
  }
  return *owner == Quillmar::Platform::GetProcessIdentity().EffectiveUserId();
}

}  // namespace

bool SameBuildServes(int32_t port, const std::string& channel, const std::string& version) {
  if (port < 1 || port > kHighestPort) return false;
  // Any user may listen on a free port and answer what a Vedev answers: only a server of our
  // own user can be our Vedev.
  uint32_t owner = kUnknownOwner;
  if (!OurUserServes(port, &owner)) {
    if (owner != kUnknownOwner) {
      LogAndPrint(kLogGeneral,
                  "Port #%d is held by a program of user %u, not by a Vedev of this user; this "
                  "Vedev serves on another port\n",
                  static_cast<int>(port), static_cast<unsigned>(owner));
    }
    return false;
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + AgentRootResource::kPath;
  AgentQuery query;
  if (!Quillmar::URL::SendRequest(url.c_str(), &query) || !query.Succeeded()) return false;
  json::Object answer;
  if (!ParseJson(query.Body(), answer)) return false;
  uint32_t pid = 0;
  std::string authorization, type, served;
  if (!Json::GetUInt32(answer, "pid", pid) || pid == 0 ||
      !Json::GetString(answer, "authorization", authorization) || authorization.empty()) {
    return false;
  }
  return Json::GetString(answer, "type", type) && EqualNoCase(type, channel) &&
         Json::GetString(answer, "version", served) && EqualNoCase(served, version);
}

bool StopIfAlreadyServed(const std::string& baseFolder) {
  Scoped<Database> database = Database::Instance();
  if (!database) return false;
  Scoped<AgentRootResource> agent = FindAgentRoot();
  if (!agent) {
    StandDown(*database);
    return true;
  }
  const int32_t port = ReadPortFile(baseFolder, 0);
  if (!SameBuildServes(port, agent->GetChannel(), agent->GetVersion())) return false;
  LogAndPrint(kLogGeneral, "A Vedev of this build already serves on port #%d\n",
              static_cast<int>(port));
  StandDown(*database);
  return true;
}

void AddRunningInstanceStep(ServiceSteps& steps) {
  steps.Add(StepPhase::kInitialize, "running-instance check", [] {
    if (!GetOptions()->adminInstance) StopIfAlreadyServed(Util::GetBaseDir());
    return true;
  });
}

}  // namespace Vedev
