// The main window's dialogs: downloader preferences, connection figures, minimum requirements,
// and the install language choice.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QSignalSpy>
#include <QVBoxLayout>

#include "launcher/agent/CommandResults.h"
#include "launcher/ui/Dialogs.h"
#include "launcher/ui/LanguageSelectionDialog.h"
#include "launcher/ui/MainWindow.h"
#include "launcher/ui/Widgets.h"
#include "launcher/ui/testing/UiTestSupport.h"

namespace Corvane::Testing {
namespace {

using DialogsTest = UiFixture;

// Drives the dialogs as a user would: each test builds a window or dialog, feeds it values, finds
// widgets by object name through the helper below and clicks their buttons. Outcomes are read back
// from label texts, from the dialogs' own getters and from signal spies, while sounds and prompts
// are read from the fixture's recorders. A spy has to be attached before the click it watches, and
// its count runs on through the whole test.
template <class T>
T* Find(QWidget* window, const char* name) {
  // The search is recursive and matches type as well as name. A mismatch gives null, and callers
  // that dereference the result at once rely on the form having that widget.
  return window->findChild<T*>(QString::fromLatin1(name));
}

TEST_F(DialogsTest, DownloaderPreferencesAreSentOnlyWhenTheUserChangedOne) {
  MainWindow window;
  QSignalSpy sent(&window, &MainWindow::setDownloaderPreferences);
  // One pointer serves all three rounds, so the window has to keep this same dialog across OK and
  // Cancel.
  DownloaderPreferenceDialog* dialog = window.DownloaderDialog();
  window.onDownloaderPreferencesAcquired(true, false, true, false);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(dialog->property("showWithMainWindow").toBool());
  // The background-download rows stay hidden, yet keep the Vedev's values.
  EXPECT_TRUE(Find<QCheckBox>(dialog, "backFillWhilePlayingCheckbox")->isChecked());
  // The dialog itself is on screen by now, so false here means that the row is hidden, not merely
  // that its window is.
  EXPECT_FALSE(Find<QWidget>(dialog, "whilePlayingRow")->isVisible());
  Find<QBPushButton>(dialog, "okButton")->click();
  EXPECT_EQ(sent.count(), 0);
  EXPECT_FALSE(dialog->property("showWithMainWindow").toBool());

  // Same values again, now with one box ticked: the second value goes from false to true, and the
  // third, whose row is hidden, must still be sent as true.
  window.onDownloaderPreferencesAcquired(true, false, true, false);
  Find<QCheckBox>(dialog, "ignoreSpeedTestCheckbox")->setChecked(true);
  Find<QBPushButton>(dialog, "okButton")->click();
  ASSERT_EQ(sent.count(), 1);
  EXPECT_EQ(sent[0], (QList<QVariant>{true, true, true, false}));

  // Cancel drops the tick made here. The count stays at 1 because the spy still holds the signal
  // of the second round.
  window.onDownloaderPreferencesAcquired(false, false, false, false);
  Find<QCheckBox>(dialog, "enablePeerCheckbox")->setChecked(true);
  Find<QBPushButton>(dialog, "cancelButton")->click();
  EXPECT_EQ(sent.count(), 1);
}

TEST_F(DialogsTest, AProductFormWithoutTheBackgroundRowsReportsTheirGivenTrueAsAChange) {
  services.resourceFolder = QStringLiteral("/gm3");
  DownloaderPreferenceDialog dialog;
  EXPECT_EQ(dialog.findChild<QCheckBox*>(QStringLiteral("backFillWhilePlayingCheckbox")), nullptr);
  ASSERT_NE(dialog.findChild<QCheckBox*>(QStringLiteral("enablePeerCheckbox")), nullptr);
  // With no boxes for the last two values their getters answer false, which equals the given
  // false, so nothing counts as changed.
  dialog.SetPreferences(true, true, false, false);
  EXPECT_FALSE(dialog.IsChanged());
  EXPECT_FALSE(dialog.BackfillWhilePlaying());
  // The Vedev's true cannot be shown without the box: it counts as changed.
  dialog.SetPreferences(true, true, false, true);
  EXPECT_FALSE(dialog.BackfillAfterQuitting());
  EXPECT_TRUE(dialog.IsChanged());
}

TEST_F(DialogsTest, ConnectionFiguresFillTheLinesOrOneNotice) {
  ConnectionInfoDialog dialog;
  auto* completed = Find<QLabel>(&dialog, "completed");
  auto* publicAddress = Find<QLabel>(&dialog, "public_address");
  ConnectionInfo info;
  info.total = 1000000000;
  info.completed = 0.999;
  info.downloaded = 12345;
  info.local_address = "192.168.1.4";
  dialog.ShowInfo(info);
  // Figures take the form's number style.
  const QString span = "<span " +
      Find<QWidget>(&dialog, "textLayout")->property("numberStyle").toString() + ">";
  EXPECT_TRUE(span.contains("color:#"));
  // The first figure comes from total times fraction (1000000000 x 0.999 = 999MB), not from the
  // downloaded count, which would read 12.4KB. The percentage is cut, not rounded: 99.9 gives 99.
  EXPECT_EQ(completed->text(),
            "Completed: " + span + "999MB</span> of " + span + "1.00GB</span> (99%)");
  EXPECT_EQ(publicAddress->text(), "Public Address: ---");
  EXPECT_EQ(Find<QLabel>(&dialog, "local_address")->text(), "Local Address: 192.168.1.4");
  // A total of zero means no download: the notice takes the first line and the other lines are
  // emptied.
  info.total = 0;
  dialog.ShowInfo(info);
  EXPECT_EQ(completed->text(), "There is no download in progress.");
  EXPECT_TRUE(publicAddress->text().isEmpty());
  // The total is positive again, so only the error flag can explain the notice that follows.
  info.total = 5;
  info.error = true;
  dialog.ShowInfo(info);
  EXPECT_EQ(completed->text(), "Couldn't get download connection information.");
}

TEST_F(DialogsTest, RequirementLinesStandNewestFirstUnderTheHeading) {
  MinimumSpecificationsDialog below(true);
  below.AddRow("A");
  below.AddRow("B");
  below.AddRow("C");
  auto* layout = Find<QVBoxLayout>(&below, "errorLayout");
  ASSERT_NE(layout, nullptr);
  QStringList order;
  for (int i = 0; i < layout->count(); ++i) {
    // Spacers and nested layouts have no widget, and the cast turns both null and other widget
    // types into null, so only labels are listed.
    if (auto* label = qobject_cast<QLabel*>(layout->itemAt(i)->widget())) order << label->text();
  }
  EXPECT_EQ(order, (QStringList{"Required Specifications:", "Needs C", "Needs B", "Needs A"}));
  EXPECT_EQ(Find<QLabel>(&below, "titleBar")->text(), "Below Minimum Specifications");
  MinimumSpecificationsDialog unable(false);
  EXPECT_EQ(Find<QLabel>(&unable, "titleBar")->text(), "Unable to Install");
  // This dialog is never shown, so isVisible() would be false for every child. isHidden() is true
  // only for a widget that was hidden explicitly.
  EXPECT_TRUE(Find<QLabel>(&unable, "requiredLabel")->isHidden());
}

TEST_F(DialogsTest, OnlyOneRequirementsDialogShowsAtATime) {
  MainWindow window;
  window.onMinSpecError({{"1", "MacOSXRequiredMemory"}}, false);
  MinimumSpecificationsDialog* first = window.MinSpecDialog();
  ASSERT_NE(first, nullptr);
  // A second error while the first dialog is open must neither replace it nor play the sound
  // again.
  window.onMinSpecError({{"1", "MacOSXRequiredVideo"}}, false);
  EXPECT_EQ(window.MinSpecDialog(), first);
  EXPECT_EQ(services.Count(":InstallFailed.wav"), 1);
  Find<QBPushButton>(first, "okButton")->click();
  EXPECT_EQ(window.MinSpecDialog(), nullptr);
}

TEST_F(DialogsTest, LanguageBoxesFillTwoColumnsAndLockedOnesComeFirst) {
  // The arguments are the locked, the offered and the preselected languages. zhCN is preselected
  // but not offered, so it gets no box and is not among the selected ones; frFR is locked, so its
  // box is checked and disabled, and it precedes enUS in the result although its box comes last.
  LanguageSelectionDialog dialog({"frFR"}, {"deDE", "enUS", "frFR"}, {"enUS", "frFR", "zhCN"});
  const std::vector<QCheckBox*> boxes = dialog.Boxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0]->text(), "Deutsch");
  EXPECT_FALSE(boxes[2]->isEnabled());
  EXPECT_TRUE(boxes[2]->isChecked());
  EXPECT_EQ(dialog.SelectedLocales(), (std::vector<std::string>{"frFR", "enUS"}));
  QSignalSpy accepted(&dialog, &QDialog::accepted);
  Find<QBPushButton>(&dialog, "okButton")->click();
  EXPECT_EQ(accepted.count(), 1);
}

TEST_F(DialogsTest, OkWithNothingCheckedKeepsTheLanguageChoiceOpen) {
  LanguageSelectionDialog dialog({}, {"deDE", "enUS"}, {});
  QSignalSpy accepted(&dialog, &QDialog::accepted);
  Find<QBPushButton>(&dialog, "okButton")->click();
  EXPECT_EQ(accepted.count(), 0);
  // The refusal is told through a prompt, which the fixture records.
  EXPECT_EQ(prompts->texts, std::vector<QString>{"Please choose at least one language."});
}

}  // namespace
}  // namespace Corvane::Testing
