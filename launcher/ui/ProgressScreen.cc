/*
 * Drives one loaded form through the launcher's installing, updating, repairing and ready phases.
 * SetMode is the switchboard: it sets the status line, bar, Play button and product page for a
 * phase, and the later slots check m_mode to decide how to react. Progress records enter through
 * onUpdateProgress, which tracks movement for the stall timer, and go on through ShowProgress to
 * the UpdateUI or into a recalibration pause. Pages alternate between two stacked web views, with
 * m_useFirstView naming the one the next page will take. Widgets are looked up by name once in the
 * constructor and may be null, so most uses are guarded.
 */
#include "launcher/ui/ProgressScreen.h"

#include <QEvent>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QTimer>
#include <QtWebKitWidgets/QWebFrame>
#include <QtWebKit/QWebHistory>
#include <QtWebKitWidgets/QWebPage>

#include "core/System/Log/Log.h"
#include "core/System/Time/Time.h"
#include "launcher/agent/AgentClient.h"
#include "launcher/flow/AgentErrorTexts.h"
#include "launcher/product/LauncherLog.h"
#include "launcher/product/ProductRegistry.h"
#include "launcher/ui/LabelFitting.h"
#include "launcher/ui/Prompt.h"
#include "launcher/ui/PulsingProgressBar.h"
#include "launcher/ui/Slideshow.h"
#include "launcher/ui/TransparentLabel.h"
#include "launcher/ui/UiLoader.h"
#include "launcher/ui/UiServices.h"
#include "launcher/ui/UpdateUI.h"
#include "launcher/ui/Widgets.h"

using namespace Corvane;

namespace {

// The function-local static is built on first use, so a test can set the clock before any screen
// exists. While it holds an empty function, NowSeconds reads the monotonic clock.
std::function<uint32_t()>& Clock() {
  static std::function<uint32_t()> clock;
  return clock;
}

// Times are unsigned whole seconds and are compared only by subtraction, so an elapsed time is
// right to within a second.
uint32_t NowSeconds() { return Clock() ? Clock()() : Quillmar::Time::GetMonotonicSeconds(); }

// The line goes in as an argument to "%s", so a percent sign inside it is printed and not taken as
// a format.
void ClientLog(const char* line) {
  Quillmar::Log::Printf(kAgentClientLogChannel, AgentClient::GetLogPath(), "%s", line);
}

// Gives null when the form has no child of that name or when the child is of another type, which
// is why callers test the result.
template <typename T>
T* Child(QWidget* screen, const char* name) {
  return screen->findChild<T*>(QString::fromLatin1(name));
}

// Compared with <= on whole seconds: for a prompt closed at second 100, the same code is still
// dropped at 109 and shown again at 110.
constexpr uint32_t kImpedimentQuietSeconds = 9;
// Well within half a minute with the Vedev's poll on top, and long past the rate's own dips.
constexpr uint32_t kDefaultStallSeconds = 20;
constexpr int kStallCheckMs = 1000;
constexpr int kRecalibrationMs = 2000;

}  // namespace

void ProgressScreen::SetClockForTesting(std::function<uint32_t()> clock) {
  Clock() = std::move(clock);
}

// The lambda runs once per process, so changing the variable later has no effect. "45" gives 45,
// while an unset variable, "abc", "-5" or "0" gives the default of 20.
uint32_t ProgressScreen::StallSeconds() {
  static const uint32_t seconds = [] {
    bool ok = false;
    const uint32_t set = qEnvironmentVariable("QM_LAUNCHER_STALL_SECONDS").toUInt(&ok);
    return ok && set > 0 ? set : kDefaultStallSeconds;
  }();
  return seconds;
}

// With the default limit and the last movement at second 100, the check at 119 still returns and
// the one at 120 reports the stall. The way back is in onUpdateProgress, when a record differs
// from the last one, or in SetMode.
void ProgressScreen::CheckStall() {
  const bool watched = m_mode == kInstalling || m_mode == kUpdating;
  // Only a download waits on the network: work on data already here (patching, installing) may
  // stand still on one large file for a while.
  const bool downloading = !m_lastProgress.HasRealData() || m_lastProgress.TotalRemaining() > 0;
  // The m_stalled test matters beyond saving work: a second pass would store the stall text itself
  // as the status to restore. During recalibration the status line belongs to that pause.
  if (!watched || !downloading || m_stalled || m_recalibrating ||
      m_lastProgress.Progress() >= 1.0) {
    return;
  }
  if (NowSeconds() - m_lastMoved < StallSeconds()) return;
  m_stalled = true;
  // Must be read before SetStatus replaces it, since onUpdateProgress puts this text back when the
  // progress moves.
  m_statusBeforeStall = m_statusLabel != nullptr ? m_statusLabel->text() : QString();
  SetStatus(tr("The download has stalled: waiting for the network..."));
  ClientLog("Progress stalled\n");
}

