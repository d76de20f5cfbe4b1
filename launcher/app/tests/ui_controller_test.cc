// The UI controller driving the real windows over the scripted engine: from the welcome screen
// through the options and install progress to play, and through error prompts. Runs offscreen.
#include <gtest/gtest.h>

#include <QtWebKitWidgets/QWebFrame>
#include <QtWebKitWidgets/QWebView>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QResource>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/flow/FlowTable.h"
#include "launcher/flow/LauncherPaths.h"
#include "launcher/flow/StartupOptions.h"
#include "launcher/flow/StartupState.h"
#include "launcher/app/UIController.h"
#include "launcher/flow/testing/FlowTestSupport.h"
#include "launcher/flow/testing/LogCapture.h"
#include "launcher/product/ProductRegistry.h"
#include "launcher/product/testing/PlainProduct.h"
#include "launcher/ui/GamePreferenceDialog.h"
#include "launcher/ui/MainWindow.h"
#include "launcher/ui/OptionsScreen.h"
#include "launcher/ui/ProgressScreen.h"
#include "launcher/ui/Screen.h"
#include "launcher/ui/testing/UiTestSupport.h"

namespace Corvane::Testing {
namespace {

// Builds a UIController with its real windows around a recording engine. A test steers the flow by
// setting facts and posting progress through engine->script(), clicks real buttons, then checks
// the state, the screen, the engine's calls, the services' counters and the log. State and screen
// do not change in the same instant, so tests wait for each of them separately.
class UIControllerTest : public ::testing::Test {
 protected:
  // Called by each test instead of a SetUp, because the arguments differ. otherLauncher,
  // beforeFlow and rules take effect here, so a test that needs them sets them first. The static
  // state of earlier tests is cleared before the controller is built.
  void Start(std::vector<std::string> arguments = {"/Apps/L.app", "--game=qor"}) {
    TestApplication(arguments);
    ProductRegistry::ResetForTesting();
    ResetLauncherPathsForTesting();
    ResetStartupStateForTesting();
    ResetStartModeForTesting();
    ResetOptionsScreenStateForTesting();
    UIController::ResetForTesting();
    SetAnotherLauncherProductCode(otherLauncher);
    // Each product made here holds a pointer to this fixture's rules, and the factory itself
    // captures the fixture. TearDown therefore resets the registry while both still exist.
    ProductRegistry::Instance().SetProductFactory(
        [this](const std::string&) { return std::make_unique<FakeProduct>(&rules); });
    services = std::make_unique<RecordingServices>();
    prompts = std::make_unique<PromptAnswerer>();
    auto recording = std::make_unique<RecordingEngine>();
    // Ownership moves into the settings and on to the controller. The plain pointer is kept so
    // that tests can still script the engine.
    engine = recording.get();
    FlowControllerSettings settings;
    settings.engine = std::move(recording);
    settings.resultWaitMs = 10;
    // Pauses the flow asks for through this hook return at once, so they cost the test no time.
    settings.sleep = [](uint32_t) {};
    settings.setupCrashReporting = [] {};
    if (beforeFlow) beforeFlow();
    controller = std::make_unique<UIController>(std::move(settings));
  }
  // The controller goes first, while the prompts and services it was running with still exist.
  // processEvents() does not carry out deleteLater() requests, so the deferred deletions are sent
  // explicitly before the registry is reset.
  void TearDown() override {
    controller.reset();
    prompts.reset();
    services.reset();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ProductRegistry::ResetForTesting();
  }

