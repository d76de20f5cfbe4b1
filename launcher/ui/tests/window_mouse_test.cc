// The three products' windows under a real X server, driven by the real mouse (xdotool): every
// button of every screen and dialog takes a click where the user sees it, and the licence scrolls
// by the wheel. Screenshots of what the mouse met are kept in the test's screenshot folder.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QSettings>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtWebKitWidgets/QWebFrame>

#include <memory>

#include "launcher/ui/Dialogs.h"
#include "launcher/ui/LanguageSelectionDialog.h"
#include "launcher/ui/MainWindow.h"
#include "launcher/ui/OptionsScreen.h"
#include "launcher/ui/ProgressScreen.h"
#include "launcher/ui/Prompt.h"
#include "launcher/ui/Screen.h"
#include "launcher/ui/Widgets.h"
#include "launcher/ui/testing/RealDisplay.h"
#include "launcher/ui/testing/UiTestSupport.h"

// The X client libraries are built without frame pointers: only the slow unwinder finds the
// frames that the leak suppressions name.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace Corvane::Testing {
namespace {

// The X server comes first: the application of the fixture below connects to it.
struct DisplayFirst {
  const RealDisplay& display = TestDisplay();
};

class WindowMouseTest : public DisplayFirst,
                        public UiFixture,
                        public ::testing::WithParamInterface<const char*> {
 protected:
  WindowMouseTest() {
    services.resourceFolder = QString::fromLatin1(GetParam());
    ResetOptionsScreenStateForTesting();
    Game& entry = CurrentProductEntry();
    entry.installFolder = "/Games/Tales";
    entry.defaultInstallFolderName = "Tales";
    entry.spaceRequired = 8000000000;
    entry.offeredInstallLanguages = {"enUS", "deDE", "frFR"};
    entry.chosenInstallLanguages = {"enUS"};
  }

  void SetUp() override {
    if (const char* tool = MissingWindowTool()) GTEST_SKIP() << tool << " is not installed";
    ASSERT_TRUE(display.Running()) << "Xvfb did not start";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    window = std::make_unique<MainWindow>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  // Puts the screen into the window as the UI controller does and waits until it is drawn.
  template <class S>
  S* Open(std::unique_ptr<S>& screen) {
    window->SetScreen(screen.get());
    QTest::qWait(50);
    return screen.get();
  }

  QString Shot(const char* what) const {
    return KeepScreenshot(window.get(), QStringLiteral("mouse-%1-%2")
                                            .arg(QString::fromLatin1(GetParam() + 1),
                                                 QString::fromLatin1(what)));
  }

  std::unique_ptr<MainWindow> window;
};

template <class T = QBPushButton>
T* Find(QWidget* root, const char* name) {
  T* found = root->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(found, nullptr) << name;
  return found;
}

// The part of a button the mouse may press: its hover or drawable area when the form gives one.
QRect HitArea(QWidget* button) {
  if (auto* box = qobject_cast<QCheckBox*>(button)) {
    // A check box takes clicks on its indicator and its text, not on the rest of its row.
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    return box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
  }
  for (const char* name : {"hoverArea", "drawableArea"}) {
    const QVariant area = button->property(name);
    if (area.isValid() && area.canConvert<QRect>()) return area.toRect();
  }
  return button->rect();
}

// Shows a dialog without blocking and waits until it is drawn where it stays (a modeless child
// leaves its parent at its first resize and shows again).
bool ShowDialog(QDialog* dialog) {
  dialog->setWindowModality(Qt::NonModal);
  dialog->show();
  if (!QTest::qWaitForWindowExposed(dialog)) return false;
  QTest::qWait(100);
  return dialog->isVisible() && QTest::qWaitForWindowExposed(dialog);
}

// Clicks the button by the mouse and answers whether its clicked() arrived.
bool Click(QAbstractButton* button) {
  if (button == nullptr) return false;
  EXPECT_TRUE(button->isVisible()) << button->objectName().toStdString();
  QSignalSpy clicked(button, &QAbstractButton::clicked);
  return ClickByMouse(button, HitArea(button), [&] { return clicked.count() > 0; });
}

TEST_P(WindowMouseTest, TheWelcomeScreensButtonsAndTheWindowsOwnTakeTheMouse) {
  auto screen = std::make_unique<InstallScreen>();
  Open(screen);
  Shot("welcome");
  QSignalSpy install(screen.get(), &InstallScreen::userRequestedInstall);
  QSignalSpy screenExit(screen.get(), &InstallScreen::userRequestedExit);
  QSignalSpy windowExit(window.get(), &MainWindow::userRequestedExit);
  EXPECT_TRUE(Click(Find(screen.get(), "manualButton")));
  EXPECT_EQ(services.urls.size(), 1u);
  EXPECT_TRUE(Click(Find(screen.get(), "exitButton")));
  EXPECT_EQ(screenExit.count(), 1);
  EXPECT_TRUE(Click(Find(screen.get(), "installButton")));
  EXPECT_EQ(install.count(), 1);
  EXPECT_TRUE(Click(Find(window.get(), "osxExitButton")));
  EXPECT_EQ(windowExit.count(), 1);
  auto* mute = window->findChild<QAbstractButton*>(QStringLiteral("osxMuteButton"));
  if (mute == nullptr) mute = window->findChild<QAbstractButton*>(QStringLiteral("osxMuteCheckBox"));
  if (mute != nullptr && mute->isVisible()) {
    EXPECT_TRUE(Click(mute));
    EXPECT_TRUE(services.muted);
    EXPECT_TRUE(QSettings().value(QStringLiteral("muted")).toBool());
  }
  // Last: minimising takes the window away.
  EXPECT_TRUE(Click(Find(window.get(), "osxMinButton")));
}

TEST_P(WindowMouseTest, TheLicenceScrollsByTheWheelAndChangeAndAgreeTakeTheMouse) {
  auto screen = std::make_unique<OptionsScreen>();
  Open(screen);
  Shot("options");
  auto* licence = Find<QBWebView>(screen.get(), "eulaBrowser");
  QBPushButton* agree = Find(screen.get(), "acceptEulaButton");
  // The wheel over the licence scrolls it to its end, which enables Agree.
  QWebFrame* frame = licence->page()->mainFrame();
  for (int turn = 0; turn < 40 && !agree->isEnabled(); ++turn) {
    const QPoint at = licence->mapToGlobal(licence->rect().center());
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"),
                       QString::number(at.x()), QString::number(at.y()),
                       QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("10"),
                       QStringLiteral("5")});
    WaitUntil([&] { return agree->isEnabled(); }, 300);
  }
  EXPECT_EQ(frame->scrollBarValue(Qt::Vertical), frame->scrollBarMaximum(Qt::Vertical));
  ASSERT_TRUE(agree->isEnabled());