// The order matters. The form is loaded before the lookups, and the UpdateUI and the cancel
// question are created before SetMode at the end, because some modes use them at once. SetMode is
// virtual, but within a constructor the call runs this class's version.
ProgressScreen::ProgressScreen(int32_t mode) : Screen(mode) {
  QBUiLoader::Load(this, QBUiLoader::FormNameOf(this), false);
  m_nextSlideButton = Child<QBPushButton>(this, "nextSlideButton");
  m_prevSlideButton = Child<QBPushButton>(this, "prevSlideButton");
  m_slideshowWidget = Child<QWidget>(this, "slideshowWidget");
  m_slideBack = Child<QTransparentLabel>(this, "slideshowBack");
  m_slideFront = Child<QTransparentLabel>(this, "slideshowFront");
  m_slideText = Child<QTransparentLabel>(this, "slideshowLabel");
  m_slideshowLayout = Child<QWidget>(this, "slideshowLayout");
  m_progressBarFrame = Child<QFrame>(this, "progressBarFrame");
  m_webView = Child<QBWebView>(this, "webView");
  m_offlineArt = Child<QWidget>(this, "offlineArt");
  m_offlineText = Child<QLabel>(this, "offlineText");
  if (m_offlineText != nullptr) m_offlineText->hide();
  m_progressBarWidget = Child<QWidget>(this, "progressBarWidget");
  m_stageArt = Child<QWidget>(this, "updatingProgressBarArt");
  m_progressBar = Child<PulsingProgressBar>(this, "progressBar");
  m_playButton = Child<QBPushButton>(this, "playButton");
  m_statusLabel = Child<QLabel>(this, "statusText");
  m_percentLabel = Child<QLabel>(this, "completionPercentageText");
  ApplyLocaleFonts(this);
  m_updateUI = new UpdateUI(this, m_progressBar);
  m_cancelQuestion =
      new Prompt(tr("Install not complete.  Are you sure you wish to cancel?"), Prompt::kYes | Prompt::kNo);
  if (m_playButton != nullptr) m_playButton->DisableReleaseSound();
  if (m_webView != nullptr) {
    PrepareWebView(m_webView);
    m_webView->show();
    // The second view shares the first one's parent and geometry, so the two lie exactly on top of
    // each other and raise() decides which is seen. Without a "webView" in the form both stay
    // null.
    m_webView2 = new QBWebView(m_webView->parentWidget());
    m_webView2->setObjectName(QStringLiteral("webView2"));
    PrepareWebView(m_webView2);
    m_webView2->hide();
    m_webView2->setGeometry(m_webView->geometry());
    m_webView2->show();
  }
  if (m_slideshowWidget != nullptr) m_slideshowWidget->hide();
  if (m_nextSlideButton != nullptr) m_nextSlideButton->hide();
  if (m_prevSlideButton != nullptr) m_prevSlideButton->hide();
  // These two widgets lie in the way of the mouse; the attribute lets clicks pass to what is under
  // them.
  if (m_slideshowLayout != nullptr) m_slideshowLayout->setAttribute(Qt::WA_TransparentForMouseEvents);
  if (m_progressBarFrame != nullptr) m_progressBarFrame->setAttribute(Qt::WA_TransparentForMouseEvents);
  SetSlideText(QString());
  if (m_stageArt != nullptr) {
    // Enter and Leave on the stage art arrive in eventFilter, which shows and hides the stage
    // labels.
    m_stageArt->installEventFilter(this);
    m_stageArt->hide();
  }
  SetDefaultButton(m_playButton);
  if (m_percentLabel != nullptr) m_percentLabel->clear();
  for (QBWebView* view : {m_webView, m_webView2}) {
    if (view != nullptr) connect(view, &QWebView::linkClicked, this, &ProgressScreen::onWebLinkClicked);
  }
  auto* stallTimer = new QTimer(this);
  connect(stallTimer, &QTimer::timeout, this, &ProgressScreen::CheckStall);
  stallTimer->start(kStallCheckMs);
  SetMode(mode);
}

