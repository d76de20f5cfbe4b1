// The /agent resource: the first thing a client asks for, and the keeper of the Vedev's own
// state in agent.db.
//
// GET /agent answers, in this order: the one-level listing of each of /update, /install,
// /backfill, /download and /config that exists; "pid"; the self update's status members (or
// "state": 1004, complete, when there is no self update); "version"; "type" (the channel); and,
// for a request that carries a client token, "authorization" (the token as 32 upper-case hex
// digits). DELETE /agent signs the caller off (its client records go) and, with the body
// {"forced_shutdown": true}, sets the Vedev's exit flag; it always answers 200 and never removes
// the resource. POST, PUT and PATCH answer 405.
//
// Stored state: {"agentroot": {"patch_url", "patch_url_beta", "config_xml" (the settings
// store's XML text), "uninstall_version", "active_processes" (written by the client registry)}}.
// Reading it back keeps the stored client processes that still run under the same name, so that
// the task resources they followed can be handed back to them (RestoreProcessesForUri).
//
// The resource owns the Vedev's self update: StartUpdateThread creates and starts it once, GET
// shows its status, CancelUpdate (at shutdown, removal and destruction) cancels it.
//
// Threads: GET and DELETE on the HTTP workers and the named pipe thread; WriteJson on the saving
// thread; the self update on its own thread (it may set the uninstall version). The update lock
// guards the self updater, which GET reads under it too; the field lock guards the texts.
// Construction, ReadJson, the setters of version, channel and port and RestoreProcessesForUri
// run during start-up, before requests are served.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "agent/service/resources/CompositeResource.h"
#include "agent/service/tasks/AsyncHandler.h"

namespace Vedev {

class Settings;

// The task state "complete", answered while no self update exists.
inline constexpr int32_t kStateComplete = 1004;

// What the /agent resource needs of services built elsewhere. Each member may be left empty;
// the comment says what happens then.
struct AgentRootServices {
  // Makes the Vedev's own self-update task, not started, for a patch server URL, the path of the
  // Vedev's bundle and the channel word. Empty: StartUpdateThread fails.
  std::function<Scoped<IAsyncHandler>(const std::string& patchUrl, const std::string& bundlePath,
                                      const std::string& channel)>
      makeSelfUpdater;
  // Repairs the permissions of the tree under the base folder before a self update. Empty:
  // nothing is repaired.
  std::function<void(const std::string& baseFolder)> repairPermissions;
  // The base folder (ending in a separator) and the file name of the Vedev's bundle. Empty: those
  // of the running program (the folder that holds its bundle).
  std::string baseFolder;
  std::string bundleName;
  // The settings store whose XML text agent.db keeps, and whose "patch_server_host" and
  // "beta_patch_server_host" give the default patch servers. Null: the process's store.
  Settings* settings = nullptr;
};

class AgentRootResource : public CompositeResource {
 public:
  static constexpr const char* kTypeWord = "agentroot";
  static constexpr const char* kPath = "/agent";

  // A client process read from agent.db, by the resource paths it followed.
  struct StoredProcess {
    int32_t pid = 0;
    std::string process_name;
    std::vector<std::string> uris;
  };

  // The form of the tree builder, with the retail patch URL.
  AgentRootResource(const Uri& key, std::string patchUrl, AgentRootServices services);
  // The form of the database's restore (ReadJson then reads the stored state).
  AgentRootResource(const Uri& key, AgentRootServices services);
  // Cancels and releases the self update, then drops the children's registrations.
  ~AgentRootResource() override;

  // The default patch server URLs: "http://<locale>.<patch_server_host>:1119/patch" and
  // "http://<beta_patch_server_host>:1119/patch".
  static std::string DefaultPatchUrl(const std::string& locale, Settings& settings);
  static std::string DefaultBetaPatchUrl(Settings& settings);

  bool Delete(const Request* request, Response* response) override;
  void WriteJson(json::Object& object) override;
  const char* GetType() const override { return kTypeWord; }
  void HandleGet(const RequestContext& context, ResourceResult& result) override;
  void HandlePost(const RequestContext& context, ResourceResult& result) override;
  void ReadJson(const json::UnknownElement& element) override;
  // Removal from the database cancels the self update.
  void OnUnregistered() override;

  void SetPort(int32_t port) { m_port.store(port, std::memory_order_release); }
  int32_t GetPort() const { return m_port.load(std::memory_order_acquire); }
  void SetVersion(const std::string& version);
  void SetChannel(const std::string& channel);
  void SetUninstallVersion(uint32_t version) { m_uninstallVersion.store(version); }
  uint32_t GetUninstallVersion() const { return m_uninstallVersion.load(); }
  std::string GetVersion();
  std::string GetChannel();
  std::string GetPatchUrl();
  std::string GetPatchUrlBeta();
  // Whether the channel is "beta", ignoring case.
  bool IsBeta();

  // Creates and starts the self update once. False, with a line in the error log, when one
  // exists already, the bundle folder is missing, no updater can be made, or its thread did not
  // start (the updater then stays, and GET shows its status).
  bool StartUpdateThread();
  // Cancels the self update, if there is one.
  void CancelUpdate();
  // Gives each stored process that followed `uri` a new client record (fresh token) listing
  // `uri`, under the registry's write lock. True when at least one did.
  bool RestoreProcessesForUri(const std::string& uri);
  // The stored processes for `uri`, in stored order. For tests and diagnostics.
  std::vector<StoredProcess> StoredProcessesFor(const std::string& uri);

 private:
  Settings& SettingsStore() const;
  void ReadActiveProcesses(const json::Array& processes);
  // Repairs the base folder's permissions, or logs that it is missing.
  void DetectServiceFolder(const std::string& baseFolder);

  const AgentRootServices m_services;
  const int32_t m_pid;
  std::atomic<int32_t> m_port{-1};
  std::atomic<uint32_t> m_uninstallVersion{0};

  std::mutex m_updateLock;
  Scoped<IAsyncHandler> m_selfUpdater;  // guarded by m_updateLock

  std::mutex m_fieldLock;
  std::string m_version;               // guarded by m_fieldLock
  std::string m_patchUrl;              // guarded by m_fieldLock
  std::string m_patchUrlBeta;          // guarded by m_fieldLock
  std::string m_channel = "retail";    // guarded by m_fieldLock
  std::multimap<std::string, StoredProcess> m_storedProcesses;  // written during start-up only
};

}  // namespace Vedev