  std::string State() { return controller->Flow()->CurrentStateName(); }
  // The state and the log so far, for a failure message.
  std::string Trail() {
    // Take() empties the log, so lines read here are gone for later Contains() checks. Streamed
    // after an assertion, the call is evaluated only when that assertion fails.
    std::string all = State() + "\n";
    for (const std::string& line : log.Take()) all += line;
    return all;
  }
  // Looks at the state repeatedly while waiting. A state the flow passes through quickly can be
  // missed, so this suits states in which the flow stays until something is posted or clicked.
  bool ReachState(const std::string& state) {
    return WaitUntil([&] { return State() == state; });
  }
  // The Vedev's and the Launcher's own update checks find nothing to do.
  void PassSelfUpdates() {
    // Each result is posted only once the flow has reached the state that waits for it. A failed
    // assertion leaves just this helper; the calling test goes on and fails at its own next wait.
    ASSERT_TRUE(ReachState("CheckAgent")) << Trail();
    engine->script().PostZededUduvevProgress(1.0, true);
    ASSERT_TRUE(ReachState("CheckClient")) << Trail();
    engine->script().PostCorvaneUpdateProgress(1.0, true, false, false);
  }
  template <class T>
  T* ScreenAs() {
    // Null both when no screen is open and when the open one is of another kind, so the result can
    // serve directly as a wait condition.
    return qobject_cast<T*>(controller->CurrentScreen());
  }
  QAbstractButton* Button(const char* name) {
    // Searched afresh on every call, because the current screen is replaced as the flow moves on.
    // A screen must be open; the result is null if it has no button of that name.
    return controller->CurrentScreen()->findChild<QAbstractButton*>(QString::fromLatin1(name));
  }
  bool Called(const std::string& call) {
    for (const std::string& made : engine->Calls()) {
      // Compares the whole recorded text, so a call with arguments matches only when they are
      // written out exactly as recorded.
      if (made == call) return true;
    }
    return false;
  }