// The prompts and the slideshow are created without a parent, so they are released here.
// deleteLater postpones this to the event loop, in case one of them is still in the middle of a
// signal.
ProgressScreen::~ProgressScreen() {
  // The views outlive this part of the screen and may still report a load.
  for (QBWebView* view : {m_webView, m_webView2}) {
    if (view != nullptr) disconnect(view, nullptr, this, nullptr);
  }
  m_cancelQuestion->deleteLater();
  if (m_impediment != nullptr) m_impediment->deleteLater();
  if (m_slideshow != nullptr) m_slideshow->deleteLater();
  m_updateUI->deleteLater();
}

// Makes a view behave as a plain page: no editing, context menu, history or scroll bars.
// Delegating all links means that a click loads nothing by itself but emits linkClicked, which
// onWebLinkClicked answers.
void ProgressScreen::PrepareWebView(QBWebView* view) {
  view->QuietenErrorPages();
  view->page()->setContentEditable(false);
  view->setContextMenuPolicy(Qt::NoContextMenu);
  view->page()->setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
  view->page()->history()->setMaximumItemCount(0);
  view->page()->mainFrame()->setScrollBarPolicy(Qt::Vertical, Qt::ScrollBarAlwaysOff);
  view->page()->mainFrame()->setScrollBarPolicy(Qt::Horizontal, Qt::ScrollBarAlwaysOff);
  // Until a page has drawn, the product's own picture behind the view shows through; a page that
  // cannot be loaded is hidden with a line of our own instead of the engine's error page.
  QPalette palette = view->palette();
  palette.setBrush(QPalette::Base, Qt::transparent);
  view->page()->setPalette(palette);
  view->setAttribute(Qt::WA_OpaquePaintEvent, false);
  // A load that already reported loadFailed may still finish, even with ok true. The "loadFailed"
  // property makes that late signal count for nothing, so the hidden view is not shown again;
  // loadStarted clears it for the next load.
  connect(view, &QWebView::loadFinished, this, [this, view](bool ok) {
    if (!view->property("loadFailed").toBool()) OnPageLoaded(view, ok);
  });
  // The view is its own context here, so this connection survives the disconnect in the
  // destructor; it touches nothing but the view.
  connect(view, &QWebView::loadStarted, view, [view] { view->setProperty("loadFailed", false); });
  connect(view, &QBWebView::loadFailed, this, [this, view] {
    view->setProperty("loadFailed", true);
    OnPageLoaded(view, false);
  });
}

// Both views report here, but only the one in front may change the offline line. A failed view is
// hidden so that what lies behind it shows.
void ProgressScreen::OnPageLoaded(QBWebView* view, bool ok) {
  view->setVisible(ok);
  // The line speaks of the page in front; the one behind only keeps the old page until then.
  QBWebView* front = m_useFirstView ? m_webView2 : m_webView;
  if (view != front || m_offlineText == nullptr) return;
  m_offlineText->setText(ok ? QString()
                            : tr("The news cannot be shown right now. Check your Internet "
                                 "connection; installing and playing go on."));
  // isHidden() asks whether the slideshow itself was hidden, so the answer also holds while the
  // whole screen is not yet on display; isVisible() would be false then.
  const bool covered = m_slideshowWidget != nullptr && !m_slideshowWidget->isHidden();
  m_offlineText->setVisible(!ok && !covered);
}

void ProgressScreen::SetStatus(const QString& text) {
  if (m_statusLabel != nullptr) m_statusLabel->setText(text);
}

void ProgressScreen::SetPlayEnabled(bool enabled) {
  if (m_playButton != nullptr) m_playButton->setEnabled(enabled);
}

void ProgressScreen::ResetBar() {
  if (m_progressBar == nullptr) return;
  m_progressBar->reset();
}

