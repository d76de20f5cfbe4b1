// The owner of the Launcher's engine and of the flow's state machine.
//
// The UI controller calls one operation per user request or state task; each either posts an
// action to the machine or queues a command on the engine, and returns at once. The thread
// "MessageQueueThread" takes the engine's command results one at a time and hands each to the
// result dispatch (FlowDispatch.cc, FlowProgress.cc), which updates the current product entry,
// posts actions, queues follow-up commands and emits the signals below. Every state announces
// itself with entered<State>State(); the UI controller answers those.
//
// Threads: the object belongs to the GUI thread: its slots run there, and the UI controller calls
// the posting and request operations there. The result dispatch runs on "MessageQueueThread" and
// also posts actions and emits signals: receivers on the GUI thread get them through queued
// connections, with copies of the arguments (the meta-types are registered by the constructor).
// The two threads never feed the machine at the same time: every action and every look at the
// current state goes through one recursive lock (a state's announcement may post a further action
// on the same thread). Engine failures never reach the request operations' callers: they come
// back as results and end in ReportFatalError.
//
// Life: created (machine built, thread not started), started (Start), stopping (fsmExit or the
// application's aboutToQuit: the thread stops after its current wait), destroyed (thread joined,
// states and machine freed, engine destroyed, the registry's product objects dropped).
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "launcher/agent/Backend.h"
#include "launcher/flow/FiniteStateMachine.h"
#include "launcher/flow/GenericState.h"
#include "launcher/flow/UpdateProgressData.h"

namespace Corvane {

struct FlowControllerPrivate;
class UpdateProgressResult;
class CorvaneUpdateProgressResult;

using MinSpecMap = std::map<std::string, std::string>;

// The start modes of the UI controller.
enum StartMode : int32_t {
  kStartModeNone = 0,
  kStartModeLauncher = 1,
  kStartModeInstaller = 2,
};

// What the flow controller is built with. The defaults are the Launcher's own.
struct FlowControllerSettings {
  // The settings of the Corvane::Backend the controller makes.
  BackendSettings backend;
  // An engine to use in place of that Backend (a scripted engine in tests).
  std::unique_ptr<BackendInterface> engine;
  // The longest wait for one command result.
  uint32_t resultWaitMs = 3000;
  // A game found running is checked again after this pause, until this long after its first
  // sighting.
  uint32_t runningGameRecheckMs = 500;
  int64_t runningGameLimitNs = 10'000'000'000;
  // The pause (empty: the core's sleep) and the clock in nanoseconds (empty: the core's).
  std::function<void(uint32_t milliseconds)> sleep;
  std::function<int64_t()> clock;
  // Run when the client information has arrived (empty: Corvane::SetupCrashReporting).
  std::function<void()> setupCrashReporting;
};

// The Backend's settings as the program fills them: the agent access gets the current product's
// locale and the running Launcher's path (the override file lies beside it); the backend gets the
// registry's current entry. What the caller set already stays.
BackendSettings BackendSettingsFor(BackendSettings settings);

class FlowController : public QObject, public IStateOwner {
  Q_OBJECT

 public:
  // Makes the Corvane::Backend (which starts its threads) and builds the machine.
  FlowController();
  explicit FlowController(FlowControllerSettings settings);
  ~FlowController() override;
  FlowController(const FlowController&) = delete;
  FlowController& operator=(const FlowController&) = delete;

  void SetStartMode(int32_t mode);
  int32_t StartMode() const;
  // Starts "MessageQueueThread", then emits fsmStart("process command line").
  void Start();
  void StartEntry() { Start(); }
  void StartMessageQueue();
  // Emits fsmExit() (the result thread stops), then ends the application's event loop with 0.
  void ExitApplication();
  void ExitApplicationEntry() { ExitApplication(); }