  services.folderAnswers = {"/Volumes/Big"};
  std::vector<std::string> folders;
  QObject::connect(screen.get(), &OptionsScreen::installFolderUpdated,
                   [&](const std::string& folder) { folders.push_back(folder); });
  EXPECT_TRUE(Click(Find(screen.get(), "changeFolderButton")));
  EXPECT_EQ(folders, std::vector<std::string>{"/Volumes/Big/Tales"});
  screen->onInstallModifyOk();

  if (auto* languages = screen->findChild<QBPushButton*>(QStringLiteral("changeLanguagesButton"))) {
    // The language choice is a modal dialog: its boxes and Ok take the mouse too.
    std::vector<std::string> chosen;
    QObject::connect(screen.get(), &OptionsScreen::installLanguagesSelected,
                     [&](std::vector<std::string>& locales) { chosen = locales; });
    bool boxClicked = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<LanguageSelectionDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr || !dialog->isVisible()) return;
      watcher.stop();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
      KeepScreenshot(dialog, QStringLiteral("mouse-%1-languages").arg(GetParam() + 1));
      for (QCheckBox* box : dialog->findChildren<QCheckBox*>()) {
        if (box->property("localestr").toString() == QLatin1String("deDE")) {
          boxClicked = Click(box);
        }
      }
      Click(dialog->findChild<QBPushButton*>(QStringLiteral("okButton")));
    });
    watcher.start(50);
    EXPECT_TRUE(Click(languages));
    EXPECT_TRUE(boxClicked);
    EXPECT_EQ(chosen, (std::vector<std::string>{"enUS", "deDE"}));
  }

  std::vector<std::string> tickets;
  QObject::connect(screen.get(), &OptionsScreen::installTicketSubmitted,
                   [&](InstallTicket* ticket) {
                     tickets.push_back(ticket->installFolder.toStdString());
                     delete ticket;
                   });
  EXPECT_TRUE(Click(agree));
  EXPECT_EQ(tickets.size(), 1u);
}