// The base class takes the mode first, because functions called from the cases may read m_mode.
// Restarting m_lastMoved gives the new mode the full stall time. kNone, kCheckingClient and
// kCheckingVersion reach the default case and leave the widgets as they were.
void ProgressScreen::SetMode(int32_t mode) {
  Screen::SetMode(mode);
  // Every mode sets its own status line; a stall is watched afresh from here.
  m_stalled = false;
  m_lastMoved = NowSeconds();
  UiServices& services = GetUiServices();
  switch (mode) {
    case kInstalling:
      SetStatus(tr("Installing..."));
      ResetBar();
      ShowNewsPage();
      break;
    case kInstallingRebase:
    case kUpdatingRebase:
      SetStatus(tr("Reconfiguring game files. Please wait."));
      // VerifyExit shows this same prompt, so the text set here is the question the user gets when
      // leaving during these two modes.
      m_cancelQuestion->SetText(tr("Are you sure you want to stop the optimization process?"));
      ResetBar();
      if (m_progressBarWidget != nullptr) m_progressBarWidget->show();
      ShowRebaselinePage();
      break;
    case kInstallComplete:
      SetStatus(tr("Install complete"));
      services.Play(":BuildOptimized.wav", 100);
      SetPlayEnabled(true);
      if (m_progressBar != nullptr) {
        m_progressBar->StopPulsing();
        // A maximum of 0 is the busy indicator, which has no notion of full. It gets a real range
        // first so that the value 1000 of 1000 draws a complete bar.
        if (m_progressBar->maximum() == 0) {
          m_progressBar->setRange(0, 1000);
          m_progressBar->setValue(1000);
        }
      }
      break;
    case kCanceling:
      SetStatus(tr("Canceling..."));
      SetPlayEnabled(false);
      if (m_progressBar != nullptr) {
        m_progressBar->setColor(QStringLiteral("red"));
        // The range 0 to 0 turns the bar into a busy indicator, as canceling has no measurable
        // progress.
        m_progressBar->setRange(0, 0);
      }
      ResetBar();
      break;
    case kCheckingAgent:
      SetStatus(tr("Initializing..."));
      if (m_progressBarWidget != nullptr) m_progressBarWidget->hide();
      // Nothing can be played while the Vedev, the Launcher and the version are checked: the
      // flow takes Play only once the game is ready (or playable while it installs).
      SetPlayEnabled(false);
      break;
    case kUpdating:
      SetStatus(tr("Initializing..."));
      ResetBar();
      if (m_progressBarWidget != nullptr) m_progressBarWidget->show();
      if (m_stageArt != nullptr) m_stageArt->show();
      // A news page that is already up stays the chosen page; otherwise the patch notes are
      // chosen. The choice comes before Retranslate, which shows m_pageShown again when there is
      // no slideshow.
      if (m_pageShown != Page::kNews) ShowPatchNotesPage();
      Retranslate();
      break;
    case kUpdateComplete:
      SetStatus(tr("Game is up to date"));
      services.Play(":BuildOptimized.wav", 100);
      if (m_progressBar != nullptr) m_progressBar->StopPulsing();
      break;
    case kRepairInit:
      SetStatus(tr("Repairing..."));
      // The Play button doubles as Skip during a repair. It is disabled here, usable from
      // kRepairing on, and gets its own text back in kRepairComplete. A press emits
      // userRequestedPlay in either role.
      if (m_playButton != nullptr) m_playButton->setText(tr("Skip"));
      ResetBar();
      if (m_stageArt != nullptr) m_stageArt->hide();
      if (m_progressBarWidget != nullptr) m_progressBarWidget->hide();
      if (m_progressBar != nullptr) m_progressBar->setValue(0);
      SetPlayEnabled(false);
      break;
    case kRepairing:
      SetStatus(tr("Repairing..."));
      ResetBar();
      if (m_progressBarWidget != nullptr) m_progressBarWidget->show();
      if (m_percentLabel != nullptr) m_percentLabel->setText(PercentageText(0.0));
      SetPlayEnabled(true);
      break;
    case kRepairComplete:
      SetStatus(tr("Repair complete."));
      if (m_percentLabel != nullptr) m_percentLabel->clear();
      if (m_playButton != nullptr) m_playButton->setText(tr("Play").toUpper());
      SetPlayEnabled(false);
      ResetBar();
      if (m_progressBar != nullptr) {
        m_progressBar->setColor(QStringLiteral("green"));
        // Comes after ResetBar, which would otherwise wipe the full value again.
        m_progressBar->setValue(m_progressBar->maximum());
      }
      break;
    case kUpdateSkipped:
      SetStatus(tr("Game is up to date"));
      SetPlayEnabled(true);
      ShowNewsPage();
      break;
    case kLaunching:
      SetStatus(tr("Launching..."));
      break;
    case kGameIsReady:
      SetStatus(tr("Game is up to date"));
      SetPlayEnabled(true);
      // eventFilter ignores the mouse in this mode, so labels hidden here are not brought back by
      // hovering.
      m_updateUI->ShowLabels(false);
      break;
    case kBackgroundDownload:
      SetStatus(tr("Downloading data for an upcoming patch."));
      SetPlayEnabled(true);
      break;
    default:
      break;
  }
}

