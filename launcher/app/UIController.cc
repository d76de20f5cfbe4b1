/*
 * Drives the Launcher's windows from the states of the flow. The constructor builds the windows
 * and the flow, joins their signals in Connect and starts the flow; from then on each state signal
 * lands in a slot that picks or adjusts the shown screen and often posts or requests what comes
 * next. The progress screen opened for the agent check is carried through later states by changing
 * its mode, so slots add and cut connections on it instead of making a new one. The slots share
 * the current product entry, the guarded screen pointer and the splash, which may already be gone.
 */
#include "launcher/app/UIController.h"

#include <QApplication>
#include <QMessageBox>
#include <QSessionManager>
#include <QTimer>

#include "launcher/flow/AgentErrorTexts.h"
#include "launcher/flow/StartupOptions.h"
#include "launcher/flow/StartupState.h"
#include "launcher/product/LauncherLog.h"
#include "launcher/product/ProductRegistry.h"
#include "launcher/ui/FramelessDialog.h"
#include "launcher/ui/MainWindow.h"
#include "launcher/ui/ProgressScreen.h"
#include "launcher/ui/Prompt.h"
#include "launcher/ui/Screen.h"
#include "launcher/ui/Splash.h"
#include "launcher/ui/UiLoader.h"
#include "launcher/ui/UiServices.h"
#include "platform/FileModes.h"