TEST_P(WindowMouseTest, PlayAndTheSlideButtonsOfTheProgressScreenTakeTheMouse) {
  QTemporaryDir slides;
  QStringList paths;
  for (const char* name : {"one.png", "two.png"}) {
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    paths << slides.filePath(QString::fromLatin1(name));
    picture.save(paths.back());
  }
  auto screen = std::make_unique<ProgressScreen>(1);
  Open(screen);
  screen->SetupSlideshow(paths);
  screen->StartSlideshow();
  QTest::qWait(50);
  Shot("progress");
  QSignalSpy next(screen.get(), &ProgressScreen::nextSlideRequested);
  QSignalSpy previous(screen.get(), &ProgressScreen::prevSlideRequested);
  EXPECT_TRUE(Click(Find(screen.get(), "nextSlideButton")));
  EXPECT_TRUE(Click(Find(screen.get(), "prevSlideButton")));
  EXPECT_EQ(next.count(), 1);
  EXPECT_EQ(previous.count(), 1);

  screen->SetMode(3);  // install complete: Play is enabled
  QSignalSpy play(screen.get(), &ProgressScreen::userRequestedPlay);
  EXPECT_TRUE(Click(Find(screen.get(), "playButton")));
  EXPECT_EQ(play.count(), 1);
}

TEST_P(WindowMouseTest, TheDialogsButtonsAndBoxesTakeTheMouse) {
  Prompt question(QStringLiteral("Continue?"), Prompt::kYes | Prompt::kNo);
  ASSERT_TRUE(ShowDialog(&question));
  KeepScreenshot(&question, QStringLiteral("mouse-%1-prompt").arg(GetParam() + 1));
  QSignalSpy rejected(&question, &QDialog::rejected);
  EXPECT_TRUE(Click(Find(&question, "noButton")));
  EXPECT_EQ(rejected.count(), 1);
  ASSERT_TRUE(ShowDialog(&question));
  QSignalSpy accepted(&question, &QDialog::accepted);
  EXPECT_TRUE(Click(Find(&question, "yesButton")));
  EXPECT_EQ(accepted.count(), 1);

  DownloaderPreferenceDialog preferences(window.get());
  preferences.SetPreferences(true, false, false, false);
  ASSERT_TRUE(ShowDialog(&preferences));
  KeepScreenshot(&preferences, QStringLiteral("mouse-%1-downloader").arg(GetParam() + 1));
  auto* peer = Find<QCheckBox>(&preferences, "enablePeerCheckbox");
  EXPECT_TRUE(Click(peer));
  EXPECT_FALSE(peer->isChecked());
  QSignalSpy saved(&preferences, &QDialog::accepted);
  EXPECT_TRUE(Click(Find(&preferences, "okButton")));
  EXPECT_EQ(saved.count(), 1);
  EXPECT_TRUE(preferences.IsChanged());

  MinimumSpecificationsDialog specs(true);
  specs.AddRow(QStringLiteral("MacOSXRequiredMemory"));
  ASSERT_TRUE(ShowDialog(&specs));
  KeepScreenshot(&specs, QStringLiteral("mouse-%1-minspec").arg(GetParam() + 1));
  EXPECT_TRUE(Click(Find(&specs, "moreInfoButton")));
  EXPECT_EQ(services.urls.size(), 1u);
  QSignalSpy closed(&specs, &QDialog::accepted);
  EXPECT_TRUE(Click(Find(&specs, "okButton")));
  EXPECT_EQ(closed.count(), 1);

  ConnectionInfoDialog connection(window.get());
  ASSERT_TRUE(ShowDialog(&connection));
  QSignalSpy done(&connection, &QDialog::accepted);
  EXPECT_TRUE(Click(Find(&connection, "okButton")));
  EXPECT_EQ(done.count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Products, WindowMouseTest, ::testing::Values("/qor", "/gm3", "/kv2"),
                         [](const auto& info) { return std::string(info.param + 1); });

}  // namespace
}  // namespace Corvane::Testing