// The query is opened with "?" here, so the link must not carry one of its own, and callers append
// further fields with "&". The result ends like "&ptr=false&beta=true".
QString ProgressScreen::BuildPageUrl(int32_t linkId) {
  UiServices& services = GetUiServices();
  return services.LinkUrl(linkId) + QStringLiteral("?type=") + services.ReleaseChannel() +
         QStringLiteral("&ptr=") + (services.IsPublicTest() ? "true" : "false") +
         QStringLiteral("&beta=") + (services.IsBeta() ? "true" : "false");
}

void ProgressScreen::ShowWebPage(const QString& url) {
  if (m_slideshowWidget != nullptr) m_slideshowWidget->hide();
  if (m_nextSlideButton != nullptr) m_nextSlideButton->hide();
  if (m_prevSlideButton != nullptr) m_prevSlideButton->hide();
  // The new page takes the view that is not in front, then the flag flips. Pages A, B, A use
  // m_webView, m_webView2, m_webView; the third call finds A still loaded there and only raises
  // it.
  QBWebView* view = m_useFirstView ? m_webView : m_webView2;
  m_useFirstView = !m_useFirstView;
  if (view == nullptr) return;
  view->show();
  view->raise();
  // raise() has just put the view above its siblings, so the offline line has to be lifted after
  // it or it would be covered.
  if (m_offlineText != nullptr) m_offlineText->raise();
  if (view->url() != QUrl(url)) view->LoadResourcePage(QUrl(url));
  view->setEnabled(true);
}

void ProgressScreen::ShowNewsPage() {
  m_pageShown = Page::kNews;
  if (GetUiServices().ShowPublicTestPage()) {
    ShowWebPage(GetUiServices().LinkUrl(kUiLinkPublicTestInfo));
  } else {
    ShowWebPage(BuildPageUrl(kUiLinkNews));
  }
}

// The server gets the build the user has and the one being installed: currentBuild 100 and
// latestBuild 120 add "&user=100&target=120". Since the numbers are part of the address, a changed
// build makes ShowWebPage load afresh.
void ProgressScreen::ShowPatchNotesPage() {
  m_pageShown = Page::kPatchNotes;
  const Game& entry = CurrentProductEntry();
  ShowWebPage(BuildPageUrl(kUiLinkPatchNotes) + QStringLiteral("&user=") +
              QString::number(entry.currentBuild) + QStringLiteral("&target=") +
              QString::number(entry.latestBuild));
}

void ProgressScreen::ShowRebaselinePage() {
  m_pageShown = Page::kRebaseline;
  ShowWebPage(GetUiServices().LinkUrl(kUiLinkRebase));
}

void ProgressScreen::ShowPage(Page page) {
  switch (page) {
    case Page::kNews: ShowNewsPage(); break;
    case Page::kPatchNotes: ShowPatchNotesPage(); break;
    case Page::kRebaseline: ShowRebaselinePage(); break;
    case Page::kNone: break;
  }
}

// Links that start with a content server prefix, in any letter case, open inside the screen;
// others go to OpenUrl with a sound. m_pageShown is left alone, so a later Retranslate returns to
// the last named page and not to the link followed.
void ProgressScreen::onWebLinkClicked(const QUrl& url) {
  const QString text = url.toString();
  for (const QString& prefix : GetUiServices().ContentServerPrefixes()) {
    if (text.startsWith(prefix, Qt::CaseInsensitive)) {
      ShowWebPage(text);
      return;
    }
  }
  GetUiServices().Play(":ExternalLink.wav", 100);
  GetUiServices().OpenUrl(url);
}

// Repair records go straight to the UpdateUI. They do not touch m_lastProgress or m_lastMoved, and
// CheckStall does not watch the repair modes.
void ProgressScreen::onRepairProgress(const UpdateProgressData& data) { m_updateUI->SetProgress(data); }

void ProgressScreen::onToolsPatchText(const UpdateProgressData& data, const QString& toolName) {
  if (m_progressBarWidget != nullptr) m_progressBarWidget->show();
  SetStatus(tr("Updating %1").arg(toolName));
  m_updateUI->SetProgress(data);
}

