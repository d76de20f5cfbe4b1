// The glue between the flow controller and the windows.
//
// The UI controller owns the main window, the splash, the flow controller, the screen shown in
// the main window and the translators. Every flow state announces itself (entered<State>State);
// the controller answers by choosing or reconfiguring the screen and, where the state needs it,
// by posting the next action or asking the flow controller for a Vedev request. Requests from the
// windows (menus, buttons) come here and go on to the flow controller.
//
// Construction reads the remaining start options into the product registry (with the setup
// file, the external resource bundle and the translations), makes the windows and the flow
// controller, wires them and posts the flow's first action; the event loop then runs the flow.
// Destruction shuts the sounds down, deletes the flow controller (its thread is joined) and
// schedules the windows and translators for deletion.
//
// Threads: the GUI thread. The flow controller's signals from its result thread arrive queued,
// with copies of their arguments. Prompts and message boxes run nested event loops: signals that
// arrive meanwhile are delivered inside them.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "launcher/flow/FlowController.h"
#include "launcher/flow/Startup.h"
#include "launcher/flow/UpdateProgressData.h"
#include "launcher/ui/Screen.h"

class Prompt;
class QBTranslator;
class QSessionManager;
class Splash;

namespace Corvane {

class MainWindow;
struct InstallTicket;

// Where the install music is looked for when the product's resources have none.
inline constexpr const char* kInstallMusic = ":slideshow/InstallLoop.ogg";
inline constexpr const char* kInstallMusicFallback = ":/common/slideshow/InstallLoop.ogg";

class UIController : public QObject, public IStartupUI {
  Q_OBJECT

 public:
  // `flowSettings` builds the flow controller (tests hand in a scripted engine).
  explicit UIController(FlowControllerSettings flowSettings = FlowControllerSettings());
  ~UIController() override;

  // IStartupUI
  void ActivateMainWindow() override;

  QWidget* GetMainWindow() const;
  MainWindow* Window() const { return m_mainWindow; }
  FlowController* Flow() const { return m_flow.get(); }
  Screen* CurrentScreen() const { return m_screen; }
  Prompt* ErrorPrompt() const { return m_errorPrompt; }
  Splash* SplashWindow() const { return m_splash; }

  // Replaces the shown screen (the old one is hidden at once and deleted later).
  void OpenScreen(Screen* screen);
  // Shows the "already running" message when another product's Launcher runs and ends the event
  // loop with 0; false (nothing shown) otherwise.
  bool ShowAlreadyRunning();
  // Loads the catalogues of a locale ("deDE") and stores the locales in the current entry;
  // false only when neither that catalogue nor en_US loaded.
  bool LoadLocalization(const std::string& locale, const std::string& assetLocale,
                        const std::string& region);
  void LoadSlideshow(const std::string& locale);
  // The ":slideshow" pictures (*.jpg, *.png, sorted ignoring case); false when there are none.
  static bool LoadSlideshowImages(QStringList& paths);
  // The install request of a ticket ("game", "target_dir", "target_language", "force_install").
  static OptionMap TicketFields(const InstallTicket& ticket);

  static void ResetForTesting();

 Q_SIGNALS:
  void gameUpdateProgressed(const Corvane::UpdateProgressData& data);
  void gameIsPlayable(bool playable);
  void installSetupErrorOccurred();

 public Q_SLOTS:
  void onShowUI();
  void onShowSplash();
  void onCancelSplash();
  void onExitRequested();
  void onExitApproved();
  void onCommitDataRequest(QSessionManager& manager);
  void onEnableMenuBar();
  void onGameIsPlayable(bool playable) { Q_EMIT gameIsPlayable(playable); }
  void onGameUpdateProgressed(const Corvane::UpdateProgressData& data) {
    Q_EMIT gameUpdateProgressed(data);
  }
  void onInstallSetupError() { Q_EMIT installSetupErrorOccurred(); }
  void onCorvaneIsReady();

  // State entry.
  void onEnteredConfigAgentState();
  void onEnteredCheckInstalledState();
  void onEnteredCheckAgentState();
  void onEnteredCheckClientState();
  void onEnteredCheckVersionState();
  void onEnteredInstallWelcomeState();
  void onEnteredInstallOptionsState();
  void onEnteredInstallingState() { EnterInstalling(false); }
  void onEnteredInstallingRebaseState() { EnterInstalling(true); }
  void onEnteredInstallCompleteState();
  void onEnteredCancelingState();
  void onEnteredUpdatingInitState();
  void onEnteredUpdatingState();
  void onEnteredUpdatingRebaseState();
  void onEnteredUpdateCompleteState();
  void onEnteredUpdateSkippedState();
  void onEnteredRepairingInitState();
  void onEnteredRepairingState();
  void onEnteredRepairingCompleteState();
  void onEnteredLaunchingState();
  void onEnteredBackgroundDLState();
  void onEnteredGameIsReadyState();
  void onEnteredExitState();
  void onInstallSetupAcquiredState();

  // Requests of the windows.
  void onInstallRequested();
  void onRepairSkipRequested();
  void onCancelInstallRequested();
  void onRepairRequested();
  void onRepairCompleted();
  void onRequestResolveRepairConflict(const QString& uri);
  void onCancelResolveRepairConflict();
  void onConnectionInfoRequested();
  void onDownloaderPreferencesRequested();
  void onDownloaderPreferencesSet(bool p2pEnabled, bool ignoreSpeedTest, bool whilePlaying,
                                  bool afterQuitting);
  void onGamePreferencesResetRequested();
  void onInstallFolderUpdated(const std::string& folder);
  void onInstallLanguagesSelected(std::vector<std::string>& languages);
  void onLoadLocalizationRequested(const std::string& locale, const std::string& assetLocale,
                                   const std::string& region);
  void onSwitchLocalizationRequested(const std::string& locale, const std::string& assetLocale,
                                     const std::string& region);
  void onInstallTicketSubmitted(Corvane::InstallTicket* ticket);
  void onPlayRequested();
  void onErrorOccurred(const QString& message);
  void onFatalErrorOccurred(const QString& message);

 private:
  void Connect();
  void SetMode(int32_t mode);
  void EnterInstalling(bool rebase);
  // The optimisation question before a rebase or migration; true when the user agreed.
  bool AskOptimize(bool topLevel);
  void ShowError(const QString& message);
  void RemoveTranslator(QBTranslator*& translator);

  // The start sound has been played in this process.
  static bool s_startSoundPlayed;

  Prompt* m_errorPrompt = nullptr;
  Splash* m_splash = nullptr;
  MainWindow* m_mainWindow = nullptr;
  std::unique_ptr<FlowController> m_flow;
  QPointer<Screen> m_screen;
  QBTranslator* m_interfaceTranslator = nullptr;
  QBTranslator* m_toolkitTranslator = nullptr;
  QBTranslator* m_slideshowTranslator = nullptr;
};

}  // namespace Corvane