  PrivateSettings preferenceFiles;
  std::string otherLauncher;  // the product of another Launcher that runs
  std::function<void()> beforeFlow;  // sets up the services and the engine before the flow runs
  FakeProduct::Rules rules;
  std::unique_ptr<RecordingServices> services;
  std::unique_ptr<PromptAnswerer> prompts;
  // Borrowed from the controller: null before Start and no longer valid once TearDown has
  // destroyed the controller.
  RecordingEngine* engine = nullptr;
  std::unique_ptr<UIController> controller;
  LogCapture log;
};

// The longest path through the screens: welcome, options with folder and licence, progress, play,
// exit. Each step waits for the screen or state it needs before touching a button, since the next
// screen opens only after the event loop has run.
TEST_F(UIControllerTest, NewInstallRunsFromWelcomeThroughProgressToPlay) {
  Start({"/Apps/L.app", "--game=qor", "--install"});
  ASSERT_TRUE(ReachState("InstallWelcome")) << Trail();
  ASSERT_TRUE(WaitUntil([&] { return qobject_cast<InstallScreen*>(controller->CurrentScreen()); }));
  EXPECT_TRUE(controller->Window()->isVisible());
  EXPECT_EQ(services->Count(":Startup.wav"), 1);

  Button("installButton")->click();
  // click() runs its handlers before it returns, so the button must already be disabled here. This
  // keeps a second click from requesting the install again while the options are on their way.
  EXPECT_FALSE(Button("installButton")->isEnabled());
  ASSERT_TRUE(WaitUntil([&] { return ScreenAs<OptionsScreen>() != nullptr; }));
  auto* folder = controller->CurrentScreen()->findChild<QLineEdit*>("installLocationLineEdit");
  ASSERT_NE(folder, nullptr);
  EXPECT_FALSE(folder->text().isEmpty());
  // Agree is usable once the licence was scrolled to its end.
  auto* licence = controller->CurrentScreen()->findChild<QWebView*>("eulaBrowser");
  ASSERT_NE(licence, nullptr);
  QWebFrame* page = licence->page()->mainFrame();
  page->setScrollBarValue(Qt::Vertical, page->scrollBarMaximum(Qt::Vertical));
  ASSERT_TRUE(WaitUntil([&] { return Button("acceptEulaButton")->isEnabled(); }));
  Button("acceptEulaButton")->click();

  ASSERT_TRUE(WaitUntil([&] { return Called("SubmitInstallTicket"); }));
  ASSERT_TRUE(ReachState("Installing")) << State();
  ASSERT_TRUE(WaitUntil([&] {
    auto* screen = ScreenAs<ProgressScreen>();
    return screen != nullptr && screen->Mode() == ProgressScreen::kInstalling;
  }));
  EXPECT_EQ(services->looping, std::vector<std::string>{kInstallMusic});
  EXPECT_TRUE(log.Contains("[UIController] Submitting Install Ticket with"));
  EXPECT_TRUE(log.Contains("[UIController] Opening Screen [1]"));

  // Half way: the staged display shows it; then the install completes.
  engine->script().PostDownloadProgress(1003, 0.5, 0.5, 0.5, false, 1e9, 100, {0.2, 0.6});
  ASSERT_TRUE(WaitUntil([&] { return ScreenAs<ProgressScreen>()->LastProgress().HasData(); }));
  // Both facts are set before the finished download is posted. Whatever the flow asks the engine
  // after hearing of the completion then finds the game installed and up to date.
  engine->script().SetGameInstalled(true);
  engine->script().SetGameUpToDate(true);
  engine->script().PostDownloadProgress(1004, 1.0, 1.0, 1.0, true, 1e9, 100, {0.2, 0.6});
  ASSERT_TRUE(WaitUntil([&] {
    // The flow may already have moved on from InstallComplete when the state is looked at, so
    // either state counts as finished.
    return State() == "InstallComplete" || State() == "GameIsReady";
  })) << State();
  ASSERT_TRUE(WaitUntil([&] { return Button("playButton")->isEnabled(); }));
  EXPECT_FALSE(services->stopped.empty());

  Button("playButton")->click();
  EXPECT_EQ(services->systemChecks, 1);
  ASSERT_TRUE(ReachState("Exit")) << Trail();
  EXPECT_TRUE(log.Contains("Game Launched Successfully"));
  // Entering Exit silences the sounds and hides every window.
  EXPECT_TRUE(WaitUntil([&] { return !controller->Window()->isVisible(); }));
  EXPECT_TRUE(services->muted);
}

// Nobody clicks here: with the window kept hidden and the game up to date, the flow goes from the
// self updates to the launch by itself. The system check must still run once, just as it does
// behind the Play button.
TEST_F(UIControllerTest, AnUpToDateGameStartsWithoutPlayWhileTheWindowStaysHidden) {
  beforeFlow = [this] {
    services->showUIOnAgentCheck = false;
    engine->script().SetGameInstalled(true);
    engine->script().SetGameUpToDate(true);
  };
  Start({"/Apps/L.app", "--game=qor", "--gamePath=/Games/Qor"});
  PassSelfUpdates();
  ASSERT_TRUE(ReachState("Exit")) << Trail();
  EXPECT_TRUE(log.Contains("Game Launched Successfully")) << Trail();
  EXPECT_EQ(services->systemChecks, 1);
  EXPECT_FALSE(controller->Window()->isVisible());
}

// The same setup as for the automatic start, except that the check refuses. The flow ends in Exit
// in both cases, so only the missing launch line in the log tells a refusal from a launch.
TEST_F(UIControllerTest, TheUsersNoAfterTheDriverCheckEndsTheLauncherInsteadOfPlaying) {
  beforeFlow = [this] {
    services->showUIOnAgentCheck = false;
    services->playAllowed = false;
    engine->script().SetGameInstalled(true);
    engine->script().SetGameUpToDate(true);
  };
  Start({"/Apps/L.app", "--game=qor", "--gamePath=/Games/Qor"});
  PassSelfUpdates();
  ASSERT_TRUE(ReachState("Exit")) << Trail();
  EXPECT_FALSE(log.Contains("Game Launched")) << Trail();
  EXPECT_EQ(services->systemChecks, 1);
}

// One button has two meanings: "Skip" while the repair runs and "PLAY" once the game is ready. The
// count of system checks tells them apart, staying at 0 after the skip and rising to 1 after the
// real play.
TEST_F(UIControllerTest, PlayDuringARepairSkipsItAndPlaysAgainOnceItIsOver) {
  beforeFlow = [this] {
    engine->script().SetGameInstalled(true);
    engine->script().SetGameUpToDate(true);
  };
  Start({"/Apps/L.app", "--game=qor", "--gamePath=/Games/Qor"});
  PassSelfUpdates();
  ASSERT_TRUE(ReachState("GameIsReady")) << Trail();
  ASSERT_TRUE(WaitUntil([&] { return controller->Window()->RepairToolAction()->isEnabled(); }));
  controller->Window()->RepairToolAction()->trigger();
  // rfind with position 0 tests for a prefix, so any state whose name starts with "Repairing" will
  // do.
  ASSERT_TRUE(WaitUntil([&] { return State().rfind("Repairing", 0) == 0; })) << Trail();
  ASSERT_TRUE(WaitUntil([&] {
    auto* screen = ScreenAs<ProgressScreen>();
    // Relies on the order of the mode values: those from kRepairInit upwards are accepted.
    return screen != nullptr && screen->Mode() >= ProgressScreen::kRepairInit;
  })) << Trail();
  EXPECT_FALSE(controller->Window()->RepairToolAction()->isEnabled());
  engine->script().PostRepairProgress(0.2, false);
  ASSERT_TRUE(WaitUntil([&] { return Button("playButton")->isEnabled(); })) << Trail();
  EXPECT_EQ(Button("playButton")->text(), "Skip");
  Button("playButton")->click();  // skips the repair, does not play
  // Through RepairingComplete back to the version check and the ready game.
  ASSERT_TRUE(ReachState("GameIsReady")) << Trail();
  // The state changes before the screen follows, so the screen's mode is awaited separately. Only
  // then can the button's text be trusted to belong to the ready game.
  ASSERT_TRUE(WaitUntil([&] {
    return ScreenAs<ProgressScreen>()->Mode() == ProgressScreen::kGameIsReady;
  })) << Trail();
  EXPECT_TRUE(log.Contains("[UIController] Opening Screen [5]"));
  EXPECT_EQ(services->systemChecks, 0);
  EXPECT_EQ(Button("playButton")->text(), "PLAY");
  ASSERT_TRUE(WaitUntil([&] { return Button("playButton")->isEnabled(); })) << Trail();
  Button("playButton")->click();
  EXPECT_EQ(services->systemChecks, 1);
  EXPECT_TRUE(ReachState("Exit")) << Trail();
}

TEST_F(UIControllerTest, AnAutomaticInstallTakesTheFolderOfItsOptionAndEndsWhenComplete) {
  // Whether the window showed before the ticket went out: the install's progress shows it
  // right after, possibly within the same turn of the event loop.
  std::optional<bool> shownAtTicket;
  beforeFlow = [&] {
    // The hook is installed before the controller exists, but reads it only when the ticket goes
    // out, by which time Start has built it.
    engine->onCall = [&](const std::string& call) {
      if (call == "SubmitInstallTicket") shownAtTicket = controller->Window()->isVisible();
    };
  };
  Start({"/Apps/L.app", "--game=qor", "--install", "--igr=/Games/Qor"});
  // No click: the welcome screen requests the install and the options screen agrees by itself
  // once the Vedev approved the folder.
  ASSERT_TRUE(WaitUntil([&] { return Called("SubmitInstallTicket"); })) << Trail();
  EXPECT_TRUE(log.Contains("Target Dir[/Games/Qor]")) << Trail();
  // An empty optional does not equal false, so this also fails if the hook never saw the ticket.
  EXPECT_EQ(shownAtTicket, false);
  ASSERT_TRUE(ReachState("Installing")) << Trail();
  engine->script().SetGameInstalled(true);
  // Completion alone has to lead to Exit here; no button is clicked, unlike in the install a
  // player runs by hand.
  engine->script().PostDownloadProgress(1004, 1.0, 1.0, 1.0, true, 1e9, 100, {0.2, 0.6});
  EXPECT_TRUE(ReachState("Exit")) << Trail();
}

TEST_F(UIControllerTest, EachErrorReplacesThePromptBeforeItAndTurnsTheFlowManual) {
  Start({"/Apps/L.app", "--game=qor", "--install"});
  ASSERT_TRUE(WaitUntil([&] { return ScreenAs<InstallScreen>() != nullptr; })) << Trail();
  // Set beforehand so that the check further down can see the error handling clear it.
  CurrentProductEntry().inGameRepairOrMigrate = true;
  FlowController* flow = controller->Flow();
  // Both arrive while the first prompt is open: the second closes the first.
  QMetaObject::invokeMethod(flow, [flow] { Q_EMIT flow->errorOccurred("first"); },
                            Qt::QueuedConnection);
  QMetaObject::invokeMethod(flow, [flow] { Q_EMIT flow->errorOccurred("second"); },
                            Qt::QueuedConnection);
  ASSERT_TRUE(WaitUntil([&] { return !prompts->texts.empty(); }));
  EXPECT_EQ(prompts->texts, std::vector<QString>{"second"});
  ASSERT_NE(controller->ErrorPrompt(), nullptr);
  EXPECT_EQ(controller->ErrorPrompt()->Text(), "second");
  // Two sounds for one recorded prompt: both errors were handled, though only the second was left
  // to be answered.
  EXPECT_EQ(services->Count(":InstallFailed.wav"), 2);
  EXPECT_FALSE(CurrentProductEntry().inGameRepairOrMigrate);
  // An ordinary error leaves the flow in its state, whereas a fatal one ends it.
  EXPECT_EQ(State(), "InstallWelcome");
  EXPECT_TRUE(log.Contains("[UIController] Error occurred second..."));
}

TEST_F(UIControllerTest, AFatalErrorEndsTheFlowOnceThePromptIsClosed) {
  Start({"/Apps/L.app", "--game=qor", "--install"});
  ASSERT_TRUE(ReachState("InstallWelcome")) << Trail();
  // Called directly, not queued: the call returns only after its prompt was answered, so the text
  // can be checked straight away.
  controller->Flow()->ReportFatalError("The Vedev stopped answering.");
  EXPECT_EQ(prompts->texts, std::vector<QString>{"The Vedev stopped answering."});
  EXPECT_TRUE(ReachState("Exit")) << Trail();
}

// After Exit the window is hidden but not destroyed, so it can still be asked whether an exit is
// pending.
TEST_F(UIControllerTest, ExitOnTheWelcomeScreenEndsTheFlowAndHidesTheWindow) {
  Start({"/Apps/L.app", "--game=qor", "--install"});
  ASSERT_TRUE(WaitUntil([&] { return ScreenAs<InstallScreen>() != nullptr; })) << Trail();
  Button("exitButton")->click();
  ASSERT_TRUE(ReachState("Exit")) << Trail();
  EXPECT_TRUE(WaitUntil([&] { return !controller->Window()->isVisible(); }));
  EXPECT_TRUE(controller->Window()->ExitPending());
}

TEST_F(UIControllerTest, AnotherProductsLauncherIsNamedAtTheWelcomeAndTheLoopEnds) {
  otherLauncher = "gm3";
  Start({"/Apps/L.app", "--game=qor", "--install"});
  // The message box of the rule is a plain modal box: close it as the user would.
  QTimer closer;
  QString shown;
  // The box blocks its caller in an event loop of its own, in which this timer still fires.
  // Without the accept() the flow would never continue. The text is copied first, while the box is
  // still open.
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown = box->text();
      box->accept();
    }
  });
  closer.start(5);
  ASSERT_TRUE(WaitUntil([&] { return !shown.isEmpty(); })) << Trail();
  EXPECT_TRUE(shown.contains("Title of gm3")) << shown.toStdString();
  EXPECT_FALSE(Called("UpdateCorvane"));
  // Passes when no screen is open or when the open one is something other than the welcome screen.
  EXPECT_EQ(controller->CurrentScreen() == nullptr ||
                qobject_cast<InstallScreen*>(controller->CurrentScreen()) == nullptr,
            true);
}