// Only the rebaseline page is replaced, as its subject is over; a news page stays.
void ProgressScreen::onSwitchToUpdateUI() {
  Q_EMIT enableMenuBar();
  if (m_pageShown == Page::kRebaseline) ShowPatchNotesPage();
}

void ProgressScreen::onGameIsPlayable(bool playable) { SetPlayEnabled(playable); }

void ProgressScreen::onUpdateProgress(const UpdateProgressData& data) {
  if (m_mode == kCheckingVersion) return;
  // Compared before ShowProgress, which overwrites m_lastProgress. Any difference counts as
  // movement, a step backwards included.
  const bool moved = data.Progress() != m_lastProgress.Progress() ||
                     data.TotalRemaining() != m_lastProgress.TotalRemaining() ||
                     data.SumOfFourth() != m_lastProgress.SumOfFourth();
  if (moved) {
    m_lastMoved = NowSeconds();
    if (m_stalled) {
      m_stalled = false;
      // Restored before ShowProgress, so that a status set while showing the record wins over the
      // saved one.
      SetStatus(m_statusBeforeStall);
    }
  }
  ShowProgress(data);
  // The stall stays said until the progress moves, whatever the records' own status line.
  if (m_stalled) SetStatus(tr("The download has stalled: waiting for the network..."));
}

// Sorts a record three ways: without real data it goes to SetProgress, a jump starts the
// recalibration pause, and anything else goes to Update. During the pause records are only
// remembered, so the first one afterwards is compared with the latest and not with the one that
// caused the pause.
void ProgressScreen::ShowProgress(const UpdateProgressData& data) {
  if (!data.HasData() || !data.HasRealData()) {
    if (data.HasData()) ShowInitializing();
    ClientLog("updateUI.SetProgress\n");
    m_updateUI->SetProgress(data);
  } else {
    if (!m_progressStarted) {
      // The first real record becomes its own predecessor, so the recalibration check compares it
      // with itself and not with an empty or outdated record.
      m_lastProgress = data;
      m_progressStarted = true;
      if (m_stageArt != nullptr) m_stageArt->show();
    }
    if (!m_recalibrating) {
      if (m_lastProgress.NeedsRecalibration(data)) {
        ClientLog("Recalibrating\n");
        StartRecalibration();
      } else {
        ClientLog("updateUI.Update\n");
        m_updateUI->Update(data);
      }
    }
  }
  m_lastProgress = data;
}

// Acts only when real progress had been shown; before that the mode's own status line stays.
// Clearing m_progressStarted makes the next real record count as a first one again.
void ProgressScreen::ShowInitializing() {
  if (!m_progressStarted) return;
  m_progressStarted = false;
  SetStatus(tr("Initializing..."));
  if (m_stageArt != nullptr) m_stageArt->hide();
}

void ProgressScreen::StartRecalibration() {
  m_recalibrating = true;
  if (m_stageArt != nullptr) m_stageArt->hide();
  if (m_progressBar != nullptr) m_progressBar->hide();
  SetStatus(tr("Recalibrating..."));
  // The timer is bound to this screen, so it does not fire into a destroyed one. ShowProgress
  // starts no second pause while m_recalibrating is set.
  QTimer::singleShot(kRecalibrationMs, this, &ProgressScreen::onRecalibrateComplete);
}

void ProgressScreen::onRecalibrateComplete() {
  m_recalibrating = false;
  if (m_stageArt != nullptr) m_stageArt->show();
  if (m_progressBar != nullptr) m_progressBar->show();
}

