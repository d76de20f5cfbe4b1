// Finding, starting and reaching the elevated instance.
#include "agent/service/admin/ElevatedClient.h"

#include <strings.h>

#include <condition_variable>
#include <mutex>
#include <utility>

#include "agent/service/admin/AdminRootResource.h"
#include "agent/service/admin/AllowedRoots.h"
#include "agent/service/admin/Commands.h"
#include "agent/service/admin/InstancePost.h"
#include "agent/service/base/Log.h"
#include "agent/service/core/AgentState.h"
#include "agent/service/core/Options.h"
#include "agent/service/resources/JsonText.h"
#include "agent/service/util/Util.h"
#include "core/System/Process/Process.h"
#include "core/System/Thread/Sleep.h"
#include "core/System/Thread/Thread.h"
#include "shared/Json/Writer.h"

namespace Vedev::Admin {
namespace {

constexpr size_t kMaxSwitcherPath = 1024;

// The client's process-wide state: its settings, the finder, and the one start under way.
struct Client {
  std::mutex mutex;
  ClientSettings settings;      // guarded by mutex
  HelperFinder finder;          // guarded by mutex
  AdminPermits permits;         // guarded by mutex
  bool starting = false;        // guarded by mutex: a thread runs the switcher and its checks
  uint64_t starts = 0;          // guarded by mutex: starts finished so far
  int32_t lastStartStatus = 3;  // guarded by mutex: the status of the last finished start
  int32_t waiting = 0;          // guarded by mutex: threads waiting for the start under way
  std::condition_variable startEnded;
};

Client& TheClient() {
  static Client* const client = new Client();
  return *client;
}

ClientSettings Settings() {
  Client& client = TheClient();
  std::lock_guard<std::mutex> lock(client.mutex);
  return client.settings;
}

std::string SwitcherPath(const ClientSettings& settings) {
  if (!settings.switcherPath.empty()) return settings.switcherPath;
  std::string path = std::string(Util::GetBaseDir()) + Util::GetBundleName();
  if (path.size() >= kMaxSwitcherPath) path.resize(kMaxSwitcherPath - 1);
  return path;
}

int32_t LogLaunchFailure(int32_t reason, const std::string& path) {
  switch (reason) {
    case Quillmar::Process::kReasonNotFound:
      LogAndPrint(kLogErrors, "AgentError: Could not find Zizer Uduzozuv at \"%s\".\n",
                  path.c_str());
      break;
    case Quillmar::Process::kReasonBadArguments:
      LogAndPrint(kLogErrors, "AgentError: A malformed argument was passed to Zizer Uduzozuv\n");
      break;
    case Quillmar::Process::kReasonStartFailed:
      LogAndPrint(kLogErrors, "AgentError: Failed to launch Zizer Uduzozuv at \"%s\".\n",
                  path.c_str());
      break;
    default:
      LogAndPrint(kLogErrors, "AgentError: An error occurred launching Zizer Uduzozuv at \"%s\".\n",
                  path.c_str());
      break;
  }
  return kRunFailed;
}

int32_t MapSwitcherExit(int32_t code, const std::string& path) {
  switch (code) {
    case 0:
      return kRunDone;
    case 1:
      LogAndPrint(kLogErrors, "SwitcherError: Could not find acceptable Vedev to launch.\n");
      return kRunFailed;
    case 2:
      LogAndPrint(kLogErrors,
                  "SwitcherError: A malformed argument was passed to Vedev through Switcher\n");
      return kRunFailed;
    case 3:
      LogAndPrint(kLogErrors, "SwitcherError: Failed to launch Vedev through Switcher at \"%s\".\n",
                  path.c_str());
      return kRunFailed;
    case 5:
      LogAndPrint(kLogErrors, "SwitcherError: User was declined or cancelled elevation prompt.\n");
      return kRunDeclined;
    default:
      LogAndPrint(kLogErrors,
                  "SwitcherError: An error occurred while launching RavedUzAzivo through "
                  "Switcher.\n");
      return kRunFailed;
  }
}

// The switcher's run for LaunchSwitcher, with the permit's secret ("" for none).
int32_t RunSwitcher(int32_t port, const std::string& secret);

// Starts the switcher and checks the registry until the instance registered.
std::optional<HelperRecord> StartAndFind(int32_t* status) {
  const ClientSettings settings = Settings();
  *status = LaunchSwitcher(GetAgentPort()->load());
  if (*status != kRunDone) return std::nullopt;
  for (int32_t check = 0; check < settings.registrationChecks; ++check) {
    if (std::optional<HelperRecord> found = FindHelper()) return found;
    Quillmar::Thread::Sleep(settings.checkIntervalMs);
  }
  return std::nullopt;
}

}  // namespace

void SetHelperFinder(HelperFinder finder) {
  Client& client = TheClient();
  std::lock_guard<std::mutex> lock(client.mutex);
  client.finder = std::move(finder);
}

void SetAdminPermits(AdminPermits permits) {
  Client& client = TheClient();
  std::lock_guard<std::mutex> lock(client.mutex);
  client.permits = std::move(permits);
}

void SetClientSettingsForTesting(const ClientSettings& settings) {
  Client& client = TheClient();
  std::lock_guard<std::mutex> lock(client.mutex);
  client.settings = settings;
}

void ResetClientForTesting() {
  Client& client = TheClient();
  std::lock_guard<std::mutex> lock(client.mutex);
  client.settings = ClientSettings();
  client.finder = nullptr;
  client.permits = AdminPermits();
  client.starting = false;
  client.lastStartStatus = kRunDone;
}

int32_t WaitingForStartForTesting() {
  Client& client = TheClient();
  std::lock_guard<std::mutex> lock(client.mutex);
  return client.waiting;
}

std::optional<HelperRecord> FindHelper() {
  HelperFinder finder;
  {
    Client& client = TheClient();
    std::lock_guard<std::mutex> lock(client.mutex);
    finder = client.finder;
  }
  if (!finder) return std::nullopt;
  std::optional<HelperRecord> found = finder(*GetAgentVersion());
  // Only an elevated instance of this very version serves.
  if (found && (!found->admin || found->version != *GetAgentVersion())) return std::nullopt;
  return found;
}

int32_t LaunchSwitcher(int32_t port) {
  AdminPermits permits;
  {
    Client& client = TheClient();
    std::lock_guard<std::mutex> lock(client.mutex);
    permits = client.permits;
  }
  std::string secret;
  if (permits.issue) {
    secret = permits.issue();
    if (secret.empty()) {
      LogAndPrint(kLogErrors, "AgentError: No permit could be made for RavedUzAzivo.\n");
      return kRunFailed;
    }
  }
  const int32_t result = RunSwitcher(port, secret);
  if (result != kRunDone && !secret.empty() && permits.withdraw) permits.withdraw(secret);
  return result;
}

namespace {

int32_t RunSwitcher(int32_t port, const std::string& secret) {
  const ClientSettings settings = Settings();
  const std::string path = SwitcherPath(settings);
  Quillmar::Process::LaunchParams params;
  params.arguments.push_back("--switcheradmin");
  params.arguments.push_back("--adminport=" + std::to_string(port));
  const std::string& channel = *GetAgentChannel();
  if (strcasecmp(channel.c_str(), "beta") == 0)
    params.arguments.push_back("--switcherbeta");
  else if (strcasecmp(channel.c_str(), "ptr") == 0)
    params.arguments.push_back("--switcherptr");
  if (GetOptions()->testAgentAdmin) params.arguments.push_back("--testagentadmin");
  // The permit goes on the switcher's standard input, which only its user and root can read.
  if (!secret.empty()) {
    params.arguments.push_back(std::string(kParentSecretArgument) + kParentSecretOnInput);
    params.input = secret + "\n";
  }
  params.elevation = Quillmar::Process::kElevateWhenSuperuser;
  params.options = Quillmar::Process::kOptionPlainTask;
  params.wait = false;
  params.timeoutMs = settings.switcherTimeoutMs;

  Quillmar::Process::LaunchResult result;
  if (!Quillmar::Process::LaunchChildProcess(path.c_str(), &params, &result)) {
    result.monitor.Stop();
    return LogLaunchFailure(result.reason, path);
  }
  // The monitor ends with the switcher, or at the time-out.
  Quillmar::Thread::Join(result.monitor.thread);
  const bool ended = result.status == Quillmar::Process::kStatusEnded;
  const bool timedOut = result.reason == Quillmar::Process::kReasonTimedOut;
  result.monitor.Stop();
  if (timedOut) {
    LogAndPrint(kLogErrors, "AgentError: Zizer Uduzozuv did not end within %u ms.\n",
                settings.switcherTimeoutMs);
    return kRunFailed;
  }
  if (!ended) {
    LogAndPrint(kLogErrors,
                "AgentError: An error occurred while waiting for the process monitoring thread "
                "of Zizer Uduzozuv.\n");
    return kRunFailed;
  }
  return MapSwitcherExit(result.exitStatus, path);
}

}  // namespace

std::optional<HelperRecord> GetHelper(bool existingOnly, int32_t* status) {
  int32_t ignored = 0;
  if (status == nullptr) status = &ignored;
  *status = kRunDone;
  std::optional<HelperRecord> found = FindHelper();
  if (found || existingOnly) return found;
  Client& client = TheClient();
  std::unique_lock<std::mutex> lock(client.mutex);
  if (client.starting) {
    // Another thread is starting the instance: its outcome is this call's too.
    const uint64_t starts = client.starts;
    ++client.waiting;
    client.startEnded.wait(lock, [&] { return client.starts != starts; });
    --client.waiting;
    const int32_t started = client.lastStartStatus;
    lock.unlock();
    found = FindHelper();
    if (!found && started != kRunDone) *status = started;
  } else {
    client.starting = true;
    lock.unlock();
    // A start that ended just before this one claimed its turn may have brought the instance.
    found = FindHelper();
    if (!found) found = StartAndFind(status);
    lock.lock();
    client.starting = false;
    ++client.starts;
    client.lastStartStatus = *status;
    lock.unlock();
    client.startEnded.notify_all();
  }
  if (!found) LogAndPrint(kLogGeneral, "Could not find running Admin process.\n");
  return found;
}

int32_t EnsureHelper() {
  int32_t status = kRunDone;
  return GetHelper(false, &status) ? kRunDone : kRunFailed;
}

int32_t SendCommand(const HelperRecord* record, const BaseRemoteCommand& command) {
  if (record == nullptr) return kRunFailed;
  std::string url = record->serverAddress + "/admin";
  if (url.size() >= 1024) url.resize(1023);
  json::Object object;
  command.WriteJson(object);
  // The instance acts only inside the folders of the products this Vedev knows.
  json::Array folders;
  for (const std::string& folder : ProductFolders()) folders.Insert(json::String(folder));
  object[kProductFoldersMember] = folders;
  json::Array installed;
  for (const std::string& folder : InstalledFolders()) installed.Insert(json::String(folder));
  object[kInstalledFoldersMember] = installed;
  std::string body;
  json::Writer::Write(object, body);
  std::string answer;
  const int32_t status =
      PostToInstance(url, body, record->token, Settings().commandTimeoutMs, &answer);
  bool failed = status != 200 && status != 201;
  if (!failed) {
    // A command that ran and failed answers 200 with its error: that is no success either.
    json::Object reply;
    JsonFault fault;
    failed = ReadJsonText(answer, reply, fault) && reply.Find("error") != reply.end();
  }
  if (!failed) return kRunDone;
  const std::string logged = MaskSecrets(body.c_str());
  LogAndPrint(kLogErrors, "Failed to execute remote task: POST /admin\n%s\n", logged.c_str());
  return kRunCommandFailed;
}

int32_t SendToHelper(const BaseRemoteCommand& command, bool existingOnly) {
  int32_t status = kRunDone;
  std::optional<HelperRecord> record = GetHelper(existingOnly, &status);
  if (status != kRunDone) return status;
  return SendCommand(record ? &*record : nullptr, command);
}

void SendKeepAlive() {
  if (std::optional<HelperRecord> record = FindHelper()) {
    const Scoped<BaseRemoteCommand> ping = MakeScoped<KeepAdminAliveCommand>();
    SendCommand(&*record, *ping);
  }
}

}  // namespace Vedev::Admin
