/*
 * Hosts the current screen, the logos, the menus and the preference dialogs, and passes the
 * player's requests on as signals, leaving most of the work to whoever listens. The constructor
 * loads the form and looks up its widgets, many of which may be absent, hence the null checks. A
 * dialog's "showWithMainWindow" property decides whether it is hidden and shown along with the
 * window. A language change rebuilds the menu bar, so menu and action pointers are valid only
 * until the next rebuild.
 */
#include "launcher/ui/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QSettings>

#include "launcher/agent/CommandResults.h"
#include "launcher/product/ProductRegistry.h"
#include "launcher/ui/Dialogs.h"
#include "launcher/ui/FramelessDialog.h"
#include "launcher/ui/GamePreferenceDialog.h"
#include "launcher/ui/LabelFitting.h"
#include "launcher/ui/LanguagePreferencesDialog.h"
#include "launcher/ui/Prompt.h"
#include "launcher/ui/Screen.h"
#include "launcher/ui/UiLoader.h"
#include "launcher/ui/UiServices.h"
#include "launcher/ui/Widgets.h"

namespace Corvane {
namespace {

// Dynamic property on a dialog, set while the dialog counts as open. It outlives a plain hide,
// which lets showEvent bring back the dialogs that were open before the window was hidden.
constexpr const char* kShowWithMainWindow = "showWithMainWindow";
constexpr const char* kMutedKey = "muted";

void SetShowWithMainWindow(QWidget* dialog, bool show) {
  if (dialog != nullptr) dialog->setProperty(kShowWithMainWindow, show);
}

}  // namespace

MainWindow::MainWindow()
    : QMainWindow(nullptr, Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint) {
  m_connectionInfoDialog = new ConnectionInfoDialog(this);
  m_downloaderDialog = new DownloaderPreferenceDialog(this);
  // Present before the form and its style sheets are loaded; Retranslate renews it for each later
  // language.
  setProperty("cssLocale", QLocale().name());
  QBUiLoader::Load(this, QBUiLoader::FormNameOf(this), false);
  m_centralWidget = findChild<QWidget*>(QStringLiteral("centralWidget"));
  m_plainLogo = findChild<QWidget*>(QStringLiteral("frameLogoImage"));
  m_progressLogo = findChild<QWidget*>(QStringLiteral("frameLogoImageProgress"));
  m_contentWidget = findChild<QWidget*>(QStringLiteral("mainWindowContentWidget"));
  m_screenHolder = findChild<QWidget*>(QStringLiteral("screenHolderWidget"));
  m_menuWidget = findChild<QWidget*>(QStringLiteral("menuWidget"));
  m_leftButtonTray = findChild<QWidget*>(QStringLiteral("leftButtonTray"));
  m_rightButtonTray = findChild<QWidget*>(QStringLiteral("rightButtonTray"));
  m_muteBox = findChild<QBPushButton*>(QStringLiteral("osxMuteButton"));
  // A form may offer the mute control as an image button or as a check box; the rest of the class
  // uses either one through their common button base.
  if (m_muteBox == nullptr) m_muteBox = findChild<QCheckBox*>(QStringLiteral("osxMuteCheckBox"));
  setAttribute(Qt::WA_TranslucentBackground);
  UiServices& services = GetUiServices();
  // Both names must be set before the first QSettings() below: the default constructor uses them
  // to find the store. A different launcher title therefore means different stored settings.
  QCoreApplication::setOrganizationName(QStringLiteral("Quillmar Entertainment"));
  QCoreApplication::setApplicationName(services.LauncherTitle());
  if (QSettings().value(kMutedKey, false).toBool()) {
    services.MuteAll();
    // An unchecked box stands for muted sound here. setChecked emits no clicked signal, so
    // restoring the state does not toggle the sound again.
    if (m_muteBox != nullptr) m_muteBox->setChecked(false);
  }
  // The grip area only marks what must stay on screen: it lies over the whole form.
  QWidget* clampArea = findChild<QWidget*>(QStringLiteral("clampSize"));
  // Mouse events pass through these widgets and their children to whatever lies below.
  for (QWidget* widget : {m_plainLogo, m_progressLogo, m_contentWidget, clampArea}) {
    if (widget != nullptr) widget->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  if (m_progressLogo != nullptr) m_progressLogo->hide();
  if (m_plainLogo != nullptr && services.IsBeta() && m_plainLogo->property("beta-image").isValid()) {
    m_plainLogo->setStyleSheet(QStringLiteral("image: url(") +
                               m_plainLogo->property("beta-image").toString() + QStringLiteral(");"));
  }
  connect(&m_connectionInfoTimer, &QTimer::timeout, this, &MainWindow::needRequestConnectionInfo);
  // Fires twice a second for the life of the window, but needRequestConnectionInfo emits a request
  // only while the connection dialog is visible.
  m_connectionInfoTimer.start(500);
  if (m_rightButtonTray != nullptr) m_rightButtonTray->hide();
  // Needs m_menuWidget, found above, because it builds the menu bar inside it.
  Retranslate();
  HideLogo();
  setFocusPolicy(Qt::StrongFocus);
  // Neither dialog counts as open yet, so the first showEvent leaves both hidden.
  SetShowWithMainWindow(m_downloaderDialog, false);
  SetShowWithMainWindow(m_connectionInfoDialog, false);
  // Only accepting the downloader dialog can send new preferences; rejecting it just marks it
  // closed. The connection dialog has nothing to send, so both of its endings share one slot.
  connect(m_downloaderDialog, &QDialog::accepted, this, &MainWindow::onDownloaderPreferenceChanged);
  connect(m_downloaderDialog, &QDialog::rejected, this, &MainWindow::onDownloaderPreferenceClosed);
  connect(m_connectionInfoDialog, &QDialog::accepted, this, &MainWindow::onConnectionInfoClosed);
  connect(m_connectionInfoDialog, &QDialog::rejected, this, &MainWindow::onConnectionInfoClosed);
  const bool diskInstall = CurrentProductEntry().diskInstall;
  if (m_muteBox != nullptr) {
    connect(m_muteBox, &QAbstractButton::clicked, this, &MainWindow::muteCheckBox_clicked);
    // The form decides, through this property, whether its mute control disappears when the
    // installation is not from disk.
    if (!diskInstall && m_muteBox->property("hideOnWeb").toBool()) m_muteBox->hide();
  }
  if (m_centralWidget != nullptr) m_centralWidget->setProperty("isDiskInstall", diskInstall);
  for (QWidget* widget : findChildren<QWidget*>()) widget->setFocusPolicy(FormFocusPolicy(widget));
  // Set after the loop, so that a policy the loop may have given these dialogs does not stand.
  m_downloaderDialog->setFocusPolicy(Qt::StrongFocus);
  m_connectionInfoDialog->setFocusPolicy(Qt::StrongFocus);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    QRect frame = frameGeometry();
    // Centres the frame in the area left free by task bars and docks. QRect's right edge is left +
    // width - 1, so an area 1920 wide starting at 0 gives (0 + 1919) / 2 = 959. Without a primary
    // screen the window stays where it is.
    frame.moveCenter(QPoint((area.left() + area.right()) / 2, (area.top() + area.bottom()) / 2));
    move(frame.topLeft());
  }
}

MainWindow::~MainWindow() {
  // The minimum specifications dialog is created without a parent, so nothing else would release
  // it here. Dialogs that are children of the window may be destroyed with it first; Qt then drops
  // their pending deletion, so they are not deleted twice.
  for (QObject* owned : std::initializer_list<QObject*>{
           m_minSpecDialog, m_downloaderDialog, m_gamePreferenceDialog,
           m_languagePreferencesDialog, m_connectionInfoDialog, m_menuBar}) {
    if (owned != nullptr) owned->deleteLater();
  }
}

void MainWindow::SetScreen(Screen* screen) {
  // With the proxy in place, focus given to the window goes to the screen. The screen must not be
  // null.
  setFocusProxy(screen);
  setFocus(Qt::OtherFocusReason);
  if (m_screenHolder != nullptr) screen->setParent(m_screenHolder);
  screen->move(0, 0);
  // Needed after setParent, which leaves a widget hidden. The previous screen is neither hidden
  // nor deleted here.
  screen->show();
}

void MainWindow::ShowLogo() {
  if (m_progressLogoMode && m_progressLogo != nullptr) m_progressLogo->show();
  else if (m_plainLogo != nullptr) m_plainLogo->show();
}

void MainWindow::HideLogo() {
  // A form can pin its logo with this property; both logos then keep their present state.
  if (m_plainLogo != nullptr && m_plainLogo->property("skipHidingLogo").toBool()) return;
  if (m_progressLogo != nullptr) m_progressLogo->hide();
  if (m_plainLogo != nullptr) m_plainLogo->hide();
}

void MainWindow::SetLogoMode(bool progress) {
  if (m_progressLogo == nullptr) return;
  // The zh_CN locale keeps the plain logo whatever is asked.
  m_progressLogoMode = QLocale().name() == QLatin1String("zh_CN") ? false : progress;
  if (m_progressLogoMode) {
    // A hidden plain logo means that no logo is wanted now: the mode is only remembered, and
    // ShowLogo picks the progress logo later. isHidden tells of an explicit hide, so the test also
    // holds while the window itself is not shown.
    if (m_plainLogo != nullptr && m_plainLogo->isHidden()) return;
    m_progressLogo->show();
    if (m_plainLogo != nullptr) m_plainLogo->hide();
  } else if (!m_progressLogo->isHidden()) {
    if (m_plainLogo != nullptr) m_plainLogo->show();
    m_progressLogo->hide();
  }
}

void MainWindow::Retranslate() {
  setProperty("cssLocale", QLocale().name());
  // Runs after cssLocale has been renewed, so the style sheets are applied with the new value in
  // place.
  ApplyLocaleFonts(this);
  BuildMenuBar();
  setWindowTitle(GetUiServices().ProductTitle());
  if (m_menuWidget != nullptr) m_menuWidget->show();
  m_menuBar->show();
}

QAction* MainWindow::AddAction(QMenu* menu, const QString& text, void (MainWindow::*slot)(),
                               bool alwaysEnabled) {
  QAction* action = menu->addAction(text);
  connect(action, &QAction::triggered, this, slot);
  // Read back by ApplyAlwaysEnabled; an action without the property is switched with the rest of
  // its menu.
  if (alwaysEnabled) action->setProperty("alwaysEnabled", true);
  return action;
}

void MainWindow::BuildMenuBar() {
  if (m_menuBar == nullptr) {
    // The bar stays a child of the form's menu widget and fills it: installed as the main
    // window's own menu bar it would take a strip above the form and push the form down.
    QWidget* holder = m_menuWidget != nullptr ? m_menuWidget : this;
    m_menuBar = new QMenuBar(holder);
    // On macOS a native bar would leave the form and move to the top of the screen.
    m_menuBar->setNativeMenuBar(false);
    m_menuBar->setObjectName(QStringLiteral("menuBar"));
    if (m_menuWidget != nullptr) {
      auto* layout = new QHBoxLayout(m_menuWidget);
      layout->setContentsMargins(0, 0, 0, 0);
      layout->addWidget(m_menuBar);
      layout->addStretch();
    }
  } else {
    // On a rebuild the bar and its layout stay and only the contents are replaced.
    m_menuBar->clear();
  }
  UiServices& services = GetUiServices();
  m_optionsMenu = m_menuBar->addMenu(tr("Options"));
  m_infoMenu = m_menuBar->addMenu(tr("Info"));
  m_helpMenu = m_menuBar->addMenu(tr("Help"));
  // Actions that depend on the form, resources or product are set to null before their condition
  // is tested, so a rebuild that leaves one out does not keep a pointer from the previous menu.
  m_gamePreferencesAction = nullptr;
  if (m_menuWidget == nullptr || !m_menuWidget->property("noGamePrefs").toBool()) {
    // The label follows the same resource test that gamePreferences_triggered makes, so the text
    // matches what a click does.
    m_gamePreferencesAction = AddAction(m_optionsMenu,
                                        ResourceExists(QStringLiteral(":GamePreferenceDialog.ui"))
                                            ? tr("Game Preferences")
                                            : tr("Reset Game Preferences"),
                                        &MainWindow::gamePreferences_triggered);
  }
  m_languagePreferencesAction = nullptr;
  if (ResourceExists(QStringLiteral(":LanguagePreferencesDialog.ui"))) {
    m_languagePreferencesAction = AddAction(m_optionsMenu, tr("Language Preferences"),
                                            &MainWindow::languagePreferences_triggered);
  }
  m_downloaderPreferencesAction = AddAction(m_optionsMenu, tr("Downloader Preferences"),
                                            &MainWindow::downloaderPreferences_triggered);
  AddAction(m_optionsMenu, tr("Parental Controls"), &MainWindow::parentalControls_triggered, true);
  m_downloadPublicTestAction = nullptr;
  m_playPublicTestAction = nullptr;
  if (services.IsRetail() && services.HasPublicTest()) {
    m_optionsMenu->addSeparator();
    m_downloadPublicTestAction = AddAction(m_optionsMenu, tr("Download Public Test"),
                                           &MainWindow::downloadPublicTest_triggered);
    m_playPublicTestAction =
        AddAction(m_optionsMenu, tr("Play Public Test"), &MainWindow::playPublicTest_triggered);
  }
  m_connectionInfoAction = AddAction(m_infoMenu, tr("Connection Information"),
                                     &MainWindow::downloaderConnectionInfo_triggered);
  AddAction(m_infoMenu, tr("Community Website"), &MainWindow::communityWebsite_triggered, true);
  AddAction(m_infoMenu, tr("Forums"), &MainWindow::forums_triggered, true);
  // Works without the "alwaysEnabled" mark because the Help menu is never passed to
  // ApplyAlwaysEnabled; only the repair action in it is switched, individually.
  AddAction(m_helpMenu, tr("Technical Support"), &MainWindow::technicalSupport_triggered);
  m_repairToolAction = AddAction(m_helpMenu, tr("Repair Tool"), &MainWindow::repairTool_triggered);
  m_repairToolAction->setEnabled(false);
  m_menuBar->setStyleSheet(QStringLiteral("QMenuBar { background-color:transparent; }"));
  // A freshly built bar starts disabled, so every rebuild needs an EnableMenus call before the
  // unmarked actions can be used.
  DisableMenus();
}

void MainWindow::ApplyAlwaysEnabled(QMenu* menu, bool enabled) {
  for (QAction* action : menu->actions()) {
    if (!action->property("alwaysEnabled").toBool()) action->setEnabled(enabled);
  }
}

void MainWindow::DisableMenus() {
  ApplyAlwaysEnabled(m_optionsMenu, false);
  ApplyAlwaysEnabled(m_infoMenu, false);
  m_repairToolAction->setEnabled(false);
}

void MainWindow::EnableMenus() {
  m_repairToolAction->setEnabled(true);
  ApplyAlwaysEnabled(m_optionsMenu, true);
  ApplyAlwaysEnabled(m_infoMenu, true);
  // Must follow the blanket enabling above, which would otherwise switch the action on again.
  // Without a public test folder there is nothing to start.
  if (m_playPublicTestAction != nullptr && CurrentProductEntry().publicTestFolder.empty()) {
    m_playPublicTestAction->setEnabled(false);
  }
}

void MainWindow::ToggleMute() {
  GetUiServices().ToggleMute();
  // Saved after the toggle, so the stored value is the new state; the constructor reads it at the
  // next start.
  QSettings().setValue(kMutedKey, GetUiServices().IsMuted());
}

void MainWindow::ExternalLink(int32_t id) {
  GetUiServices().Play(":ExternalLink.wav", 100);
  OpenWebLink(id);
}

void MainWindow::gamePreferences_triggered() {
  if (!ResourceExists(QStringLiteral(":GamePreferenceDialog.ui"))) {
    // Without the game preferences form the action resets the preferences after a question.
    Prompt question(tr("Are you sure you want to reset all game preferences?"),
                    Prompt::kYes | Prompt::kNo, this);
    if (question.exec() == QDialog::Accepted) Q_EMIT requestResetGamePreferences();
    return;
  }
  QPoint corner;
  bool replaced = false;
  // RetirePreferenceDialog takes a QWidget pointer by reference, which a pointer to a derived
  // class cannot bind to, hence the copy. Only the copy is set to null; the member keeps the old
  // address until the new dialog is assigned just below.
  QWidget* old = m_gamePreferenceDialog;
  if (!RetirePreferenceDialog(old, &corner, &replaced)) return;
  const Game& entry = CurrentProductEntry();
  m_gamePreferenceDialog =
      new GamePreferenceDialog(this, entry.offeredInstallLanguages, entry.selectedLocale);
  connect(m_gamePreferenceDialog, &GamePreferenceDialog::languageChanged, this,
          &MainWindow::onLanguagePicked);
  connect(m_gamePreferenceDialog, &QDialog::accepted, this, &MainWindow::onGamePreferenceChanged);
  connect(m_gamePreferenceDialog, &QDialog::rejected, this, &MainWindow::onGamePreferenceCancel);
  ShowPreferenceDialog(m_gamePreferenceDialog, corner, replaced);
}

void MainWindow::languagePreferences_triggered() {
  QPoint corner;
  bool replaced = false;
  QWidget* old = m_languagePreferencesDialog;
  // False means that the dialog is already open and has been brought to the front, so no second
  // one is made.
  if (!RetirePreferenceDialog(old, &corner, &replaced)) return;
  const Game& entry = CurrentProductEntry();
  m_languagePreferencesDialog = new LanguagePreferencesDialog(
      this, LanguagePreferencesDialog::LanguagesOf(entry), entry.selectedLocale, entry.assetLocale);
  // On OK the dialog emits languagesChanged before accepted, so the reload is requested before
  // onLanguagePreferenceChanged hides the dialog.
  connect(m_languagePreferencesDialog, &LanguagePreferencesDialog::languagesChanged, this,
          &MainWindow::onLanguagesPicked);
  connect(m_languagePreferencesDialog, &QDialog::accepted, this,
          &MainWindow::onLanguagePreferenceChanged);
  connect(m_languagePreferencesDialog, &QDialog::rejected, this,
          &MainWindow::onLanguagePreferenceCancel);
  ShowPreferenceDialog(m_languagePreferencesDialog, corner, replaced);
}

// Returns true when a new dialog should be made. `corner` and `replaced` are written only if a
// hidden dialog was retired, so the caller must initialise `replaced` to false. The corner is read
// before the deletion is scheduled, so that the new dialog can open where the last one stood.
bool MainWindow::RetirePreferenceDialog(QWidget*& dialog, QPoint* corner, bool* replaced) {
  if (dialog == nullptr) return true;
  if (dialog->isVisible()) {
    dialog->activateWindow();
    return false;
  }
  *corner = dialog->frameGeometry().topLeft();
  *replaced = true;
  dialog->deleteLater();
  dialog = nullptr;
  return true;
}

void MainWindow::ShowPreferenceDialog(QWidget* dialog, const QPoint& corner, bool replaced) {
  dialog->show();
  SetShowWithMainWindow(dialog, true);
  // Moved after showing, so that a position given by show does not stand. A first dialog keeps the
  // place it is given.
  if (replaced) dialog->move(corner);
}

void MainWindow::ClosePreferenceDialog(QWidget* dialog) {
  if (dialog == nullptr) return;
  // The dialog is hidden, not deleted: the next opening reads its position and then retires it.
  // Clearing the property keeps showEvent from bringing it back.
  dialog->hide();
  SetShowWithMainWindow(dialog, false);
}

void MainWindow::onGamePreferenceChanged() { ClosePreferenceDialog(m_gamePreferenceDialog); }
void MainWindow::onGamePreferenceCancel() { ClosePreferenceDialog(m_gamePreferenceDialog); }
void MainWindow::onLanguagePreferenceChanged() {
  ClosePreferenceDialog(m_languagePreferencesDialog);
}
void MainWindow::onLanguagePreferenceCancel() {
  ClosePreferenceDialog(m_languagePreferencesDialog);
}

void MainWindow::onLanguagePicked(const std::string& locale) {
  // Empty speech and region codes mean no change, the same convention as in languagesChanged.
  Q_EMIT requestLoadLocalization(locale, std::string(), std::string());
}

void MainWindow::onLanguagesPicked(const std::string& locale, const std::string& assetLocale,
                                   const std::string& region) {
  Q_EMIT requestLoadLocalization(locale, assetLocale, region);
}

void MainWindow::downloaderPreferences_triggered() {
  if (m_downloaderDialog->isVisible()) m_downloaderDialog->activateWindow();
  else Q_EMIT requestDownloaderPreferences();
}

void MainWindow::parentalControls_triggered() { ExternalLink(kUiLinkParentalControls); }
void MainWindow::downloadPublicTest_triggered() { ExternalLink(kUiLinkPublicTestDownload); }
void MainWindow::communityWebsite_triggered() { ExternalLink(kUiLinkCommunity); }
void MainWindow::forums_triggered() { ExternalLink(kUiLinkForum); }
void MainWindow::technicalSupport_triggered() { ExternalLink(kUiLinkSupport); }

void MainWindow::playPublicTest_triggered() {
  GetUiServices().LaunchPublicTest();
  Q_EMIT userRequestedExit();
}

void MainWindow::downloaderConnectionInfo_triggered() {
  m_connectionInfoDialog->show();
  m_connectionInfoDialog->activateWindow();
  // Marks the dialog as open until it is accepted or rejected; while it is visible, the timer
  // keeps asking for fresh data.
  SetShowWithMainWindow(m_connectionInfoDialog, true);
}

void MainWindow::repairTool_triggered() {
  // hide emits neither accepted nor rejected, so the "showWithMainWindow" marks stay: dialogs that
  // were open return when the main window is next shown.
  if (m_gamePreferenceDialog != nullptr) m_gamePreferenceDialog->hide();
  m_downloaderDialog->hide();
  m_connectionInfoDialog->hide();
  Q_EMIT requestRepairTool();
}

void MainWindow::onConnectionInfoClosed() { SetShowWithMainWindow(m_connectionInfoDialog, false); }

void MainWindow::onDownloaderPreferenceChanged() {
  // Accepting without a change sends nothing, but the dialog still counts as closed.
  if (m_downloaderDialog->IsChanged()) {
    Q_EMIT setDownloaderPreferences(
        m_downloaderDialog->PeerToPeerEnabled(), m_downloaderDialog->IgnoreSpeedTest(),
        m_downloaderDialog->BackfillWhilePlaying(), m_downloaderDialog->BackfillAfterQuitting());
  }
  SetShowWithMainWindow(m_downloaderDialog, false);
}

void MainWindow::onDownloaderPreferenceClosed() { SetShowWithMainWindow(m_downloaderDialog, false); }

void MainWindow::onDownloaderPreferencesAcquired(bool p2pEnabled, bool ignoreSpeedTest,
                                                 bool backFillWhilePlaying,
                                                 bool backFillAfterQuitting) {
  // The values go in before the dialog is shown, so the player does not see the old ones first.
  m_downloaderDialog->SetPreferences(p2pEnabled, ignoreSpeedTest, backFillWhilePlaying,
                                     backFillAfterQuitting);
  m_downloaderDialog->show();
  SetShowWithMainWindow(m_downloaderDialog, true);
}

void MainWindow::onMinSpecError(const std::map<std::string, std::string>& specs, bool playable) {
  // While one such dialog is held, further reports are dropped.
  if (m_minSpecDialog != nullptr) return;
  m_minSpecDialog = new MinimumSpecificationsDialog(playable);
  SetShowWithMainWindow(m_minSpecDialog, true);
  // Only the values become rows; the map's sorted keys give their order.
  for (const auto& [key, value] : specs) m_minSpecDialog->AddRow(QString::fromStdString(value));
  if (!playable) connect(m_minSpecDialog, &QDialog::accepted, this, &MainWindow::onMinSpecClosed);
  GetUiServices().Play(":InstallFailed.wav", 100);
  m_minSpecDialog->show();
}

void MainWindow::onMinSpecClosed() {
  if (m_minSpecDialog == nullptr) return;
  // This runs from the dialog's own accepted signal, so deleting it at once would destroy the
  // sender while it is still emitting.
  m_minSpecDialog->deleteLater();
  m_minSpecDialog = nullptr;
}

void MainWindow::onRepairConfirmRequested(const QString& conflictUri) {
  Prompt question(tr("%1 will be closed to run this repair tool.  Do you want to continue?")
                      .arg(GetUiServices().ProductTitle()),
                  Prompt::kYes | Prompt::kNo, this);
  // Exactly one of the two signals goes out, so the side that asked gets an answer even when the
  // player declines.
  if (question.exec() == QDialog::Accepted) Q_EMIT requestResolveRepairConflict(conflictUri);
  else Q_EMIT requestRepairToolCancel();
}

void MainWindow::needRequestConnectionInfo() {
  if (m_connectionInfoDialog->isVisible()) Q_EMIT requestConnectionInfo();
}

void MainWindow::onConnectionInfo(const ConnectionInfo& info) {
  m_connectionInfoDialog->ShowInfo(info);
}

void MainWindow::mousePressEvent(QMouseEvent* event) { m_drag.Press(this, event); }
void MainWindow::mouseMoveEvent(QMouseEvent* event) { m_drag.Move(this, event); }
void MainWindow::mouseReleaseEvent(QMouseEvent* event) { m_drag.Release(this, event); }

void MainWindow::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_M || event->key() == Qt::Key_S) &&
      (event->modifiers() & Qt::MetaModifier)) {
    // Clicking the box, rather than muting directly, keeps its checked state in step with the
    // sound; without a box the sound is toggled directly.
    if (m_muteBox != nullptr) m_muteBox->click();
    else ToggleMute();
    return;
  }
  if (event->key() == Qt::Key_Tab) {
    event->accept();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (m_exitPending) event->accept();
  else event->ignore();
  // Closing is only a request: until m_exitPending is set the window stays open and the signal's
  // receiver decides. It is also emitted for the accepted close, so receivers must cope with a
  // repeat.
  Q_EMIT userRequestedExit();
}