namespace Corvane {
namespace {

// Grace time for the splash: a start that shows the main window within this second goes without
// it.
constexpr int kSplashDelayMs = 1000;

// A queued signal carries copies of its arguments, and Qt can make those only for types it knows.
// UpdateProgressData is registered with and without its namespace because a lookup by name needs
// the exact spelling.
void RegisterUiTypes() {
  RegisterFlowTypes();
  qRegisterMetaType<ConnectionInfo>("ConnectionInfo");
  qRegisterMetaType<UpdateProgressData>("UpdateProgressData");
  qRegisterMetaType<UpdateProgressData>("Corvane::UpdateProgressData");
  qRegisterMetaType<std::string>("std::string");
  qRegisterMetaType<std::vector<std::string>>("std::vector<std::string>");
  qRegisterMetaType<MinSpecMap>("std::map<std::string, std::string>");
}

}  // namespace

// Static, so a second controller in the same process does not play the sound again; tests clear it
// with ResetForTesting.
bool UIController::s_startSoundPlayed = false;

void UIController::ResetForTesting() { s_startSoundPlayed = false; }

UIController::UIController(FlowControllerSettings flowSettings) : QObject(nullptr) {
  // Nothing the Launcher makes (its logs and their folder, the game's settings files) may be
  // written by other users: files 0644, folders 0755.
  Quillmar::Platform::RestrictFileCreationMask();
  InitLauncherResources();
  // The windows and the flow do not exist yet at this point, so LoadLocalization may touch only
  // the translators and the product entry.
  ParseCommandLine([this](const std::string& locale, const std::string& assetLocale,
                          const std::string& region) {
    LoadLocalization(locale, assetLocale, region);
  });
  UiServices& services = GetUiServices();
  // Missing fonts are logged and the start goes on.
  if (!services.LoadFonts()) qDebug("Failed to load fonts");
  QCoreApplication::addLibraryPath(QStringLiteral("."));
  m_mainWindow = new MainWindow();
  m_splash = new Splash();
  m_flow = std::make_unique<FlowController>(std::move(flowSettings));
  SetMainWindowInstance(m_mainWindow);
  const int32_t mode = DetectStartMode();
  if (mode == kStartModeLauncher) qDebug("Running as Launcher");
  else if (mode == kStartModeInstaller) qDebug("Running as Installer");
  m_flow->SetStartMode(mode);
  m_mainWindow->SetLogoMode(mode == kStartModeLauncher);
  RegisterUiTypes();
  Connect();
  // Must stay last: a state entered before the types are registered and the signals connected
  // would announce itself to nobody.
  m_flow->StartEntry();
}

// The prompt and the splash may be null here, which delete accepts. The shown screen is a child of
// the main window and is deleted with it, so m_screen needs no delete of its own.
UIController::~UIController() {
  GetUiServices().ShutdownSound();
  // The event loop has ended: the windows go now, while the product objects that their last
  // events ask for still exist (the flow controller drops those).
  delete m_errorPrompt;
  delete m_splash;
  // The registered instance is cleared only while it is still this controller's window; one
  // registered since then stays.
  if (MainWindowInstance() == m_mainWindow) SetMainWindowInstance(nullptr);
  delete m_mainWindow;
  m_flow.reset();
  // Removing a translator sends language-change events to the windows that exist, so this comes
  // after their deletion.
  RemoveTranslator(m_interfaceTranslator);
  RemoveTranslator(m_toolkitTranslator);
  RemoveTranslator(m_slideshowTranslator);
}

// The pointer is taken by reference and set to null, so a second call, or one for a catalogue that
// was never loaded, does nothing.
void UIController::RemoveTranslator(QBTranslator*& translator) {
  if (translator == nullptr) return;
  QCoreApplication::removeTranslator(translator);
  delete translator;
  translator = nullptr;
}

// Wires only the flow, the main window and this object. The connections of a screen are made when
// that screen is opened or enters a state, and Qt drops them when the screen is deleted. The
// constructor calls this once, so plain connections cannot double here.
void UIController::Connect() {
  FlowController* flow = m_flow.get();
  MainWindow* window = m_mainWindow;
  connect(flow, &FlowController::corvaneIsReady, this, &UIController::onCorvaneIsReady);
  connect(flow, &FlowController::installSetupErrorOccurred, this, &UIController::onInstallSetupError);
  connect(window, &MainWindow::userRequestedExit, this, &UIController::onExitRequested);
  connect(flow, &FlowController::showConnectionInfo, window, &MainWindow::onConnectionInfo);
  connect(window, &MainWindow::requestConnectionInfo, this, &UIController::onConnectionInfoRequested);
  connect(window, &MainWindow::requestDownloaderPreferences, this,
          &UIController::onDownloaderPreferencesRequested);
  connect(flow, &FlowController::downloaderPreferencesAcquired, window,
          &MainWindow::onDownloaderPreferencesAcquired);
  connect(window, &MainWindow::setDownloaderPreferences, this,
          &UIController::onDownloaderPreferencesSet);
  connect(window, &MainWindow::requestRepairTool, this, &UIController::onRepairRequested);
  connect(flow, &FlowController::repairCompleted, this, &UIController::onRepairCompleted);
  connect(flow, &FlowController::repairConfirmRequested, window, &MainWindow::onRepairConfirmRequested);
  connect(window, &MainWindow::requestResolveRepairConflict, this,
          &UIController::onRequestResolveRepairConflict);
  connect(window, &MainWindow::requestRepairToolCancel, this,
          &UIController::onCancelResolveRepairConflict);
  connect(window, &MainWindow::requestResetGamePreferences, this,
          &UIController::onGamePreferencesResetRequested);
  connect(flow, &FlowController::requestLoadLocalization, this,
          &UIController::onLoadLocalizationRequested);
  connect(window, &MainWindow::requestLoadLocalization, this,
          &UIController::onSwitchLocalizationRequested);
  connect(flow, &FlowController::showUI, this, &UIController::onShowUI);
  // This signal and the next are just emitted again as signals of this object, and the screens
  // connect to those.
  connect(flow, &FlowController::gameUpdateProgressed, this, &UIController::onGameUpdateProgressed);
  connect(flow, &FlowController::gameIsPlayable, this, &UIController::onGameIsPlayable);
  connect(flow, &FlowController::enteredConfigAgentState, this, &UIController::onEnteredConfigAgentState);
  connect(flow, &FlowController::enteredCheckInstalledState, this,
          &UIController::onEnteredCheckInstalledState);
  connect(flow, &FlowController::enteredCheckAgentState, this, &UIController::onEnteredCheckAgentState);
  connect(flow, &FlowController::enteredCheckClientState, this, &UIController::onEnteredCheckClientState);
  connect(flow, &FlowController::enteredCheckVersionState, this,
          &UIController::onEnteredCheckVersionState);
  connect(flow, &FlowController::enteredInstallWelcomeState, this,
          &UIController::onEnteredInstallWelcomeState);
  connect(flow, &FlowController::enteredInstallOptionsState, this,
          &UIController::onEnteredInstallOptionsState);
  connect(flow, &FlowController::enteredInstallingState, this, &UIController::onEnteredInstallingState);
  connect(flow, &FlowController::enteredInstallingRebaseState, this,
          &UIController::onEnteredInstallingRebaseState);
  connect(flow, &FlowController::enteredInstallCompleteState, this,
          &UIController::onEnteredInstallCompleteState);
  connect(flow, &FlowController::enteredCancelingState, this, &UIController::onEnteredCancelingState);
  connect(flow, &FlowController::enteredUpdatingInitState, this,
          &UIController::onEnteredUpdatingInitState);
  connect(flow, &FlowController::enteredUpdatingState, this, &UIController::onEnteredUpdatingState);
  connect(flow, &FlowController::enteredUpdatingRebaseState, this,
          &UIController::onEnteredUpdatingRebaseState);
  connect(flow, &FlowController::enteredUpdateCompleteState, this,
          &UIController::onEnteredUpdateCompleteState);
  connect(flow, &FlowController::enteredUpdateSkippedState, this,
          &UIController::onEnteredUpdateSkippedState);
  connect(flow, &FlowController::enteredRepairingInitState, this,
          &UIController::onEnteredRepairingInitState);
  connect(flow, &FlowController::enteredRepairingState, this, &UIController::onEnteredRepairingState);
  connect(flow, &FlowController::enteredRepairingCompleteState, this,
          &UIController::onEnteredRepairingCompleteState);
  connect(flow, &FlowController::enteredLaunchingState, this, &UIController::onEnteredLaunchingState);
  connect(flow, &FlowController::enteredBackgroundDLState, this,
          &UIController::onEnteredBackgroundDLState);
  connect(flow, &FlowController::enteredGameIsReadyState, this,
          &UIController::onEnteredGameIsReadyState);
  connect(flow, &FlowController::enteredExitState, this, &UIController::onEnteredExitState);
  connect(flow, &FlowController::installSetupAcquired, this, &UIController::onInstallSetupAcquiredState);
  connect(flow, &FlowController::minSpecError, window, &MainWindow::onMinSpecError);
  connect(flow, &FlowController::errorOccurred, this, &UIController::onErrorOccurred);
  connect(flow, &FlowController::fatalErrorOccurred, this, &UIController::onFatalErrorOccurred);
}

// Clears only the minimized bit, so a window that was maximized before comes back maximized.
void UIController::ActivateMainWindow() {
  m_mainWindow->setWindowState(m_mainWindow->windowState() & ~Qt::WindowMinimized);
  m_mainWindow->raise();
  m_mainWindow->activateWindow();
}

QWidget* UIController::GetMainWindow() const { return m_mainWindow; }

// The window is shown before the splash is hidden, so there is no gap with neither on the screen.
// The splash is kept; onCancelSplash or the destructor deletes it.
void UIController::onShowUI() {
  m_mainWindow->setVisible(true);
  if (m_splash != nullptr) m_splash->hide();
}

// Called by a timer, when the start may have moved on. A deleted splash, a visible main window or
// an exit already under way each keeps the splash from showing.
void UIController::onShowSplash() {
  if (m_splash != nullptr && !m_mainWindow->isVisible() && !m_mainWindow->ExitPending()) {
    m_splash->show();
  }
}

// Ends the splash for good: with the pointer null, a splash timer that is still running finds
// nothing to show.
void UIController::onCancelSplash() {
  if (m_splash == nullptr) return;
  m_splash->hide();
  m_splash->deleteLater();
  m_splash = nullptr;
}

// An open screen decides first: when its VerifyExit leads to the exitApproved signal,
// onExitApproved posts the exit. Without a screen the exit is posted at once.
void UIController::onExitRequested() {
  if (m_screen != nullptr) m_screen->VerifyExit();
  else m_flow->PostExitRequested();
}

void UIController::onExitApproved() { m_flow->PostExitRequested(); }

// The desktop session is ending. The flag is set without a question to the user, and it also stops
// a late splash.
void UIController::onCommitDataRequest(QSessionManager&) { m_mainWindow->SetExitPending(true); }

void UIController::onEnableMenuBar() { m_mainWindow->EnableMenus(); }

void UIController::onCorvaneIsReady() { m_flow->PostClientReady(); }

// Makes the screen a child of the main window, which then owns it. Callers connect the signals
// special to their screen; exitApproved is connected here because onExitRequested relies on it for
// whichever screen is open.
void UIController::OpenScreen(Screen* screen) {
  if (m_screen != nullptr) {
    m_screen->hide();
    // Deleted later and not at once, because a signal of the old screen may have led here and its
    // code would still be on the stack.
    m_screen->deleteLater();
  }
  screen->setParent(m_mainWindow);
  m_screen = screen;
  connect(screen, &Screen::exitApproved, this, &UIController::onExitApproved);
  m_mainWindow->SetScreen(screen);
  m_mainWindow->ShowLogo();
  LogPrintf("[UIController] Opening Screen [%d]\n", screen->Mode());
}

// Blocks in a modal box, then asks the event loop to stop. The loop ends only after control has
// returned to it, so a caller that gets true must return without starting another step of the
// flow.
bool UIController::ShowAlreadyRunning() {
  const std::string& other = AnotherLauncherProductCode();
  if (other.empty()) return false;
  UiServices& services = GetUiServices();
  // Both titles go into a single arg call, so a "%2" inside the first title would not be replaced
  // by the second one.
  QMessageBox box(QMessageBox::NoIcon, LauncherNameText(),
                  QCoreApplication::translate("Corvane::MainWindow",
                                              "The %1 launcher is already running. Please close it "
                                              "before running the %2 launcher.")
                      .arg(services.ProductTitleForCode(other), services.ProductTitle()));
  box.exec();
  QCoreApplication::exit(0);
  return true;
}

// Does nothing while no screen is open, so the state slots can call it without a check.
void UIController::SetMode(int32_t mode) {
  if (m_screen != nullptr) m_screen->SetMode(mode);
}

void UIController::onEnteredConfigAgentState() {
  // The timer is bound to this object and does not fire once the controller is gone.
  QTimer::singleShot(kSplashDelayMs, this, &UIController::onShowSplash);
  m_flow->RequestConfigAgent();
}

void UIController::onEnteredCheckInstalledState() { m_flow->RequestGamePresent(); }

// Opens the progress screen that later states reuse through SetMode. The screen is new, so plain
// connections are enough here.
void UIController::onEnteredCheckAgentState() {
  auto* screen = new ProgressScreen(ProgressScreen::kCheckingAgent);
  OpenScreen(screen);
  connect(m_flow.get(), &FlowController::toolsPatchText, screen, &ProgressScreen::onToolsPatchText);
  connect(m_flow.get(), &FlowController::updateImpeded, screen, &ProgressScreen::onUpdateImpeded);
  connect(m_flow.get(), &FlowController::updateNotImpeded, screen,
          &ProgressScreen::onUpdateNotImpeded);
  m_mainWindow->SetLogoMode(true);
  m_flow->RequestAgentInfo();
  const Game& entry = CurrentProductEntry();
  // An entry marked for in-game repair or migration stays without a window at this point; for
  // others the product's services decide whether the window shows this early.
  if (!entry.inGameRepairOrMigrate && GetUiServices().ShowUIOnAgentCheck()) onShowUI();
}

// While another Launcher runs, no client update is requested and the state is answered as ready.
// ShowAlreadyRunning makes its own check before an install or an update begins.
void UIController::onEnteredCheckClientState() {
  if (AnotherLauncherRunning()) {
    m_flow->PostClientReady();
    return;
  }
  SetMode(ProgressScreen::kCheckingClient);
  m_flow->RequestCorvaneUpdate();
}

void UIController::onEnteredCheckVersionState() {
  SetMode(ProgressScreen::kCheckingVersion);
  // The flow comes back here after a repair: the connections are made once per screen, so a
  // click is one request.
  if (auto* screen = qobject_cast<ProgressScreen*>(m_screen.data())) {
    connect(screen, &ProgressScreen::userRequestedExit, this, &UIController::onExitRequested,
            Qt::UniqueConnection);
    connect(screen, &ProgressScreen::userRequestedPlay, this, &UIController::onPlayRequested,
            Qt::UniqueConnection);
    connect(this, &UIController::gameIsPlayable, screen, &ProgressScreen::onGameIsPlayable,
            Qt::UniqueConnection);
    connect(this, &UIController::gameUpdateProgressed, screen, &ProgressScreen::onUpdateProgress,
            Qt::UniqueConnection);
  }
  m_flow->CheckOfflineMode();
}

// The options screen is not opened here. It waits for installSetupAcquired, while a failure
// reaches the install screen through installSetupErrorOccurred.
void UIController::onEnteredInstallOptionsState() {
  m_flow->RequestInstallSetup();
  GetUiServices().Play(":Eula.wav", 100);
}

void UIController::onEnteredInstallCompleteState() {
  SetMode(ProgressScreen::kInstallComplete);
  m_flow->PostGameIsReady();
  // The cast gives null when there is no screen or one of another kind; then only the rewiring is
  // left out.
  if (auto* screen = qobject_cast<ProgressScreen*>(m_screen.data())) {
    // A finished install has nothing to cancel, so the cancel request is cut and the exit request
    // takes its place.
    disconnect(screen, &ProgressScreen::userRequestedCancelInstall, this,
               &UIController::onCancelInstallRequested);
    connect(screen, &ProgressScreen::userRequestedExit, this, &UIController::onExitRequested,
            Qt::UniqueConnection);
  }
  UiServices& services = GetUiServices();
  // EnterInstalling turns to the fallback track when the first does not start, so the stop tries
  // the two in the same order.
  if (!services.StopSound(kInstallMusic)) services.StopSound(kInstallMusicFallback);
  const Game& entry = CurrentProductEntry();
  // Takes the way of a user's exit, through the screen's VerifyExit, and not straight to the flow.
  if (entry.inGameRepair) onExitRequested();
  if (entry.backgroundDownload) m_flow->StartBackgroundDownload();
}

void UIController::onEnteredCancelingState() {
  SetMode(ProgressScreen::kCanceling);
  GetUiServices().StopSound(kInstallMusic);
}

// After the "already running" message the event loop is about to end, so no update may be
// requested.
void UIController::onEnteredUpdatingInitState() {
  SetMode(ProgressScreen::kCheckingVersion);
  if (!ShowAlreadyRunning()) m_flow->RequestStartUpdate();
}

void UIController::onEnteredUpdatingState() {
  SetMode(ProgressScreen::kUpdating);
  m_mainWindow->EnableMenus();
}

void UIController::onEnteredUpdateCompleteState() {
  SetMode(ProgressScreen::kUpdateComplete);
  m_flow->PostGameIsReady();
  if (CurrentProductEntry().backgroundDownload) m_flow->StartBackgroundDownload();
}

// With the window hidden, the game is started without a click, and the early return leaves out the
// menus and the background download.
void UIController::onEnteredUpdateSkippedState() {
  SetMode(ProgressScreen::kUpdateSkipped);
  m_flow->PostGameIsReady();
  if (!m_mainWindow->isVisible()) {
    onPlayRequested();
    return;
  }
  m_mainWindow->EnableMenus();
  if (CurrentProductEntry().backgroundDownload) m_flow->StartBackgroundDownload();
}

// During a repair the screen's play request means "skip the repair". The normal play slot has to
// be cut, or one click would both skip the repair and ask for the game.
// onEnteredRepairingCompleteState turns this round again.
void UIController::onEnteredRepairingInitState() {
  SetMode(ProgressScreen::kRepairInit);
  if (auto* screen = qobject_cast<ProgressScreen*>(m_screen.data())) {
    connect(m_flow.get(), &FlowController::repairProgressed, screen, &ProgressScreen::onRepairProgress,
            Qt::UniqueConnection);
    // onEnteredCheckAgentState may have made this connection and the next on the same screen; the
    // unique flag keeps one signal from being handled twice.
    connect(m_flow.get(), &FlowController::updateImpeded, screen, &ProgressScreen::onUpdateImpeded,
            Qt::UniqueConnection);
    connect(m_flow.get(), &FlowController::updateNotImpeded, screen,
            &ProgressScreen::onUpdateNotImpeded, Qt::UniqueConnection);
    disconnect(screen, &ProgressScreen::userRequestedPlay, this, &UIController::onPlayRequested);
    connect(screen, &ProgressScreen::userRequestedPlay, this, &UIController::onRepairSkipRequested,
            Qt::UniqueConnection);
  }
  m_mainWindow->DisableMenus();
}

void UIController::onEnteredRepairingState() { SetMode(ProgressScreen::kRepairing); }

// Undoes onEnteredRepairingInitState: play asks for the game again, and the repair's reports are
// cut so that a late one cannot change the finished screen.
void UIController::onEnteredRepairingCompleteState() {
  SetMode(ProgressScreen::kRepairComplete);
  if (auto* screen = qobject_cast<ProgressScreen*>(m_screen.data())) {
    disconnect(screen, &ProgressScreen::userRequestedPlay, this, &UIController::onRepairSkipRequested);
    connect(screen, &ProgressScreen::userRequestedPlay, this, &UIController::onPlayRequested,
            Qt::UniqueConnection);
    disconnect(m_flow.get(), &FlowController::repairProgressed, screen,
               &ProgressScreen::onRepairProgress);
    disconnect(m_flow.get(), &FlowController::updateImpeded, screen,
               &ProgressScreen::onUpdateImpeded);
    disconnect(m_flow.get(), &FlowController::updateNotImpeded, screen,
               &ProgressScreen::onUpdateNotImpeded);
  }
}

void UIController::onEnteredLaunchingState() { SetMode(ProgressScreen::kLaunching); }
void UIController::onEnteredBackgroundDLState() { SetMode(ProgressScreen::kBackgroundDownload); }
void UIController::onEnteredGameIsReadyState() { SetMode(ProgressScreen::kGameIsReady); }

// Silences and hides everything but deletes nothing; that is left to the destructor. The exit flag
// is set before the window is hidden, because a splash timer firing afterwards would find no
// visible window and show the splash.
void UIController::onEnteredExitState() {
  GetUiServices().MuteAll();
  m_mainWindow->SetExitPending(true);
  if (m_screen != nullptr) m_screen->hide();
  // Hiding a dialog also ends its exec loop, so a ShowError that is still waiting can return.
  if (m_errorPrompt != nullptr) m_errorPrompt->hide();
  if (m_splash != nullptr) m_splash->hide();
  m_mainWindow->hide();
}

}  // namespace Corvane