  // ---- Actions ----
  void PostExitRequested();
  void PostGameIsReady();
  void PostPlayRequested();
  void PostInstallRequested();
  void PostClientReady();
  void PostAgentReady();
  void PostRepairComplete();
  void PostRepairExitRequested();
  // "cancel repair" / "skip repair", then showUI(), "repair complete" and repairCompleted().
  void PostCancelRepair();
  void PostSkipRepair();
  // "repair requested", then the repair (command 36).
  void RequestRepair();
  // "start BGDL", then the background download (command 40).
  void StartBackgroundDownload();
  // "install cancel requested" for a game that is not installed, else "exit requested".
  void RequestCancelInstall();
  // "offline mode" when the option "offline" is given, else the version check (command 19).
  void CheckOfflineMode();

  // ---- Requests to the Vedev (the current product's entry) ----
  void RequestGamePresent();
  // Configures the Vedev with the entry's game folder, then forgets that folder: the next
  // presence check finds the game where the Vedev now has it.
  void RequestConfigAgent();
  void RequestInstallSetup();
  void SubmitInstallTicket(const OptionMap& ticket);
  void RequestInstallFolder(const std::string& folder);
  void RequestInstallLanguages(const std::vector<std::string>& languages);
  void RequestSelectLocale(const std::string& locale, const std::string& assetLocale,
                           const std::string& region);
  // Starts a new update run ("updating game" and "rebase done" may fire once more).
  void RequestStartUpdate();
  void RequestSetAlternate(bool alternate);
  void RequestConnectionInfo();
  // The user's consent to end the operation that blocks the repair; the repair follows.
  void RequestResolveConflict(const QString& uri);
  // Answered at once by the product's rules (no command).
  bool RequestResetGamePreferences();
  void RequestDownloaderPreferences();
  void SetDownloaderPreferences(bool p2pEnabled, bool ignoreSpeedTest, bool backfillWhilePlaying,
                                bool backfillAfterQuitting);
  void RequestAgentInfo();
  void RequestCorvaneUpdate();
  // Marks a running game as seen (now, on its first sighting) and checks the presence again.
  void RecheckGamePresent();

  // In Canceling or Exit ends the application at once; otherwise emits fatalErrorOccurred.
  void ReportFatalError(const QString& text);

  // ---- Result dispatch (on "MessageQueueThread") ----
  // Dispatches one result by its command code; every engine error of a check or a handler ends
  // in ReportFatalError with its FailureText.
  void OnCommandResult(ByteBuffer& holder);
  // The user text of a Vedev error code (the code table; 2600 shows the Vedev's own message).
  QString AgentErrorText(int32_t code, const std::string& message) const;
  // The text of an engine failure: the Vedev's code when its answer named one, else what failed
  // in plain words (no Vedev that could be started, no answer in time, an answer not understood).
  QString FailureText(const EngineException& failure) const;
  QString InvalidFolderCharactersText() const;
  // One progress answer as the display's record.
  UpdateProgressData OnUpdateProgress(const UpdateProgressResult& result) const;

  // IStateOwner: emits the signal of that signature, if this class has one.
  void EmitSignalByName(const char* signature) override;

  // The current state's name ("" before the start), read under the machine's lock.
  std::string CurrentStateName() const;
  BackendInterface& Engine();
  // Makes the state current (its work on entry runs), as if the flow had reached it.
  void EnterStateForTesting(int state);

