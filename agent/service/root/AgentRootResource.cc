// The /agent resource's verbs and its self update. Its stored state is AgentRootStored.cc.
#include "agent/service/root/AgentRootResource.h"

#include <strings.h>

#include <cstdio>
#include <optional>
#include <utility>

#include "agent/service/base/Log.h"
#include "agent/service/core/AgentState.h"
#include "agent/service/resources/Database.h"
#include "agent/service/resources/JsonText.h"
#include "agent/service/settings/Settings.h"
#include "agent/service/util/Util.h"
#include "core/System/File/Bundle.h"
#include "core/System/File/File.h"
#include "core/System/Process/Process.h"

namespace Vedev {
namespace {

// The operation roots whose listing GET /agent answers, in this order.
constexpr const char* kListedRoots[] = {"/update", "/install", "/backfill", "/download", "/config"};
// The longest bundle path the self update is given, terminator included.
constexpr size_t kBundlePathSize = 2048;
constexpr char kPatchServerHost[] = "patch_server_host";
constexpr char kBetaPatchServerHost[] = "beta_patch_server_host";
constexpr char kDefaultPatchServerHost[] = "patch.quillmar.example";
constexpr char kDefaultBetaPatchServerHost[] = "beta.patch.quillmar.example";
constexpr char kPatchPortAndPath[] = ":1119/patch";
// Whole URLs of the patch and version service; when set they replace the ones built from the
// hosts, so that a maker on any address and port can be named. A URL kept in agent.db stays.
constexpr char kPatchServerUrl[] = "patch_server_url";
constexpr char kBetaPatchServerUrl[] = "beta_patch_server_url";

std::string SetUrl(Settings& settings, const char* name) {
  const std::optional<std::string> url = settings.Find(name);
  return url ? *url : std::string();
}

bool IsZero(const ClientToken& token) {
  for (uint8_t byte : token.bytes) {
    if (byte != 0) {
      return false;
    }
  }
  return true;
}

std::string UpperHex(const ClientToken& token) {
  char text[33];
  Util::BytesToHex(token.bytes, text, sizeof text);
  return text;
}

// True only for a member of that name holding the boolean true.
bool IsTrue(const json::Object& object, const char* name) {
  auto member = object.Find(name);
  return member != object.end() && member->element.IsBool() &&
         member->element.ConstCast<json::Boolean>().Value();
}

// The running program's base folder (the folder that holds its bundle, with a separator) and
// its bundle's file name.
void RunningBundle(std::string& baseFolder, std::string& bundleName) {
  char folder[kBundlePathSize] = {};
  char name[kBundlePathSize] = {};
  if (baseFolder.empty() && Quillmar::Process::GetBundleFolder(folder, sizeof folder)) {
    baseFolder = folder;
  }
  if (bundleName.empty()) {
    Quillmar::Process::GetBundlePathParts(nullptr, 0, name, sizeof name, nullptr, 0);
    bundleName = name;
  }
}

}  // namespace

AgentRootResource::AgentRootResource(const Uri& key, std::string patchUrl,
                                     AgentRootServices services)
    : CompositeResource(key),
      m_services(std::move(services)),
      m_pid(static_cast<int32_t>(Quillmar::Process::GetCurrentId())),
      m_patchUrl(std::move(patchUrl)) {}

AgentRootResource::AgentRootResource(const Uri& key, AgentRootServices services)
    : AgentRootResource(key, std::string(), std::move(services)) {}

AgentRootResource::~AgentRootResource() {
  CancelUpdate();
  Scoped<IAsyncHandler> updater;
  {
    std::lock_guard<std::mutex> lock(m_updateLock);
    updater = std::move(m_selfUpdater);
  }
}

std::string AgentRootResource::DefaultPatchUrl(const std::string& locale, Settings& settings) {
  if (std::string url = SetUrl(settings, kPatchServerUrl); !url.empty()) return url;
  return "http://" + locale + "." + settings.GetString(kPatchServerHost, kDefaultPatchServerHost) +
         kPatchPortAndPath;
}

std::string AgentRootResource::DefaultBetaPatchUrl(Settings& settings) {
  if (std::string url = SetUrl(settings, kBetaPatchServerUrl); !url.empty()) return url;
  return "http://" + settings.GetString(kBetaPatchServerHost, kDefaultBetaPatchServerHost) +
         kPatchPortAndPath;
}

Settings& AgentRootResource::SettingsStore() const {
  return m_services.settings != nullptr ? *m_services.settings : Settings::Instance();
}

void AgentRootResource::SetVersion(const std::string& version) {
  std::lock_guard<std::mutex> lock(m_fieldLock);
  m_version = version;
}

void AgentRootResource::SetChannel(const std::string& channel) {
  std::lock_guard<std::mutex> lock(m_fieldLock);
  m_channel = channel;
}

std::string AgentRootResource::GetVersion() {
  std::lock_guard<std::mutex> lock(m_fieldLock);
  return m_version;
}

std::string AgentRootResource::GetChannel() {
  std::lock_guard<std::mutex> lock(m_fieldLock);
  return m_channel;
}

std::string AgentRootResource::GetPatchUrl() {
  std::lock_guard<std::mutex> lock(m_fieldLock);
  return m_patchUrl;
}

std::string AgentRootResource::GetPatchUrlBeta() {
  std::lock_guard<std::mutex> lock(m_fieldLock);
  return m_patchUrlBeta;
}

bool AgentRootResource::IsBeta() {
  return strcasecmp(GetChannel().c_str(), "beta") == 0;
}

void AgentRootResource::HandleGet(const RequestContext& context, ResourceResult& result) {
  json::Object& answer = *result.body;
  if (Scoped<Database> database = Database::Instance()) {
    for (const char* path : kListedRoots) {
      Scoped<UriNode> node = database->Find(Uri(path));
      if (auto* resource = dynamic_cast<Resource*>(node.Get())) {
        resource->Serialize(answer, 1, resource->GetOwnUri().GetPath());
      }
    }
  }
  answer["pid"] = m_pid;
  if (Scoped<Database> database = Database::Instance()) {
    // A save that failed (and is being tried again): the changes since live in memory only.
    const std::string failure = database->LastSaveFailure();
    if (!failure.empty()) answer["database_error"] = failure;
  }
  // Read under the lock that guards its creation, so a GET never sees it half set or released.
  Scoped<IAsyncHandler> updater;
  {
    std::lock_guard<std::mutex> lock(m_updateLock);
    updater = m_selfUpdater;
  }
  if (updater) {
    updater->GetStatus(answer);
  } else {
    answer["state"] = kStateComplete;
  }
  answer["version"] = GetVersion();
  answer["type"] = GetChannel();
  if (!IsZero(context.caller)) {
    answer["authorization"] = UpperHex(context.caller);
  }
  result.status = 200;
}

void AgentRootResource::HandlePost(const RequestContext& context, ResourceResult& result) {
  result.status = 405;
}

bool AgentRootResource::Delete(const Request* request, Response* response) {
  const json::Object nothing;
  if (request != nullptr) {
    if (Scoped<Database> database = Database::Instance()) {
      database->GetProcessRegistry().RemoveByToken(request->token);
    }
    json::Object body;
    if (request->body != nullptr && request->body[0] != '\0' &&
        ReadRequestBody(request->body, body) && IsTrue(body, "forced_shutdown")) {
      LogAndPrint(kLogGeneral, "AgentRootResource - force shutdown requested.\n");
      GetAgentState()->RequestExit();
    }
  }
  if (response != nullptr) {
    WriteResponse(200, &nothing, *response);
  }
  return false;  // /agent is never removed by a request
}

void AgentRootResource::OnUnregistered() {
  CancelUpdate();
  CompositeResource::OnUnregistered();
}

void AgentRootResource::DetectServiceFolder(const std::string& baseFolder) {
  if (Quillmar::File::IsDirectory(baseFolder.c_str())) {
    if (m_services.repairPermissions) {
      m_services.repairPermissions(baseFolder);
    }
    return;
  }
  LogAndPrint(kLogErrors, "AgentRootResource - Could not properly detect sorvendale folder.\n");
}

bool AgentRootResource::StartUpdateThread() {
  std::unique_lock<std::mutex> lock(m_updateLock);
  bool started = false;
  if (!m_selfUpdater) {
    std::string baseFolder = m_services.baseFolder;
    std::string bundleName = m_services.bundleName;
    RunningBundle(baseFolder, bundleName);
    // The bundle of the Vedev's name in the base folder: the switcher, which starts the newest
    // bundle of the channel, so that the relaunch after an update runs the new one.
    char bundlePath[kBundlePathSize];
    snprintf(bundlePath, sizeof bundlePath, "%s%s", baseFolder.c_str(), bundleName.c_str());
    if (Quillmar::File::IsDirectory(bundlePath)) {
      DetectServiceFolder(baseFolder);
      std::string patchUrl;
      const std::string channel = GetChannel();
      {
        std::lock_guard<std::mutex> fields(m_fieldLock);
        if (strcasecmp(m_channel.c_str(), "beta") == 0) {
          if (m_patchUrlBeta.empty()) {
            m_patchUrlBeta = DefaultBetaPatchUrl(SettingsStore());
          }
          patchUrl = m_patchUrlBeta;
        } else {
          patchUrl = m_patchUrl;
        }
      }
      if (m_services.makeSelfUpdater) {
        m_selfUpdater = m_services.makeSelfUpdater(patchUrl, bundlePath, channel);
      }
      // An updater whose thread did not start stays: a later call fails, GET shows its status.
      started = m_selfUpdater && m_selfUpdater->Start();
    }
  }
  lock.unlock();
  if (!started) {
    LogAndPrint(kLogErrors,
                "StartUpdateThread Failed to start self-update thread in AgentRootResource.\r\n");
  }
  return started;
}

void AgentRootResource::CancelUpdate() {
  std::lock_guard<std::mutex> lock(m_updateLock);
  if (m_selfUpdater) {
    m_selfUpdater->Cancel();
  }
}

}  // namespace Vedev
