// The staged progress display of the progress screen: three stage titles with their sizes
// ("1 SETUP", "2 PLAYABLE", "3 OPTIMAL"), the bar whose colour tells the stage the progress is in
// with arrows where stages 2 and 3 begin, the percentage, and a status line with the data left to
// download and the rate, or the update work done and to do.
//
// The look is the form's: this class sets the dynamic properties the style sheet selects on
// ("active" and "complete" on the stage widgets, the bar's `color`) and re-polishes.
// Made by the progress screen over the widgets of its form (any may be missing); it owns none.
// Threads: the GUI thread.
#pragma once

#include <QObject>
#include <QString>

#include <array>

#include "launcher/flow/UpdateProgressData.h"

class PulsingProgressBar;
class QLabel;
class QWidget;

namespace Corvane {

// The info text of one stage: "(4.50MB/14.5MB)", "(14.5MB)", "(0 Bytes)" or empty.
QString StageInfoText(const UpdateProgressStage& stage, bool complete);
// "45.6%" ("100%" at 1.0), never rounded up to 100, in the default locale's number format
// ("45,6 %" in German).
QString PercentageText(double progress);
// Seconds as "m:ss", from an hour on as "h:mm:ss".
QString DurationText(int64_t seconds);
// How the status line tells the time left: with its label, inside the rate's parentheses, or
// not at all (a line that would not fit its label otherwise).
enum class TimeLeft { kLabelled, kCompact, kNone };
// The status line, with the spans styled by `spanStyle`: "TOTAL DOWNLOAD REMAINING: 12.3MB
// (1.05MB/s), TIME LEFT: 0:12" (the rate and the time left only while data arrives; compact
// "12.3MB (1.05MB/s, 0:12)"), "UPDATING FILES ( 12 / 40 )", "INSTALLING FILES" once a download
// is whole and the work after it goes on; empty when nothing is left and nothing was updated.
QString StatusLineText(const UpdateProgressData& data, const QString& spanStyle,
                       TimeLeft timeLeft = TimeLeft::kLabelled);
// The bar colour of a record: "empty" for plain progress, else by stage "red", "yellow",
// "green", "done".
QString BarColor(const UpdateProgressData& data);

class UpdateUI : public QObject {
  Q_OBJECT

 public:
  // Takes the labels, stage widgets and arrows from the screen's children by name.
  UpdateUI(QWidget* screen, PulsingProgressBar* bar);

  // Stages, bar, percentage and status line.
  void Update(const UpdateProgressData& data);
  // The bar and the percentage only.
  void SetProgress(const UpdateProgressData& data);

 public Q_SLOTS:
  // Info labels shown (the percentage hidden) or the other way round.
  void ShowLabels(bool show);

 private:
  struct StageLabel {
    QLabel* titleLabel = nullptr;
    QString number;
    QString title;
    QLabel* infoLabel = nullptr;
    QWidget* stageWidget = nullptr;
  };

  void UpdateBar(const UpdateProgressData& data);
  void UpdatePercentage(const UpdateProgressData& data);

  QLabel* m_statusLabel;
  QLabel* m_percentLabel;
  std::array<StageLabel, 3> m_stages;
  PulsingProgressBar* m_bar;
  QWidget* m_arrows[2];
};

}  // namespace Corvane
