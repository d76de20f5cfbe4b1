// The three products' forms fit the room they get: every widget the user can see lies inside
// its parent, every screen inside the main window's screen holder, and the menu bar inside its
// menu widget without pushing the form down.
#include <gtest/gtest.h>

#include <QMenuBar>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/ui/Dialogs.h"
#include "launcher/ui/GamePreferenceDialog.h"
#include "launcher/ui/LanguageSelectionDialog.h"
#include "launcher/ui/MainWindow.h"
#include "launcher/ui/OptionsScreen.h"
#include "launcher/ui/ProgressScreen.h"
#include "launcher/ui/Prompt.h"
#include "launcher/ui/Screen.h"
#include "launcher/ui/testing/UiTestSupport.h"

namespace Corvane::Testing {
namespace {

// Names the widgets below `root` that stick out of their parent, with their rectangles.
std::vector<std::string> Overhangs(QWidget* root) {
  std::vector<std::string> found;
  // The search covers all descendants, and each is measured against its own parent only, so an
  // overhang deep in the form is reported at the level where it occurs.
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    // Windows of their own are placed in screen coordinates and cannot be compared with a parent.
    // isVisibleTo() asks whether the widget would show if the root did, so it also works before
    // the root is on screen.
    if (widget->isWindow() || !widget->isVisibleTo(root)) continue;
    QWidget* parent = widget->parentWidget();
    // Geometry is in the parent's coordinates, so the parent's rectangle starts at 0,0. A child at
    // x 90 with width 20 sticks out of a parent 100 wide, while one that fills it exactly passes.
    if (parent == nullptr || parent->rect().contains(widget->geometry())) continue;
    const QRect r = widget->geometry();
    found.push_back(widget->objectName().toStdString() + " " + std::to_string(r.x()) + "," +
                    std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
                    std::to_string(r.height()) + " in " + parent->objectName().toStdString() +
                    " " + std::to_string(parent->width()) + "x" + std::to_string(parent->height()));
  }
  return found;
}

// Runs each test once per product. The parameter is the product's resource folder, and the
// constructor sets it before a test body creates its first form, since the forms are chosen by it.
class FormsFitTest : public UiFixture, public ::testing::WithParamInterface<const char*> {
 protected:
  FormsFitTest() {
    services.resourceFolder = QString::fromLatin1(GetParam());
    // Clears what an earlier case may have left in the options screen's state, so that the cases
    // do not depend on their order.
    ResetOptionsScreenStateForTesting();
    Game& entry = CurrentProductEntry();
    entry.installFolder = "/Games/Tales";
    entry.offeredInstallLanguages = {"enUS", "deDE", "frFR", "koKR"};
    entry.chosenInstallLanguages = {"enUS"};
  }
};

TEST_P(FormsFitTest, EveryScreenFitsTheScreenHolderAndEveryWidgetItsParent) {
  MainWindow window;
  // Layouts settle their geometry when the window is shown; measured earlier, the widgets would
  // still have default sizes.
  window.show();
  EXPECT_EQ(Overhangs(&window), std::vector<std::string>{});
  auto* holder = window.findChild<QWidget*>(QStringLiteral("screenHolderWidget"));
  ASSERT_NE(holder, nullptr);
  // Functions rather than finished screens, so that each screen is built in its own pass and is
  // gone before the next one is set.
  const std::vector<std::function<Screen*()>> makers = {
      [] { return new InstallScreen; }, [] { return new OptionsScreen; },
      [] { return new ProgressScreen(1); }, [] { return new ProgressScreen(8); }};
  for (const auto& make : makers) {
    // The test owns the screen and lends the window a bare pointer. Declared after the window, it
    // is destroyed first, before the window could delete it as a child.
    std::unique_ptr<Screen> screen(make());
    window.SetScreen(screen.get());
    SCOPED_TRACE(screen->metaObject()->className());
    EXPECT_TRUE(holder->rect().contains(screen->geometry()))
        << screen->width() << "x" << screen->height() << " in " << holder->width() << "x"
        << holder->height();
    EXPECT_EQ(Overhangs(screen.get()), std::vector<std::string>{});
  }
}

TEST_P(FormsFitTest, TheMenuBarStaysInItsWidgetAndTheFormStartsAtTheTop) {
  MainWindow window;
  window.show();
  auto* menuWidget = window.findChild<QWidget*>(QStringLiteral("menuWidget"));
  auto* bar = window.findChild<QMenuBar*>();
  ASSERT_NE(menuWidget, nullptr);
  ASSERT_NE(bar, nullptr);
  // This has to hold for the next check to mean anything, because the bar's geometry is relative
  // to its parent.
  EXPECT_EQ(bar->parentWidget(), menuWidget);
  EXPECT_TRUE(menuWidget->rect().contains(bar->geometry()));
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(window.menuWidget(), nullptr);  // not the main window's own bar above the form
  auto* central = window.findChild<QWidget*>(QStringLiteral("centralWidget"));
  ASSERT_NE(central, nullptr);
  // A menu bar laid out above the form would move this origin down by its height.
  EXPECT_EQ(central->mapTo(&window, QPoint(0, 0)), QPoint(0, 0));
}

TEST_P(FormsFitTest, EveryDialogsWidgetsFitTheDialog) {
  // Comparing with a std::string compares the characters; two const char pointers would be
  // compared by address.
  const bool mainGame = GetParam() == std::string("/qor");
  std::vector<std::unique_ptr<QDialog>> dialogs;
  dialogs.emplace_back(new Prompt(QStringLiteral("A question?"), Prompt::kYes | Prompt::kNo));
  dialogs.emplace_back(new DownloaderPreferenceDialog);
  dialogs.emplace_back(new ConnectionInfoDialog);
  // The plain pointer is kept just long enough to add a row; the list then owns the dialog.
  auto* specs = new MinimumSpecificationsDialog(true);
  specs->AddRow(QStringLiteral("MacOSXRequiredMemory"));
  dialogs.emplace_back(specs);
  if (mainGame) {
    const Game& entry = CurrentProductEntry();
    dialogs.emplace_back(new LanguageSelectionDialog({}, entry.offeredInstallLanguages,
                                                     entry.chosenInstallLanguages));
    dialogs.emplace_back(new GamePreferenceDialog(nullptr, entry.offeredInstallLanguages, "enUS"));
  }
  for (const auto& dialog : dialogs) {
    // The dialogs stay open together until the test ends, so none may be modal and block the
    // others.
    dialog->setWindowModality(Qt::NonModal);
    dialog->show();
    SCOPED_TRACE(dialog->metaObject()->className());
    EXPECT_EQ(Overhangs(dialog.get()), std::vector<std::string>{});
  }
}

// Test names may hold only letters, digits and underscores, so the leading slash is skipped:
// "/qor" becomes "qor".
INSTANTIATE_TEST_SUITE_P(Products, FormsFitTest, ::testing::Values("/qor", "/gm3", "/kv2"),
                         [](const auto& info) { return std::string(info.param + 1); });

}  // namespace
}  // namespace Corvane::Testing
