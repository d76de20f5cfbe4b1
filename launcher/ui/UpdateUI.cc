/*
 * Turns a progress record into texts, colours and widget states for the three-stage display. The
 * free functions only compute strings from their arguments, while UpdateUI finds the form's
 * widgets once, in its constructor, and writes the results into them. A full Update refreshes the
 * stages, then the bar, the percentage and the status line; SetProgress takes just the middle two
 * steps. Stages count from 0 in the record but from 1 in widget names and titles.
 */
#include "launcher/ui/UpdateUI.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <QTextDocument>
#include <QVariant>
#include <QWidget>

#include "launcher/ui/LabelFitting.h"
#include "launcher/ui/LocaleHelpers.h"
#include "launcher/ui/PulsingProgressBar.h"

namespace Corvane {
namespace {

QString Tr(const char* text) { return QCoreApplication::translate("ProgressScreen", text); }

// Scales the amount by the unit that suits the reference, so a small current size is counted in
// the same unit as its large total.
QString InUnitOf(uint64_t amount, uint64_t reference) {
  return FormatNumber(amount, SizeUnitIndex(reference), 3);
}

template <typename T>
T* Child(QWidget* screen, const char* name) {
  return screen->findChild<T*>(QString::fromLatin1(name));
}

}  // namespace

// Negative counts are taken as 0. A fully downloaded stage has no text, nor has a complete one
// without download data; an unfinished one without data shows a zero size.
QString StageInfoText(const UpdateProgressStage& stage, bool complete) {
  const auto total = static_cast<uint64_t>(std::max<int64_t>(stage.downloadTotal, 0));
  const auto current = static_cast<uint64_t>(std::max<int64_t>(stage.downloadCurrent, 0));
  if (total != 0) {
    if (current == total) return QString();
    if (current != 0) {
      return QStringLiteral("(") + InUnitOf(current, total) + QStringLiteral("/") +
             FormatSizeText(total) + QStringLiteral(")");
    }
    return QStringLiteral("(") + FormatSizeText(total) + QStringLiteral(")");
  }
  if (complete) return QString();
  return QStringLiteral("(0") + SizeUnitText(0) + QStringLiteral(")");
}

QString PercentageText(double progress) {
  // The cast truncates to tenths of a percent: 0.9996 becomes 999 and shows 99.9, so 100 appears
  // only once progress really reaches 1.0.
  const auto p = static_cast<int64_t>(progress * 1000.0);
  const QString number =
      p == 1000 ? QLocale().toString(100) : QLocale().toString(static_cast<double>(p) / 10.0, 'f', 1);
  return QCoreApplication::translate("Sizes", "%1%").arg(number);
}

QString DurationText(int64_t seconds) {
  seconds = std::max<int64_t>(seconds, 0);
  // 3725 seconds give 1 hour, 62 % 60 = 2 minutes and 5 seconds, shown as "1:02:05"; 65 seconds
  // show as "1:05".
  const int64_t hours = seconds / 3600, minutes = seconds / 60 % 60;
  const auto two = [](int64_t n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
  return hours > 0 ? QString::number(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') +
                         two(seconds % 60)
                   : QString::number(minutes) + QLatin1Char(':') + two(seconds % 60);
}

QString StatusLineText(const UpdateProgressData& data, const QString& spanStyle,
                       TimeLeft timeLeft) {
  // The first stage with unfinished work decides the line, and within a stage missing data comes
  // before files. The amount shown is the remainder of all stages together, not of the stage that
  // was found.
  for (int32_t i = 0; i < data.StageCount(); ++i) {
    if (data.StageRemaining(i) != 0) {
      const auto remaining = static_cast<uint64_t>(std::max<int64_t>(data.TotalRemaining(), 0));
      const int32_t unit = SizeUnitIndex(remaining);
      QString text = Tr("TOTAL DOWNLOAD REMAINING:") + QStringLiteral(" <span ") + spanStyle +
                     QStringLiteral(">") + FormatNumber(remaining, unit, 3) +
                     QStringLiteral("</span>") + SizeUnitText(unit);
      if (data.Rate() != 0) {
        const auto rate = static_cast<uint64_t>(std::max<int64_t>(data.Rate(), 0));
        const int32_t rateUnit = SizeUnitIndex(rate);
        // Rounded up: a download is never said to end before it can.
        const int64_t left = (static_cast<int64_t>(remaining) + static_cast<int64_t>(rate) - 1) /
                             static_cast<int64_t>(rate);
        const QString duration = QStringLiteral("<span ") + spanStyle + QStringLiteral(">") +
                                 DurationText(left) + QStringLiteral("</span>");
        text += QStringLiteral(" (<span ") + spanStyle + QStringLiteral(">") +
                FormatNumber(rate, rateUnit, 3) + QStringLiteral("</span>") +
                SizeUnitText(rateUnit) + Tr("/s");
        if (timeLeft == TimeLeft::kCompact) text += QStringLiteral(", ") + duration;
        text += QStringLiteral(")");
        if (timeLeft == TimeLeft::kLabelled) {
          text += QStringLiteral(", ") + Tr("TIME LEFT:") + QLatin1Char(' ') + duration;
        }
      }
      return text;
    }
    if (data.StageThird(i) != data.StageFourth(i)) {
      return Tr("UPDATING FILES") + QStringLiteral(" ( ") + QString::number(data.StageFourth(i)) +
             QStringLiteral(" / ") + QString::number(data.StageThird(i)) + QStringLiteral(" )");
    }
  }
  // Reached only when no stage has data or files left. Recorded file work wins over the installing
  // text below, even though its counts are now equal.
  if (data.SumOfThird() != 0) return Tr("UPDATING FILES");
  // The data is all here and the bar is not full: the installation from it goes on (the last
  // download figures would stand still on the line otherwise).
  if (data.SumOfTotals() != 0 && data.Progress() < 1.0) return Tr("INSTALLING FILES");
  return QString();
}

QString BarColor(const UpdateProgressData& data) {
  // Plain progress has no stages to colour, so this test must come before the stage number is
  // looked at.
  if (data.IsPlainProgress()) return QStringLiteral("empty");
  switch (data.CurrentStage()) {
    case 0: return QStringLiteral("red");
    case 1: return QStringLiteral("yellow");
    case 2: return QStringLiteral("green");
    case 3: return QStringLiteral("done");
    default: return QStringLiteral("empty");
  }
}

UpdateUI::UpdateUI(QWidget* screen, PulsingProgressBar* bar)
    : m_statusLabel(Child<QLabel>(screen, "statusText")),
      m_percentLabel(Child<QLabel>(screen, "completionPercentageText")),
      m_bar(bar),
      m_arrows{Child<QWidget>(screen, "stage2Arrow"), Child<QWidget>(screen, "stage3Arrow")} {
  // The macro only marks the texts for the translation tools; Tr looks them up below, under the
  // same "ProgressScreen" context. Update reuses the stored result.
  static const char* const kTitles[] = {QT_TRANSLATE_NOOP("ProgressScreen", "SETUP"),
                                        QT_TRANSLATE_NOOP("ProgressScreen", "PLAYABLE"),
                                        QT_TRANSLATE_NOOP("ProgressScreen", "OPTIMAL")};
  for (int k = 0; k < 3; ++k) {
    StageLabel& stage = m_stages[k];
    const QByteArray n = QByteArray::number(k + 1);
    stage.titleLabel = Child<QLabel>(screen, "stage" + n + "Label");
    stage.infoLabel = Child<QLabel>(screen, "stage" + n + "InfoLabel");
    stage.stageWidget = Child<QWidget>(screen, "stage" + n + "Widget");
    stage.number = QString::number(k + 1);
    stage.title = Tr(kTitles[k]);
    if (stage.titleLabel != nullptr) stage.titleLabel->setText(stage.number + QLatin1Char(' ') + stage.title);
    if (stage.infoLabel != nullptr) stage.infoLabel->clear();
    if (stage.stageWidget != nullptr) stage.stageWidget->setProperty("complete", false);
  }
  // Starts with the percentage visible and the size labels hidden.
  ShowLabels(false);
}

void UpdateUI::ShowLabels(bool show) {
  for (StageLabel& stage : m_stages) {
    if (stage.infoLabel != nullptr) stage.infoLabel->setVisible(show);
  }
  if (m_percentLabel != nullptr) m_percentLabel->setVisible(!show);
}

void UpdateUI::Update(const UpdateProgressData& data) {
  const int32_t current = data.CurrentStage();
  for (int32_t k = 0; k < 3; ++k) {
    StageLabel& stage = m_stages[k];
    // With current at 1, stage 0 is complete, stage 1 active and stage 2 neither. With current at
    // 3 all are complete and none is active.
    const bool active = k == current;
    const bool complete = k < current;
    // The active stage drops its number: "PLAYABLE" instead of "2 PLAYABLE".
    const QString text = active ? stage.title : stage.number + QLatin1Char(' ') + stage.title;
    const QString info =
        k < data.StageCount() ? StageInfoText(data.Stage(k), complete) : QString();
    if (stage.titleLabel != nullptr) stage.titleLabel->setText(text);
    if (stage.infoLabel != nullptr) stage.infoLabel->setText(info);
    if (stage.stageWidget != nullptr) {
      stage.stageWidget->setProperty("active", active);
      stage.stageWidget->setProperty("complete", complete);
      // Qt does not re-evaluate property selectors when a dynamic property changes, so the widget
      // is polished again. Its children follow because rules may select them through the parent's
      // state.
      RepolishWidget(stage.stageWidget);
      for (QWidget* child : stage.stageWidget->findChildren<QWidget*>()) RepolishWidget(child);
    }
  }
  UpdateBar(data);
  UpdatePercentage(data);
  if (m_statusLabel != nullptr) {
    const QString style = m_statusLabel->property("spanStyle").toString();
    // The longest form that fits the label's width.
    QString text;
    for (const TimeLeft form : {TimeLeft::kLabelled, TimeLeft::kCompact, TimeLeft::kNone}) {
      text = StatusLineText(data, style, form);
      // The markup takes no room on screen, so the width is measured on the plain text. If no form
      // fits, the last and shortest one is used all the same.
      QTextDocument shown;
      shown.setHtml(text);
      const int width = m_statusLabel->fontMetrics().horizontalAdvance(shown.toPlainText());
      if (width <= m_statusLabel->contentsRect().width()) break;
    }
    // An empty result leaves the previous line standing rather than blanking the label.
    if (!text.isEmpty()) m_statusLabel->setText(text);
  }
}

void UpdateUI::SetProgress(const UpdateProgressData& data) {
  UpdateBar(data);
  UpdatePercentage(data);
}

void UpdateUI::UpdateBar(const UpdateProgressData& data) {
  // Without a bar the arrows stay as they are too, since they are placed by its width.
  if (m_bar == nullptr) return;
  const int32_t current = data.CurrentStage();
  static const char* const kSheets[] = {"#stage2Arrow{margin-left:%1px;}",
                                        "#stage3Arrow{margin-left:%1px;}"};
  // Stage 0 begins at the bar's left end and needs no arrow, so stage i uses entry i - 1 of the
  // arrows and sheets.
  for (int32_t i = 1; i < 3; ++i) {
    QWidget* arrow = m_arrows[i - 1];
    if (arrow == nullptr) continue;
    const double position = i < data.StageCount() ? data.StageThreshold(i) : 0.0;
    // A stage that begins only at the bar's end (a plain install's) has no arrow to show.
    const bool visible = i > current && position < 1.0;
    // An arrow goes away once its stage is reached; only stages still ahead are marked.
    arrow->setVisible(visible);
    if (visible) {
      // A threshold of 0.25 on a bar 600 pixels wide gives a margin of 150px. The width is read at
      // each update, so a resized bar is matched at the next one.
      arrow->setStyleSheet(QString::fromLatin1(kSheets[i - 1])
                               .arg(static_cast<int>(m_bar->width() * position)));
    }
  }
  m_bar->setColor(BarColor(data));
  // The bar counts in thousandths, cut off in the same way as the percentage text.
  m_bar->setValue(static_cast<int>(data.Progress() * 1000.0));
  m_bar->update();
}

void UpdateUI::UpdatePercentage(const UpdateProgressData& data) {
  if (m_percentLabel != nullptr) m_percentLabel->setText(PercentageText(data.Progress()));
}

}  // namespace Corvane
