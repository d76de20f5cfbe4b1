// The screen of most of the Launcher's life: while the Vedev is found, while the game installs,
// updates, is optimised or repaired, and when it is ready to play. A status line, the staged bar
// (UpdateUI.h), the Play button, and above them the slideshow (installing) or a product page
// (news, patch notes, the rebaseline page) in one of two stacked web views, so the old page stays
// until the new one is up.
//
// The UI controller sets the mode per flow state (the table in SetMode), feeds progress records,
// impediments reported by the Vedev and the playable state; the screen answers with the user's
// requests. Exit while an installation is not usable yet (or while optimising) asks first.
// An impediment the Vedev keeps reporting is shown again only 10 seconds after its last prompt
// was closed. A record that needs recalibration hides the bar for 2000 ms.
// Threads: the GUI thread.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <functional>

#include "launcher/flow/UpdateProgressData.h"
#include "launcher/ui/Screen.h"

class Prompt;
class PulsingProgressBar;
class QLabel;
class QBWebView;
class QTransparentLabel;
class Slideshow;
namespace Corvane {
class UpdateUI;
}

class ProgressScreen : public Screen {
  Q_OBJECT

 public:
  enum ScreenMode : int32_t {
    kNone = 0, kInstalling = 1, kInstallingRebase = 2, kInstallComplete = 3, kCanceling = 4,
    kCheckingAgent = 5, kCheckingClient = 6, kCheckingVersion = 7, kUpdating = 8,
    kUpdatingRebase = 9, kUpdateComplete = 10, kRepairInit = 11, kRepairing = 12,
    kRepairComplete = 13, kUpdateSkipped = 14, kLaunching = 15, kGameIsReady = 16,
    kBackgroundDownload = 17,
  };

  explicit ProgressScreen(int32_t mode);
  ~ProgressScreen() override;

  void VerifyExit() override;
  void SetMode(int32_t mode) override;
  void Retranslate() override;

  void SetupSlideshow(const QStringList& paths);
  void StartSlideshow();
  bool SetupStoryGuideButtons();

  // The page address of a link id with the channel query.
  static QString BuildPageUrl(int32_t linkId);
  const Corvane::UpdateProgressData& LastProgress() const { return m_lastProgress; }
  bool Recalibrating() const { return m_recalibrating; }
  // The monotonic clock in whole seconds (tests move it).
  static void SetClockForTesting(std::function<uint32_t()> clock);

  // How long an install's or update's progress may stand still, while data is still to come,
  // before the screen says that the download stalled: 20 s, or the whole seconds of the environment variable
  // "QM_LAUNCHER_STALL_SECONDS" (read once).
  static uint32_t StallSeconds();
  // Says so once the progress stood still that long, and takes it back when it moves again; the
  // screen's own timer calls it every second.
  void CheckStall();
  bool Stalled() const { return m_stalled; }

 Q_SIGNALS:
  void userRequestedExit();
  void userRequestedPlay();
  void userRequestedCancelInstall();
  void nextSlideRequested();
  void prevSlideRequested();
  void enableMenuBar();

 public Q_SLOTS:
  void onRepairProgress(const Corvane::UpdateProgressData& data);
  void onToolsPatchText(const Corvane::UpdateProgressData& data, const QString& toolName);
  void onInstallCompleted() {}
  void onSwitchToUpdateUI();
  void onUpdateImpeded(int errorCode, const QString& errorMessage);
  void onUpdateNotImpeded();
  void onUpdateProgress(const Corvane::UpdateProgressData& data);
  void onGameIsPlayable(bool playable);

 private Q_SLOTS:
  void on_playButton_clicked();
  void on_nextSlideButton_clicked();
  void on_prevSlideButton_clicked();
  void onSlideChanged(const QString& picture, const QString& text, bool useFront);
  void slideshowFadeImage(qreal opacity);
  void slideshowFadeText(qreal opacity);
  void onExitVerified() { Q_EMIT exitApproved(); }
  void onUpdateImpededOk();
  void onUpdateImpededCancel();
  void onWebLinkClicked(const QUrl& url);
  void onRecalibrateComplete();
  void onGuideClicked();
  void onStoryClicked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class Page { kNone, kNews, kPatchNotes, kRebaseline };

  void ShowWebPage(const QString& url);
  void ShowNewsPage();
  void ShowPatchNotesPage();
  void ShowRebaselinePage();
  void ShowPage(Page page);
  void SetSlideText(const QString& text);
  void ShowInitializing();
  // The record on the bar, the stages and the status line (recalibrating where it must).
  void ShowProgress(const Corvane::UpdateProgressData& data);
  void StartRecalibration();
  void ResetBar();
  void SetStatus(const QString& text);
  void SetPlayEnabled(bool enabled);
  void PrepareWebView(QBWebView* view);
  void OnPageLoaded(QBWebView* view, bool ok);
  void CloseImpediment();

  QBPushButton* m_nextSlideButton = nullptr;
  QBPushButton* m_prevSlideButton = nullptr;
  QWidget* m_slideshowWidget = nullptr;
  QTransparentLabel* m_slideBack = nullptr;
  QTransparentLabel* m_slideFront = nullptr;
  QTransparentLabel* m_slideText = nullptr;
  QWidget* m_slideshowLayout = nullptr;
  QWidget* m_progressBarFrame = nullptr;
  QBWebView* m_webView = nullptr;
  QWidget* m_offlineArt = nullptr;   // "offlineArt": the product's picture behind the pages
  QLabel* m_offlineText = nullptr;   // "offlineText": the line shown while a page cannot load
  QWidget* m_progressBarWidget = nullptr;
  QWidget* m_stageArt = nullptr;
  PulsingProgressBar* m_progressBar = nullptr;
  QBPushButton* m_playButton = nullptr;
  QLabel* m_statusLabel = nullptr;
  QLabel* m_percentLabel = nullptr;
  QBWebView* m_webView2 = nullptr;
  bool m_useFirstView = true;
  Page m_pageShown = Page::kNone;
  Slideshow* m_slideshow = nullptr;
  bool m_storyGuideShown = false;
  Prompt* m_cancelQuestion = nullptr;
  bool m_cancelQuestionConnected = false;
  Prompt* m_impediment = nullptr;
  Corvane::UpdateUI* m_updateUI = nullptr;
  Corvane::UpdateProgressData m_lastProgress;
  bool m_recalibrating = false;
  bool m_progressStarted = false;
  int32_t m_lastImpedimentCode = -1;
  uint32_t m_lastImpedimentTime = static_cast<uint32_t>(-1);
  uint32_t m_lastMoved = 0;      // when the progress last moved (or the install began)
  bool m_stalled = false;        // the status line says the download stalled
  QString m_statusBeforeStall;   // what it said before
};