void MainWindow::ForEachDialog(const std::function<void(QWidget*)>& visit) const {
  for (QWidget* dialog : std::initializer_list<QWidget*>{
           m_minSpecDialog, m_connectionInfoDialog, m_downloaderDialog, m_gamePreferenceDialog,
           m_languagePreferencesDialog}) {
    // Skips dialogs never created as well as those the player has closed.
    if (dialog != nullptr && dialog->property(kShowWithMainWindow).toBool()) visit(dialog);
  }
}

void MainWindow::showEvent(QShowEvent* event) {
  // The low priority lets events already waiting go first, then the window is repainted. The event
  // queue takes ownership of the event and deletes it.
  QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
  QMainWindow::showEvent(event);
  if (m_screenHolder != nullptr) m_screenHolder->show();
  if (m_menuWidget != nullptr) m_menuWidget->show();
  ForEachDialog([](QWidget* dialog) { dialog->show(); });
}

void MainWindow::hideEvent(QHideEvent* event) {
  QMainWindow::hideEvent(event);
  if (m_menuWidget != nullptr) m_menuWidget->hide();
  if (m_screenHolder != nullptr) m_screenHolder->hide();
  // The marks are left set while hiding; that is how showEvent knows which dialogs to restore.
  ForEachDialog([](QWidget* dialog) { dialog->hide(); });
}

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Qt sends LanguageChange when a translator is installed or removed; other changes need only the
  // base class.
  if (event->type() != QEvent::LanguageChange) return;
  Retranslate();
  // Retranslate rebuilds the menu bar and leaves it disabled, so without this call the menus would
  // stay grey after a language change.
  EnableMenus();
}

}  // namespace Corvane
