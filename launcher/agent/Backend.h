// The Launcher's backend: the flow's one way to the Vedev.
//
// Every operation of BackendInterface but three turns the request into one numbered command
// record, appends it to a first-in, first-out queue and returns true at once; it never fails. The
// "Corvane Backend Internal Command Thread" takes the records one at a time and hands each to the
// executor (Engine.h), which sends it through the Vedev client, retries it, follows the operation
// it started and posts its result to the result queue. The flow's "MessageQueueThread" collects
// results with WaitForResult. ResetGamePreferences is answered on the caller's thread,
// WaitForResult and WakeResultWaiter work on the result queue.
//
// Commands run in the order they were queued, after the queuing call has returned; a command
// queued while the thread drains the queue runs in that same drain. Destroying the backend runs
// every command still queued, each with its full retry rules, before the destructor returns;
// then it stops the trackers and deletes the client.
//
// Threads: the queuing operations may be called from any thread; the command lock guards only the
// queue and is never held while a command runs.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/agent/AgentClient.h"
#include "launcher/agent/CommandRecord.h"
#include "launcher/agent/CommandResults.h"
#include "launcher/product/Game.h"

namespace Corvane {

// Command codes the backend queues, by the operation that queues them.
enum Command : int32_t {
  kCommandAgentInfo = 2,
  kCommandCheckAgent = 3,
  kCommandStopAgent = 4,
  kCommandInstallTicket = 5,
  kCommandSelectLocale = 6,
  kCommandInstallData = 7,
  kCommandInstallLanguages = 8,
  kCommandInstallFolder = 9,
  InstallProgress = 10,
  kCommandVersionProgress = 11,
  kCommandUpdateProgress = 12,
  kCommandCancelInstallPoll = 13,
  kCommandCancelUpdatePoll = 14,
  kCommandClientInfo = 15,
  kCommandGamePresent = 16,
  kCommandGamePresentAlt = 17,
  kCommandConfigAgent = 18,
  kCommandPostVersion = 19,
  kCommandStartUpdate = 20,
  kCommandLaunchGame = 21,
  kCommandCancelRunning = 26,
  kCommandCancelInstall = 27,
  kCommandCancelUpdate = 28,
  kCommandNothingToCancel = 29,
  kCommandCancelSelfUpdate = 30,
  kCommandConnectionInfo = 31,
  kCommandGetOptions = 32,
  kCommandSetOptions = 33,
  kCommandUpdateCorvane = 34,
  CorvaneUpdateProgress = 35,
  kCommandStartRepair = 36,
  kCommandRepairProgress = 37,
  kCommandSetAlternate = 39,
  kCommandStartBackfill = 40,
  kCommandBackfillProgress = 41,
  kCommandWaitForQueue = 42,
};

// The flow's view of the backend. `entry` is the caller's product entry; every queued record
// carries its uid unless Backend.cc says otherwise.
class BackendInterface {
 public:
  virtual ~BackendInterface() = default;