// The three arguments are the interface locale, the asset locale and the region. The steps build
// on each other: each call starts from the catalogue and the entry the call before it left behind.
TEST_F(UIControllerTest, CataloguesLoadForANewLocaleWithTheirFallbacks) {
  Start({"/Apps/L.app", "--game=qor", "--install"});
  ASSERT_TRUE(controller->LoadLocalization("deDE", "deDE", "euEU"));
  EXPECT_EQ(QCoreApplication::translate("Prompt", "Cancel"), "Abbrechen");
  EXPECT_EQ(QLocale().name(), "de_DE");
  EXPECT_EQ(CurrentProductEntry().locale, "deDE");
  EXPECT_EQ(CurrentProductEntry().regionText, "euEU");
  EXPECT_TRUE(log.Contains("Reloading localization for deDE"));
  // The same locale again loads nothing but stores the other arguments.
  log.Take();
  ASSERT_TRUE(controller->LoadLocalization("deDE", "enUS", ""));
  EXPECT_FALSE(log.Contains("Reloading localization"));
  EXPECT_EQ(CurrentProductEntry().assetLocale, "enUS");
  // The empty region passed in the second call does not overwrite the stored one, while "enUS" did
  // replace the asset locale.
  EXPECT_EQ(CurrentProductEntry().regionText, "euEU");
  // English speech with Chinese text is the Chinese interface.
  ASSERT_TRUE(controller->LoadLocalization("enTW", "", ""));
  // The entry keeps both: locale is the interface language after the mapping, selectedLocale is
  // what was asked for.
  EXPECT_EQ(CurrentProductEntry().locale, "zhTW");
  EXPECT_EQ(CurrentProductEntry().selectedLocale, "enTW");
  EXPECT_EQ(QLocale().name(), "zh_TW");
  EXPECT_EQ(QCoreApplication::translate("Prompt", "Cancel"), QString::fromUtf8("取消"));
  // A language without a catalogue falls back to English, and the texts before it are gone.
  ASSERT_TRUE(controller->LoadLocalization("jaJP", "", ""));
  // If the Chinese catalogue were still installed, this would give its word instead of the English
  // source text.
  EXPECT_EQ(QCoreApplication::translate("Prompt", "Cancel"), "Cancel");
}