 Q_SIGNALS:
  void showUI();
  void switchToUpdateUI();
  void installCompleted();
  void repairCompleted();
  void repairExiting();
  void gameUpdateProgressed(const UpdateProgressData& data);
  void repairProgressed(const Corvane::UpdateProgressData& data);
  void repairConfirmRequested(const QString& uri);
  void enteredConfigAgentState();
  void enteredCheckInstalledState();
  void enteredCheckAgentState();
  void enteredCheckClientState();
  void enteredCheckVersionState();
  void enteredInstallWelcomeState();
  void enteredInstallOptionsState();
  void enteredInstallingRebaseState();
  void enteredInstallingState();
  void enteredInstallCompleteState();
  void enteredCancelingState();
  void enteredUpdatingInitState();
  void enteredUpdatingState();
  void enteredUpdateCompleteState();
  void enteredUpdateSkippedState();
  void enteredUpdatingRebaseState();
  void enteredRepairingInitState();
  void enteredRepairingState();
  void enteredRepairingCompleteState();
  void enteredLaunchingState();
  void enteredBackgroundDLState();
  void enteredGameIsReadyState();
  void enteredExitState();
  void installTicketFailed(int errorCode, const QString& errorMessage,
                           const std::string& installDir);
  void installModifyHasWarning(int warning);
  void installModifyHasError(int errorCode, const QString& errorMessage,
                             const std::string& installDir);
  void installModifyOk();
  void installSetupAcquired();
  void gameIsPlayable(bool playable);
  void minSpecError(const std::map<std::string,std::string>& requirements, bool playable);
  void toolsPatchText(const Corvane::UpdateProgressData& data, const QString& toolName);
  void updateImpeded(int errorCode, const QString& errorMessage);
  void updateNotImpeded();
  void errorOccurred(const QString& text);
  void fatalErrorOccurred(const QString& text);
  void fsmStart(FSMAction firstAction);
  void fsmExit();
  void showConnectionInfo(const ConnectionInfo& info);
  void downloaderPreferencesAcquired(bool p2pEnabled, bool ignoreSpeedTest,
                                     bool backFillWhilePlaying, bool backFillAfterQuitting);
  void corvaneIsReady();
  void installSetupErrorOccurred();
  void requestLoadLocalization(const std::string& locale, const std::string& assetLocale,
                               const std::string& region);
  void bgdlAvailable();

 public Q_SLOTS:
  void onFSMStart(FSMAction firstAction);
  void onFSMExit();

 private:
  friend struct FlowControllerPrivate;

  void BuildStateMachine();
  void DestroyStateMachine();
  void Post(FSMAction action);

  // The handlers of the result dispatch, one per command code (FlowDispatch.cc).
  void OnClientInfo(const ByteBuffer& holder);
  void OnGamePresentResult(const ByteBuffer& holder);
  void OnGamePresentAltResult(const ByteBuffer& holder);
  void OnConfigAgentResult(const ByteBuffer& holder);
  void OnVersionResult(const ByteBuffer& holder);
  void OnInstallSetupResult(const ByteBuffer& holder);
  void OnInstallLanguagesResult(const ByteBuffer& holder);
  void OnInstallFolderResult(const ByteBuffer& holder);
  void OnInstallTicketResult(const ByteBuffer& holder);
  void OnSelectLocaleResult(const ByteBuffer& holder);
  void OnUpdateResult(const ByteBuffer& holder);
  void OnLaunchResult(const ByteBuffer& holder);
  void OnCancelResult(const ByteBuffer& holder);
  void OnRepairStarted(const ByteBuffer& holder);
  void OnConnectionInfo(const ByteBuffer& holder);
  void EmitDownloaderPreferences(const ByteBuffer& holder);
  void OnSetAlternateResult(const ByteBuffer& holder);
  void OnConflictResolved(const ByteBuffer& holder);
  void ApplyGameLocale(const GamePresentResult& result);

  // The progress handlers (FlowProgress.cc).
  void OnProgressResult(const ByteBuffer& holder);
  void OnAgentInfo(const ByteBuffer& holder);
  void OnCorvaneUpdateProgress(const ByteBuffer& holder);
  void OnRepairProgress(const ByteBuffer& holder);
  void OnBackfillProgress(const ByteBuffer& holder);
  void EmitImpeded(const UpdateProgressResult& result);
  UpdateProgressData PlainProgress(double progress) const;

  std::unique_ptr<FlowControllerPrivate> m_private;
};

// Registers the meta-types the flow's signals carry across threads, once.
void RegisterFlowTypes();

// The region word of a patch URL: the host label before ".patch" in "http://<label>.patch...",
// "enUS" when the URL has none.
std::string PatchRegionFromUrl(const std::string& patchUrl);

}  // namespace Corvane

Q_DECLARE_METATYPE(Corvane::ConnectionInfo)
Q_DECLARE_METATYPE(Corvane::MinSpecMap)
Q_DECLARE_METATYPE(std::string)