// At most one impediment prompt is open, and reports arriving meanwhile are dropped. The quiet
// time applies only to a repeat of the last code: after 801 was closed, 803 is shown at once.
void ProgressScreen::onUpdateImpeded(int errorCode, const QString& errorMessage) {
  if (m_impediment != nullptr) return;
  if (errorCode == m_lastImpedimentCode &&
      NowSeconds() - m_lastImpedimentTime <= kImpedimentQuietSeconds) {
    return;
  }
  namespace Texts = Corvane::ZozuvEzaroz;
  QString text;
  int32_t buttons = Prompt::kOk | Prompt::kCancel;
  bool modal = false;
  switch (errorCode) {
    case 801: text = Texts::InsufficientSpaceText(); break;
    case 802:
      text = Texts::InsertDiscText(errorMessage);
      modal = true;
      break;
    case 803: text = Texts::UpdateDownloadFailedText(); break;
    default:
      text = tr("An unknown error (%1) has occured when attempting to download data.")
                 .arg(errorCode);
      buttons = Prompt::kOk;
  }
  m_impediment = new Prompt(text, buttons);
  if (!modal) m_impediment->setWindowModality(Qt::NonModal);
  // With OK as the only button there is no choice to carry on, so accepting the prompt takes the
  // cancel path. With two buttons, OK just closes it and waits for further reports.
  if (buttons == Prompt::kOk) {
    connect(m_impediment, &QDialog::accepted, this, &ProgressScreen::onUpdateImpededCancel);
  } else {
    connect(m_impediment, &QDialog::accepted, this, &ProgressScreen::onUpdateImpededOk);
    connect(m_impediment, &QDialog::rejected, this, &ProgressScreen::onUpdateImpededCancel);
  }
  m_impediment->show();
  const QString icon = GetUiServices().IconResource();
  if (!icon.isEmpty()) m_impediment->setWindowIcon(QIcon(icon));
  m_lastImpedimentCode = errorCode;
}

// Runs inside the prompt's own accepted or rejected signal, so the prompt must not be deleted on
// the spot. It is disconnected first so that nothing more arrives from it, and the null pointer
// lets the next impediment open.
void ProgressScreen::CloseImpediment() {
  if (m_impediment == nullptr) return;
  m_impediment->disconnect(this);
  m_impediment->hide();
  m_impediment->deleteLater();
  m_impediment = nullptr;
}

void ProgressScreen::onUpdateNotImpeded() {
  // Without an open prompt the time is left alone; otherwise repeated reports that all is well
  // would keep extending the quiet time.
  if (m_impediment == nullptr) return;
  CloseImpediment();
  m_lastImpedimentTime = NowSeconds();
}

void ProgressScreen::onUpdateImpededOk() {
  CloseImpediment();
  m_lastImpedimentTime = NowSeconds();
}

void ProgressScreen::onUpdateImpededCancel() {
  CloseImpediment();
  // During an installation cancel gives up the install; in the other modes it leaves the Launcher.
  if (m_mode == kInstalling) Q_EMIT userRequestedCancelInstall();
  else Q_EMIT exitApproved();
}

// An installation whose product entry already counts as installed may be left without a question,
// as may an ordinary update.
void ProgressScreen::VerifyExit() {
  const bool unusable = m_mode == kInstalling && !CurrentProductEntry().installed;
  if (unusable || m_mode == kInstallingRebase || m_mode == kUpdatingRebase) {
    // The prompt is reused, so it is connected only once; a connection per request would emit
    // exitApproved several times for one Yes.
    if (!m_cancelQuestionConnected) {
      connect(m_cancelQuestion, &QDialog::accepted, this, &ProgressScreen::onExitVerified);
      m_cancelQuestionConnected = true;
    }
    m_cancelQuestion->show();
    return;
  }
  Q_EMIT exitApproved();
}

void ProgressScreen::on_playButton_clicked() {
  GetUiServices().PlaySound(":PlayButton.wav", false, false, 0, 1, 0, 0, 100, 100, 100);
  // Disabled before the signal goes out, so a second click cannot request another start.
  // onGameIsPlayable or a later mode enables it again.
  SetPlayEnabled(false);
  Q_EMIT userRequestedPlay();
}

void ProgressScreen::on_nextSlideButton_clicked() {
  if (m_prevSlideButton != nullptr) m_prevSlideButton->setEnabled(true);
  Q_EMIT nextSlideRequested();
}

void ProgressScreen::on_prevSlideButton_clicked() {
  if (m_nextSlideButton != nullptr) m_nextSlideButton->setEnabled(true);
  Q_EMIT prevSlideRequested();
}

// The events are only observed and then passed to the base class. m_updateUI is read afresh each
// time because Retranslate replaces the object.
bool ProgressScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_stageArt && m_mode != kCheckingAgent && m_mode != kCheckingClient &&
      m_mode != kGameIsReady && m_mode != kBackgroundDownload) {
    if (event->type() == QEvent::Enter) m_updateUI->ShowLabels(true);
    else if (event->type() == QEvent::Leave) m_updateUI->ShowLabels(false);
  }
  return Screen::eventFilter(watched, event);
}