  virtual bool GetClientInfo() = 0;
  virtual bool GetGamePresent(const Game& entry) = 0;
  virtual bool GetGamePresentAlt(const Game& entry) = 0;
  virtual bool ConfigAgent(const Game& entry) = 0;
  // The ticket holds "target_dir", "target_language" (ready list content: quoted languages) and
  // "force_install" (true only when exactly "true").
  virtual bool SubmitInstallTicket(const Game& entry, const OptionMap& ticket) = 0;
  virtual bool SelectLocale(const Game& entry, const std::string& locale,
                            const std::string& assetLocale, const std::string& region) = 0;
  virtual bool SetAlternate(const Game& entry, bool alternate) = 0;
  virtual bool RequestInstallSetup(const Game& entry) = 0;
  virtual bool RequestInstallLanguages(const Game& entry,
                                       const std::vector<std::string>& languages) = 0;
  virtual bool RequestInstallFolder(const Game& entry, const std::string& folder) = 0;
  virtual bool RequestInstallData(const Game& entry) = 0;
  virtual bool PostVersion(const Game& entry) = 0;
  virtual bool StartUpdate(const Game& entry) = 0;
  virtual bool LaunchGame(const Game& entry, bool run64bit) = 0;
  // `code` is one of the conflict commands 22 to 25 or 38.
  virtual bool ResolveConflict(const Game& entry, const std::string& conflictUri,
                               int32_t code) = 0;
  virtual bool CancelRunningOperation(const Game& entry) = 0;
  virtual bool CancelUpdate() = 0;
  // Answered at once by the current product's rules object; queues nothing.
  virtual bool ResetGamePreferences(const Game& entry) = 0;
  virtual bool GetConnectionInfo(const Game& entry) = 0;
  virtual bool GetOptions() = 0;
  virtual bool SetOptions(bool p2pEnable, bool ignoreSpeedTest, bool backfillWhilePlaying,
                          bool backfillAfterQuitting) = 0;
  virtual bool GetAgentInfo() = 0;
  virtual bool UpdateCorvane() = 0;
  virtual bool StartRepair(const Game& entry) = 0;
  virtual bool StartBackfill(const Game& entry) = 0;
  virtual bool GetBackfillProgress(const Game& entry) = 0;
  virtual bool StopAgent(const Game& entry) = 0;
  virtual bool CheckAgentRunning() = 0;
  // Waits at most `timeoutMs` for the result event, then hands out the oldest queued result,
  // if any (also when the wait ran out), releasing what `buffer` held. The event counts at most
  // one signal.
  virtual bool WaitForResult(ByteBuffer& buffer, uint32_t timeoutMs) = 0;
  // Sets the result event: a pending WaitForResult returns at once, else the next one does.
  virtual bool WakeResultWaiter() = 0;
  // Command 42: a result posted (without signalling the event) once every command queued before
  // it has finished.
  virtual bool WaitForQueue() = 0;
};

// What the backend is told of the Launcher.
struct BackendSettings {
  AgentAccessSettings agent;
  // The product registry's current entry: its disk-install, encrypted and migrate flags go into
  // the install instructions, and its rules object answers ResetGamePreferences. Null: the entry
  // passed to the operation stands in.
  Game* currentEntry = nullptr;
  // The trackers' pauses between polls: the first, doubling up to the longest. The pauses are
  // slept through `trackerSleep` (empty: the core's sleep).
  uint32_t firstTrackerPauseMs = 25;
  uint32_t longestTrackerPauseMs = 500;
  std::function<void(uint32_t milliseconds)> trackerSleep;
};

class Engine;
struct BackendPrivate;

class Backend final : public BackendInterface {
 public:
  // Creates the Vedev client and starts the command thread, whose first task is command 3 (the
  // check for a running Vedev, which may start one and wait for it); returns at once.
  explicit Backend(const BackendSettings& settings);
  // The same with another client, such as a scripted one in tests.
  Backend(const BackendSettings& settings, std::unique_ptr<AgentInterface> client);
  ~Backend() override;
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  bool GetClientInfo() override;
  bool GetGamePresent(const Game& entry) override;
  bool GetGamePresentAlt(const Game& entry) override;
  bool ConfigAgent(const Game& entry) override;
  bool SubmitInstallTicket(const Game& entry, const OptionMap& ticket) override;
  bool SelectLocale(const Game& entry, const std::string& locale, const std::string& assetLocale,
                    const std::string& region) override;
  bool SetAlternate(const Game& entry, bool alternate) override;
  bool RequestInstallSetup(const Game& entry) override;
  bool RequestInstallLanguages(const Game& entry,
                               const std::vector<std::string>& languages) override;
  bool RequestInstallFolder(const Game& entry, const std::string& folder) override;
  bool RequestInstallData(const Game& entry) override;
  bool PostVersion(const Game& entry) override;
  bool StartUpdate(const Game& entry) override;
  bool LaunchGame(const Game& entry, bool run64bit) override;
  bool ResolveConflict(const Game& entry, const std::string& conflictUri, int32_t code) override;
  bool CancelRunningOperation(const Game& entry) override;
  bool CancelUpdate() override;
  bool ResetGamePreferences(const Game& entry) override;
  bool GetConnectionInfo(const Game& entry) override;
  bool GetOptions() override;
  bool SetOptions(bool p2pEnable, bool ignoreSpeedTest, bool backfillWhilePlaying,
                  bool backfillAfterQuitting) override;
  bool GetAgentInfo() override;
  bool UpdateCorvane() override;
  bool StartRepair(const Game& entry) override;
  bool StartBackfill(const Game& entry) override;
  bool GetBackfillProgress(const Game& entry) override;
  bool StopAgent(const Game& entry) override;
  bool CheckAgentRunning() override;
  bool WaitForResult(ByteBuffer& buffer, uint32_t timeoutMs) override;
  bool WakeResultWaiter() override;
  bool WaitForQueue() override;

  // Appends a copy of the record to the command queue and wakes the command thread.
  void Enqueue(const CommandRecord& record);
  // The body of WaitForResult.
  bool PopResult(ByteBuffer& buffer, uint32_t timeoutMs);
  // What the command thread does with each record: answers commands 2 and 42 itself and hands
  // every other to the executor.
  static bool InterceptCommand(BackendPrivate* backend, CommandRecord& record);

  Engine& GetEngine();

  // ---- Install request bodies (InstallBodies.cc) ----
  // Templates filled into at most 8191 bytes. Every text goes in as a JSON string (quotes,
  // backslashes and control characters escaped); paths have their backslashes turned into
  // slashes first. A body that would not fit, or a value of 1024 bytes or more, is refused: the
  // builders answer "" rather than a cut body, and the backend then queues the request without
  // "install_data", which the client refuses to send.
  static std::string FormatBody(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static std::string BuildInstallDataBody(const std::string& uid, const std::string& path);
  static std::string BuildGameDirBody(const std::string& uid, const std::string& folder);
  // Each language a JSON string, joined by ", ".
  static std::string BuildLanguageBody(const std::string& uid,
                                       const std::vector<std::string>& languages);
  // `languages` is ready list content (JSON strings joined by ", "); anything else is refused.
  static std::string BuildInstallTicketBody(const std::string& uid, const std::string& folder,
                                            const std::string& languages, bool force);
  // The dataset flags come from `current` (the registry's current entry), the product code from
  // the entry's rules object, the instructions' version service from the entry's patch URL (the
  // current entry's when the entry has none).
  static std::string BuildInstructionsBody(const Game& entry, const Game& current, bool force);

 private:
  std::unique_ptr<BackendPrivate> m_private;
};

// The file name, the last path component, of the running application bundle; empty when the
// path cannot be had.
std::string ExecutableName();

}  // namespace Corvane
