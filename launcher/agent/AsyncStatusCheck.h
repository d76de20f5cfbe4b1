// Finding the Vedev, asking it for its status, and starting it when none answers.
//
// The check finds the Vedev's application bundle ("Vedev.app"): first through the override file
// beside the Launcher (AgentLocator::OverrideFilePath: "<application path without its
// extension>.DEBUG"; lines "agentdir=<folder holding Vedev.app>" or "orvodir=<folder holding Vedev/>"),
// then "Sorvendale/Vedev" under the user's shared data folder, then "Apps/Sorvendale/Vedev" under
// the folder of the application path. It reads the Vedev's port from "Vedev.dat" beside the
// bundle (1120 when that is missing) and asks GET http://127.0.0.1:<port>/agent. An answer counts
// when it is HTTP 200, carries "version", "pid" and "authorization" and a release type that the
// check's channel accepts.
//
// Run: one status query with each first-phase time-out (one of 30000 ms unless SetTimeouts gave
// others); when none is accepted, start "Vedev.app" with "--locale=<locale>" (none for an empty
// locale, which the switcher would refuse) and the channel's switch, then ask again with a time-out of 1000 ms that doubles (never beyond 60000 ms), pausing
// 100 ms after each try, while no more than 30000 ms have passed since just before the start,
// and once more after that. A refused connection fails a query at once, so while the Vedev starts
// the loop asks about every 100 ms. All waits run on the core clock (Quillmar::Time,
// Quillmar::Thread::Sleep), so a test clock lets them pass at once.
//
// Threads: Run works on its caller's thread (Start runs it on "Vedev Init"); runs of one check are
// serialised, so a second caller waits for the first run to end and then makes its own. GetInfo
// and GetPort may be called from any thread at any time. Destruction cancels a background run at
// its next look at the cancel flag (between queries, never inside one) and waits for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Vedev {

// The port used when no port file says otherwise.
inline constexpr uint32_t kDefaultAgentPort = 1120;

// Last error codes of a check.
enum StatusCheckError : int32_t {
  kCheckNoAnswer = 803,      // no acceptable answer (set at the start of every query)
  kCheckNoAgentApp = 900,    // no Vedev application found to start
  kCheckLaunchFailed = 911,  // the start itself failed
};

// Release channels of a check.
enum StatusCheckChannel : int32_t {
  kChannelRetail = 1,
  kChannelBeta = 2,
  kChannelPublicTest = 3,
};

// What the check knows of the Vedev that answered last. After a failed Run it still shows the
// port and token of an earlier success; `found` stays true once set.
struct AgentInfo {
  bool found = false;
  int32_t pid = -1;
  uint32_t port = kDefaultAgentPort;
  std::string version;  // at most 31 characters
  std::string token;    // the answer's "authorization", at most 32 characters
  std::string type;     // the release type, at most 19 characters
  int32_t lastError = 0;
};

class AsyncStatusCheck {
 public:
  // Channel 1 (retail).
  AsyncStatusCheck(std::string applicationPath, std::string locale);
  // Any other channel number is kept as given.
  AsyncStatusCheck(std::string applicationPath, std::string locale, int32_t channel);
  // "beta" gives channel 2, "ptr" channel 3, anything else 1; both compared ignoring case.
  AsyncStatusCheck(std::string applicationPath, std::string locale, const std::string& channel);
  ~AsyncStatusCheck();
  AsyncStatusCheck(const AsyncStatusCheck&) = delete;
  AsyncStatusCheck& operator=(const AsyncStatusCheck&) = delete;

  // The connection algorithm above; true when an acceptable Vedev answered (GetInfo then holds
  // its port, process id, version, token and type). May take 30 seconds and more.
  bool Run();
  // Runs Run on a thread named "Vedev Init". False, doing nothing, while that thread runs;
  // otherwise whether the thread was created.
  bool Start();
  bool IsRunning() const;

  AgentInfo GetInfo() const;
  // The port of the last accepted answer (1120 before any).
  uint32_t GetPort() const;
  // Replaces the first-phase time-outs (milliseconds).
  void SetTimeouts(std::vector<uint32_t> timeouts);

  // The full path of the Vedev's bundle (a folder followed by "/Vedev.app"), by the search above.
  bool FindAgent(std::string* path) const;

  // The string value of `key` in a reply as the Vedev writes it ("key" : "value"): found after
  // the quoted key and the two characters behind it, ended by the first double quote not
  // preceded by a backslash; escapes are not decoded. False when the key or a quote is missing,
  // or when the value and a terminator need more than `size` bytes.
  static bool FindJsonString(const std::string& reply, const char* key, size_t size,
                             std::string* value);

  // A status query as the check sees it: whether a 200 answer arrived, and its body.
  struct StatusAnswer {
    bool ok = false;
    std::string body;
  };
  using StatusQuery = std::function<StatusAnswer(const std::string& url, uint32_t timeoutMs)>;
  // Puts `query` in place of the HTTP request of every check (empty puts the request back).
  // Set before any check runs.
  static void SetStatusQueryForTesting(StatusQuery query);

  class Impl;

 private:
  std::unique_ptr<Impl> m_impl;
};

}  // namespace Vedev

namespace Corvane {

// Bundle names of the Vedev, the crash reporter and the Launcher.
class AgentLauncher {
 public:
  static const char* AgentAppName() { return "Vedev.app"; }
  // The crash reporter's bundle names and their count.
  static const char* const* CrashReporterAppNames(int32_t* count);
  static const char* BundleExtension() { return "app"; }
  // "Quillmar Launcher.app".
  static std::string LauncherBundleName();
};

}  // namespace Corvane