TEST_F(UIControllerTest, AGameLanguagePickedInThePreferencesReachesTheVedevAndTheInterface) {
  Start({"/Apps/L.app", "--game=qor", "--install"});
  Game& entry = CurrentProductEntry();
  // The languages are set before the dialog opens, since it offers what the entry holds at that
  // moment. Index 1 in the box is then "deDE".
  entry.offeredInstallLanguages = {"enUS", "deDE"};
  entry.selectedLocale = "enUS";
  MainWindow* window = controller->Window();
  window->EnableMenus();
  window->GamePreferencesAction()->trigger();
  GamePreferenceDialog* dialog = window->GamePreferencesDialog();
  ASSERT_NE(dialog, nullptr);
  dialog->findChild<QComboBox*>(QStringLiteral("languageComboBox"))->setCurrentIndex(1);
  dialog->findChild<QAbstractButton*>(QStringLiteral("okButton"))->click();
  // The two trailing spaces are part of the recorded call, as the comparison is exact. The call is
  // awaited because it reaches the engine some time after the click.
  EXPECT_TRUE(WaitUntil([&] { return Called("SelectLocale deDE  "); })) << Trail();
  EXPECT_EQ(entry.locale, "deDE");
  EXPECT_EQ(QCoreApplication::translate("Prompt", "Cancel"), "Abbrechen");
}