// Has to run before StartSlideshow, which does nothing without a slideshow. The buttons reach it
// through this screen's signals, and pictures, texts and fades come back through the slots
// connected here.
void ProgressScreen::SetupSlideshow(const QStringList& paths) {
  m_slideshow = new Slideshow(GetUiServices().SlideshowIntervalSeconds());
  for (const QString& path : paths) m_slideshow->AddSlide(path);
  connect(this, &ProgressScreen::nextSlideRequested, m_slideshow, &Slideshow::onNextSlideFast);
  connect(this, &ProgressScreen::prevSlideRequested, m_slideshow, &Slideshow::onPrevSlideFast);
  connect(m_slideshow, &Slideshow::slideChanged, this, &ProgressScreen::onSlideChanged);
  connect(m_slideshow, &Slideshow::fadeImage, this, &ProgressScreen::slideshowFadeImage);
  connect(m_slideshow, &Slideshow::fadeText, this, &ProgressScreen::slideshowFadeText);
}

void ProgressScreen::StartSlideshow() {
  // The slideshow covers the pages, and with them the line about a page that did not load.
  if (m_offlineText != nullptr && m_slideshow != nullptr) m_offlineText->hide();
  if (m_slideshow == nullptr) return;
  if (m_slideshowWidget != nullptr) m_slideshowWidget->show();
  if (m_nextSlideButton != nullptr) m_nextSlideButton->show();
  if (m_prevSlideButton != nullptr) m_prevSlideButton->show();
  m_slideshow->Start();
}

bool ProgressScreen::SetupStoryGuideButtons() {
  // The form opts in through the dynamic property "showAnyway"; a missing property reads as false.
  // On a false return nothing has been changed.
  if (m_slideshowWidget == nullptr || !m_slideshowWidget->property("showAnyway").toBool() ||
      m_mode != kInstalling) {
    return false;
  }
  m_storyGuideShown = true;
  if (auto* story = Child<QAbstractButton>(this, "storyButton")) {
    connect(story, &QAbstractButton::clicked, this, &ProgressScreen::onStoryClicked);
  }
  if (auto* guide = Child<QAbstractButton>(this, "guideButton")) {
    connect(guide, &QAbstractButton::clicked, this, &ProgressScreen::onGuideClicked);
  }
  m_slideshowWidget->show();
  if (m_webView != nullptr) m_webView->hide();
  if (m_webView2 != nullptr) m_webView2->hide();
  return true;
}

void ProgressScreen::onStoryClicked() {
  GetUiServices().OpenUrl(QUrl(GetUiServices().LinkUrl(kUiLinkStorySoFar)));
}

void ProgressScreen::onGuideClicked() {
  GetUiServices().OpenUrl(QUrl(GetUiServices().LinkUrl(kUiLinkGameGuide)));
}

// Two picture layers make the cross-fade: the slideshow says which one gets the new picture, and
// slideshowFadeImage changes only the front layer's opacity, revealing or covering the back one.
void ProgressScreen::onSlideChanged(const QString& picture, const QString& text, bool useFront) {
  QTransparentLabel* layer = useFront ? m_slideFront : m_slideBack;
  if (layer != nullptr) layer->LoadPixmap(picture);
  SetSlideText(text);
}

void ProgressScreen::SetSlideText(const QString& text) {
  if (m_slideText == nullptr) return;
  m_slideText->setText(text);
  // An empty text hides the label, so a slide without a caption leaves no blank label over the
  // picture.
  m_slideText->setVisible(!text.isEmpty());
  if (QLocale().name() == QLatin1String("ko_KR")) WrapLabelBalanced(m_slideText);
}

void ProgressScreen::slideshowFadeImage(qreal opacity) {
  if (m_slideFront != nullptr) m_slideFront->SetOpacity(opacity);
}

void ProgressScreen::slideshowFadeText(qreal opacity) {
  if (m_slideText != nullptr) m_slideText->SetOpacity(opacity);
}

// The UpdateUI is replaced by a new one, so its texts are made in the current language. With a
// slideshow only the caption is refreshed; without one the page is shown again, which moves it to
// the other view.
void ProgressScreen::Retranslate() {
  if (m_updateUI != nullptr) {
    m_updateUI->deleteLater();
    m_updateUI = new UpdateUI(this, m_progressBar);
  }
  // Showing a page here would hide the slideshow widget and raise a web view over the story and
  // guide buttons.
  if (!m_storyGuideShown) {
    if (m_slideshow != nullptr) SetSlideText(m_slideshow->SlideText(m_slideshow->Index()));
    else ShowPage(m_pageShown);
  }
}
