// The Launcher's only top-level window: frameless and translucent, its look the product's form
// (background, logo frames, the header with the menu bar and button trays, the screen holder
// that the UI controller fills with one screen at a time).
//
// The window owns the menus (Options, Info, Help), the mute control (its state kept in the
// application settings under "muted") and the preference, connection information and system
// requirements dialogs, which follow it when it is shown or hidden while they are open
// ("showWithMainWindow"). It never talks to the Vedev: every request leaves as a signal. A close
// from the system becomes userRequestedExit() and is refused unless SetExitPending(true) was
// called. The menus start disabled; actions marked "alwaysEnabled" and the Help menu's
// "Technical Support" stay usable.
//
// Threads: the GUI thread.
#pragma once

#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <string>

#include "launcher/ui/FramelessDialog.h"

class QAbstractButton;
class QAction;
class QMenu;
class QMenuBar;
class ConnectionInfoDialog;
class DownloaderPreferenceDialog;
class GamePreferenceDialog;
class LanguagePreferencesDialog;
class MinimumSpecificationsDialog;
class Screen;

namespace Corvane {

struct ConnectionInfo;

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  MainWindow();
  ~MainWindow() override;

  void SetScreen(Screen* screen);
  void ShowLogo();
  void HideLogo();
  void SetLogoMode(bool progress);
  void DisableMenus();
  void EnableMenus();
  void SetExitPending(bool pending) { m_exitPending = pending; }
  bool ExitPending() const { return m_exitPending; }
  void BeforeInstallWelcome() {}
  void ToggleMute();

  // For the UI controller's tests and the menus' users: the actions by their texts.
  QMenu* OptionsMenu() const { return m_optionsMenu; }
  QMenu* InfoMenu() const { return m_infoMenu; }
  QMenu* HelpMenu() const { return m_helpMenu; }
  QAction* RepairToolAction() const { return m_repairToolAction; }
  ConnectionInfoDialog* ConnectionDialog() const { return m_connectionInfoDialog; }
  DownloaderPreferenceDialog* DownloaderDialog() const { return m_downloaderDialog; }
  MinimumSpecificationsDialog* MinSpecDialog() const { return m_minSpecDialog; }
  // The preference dialogs while they exist (made anew each time the player opens one).
  GamePreferenceDialog* GamePreferencesDialog() const { return m_gamePreferenceDialog; }
  LanguagePreferencesDialog* LanguagePreferenceDialog() const {
    return m_languagePreferencesDialog;
  }
  QAction* GamePreferencesAction() const { return m_gamePreferencesAction; }
  QAction* LanguagePreferencesAction() const { return m_languagePreferencesAction; }
  QWidget* ScreenHolder() const { return m_screenHolder; }
  QWidget* PlainLogo() const { return m_plainLogo; }
  QWidget* ProgressLogo() const { return m_progressLogo; }

 Q_SIGNALS:
  void userRequestedExit();
  void requestResetGamePreferences();
  void requestConnectionInfo();
  void requestDownloaderPreferences();
  void requestLoadLocalization(const std::string& locale, const std::string& assetLocale,
                               const std::string& region);
  void requestRepairTool();
  void requestResolveRepairConflict(const QString& uri);
  void requestRepairToolCancel();
  void setDownloaderPreferences(bool p2pEnabled, bool ignoreSpeedTest, bool backFillWhilePlaying,
                                bool backFillAfterQuitting);

 public Q_SLOTS:
  void onConnectionInfo(const Corvane::ConnectionInfo& info);
  void onDownloaderPreferencesAcquired(bool p2pEnabled, bool ignoreSpeedTest,
                                       bool backFillWhilePlaying, bool backFillAfterQuitting);
  void onMinSpecError(const std::map<std::string, std::string>& specs, bool playable);
  void onRepairConfirmRequested(const QString& conflictUri);

 private Q_SLOTS:
  void on_osxExitButton_clicked() { Q_EMIT userRequestedExit(); }
  void on_winExitButton_clicked() { Q_EMIT userRequestedExit(); }
  void on_osxMinButton_clicked() { showMinimized(); }
  void on_winMinButton_clicked() { showMinimized(); }
  void muteCheckBox_clicked() { ToggleMute(); }
  void gamePreferences_triggered();
  void languagePreferences_triggered();
  void downloaderPreferences_triggered();
  void parentalControls_triggered();
  void downloadPublicTest_triggered();
  void playPublicTest_triggered();
  void downloaderConnectionInfo_triggered();
  void communityWebsite_triggered();
  void forums_triggered();
  void technicalSupport_triggered();
  void repairTool_triggered();
  void onGamePreferenceChanged();
  void onGamePreferenceCancel();
  void onLanguagePreferenceChanged();
  void onLanguagePreferenceCancel();
  void onLanguagePicked(const std::string& locale);
  void onLanguagesPicked(const std::string& locale, const std::string& assetLocale,
                         const std::string& region);
  void onConnectionInfoClosed();
  void onDownloaderPreferenceChanged();
  void onDownloaderPreferenceClosed();
  void onMinSpecClosed();
  void needRequestConnectionInfo();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Retranslate();
  void BuildMenuBar();
  static void ApplyAlwaysEnabled(QMenu* menu, bool enabled);
  QAction* AddAction(QMenu* menu, const QString& text, void (MainWindow::*slot)(),
                     bool alwaysEnabled = false);
  void ExternalLink(int32_t id);
  void ForEachDialog(const std::function<void(QWidget*)>& visit) const;
  // Activates the open dialog and answers false; else retires a hidden one (its corner kept in
  // `corner`) and answers true: a new dialog is to be made.
  static bool RetirePreferenceDialog(QWidget*& dialog, QPoint* corner, bool* replaced);
  // Shows a new preference dialog, marked to follow the window, at the retired one's corner.
  static void ShowPreferenceDialog(QWidget* dialog, const QPoint& corner, bool replaced);
  static void ClosePreferenceDialog(QWidget* dialog);

  WindowDrag m_drag;
  bool m_exitPending = false;
  QWidget* m_centralWidget = nullptr;
  QWidget* m_plainLogo = nullptr;
  QWidget* m_progressLogo = nullptr;
  bool m_progressLogoMode = false;
  QWidget* m_contentWidget = nullptr;
  QWidget* m_screenHolder = nullptr;
  QWidget* m_menuWidget = nullptr;
  QWidget* m_leftButtonTray = nullptr;
  QWidget* m_rightButtonTray = nullptr;
  QAbstractButton* m_muteBox = nullptr;
  QMenu* m_optionsMenu = nullptr;
  QMenu* m_infoMenu = nullptr;
  QMenu* m_helpMenu = nullptr;
  QAction* m_gamePreferencesAction = nullptr;
  QAction* m_languagePreferencesAction = nullptr;
  QAction* m_downloaderPreferencesAction = nullptr;
  QAction* m_connectionInfoAction = nullptr;
  QAction* m_downloadPublicTestAction = nullptr;
  QAction* m_playPublicTestAction = nullptr;
  QAction* m_repairToolAction = nullptr;
  MinimumSpecificationsDialog* m_minSpecDialog = nullptr;
  ConnectionInfoDialog* m_connectionInfoDialog = nullptr;
  DownloaderPreferenceDialog* m_downloaderDialog = nullptr;
  GamePreferenceDialog* m_gamePreferenceDialog = nullptr;
  LanguagePreferencesDialog* m_languagePreferencesDialog = nullptr;
  QMenuBar* m_menuBar = nullptr;
  QTimer m_connectionInfoTimer;
};

}  // namespace Corvane