// The code "qordede" carries its locale behind the product's "qor", and "dede" becomes "deDE".
// Entry and catalogue are checked without a wait, so both must be ready when Start returns.
TEST_F(UIControllerTest, StartUpLoadsTheCatalogueOfTheProductCodesLocale) {
  Start({"/Apps/L.app", "--game=qordede", "--install"});
  EXPECT_EQ(CurrentProductEntry().locale, "deDE");
  EXPECT_EQ(QCoreApplication::translate("Prompt", "Cancel"), "Abbrechen");
  ASSERT_TRUE(WaitUntil([&] { return ScreenAs<InstallScreen>() != nullptr; })) << Trail();
  EXPECT_EQ(Button("installButton")->text(), "INSTALLIEREN");
}

// Without registered pictures the call reports false. Plain byte order would put "B.png" and
// "C.jpg" before "a.jpg"; the expected list puts "a.jpg" first.
TEST(UIControllerSlides, PicturesAreListedByNameIgnoringCase) {
  TestApplication();
  QStringList paths;
  EXPECT_FALSE(UIController::LoadSlideshowImages(paths));
  ASSERT_TRUE(QResource::registerResource(TEST_SLIDES_PATH));
  ASSERT_TRUE(UIController::LoadSlideshowImages(paths));
  EXPECT_EQ(paths, (QStringList{":slideshow/a.jpg", ":slideshow/B.png", ":slideshow/C.jpg"}));
  // Registered resources are shared by the whole process, so the pictures are removed again for
  // later tests.
  QResource::unregisterResource(TEST_SLIDES_PATH);
}

// The fields come from two places: languages and the force flag from the current product's entry,
// game and folder from the ticket. Each language is put in quotes and joined with a comma and a
// space; an empty list gives an empty text without quotes.
TEST(UIControllerTicket, ChosenLanguagesAreQuotedAndJoined) {
  TestApplication();
  ProductRegistry::ResetForTesting();
  UsePlainProducts();
  ProductRegistry::Instance().SetCurrentProductCode("qor");
  struct Case {
    std::vector<std::string> languages;
    bool force;
    const char* text;
  } cases[] = {
      {{"enUS", "frFR"}, false, "\"enUS\", \"frFR\""},
      {{"deDE"}, true, "\"deDE\""},
      {{}, false, ""},
  };
  for (const Case& c : cases) {
    CurrentProductEntry().chosenInstallLanguages = c.languages;
    CurrentProductEntry().forceInstall = c.force;
    OptionMap fields = UIController::TicketFields(InstallTicket{"Qor", "/Games/Qor"});
    EXPECT_EQ(fields["target_language"], c.text);
    EXPECT_EQ(fields["force_install"], c.force ? "true" : "false");
    EXPECT_EQ(fields["game"], "Qor");
    EXPECT_EQ(fields["target_dir"], "/Games/Qor");
  }
  ProductRegistry::ResetForTesting();
}

}  // namespace
}  // namespace Corvane::Testing
