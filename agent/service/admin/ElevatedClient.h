// The Vedev's side of its elevated instance: finding a running one or starting one through the
// switcher, sending it commands, keeping it alive, and one call per command kind.
//
// Every call answers a run result (RunResult) and throws nothing. Two run modes:
//   RunLocalFirst  tries the command in this process first (3 when it succeeds); when that fails
//                  and this process runs as root, 4; otherwise it goes to the elevated instance.
//   RunElevated    a process that runs as root runs the command itself (3 or 4); any other never
//                  tries it here and sends it to the elevated instance.
// Whether this process runs as root is asked of the platform's process identity, so tests run
// a parent that is not root without changing users.
//
// Getting the instance (GetHelper): a registered instance of this Vedev's very version is used;
// otherwise the switcher is started and, once it reports success, the registry is checked until
// the instance has registered. One start at a time: a thread that needs the instance while a
// start is under way waits for that start's outcome instead of starting another (a declined
// prompt is therefore not shown again to each waiting thread), and no lock is held while the
// switcher runs, so a caller that takes only a running instance (existing-only) never waits
// behind the user's answer to the prompt. The wait for the switcher has a time-out.
//
// Sending (SendCommand): one POST of the command's JSON to "<instance address>/admin" with the
// instance's token, time-out 5000 ms. A status other than 200 or 201, or an answer that carries
// an "error", is a failed command (4), logged with the request body (its secrets masked).
//
// Threads: any thread; commands run synchronously on the calling thread, several at once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agent/service/admin/RemoteCommand.h"

namespace Vedev::Admin {

enum RunResult : int32_t {
  kRunFailed = 0,         // no instance found or started, or the command could not be sent
  kRunDeclined = 1,       // the user declined or cancelled the elevation prompt
  kRunDone = 3,           // done
  kRunCommandFailed = 4,  // tried and failed: here as root, or in the elevated instance
};

// What this Vedev knows of a registered elevated instance (the child registry's record).
struct HelperRecord {
  std::string serverAddress;  // "http://127.0.0.1:<port>"
  std::string token;          // the instance's token for this Vedev: 32 hexadecimal digits
  std::string version;
  bool admin = false;
};

// Looks for a live registered admin child whose version equals the given text exactly. Installed
// by the child registry at start-up (its FindAdmin); without one no instance is ever found.
using HelperFinder = std::function<std::optional<HelperRecord>(const std::string& version)>;
void SetHelperFinder(HelperFinder finder);

// The permits of the elevated instance (the child registry's, installed at start-up): `issue`
// makes one and answers its secret, which goes to the switcher on its standard input (with
// "--parentsecret=-") and from there the same way to the instance, whose registration shows it; "" means none could be made, and no
// switcher is started then. `withdraw` drops the permit of a start that did not succeed. Without
// an issuer no secret goes along (and a registry that asks for one refuses the instance).
struct AdminPermits {
  std::function<std::string()> issue;
  std::function<void(const std::string& secret)> withdraw;
};
void SetAdminPermits(AdminPermits permits);

// The client's settings. The defaults are those of the running Vedev.
struct ClientSettings {
  // The switcher; empty: this Vedev's base folder joined with its bundle's file name.
  std::string switcherPath;
  // The longest wait for the switcher to end, the user's answer to the prompt included.
  uint32_t switcherTimeoutMs = 180000;
  // After the switcher's success: checks of the registry, and the pause after each.
  int32_t registrationChecks = 102;
  uint32_t checkIntervalMs = 100;
  uint32_t commandTimeoutMs = 5000;
};
void SetClientSettingsForTesting(const ClientSettings& settings);
// Back to the defaults, no finder, no start under way. For tests.
void ResetClientForTesting();
// The threads that wait for the outcome of a start under way. For tests.
int32_t WaitingForStartForTesting();

std::optional<HelperRecord> FindHelper();
// Starts the switcher for an instance that is to register at `port` and waits for its end:
// 3 success, 1 declined, 0 otherwise (each with its log line).
int32_t LaunchSwitcher(int32_t port);
// The instance; unless `existingOnly`, started first when none runs. `status` gets 3, or the
// result (0 or 1) of a start that was tried (by this thread or one it waited for) and failed.
std::optional<HelperRecord> GetHelper(bool existingOnly, int32_t* status);
// 3 when an instance is registered afterwards, else 0.
int32_t EnsureHelper();
// 0 for no record, else 3 or 4.
int32_t SendCommand(const HelperRecord* record, const BaseRemoteCommand& command);
// GetHelper, then SendCommand: the failed start's status, else the send's result.
int32_t SendToHelper(const BaseRemoteCommand& command, bool existingOnly);
int32_t RunLocalFirst(BaseRemoteCommand& command, bool existingOnly);
int32_t RunElevated(BaseRemoteCommand& command, bool existingOnly);
// A ping_task to a running instance, if there is one; never starts one.
void SendKeepAlive();

// ---- One call per command kind (null texts count as empty) ----
int32_t CreateFolder(const char* folderPath);
int32_t DeleteFolder(const char* folderPath);
int32_t MovePath(const char* oldPath, const char* newPath);
int32_t ExecuteBinary(const char* binaryPath, const std::vector<std::string>& arguments,
                      bool blocking, bool existingOnly);
int32_t FixFilePermissions(const char* filePath);
int32_t FixFolderPermissions(const char* folderPath);
// fix_folder_permissions for the folder part of the path (up to and including its last slash or
// backslash, at most 2048 bytes).
int32_t FixParentFolderPermissions(const char* path);
int32_t FixFileAttributes(const char* filePath, int32_t attributes);
int32_t PreallocateFile(const char* filePath, uint64_t size, bool existingOnly);
int32_t CreateLink(const char* target, const char* link, const char* args, const char* workingDir,
                   const char* description, const char* applicationId);
int32_t AddFirewallException(const char* applicationPath, const char* applicationName);
int32_t SetProcessToken(uint32_t processId, const char* tokenString, bool tokenValue,
                        bool existingOnly);

}  // namespace Vedev::Admin
