// The screens and the main window as the user meets them: keys and buttons, the folder verdicts
// and the ticket of the options screen, the progress screen's modes, impediments and exit
// question, and the main window's menus, logos and close.
#include <gtest/gtest.h>

#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QResource>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

#include "launcher/product/ProductRegistry.h"
#include "launcher/ui/MainWindow.h"
#include "launcher/ui/OptionsScreen.h"
#include "launcher/ui/ProgressScreen.h"
#include "launcher/ui/PulsingProgressBar.h"
#include "launcher/ui/Screen.h"
#include "launcher/ui/Widgets.h"
#include "launcher/ui/testing/UiTestSupport.h"

namespace Corvane::Testing {
namespace {

using ScreensTest = UiFixture;

// Looks up a child by its object name; the type defaults to the forms' push button, so
// Find(&screen, "playButton") is enough for buttons. Gives null when there is no such child and
// reports nothing.
template <class T = QBPushButton>
T* Find(QWidget* window, const char* name) {
  return window->findChild<T*>(QString::fromLatin1(name));
}

// Delivers the key straight to the widget and returns when it has been handled. Neither a visible
// window nor the keyboard focus is needed, and the event may live on the stack because sendEvent()
// does not take it over.
void PressReturn(QWidget* widget) {
  QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(widget, &key);
}

TEST_F(ScreensTest, ReturnOnTheWelcomeScreenInstallsOnceWhileTheButtonIsDisabled) {
  InstallScreen screen;
  QSignalSpy install(&screen, &InstallScreen::userRequestedInstall);
  PressReturn(&screen);
  // The first press disables the button, and the key obeys the same state, so this one is
  // swallowed. Otherwise an impatient user would start the install twice.
  PressReturn(&screen);
  EXPECT_EQ(install.count(), 1);
  EXPECT_FALSE(Find(&screen, "installButton")->isEnabled());
  // After a failed setup the screen must be usable again, so the next press counts: one request
  // before the error and one after it make two.
  screen.onInstallSetupError();
  PressReturn(&screen);
  EXPECT_EQ(install.count(), 2);
  QSignalSpy approved(&screen, &Screen::exitApproved);
  // Nothing is in progress on the welcome screen, so it approves the exit at once without a
  // question.
  screen.VerifyExit();
  EXPECT_EQ(approved.count(), 1);
}

TEST_F(ScreensTest, AfterALanguageChangeTheScreenRetranslatesInALaterTurn) {
  // A bare screen that counts how often it is asked to retranslate; it is built without a form of
  // its own, so nothing else takes part.
  struct Counting : Screen {
    Counting() : Screen(0) {}
    void Retranslate() override { ++retranslations; }
    int retranslations = 0;
  } screen;
  QEvent change(QEvent::LanguageChange);
  QApplication::sendEvent(&screen, &change);
  // The change is only noted at this point; the screen posts itself an event and does the work
  // when that arrives.
  EXPECT_EQ(screen.retranslations, 0);
  // Delivers just this screen's posted retranslation, with no event loop running. Had the screen
  // retranslated twice or not at all, the count below would show it.
  QCoreApplication::sendPostedEvents(&screen, kRetranslateEvent);
  EXPECT_EQ(screen.retranslations, 1);
}

// Each product shows its own licence in the product's locale; a locale without a page of its
// own (French here) shows the product's English one, never the main game's.
TEST_F(ScreensTest, EachProductShowsItsOwnLicenceInItsLocaleElseInEnglish) {
  struct Case {
    const char* folder;
    const char* locale;
    const char* heading;
  } cases[] = {
      {"/qor", "enUS", "<h2>End User License Agreement</h2>"},
      {"/qor", "deDE", "<h2>Endbenutzer-Lizenzvertrag</h2>"},
      {"/qor", "frFR", "<h2>End User License Agreement</h2>"},
      {"/gm3", "enUS", "<h2>Grimor III: End User License Agreement</h2>"},
      {"/gm3", "deDE", "<h2>Grimor III: Endbenutzer-Lizenzvertrag</h2>"},
      {"/gm3", "frFR", "<h2>Grimor III: End User License Agreement</h2>"},
      {"/kv2", "enUS", "<h2>Ironspire II: End User License Agreement</h2>"},
      {"/kv2", "deDE", "<h2>Ironspire II: Endbenutzer-Lizenzvertrag</h2>"},
      {"/kv2", "frFR", "<h2>Ironspire II: End User License Agreement</h2>"},
  };
  // The entry belongs to the shared registry, so both of its languages are kept here and put back
  // after the loop.
  const std::string kept = CurrentProductEntry().locale;
  const std::string keptSelected = CurrentProductEntry().selectedLocale;
  // With no selected language the interface's locale alone decides which page is shown, and that
  // is what the cases vary.
  CurrentProductEntry().selectedLocale.clear();
  for (const Case& c : cases) {
    services.resourceFolder = QString::fromLatin1(c.folder);
    CurrentProductEntry().locale = c.locale;
    const QString text = QString::fromUtf8(OptionsScreen::LicenceText());
    EXPECT_TRUE(text.contains(QString::fromUtf8(c.heading))) << c.folder << " " << c.locale;
    // The style block is put in front of the page whichever page was found, so it must be there
    // for the fallback too.
    EXPECT_TRUE(text.startsWith("<html><head><style>")) << c.folder;
  }
  CurrentProductEntry().locale = kept;
  CurrentProductEntry().selectedLocale = keptSelected;
  services.resourceFolder = QStringLiteral("/qor");
}

// The options screen of a product folder whose licence fits without scrolling.
class OptionsScreenTest : public UiFixture {
 protected:
  OptionsScreenTest() {
    // The bundle has to be registered before the screen is built, because the form and the licence
    // come from it. EXPECT is used as a constructor cannot hold a fatal assertion.
    EXPECT_TRUE(QResource::registerResource(QStringLiteral(PLAIN_BUNDLE_PATH)));
    services.resourceFolder = QStringLiteral("/plain");
    // Some of the screen's state, such as the licence having been read, lives outside the object
    // and would carry over from the test before.
    ResetOptionsScreenStateForTesting();
    Game& entry = CurrentProductEntry();
    entry.installFolder = "/Games/Qor";
    entry.defaultInstallFolderName = "Qor";
    entry.spaceRequired = 15100000000;
    entry.offeredInstallLanguages = {"enUS", "deDE", "frFR"};
    entry.chosenInstallLanguages = {"enUS", "deDE"};
    // Built last, since the screen takes the folder, the space and the languages from the entry
    // filled above.
    screen = std::make_unique<OptionsScreen>();
    // The signal hands over ownership of the ticket. The slot keeps a copy for the checks and
    // deletes the original.
    QObject::connect(screen.get(), &OptionsScreen::installTicketSubmitted,
                     [this](InstallTicket* ticket) {
                       tickets.push_back(*ticket);
                       delete ticket;
                     });
    QObject::connect(screen.get(), &OptionsScreen::installFolderUpdated,
                     [this](const std::string& folder) { folders.push_back(folder); });
  }
  ~OptionsScreenTest() override {
    // The screen goes first: its form, licence and pictures come from the bundle that is
    // unregistered next.
    screen.reset();
    QResource::unregisterResource(QStringLiteral(PLAIN_BUNDLE_PATH));
  }
  QBPushButton* Agree() { return Find(screen.get(), "acceptEulaButton"); }

  std::unique_ptr<OptionsScreen> screen;
  std::vector<InstallTicket> tickets;
  std::vector<std::string> folders;
};

TEST_F(OptionsScreenTest, AShortLicenceEnablesAgreeAndShowsTheEntrysChoices) {
  ASSERT_TRUE(Agree()->isEnabled());
  // The plain licence needs no scrolling, so it counts as read as soon as it is shown, and the
  // label next to the button has nothing to ask for.
  EXPECT_TRUE(LicenceReadFlag());
  EXPECT_TRUE(Find<QLabel>(screen.get(), "agreeLabel")->text().isEmpty());
  EXPECT_EQ(Find<QLineEdit>(screen.get(), "installLocationLineEdit")->text(), "/Games/Qor");
  // The chosen languages in the entry's order, under their display names and joined by a comma.
  // "frFR" is offered but not chosen and so is missing.
  EXPECT_EQ(Find<QLineEdit>(screen.get(), "installLanguagesLineEdit")->text(),
            "English (United States), Deutsch");
  // Decimal units: 15100000000 bytes are shown as 15.1GB.
  EXPECT_EQ(Find<QLabel>(screen.get(), "spaceRequiredLabel")->text(), "15.1GB required");
  EXPECT_FALSE(Find(screen.get(), "changeLanguagesButton")->isHidden());
  EXPECT_TRUE(OptionsScreen::LicenceText().startsWith("<html><head><style>"));
}

// The keyboard reaches every button of the screen, CHANGE and AGREE among them, and the button
// it is on shows a ring (the forms' buttons are pictures without the style's focus frame).
TEST_F(OptionsScreenTest, TabReachesChangeAndAgreeAndTheFocusShows) {
  // Tab moves the focus only in a window that is shown and active, so the screen is prepared
  // before the first key.
  screen->show();
  screen->activateWindow();
  screen->setFocus();
  QApplication::processEvents();
  std::vector<QString> reached;
  // Notes the name of each widget the focus lands on. The order does not matter below, only that
  // the two buttons are among them.
  for (int press = 0; press < 12; ++press) {
    // A real key goes to the widget that has the focus, so the target is looked up anew for each
    // press; the screen stands in while nothing has it.
    QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget()
                                                           : screen.get(),
                    Qt::Key_Tab);
    if (QWidget* focused = QApplication::focusWidget()) reached.push_back(focused->objectName());
  }
  for (const char* name : {"changeFolderButton", "acceptEulaButton"}) {
    EXPECT_NE(std::find(reached.begin(), reached.end(), QString::fromLatin1(name)), reached.end())
        << name;
  }
  // A click does not move the keyboard's place.
  for (QWidget* widget : screen->findChildren<QWidget*>()) {
    // Any policy that contains ClickFocus fails here, StrongFocus among them; TabFocus alone
    // passes.
    EXPECT_FALSE(widget->focusPolicy() & Qt::ClickFocus) << widget->objectName().toStdString();
  }
  QWidget* agree = Agree();
  // The same button is pictured without and with the focus, and the two images are compared pixel
  // by pixel. This checks that something is drawn for the focus, not what it looks like.
  const QImage plain = agree->grab().toImage();
  agree->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  EXPECT_NE(agree->grab().toImage(), plain) << "the focused button looks as it did";
}

TEST_F(OptionsScreenTest, AgreeWaitsForThePendingFolderVerdict) {
  // The answer the fake folder chooser gives when the screen opens it.
  services.folderAnswers = {"/Volumes/Big"};
  Find(screen.get(), "changeFolderButton")->click();
  // The default folder name is added to the picked one, so "/Volumes/Big" becomes
  // "/Volumes/Big/Qor". The chooser itself starts at the parent of the current folder, "/Games"
  // for "/Games/Qor".
  EXPECT_EQ(folders, std::vector<std::string>{"/Volumes/Big/Qor"});
  EXPECT_EQ(services.chooserStarts, std::vector<std::string>{"/Games"});
  // The folder has been reported but not yet judged. The click is remembered and its sound plays,
  // while the ticket waits for the verdict.
  Agree()->click();
  EXPECT_TRUE(tickets.empty());
  EXPECT_EQ(services.Count(":BeginInstall.wav"), 1);
  // The chooser stays shut once the user agreed.
  Find(screen.get(), "changeFolderButton")->click();
  EXPECT_EQ(services.chooserStarts.size(), 1u);
  // The test plays the part of the receiver here and puts the accepted folder into the entry
  // before giving the verdict. The ticket takes its folder from the entry, so this order matters.
  CurrentProductEntry().installFolder = "/Volumes/Big/Qor";
  // A warning is not a refusal: it settles the pending folder and lets the waiting ticket go out.
  screen->onInstallModifyHasWarning(1);
  ASSERT_EQ(tickets.size(), 1u);
  EXPECT_EQ(tickets[0].installFolder, "/Volumes/Big/Qor");
  EXPECT_EQ(tickets[0].productCode, "");
  // The agreement is used up by the ticket, so a later folder verdict does not send a second one.
  EXPECT_FALSE(screen->Accepted());
}

TEST_F(OptionsScreenTest, AFolderErrorIsShownAndTheChooserOpensAgain) {
  services.folderAnswers = {"/Volumes/Small"};
  Find(screen.get(), "changeFolderButton")->click();
  Agree()->click();
  // The refusal comes after the click on Agree. The agreement is dropped with it, no ticket is
  // sent, and the user gets a message and then the chooser again.
  screen->onInstallModifyHasError(801, "no room", "/Volumes/Small/Qor");
  EXPECT_TRUE(tickets.empty());
  ASSERT_EQ(prompts->texts.size(), 1u);
  EXPECT_TRUE(prompts->texts[0].contains("15.1GB required"));
  EXPECT_EQ(services.Count(":InstallFailed.wav"), 1);
  EXPECT_EQ(services.chooserStarts.size(), 2u);
  // The field keeps the last good folder; the refused one is not left standing in it.
  EXPECT_EQ(Find<QLineEdit>(screen.get(), "installLocationLineEdit")->text(), "/Games/Qor");
  EXPECT_FALSE(screen->Accepted());
}

TEST_F(OptionsScreenTest, AnAutomaticInstallEndsOnAFolderErrorInsteadOfAsking) {
  // An operation started without the user at the options screen has nobody to choose another
  // folder, so the error ends it instead of opening the chooser.
  CurrentProductEntry().inGameRepairOrMigrate = true;
  QSignalSpy exit(screen.get(), &OptionsScreen::userRequestedExit);
  screen->onInstallModifyHasError(806, "denied", "/Games/Qor");
  EXPECT_EQ(exit.count(), 1);
  EXPECT_TRUE(services.chooserStarts.empty());
}

TEST_F(OptionsScreenTest, AReplacedFolderIsConfirmedWithYesOrLeftWithNo) {
  prompts->Queue(true);
  screen->onInstallTicketFailed(805, "exists", "");
  // No ticket was sent before in this test, so the one counted here is the repeat that Yes causes.
  EXPECT_EQ(tickets.size(), 1u);  // Yes from a ticket: a second ticket
  prompts->Queue(false);
  screen->onInstallTicketFailed(805, "exists", "");
  EXPECT_EQ(tickets.size(), 1u);
  prompts->Queue(true);
  screen->onInstallModifyHasError(805, "exists", "/Games/Qor");
  // The same code while changing the folder, not while installing: Yes reports the folder again
  // instead of sending a ticket, and the change is no longer pending.
  EXPECT_EQ(folders, std::vector<std::string>{"/Games/Qor"});
  EXPECT_FALSE(screen->FolderChangePending());
}

class ProgressScreenTest : public UiFixture {
 protected:
  ProgressScreenTest() {
    // The screen reads the time through this function, so the tests move it by changing the member
    // below and need not wait.
    ProgressScreen::SetClockForTesting([this] { return now; });
  }
  // The clock captures this fixture, so it must be taken out before the fixture is gone.
  ~ProgressScreenTest() override { ProgressScreen::SetClockForTesting(nullptr); }
  // The visible prompt the screen opened without blocking, or null.
  static Prompt* OpenPrompt(ProgressScreen&) {
    // Searches the widgets of the whole application, not just the screen's own. A closed prompt
    // may still be in the list until it is deleted, hence the check for visibility.
    for (QWidget* widget : QApplication::allWidgets()) {
      auto* prompt = qobject_cast<Prompt*>(widget);
      if (prompt != nullptr && prompt->isVisible()) return prompt;
    }
    return nullptr;
  }
  // Seconds. Starting well above zero keeps "never shown" apart from "shown just now".
  uint32_t now = 1000;
};

TEST_F(ProgressScreenTest, TheSameImpedimentIsShownAgainOnlyTenSecondsAfterOk) {
  ProgressScreen screen(ProgressScreen::kInstalling);
  screen.onUpdateImpeded(803, "");
  Prompt* prompt = OpenPrompt(screen);
  ASSERT_NE(prompt, nullptr);
  Find(prompt, "yesButton")->click();  // Ok: the Vedev retries by itself
  QCoreApplication::processEvents();
  EXPECT_EQ(OpenPrompt(screen), nullptr);
  // Nine seconds after Ok the same code stays quiet, while a different one is shown at once: the
  // pause belongs to the code, not to the screen.
  now += 9;
  screen.onUpdateImpeded(803, "");
  EXPECT_EQ(OpenPrompt(screen), nullptr);
  screen.onUpdateImpeded(801, "");
  ASSERT_NE(OpenPrompt(screen), nullptr);
  // When the obstacle is gone the prompt closes by itself, without an answer from the user.
  screen.onUpdateNotImpeded();
  QCoreApplication::processEvents();
  EXPECT_EQ(OpenPrompt(screen), nullptr);
  // The clock stands 19 seconds after the Ok on 803, so the pause is over and the same code may be
  // shown again.
  now += 10;
  screen.onUpdateImpeded(803, "");
  EXPECT_NE(OpenPrompt(screen), nullptr);
}

TEST_F(ProgressScreenTest, CancelOnAnImpedimentCancelsTheInstallOrEndsTheLauncher) {
  // What Cancel leads to in each mode: a running install is cancelled and the Launcher stays,
  // while an update cannot be cancelled that way and the Launcher exits.
  const struct {
    int32_t mode;
    int cancels, exits;
  } cases[] = {{ProgressScreen::kInstalling, 1, 0}, {ProgressScreen::kUpdating, 0, 1}};
  for (const auto& c : cases) {
    ProgressScreen screen(c.mode);
    QSignalSpy cancel(&screen, &ProgressScreen::userRequestedCancelInstall);
    QSignalSpy exit(&screen, &Screen::exitApproved);
    screen.onUpdateImpeded(803, "");
    Prompt* prompt = OpenPrompt(screen);
    ASSERT_NE(prompt, nullptr);
    Find(prompt, "noButton")->click();
    EXPECT_EQ(cancel.count(), c.cancels) << c.mode;
    EXPECT_EQ(exit.count(), c.exits) << c.mode;
    // Lets the closed prompt finish before the next round, whose search goes through all widgets
    // again.
    QCoreApplication::processEvents();
  }
  // An unknown code has only Ok, which ends the operation like Cancel.
  ProgressScreen screen(ProgressScreen::kUpdating);
  QSignalSpy exit(&screen, &Screen::exitApproved);
  // A code the screen has no text for. The number is put into the message so that the user can
  // report it, and the single button is the one named "yesButton".
  screen.onUpdateImpeded(4711, "");
  Prompt* prompt = OpenPrompt(screen);
  ASSERT_NE(prompt, nullptr);
  EXPECT_TRUE(prompt->Text().contains("(4711)"));
  Find(prompt, "yesButton")->click();
  EXPECT_EQ(exit.count(), 1);
}

TEST_F(ProgressScreenTest, ExitDuringAnUnusableInstallAsksFirstAndApprovesOnce) {
  ProgressScreen screen(ProgressScreen::kInstalling);
  QSignalSpy approved(&screen, &Screen::exitApproved);
  screen.VerifyExit();
  // Asking twice must not stack two questions or approve twice: one Yes below gives exactly one
  // approval.
  screen.VerifyExit();
  Prompt* question = OpenPrompt(screen);
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(approved.count(), 0);
  Find(question, "yesButton")->click();
  EXPECT_EQ(approved.count(), 1);
  // Once the game is marked as installed it is usable, so the exit is approved straight away and
  // the count rises to two without a prompt.
  CurrentProductEntry().installed = true;
  screen.VerifyExit();
  EXPECT_EQ(approved.count(), 2);
}

TEST_F(ProgressScreenTest, ModesSetTheStatusAndThePlayButton) {
  ProgressScreen screen(ProgressScreen::kCheckingAgent);
  auto* status = Find<QLabel>(&screen, "statusText");
  auto* play = Find(&screen, "playButton");
  auto* bar = Find<PulsingProgressBar>(&screen, "progressBar");
  EXPECT_EQ(status->text(), "Initializing...");
  // Nothing to play while the checks run; the ready game enables it.
  EXPECT_FALSE(play->isEnabled());
  // Each mode is set on the same screen, so the checks also show that a mode clears what the one
  // before it left, such as the enabled button.
  screen.SetMode(ProgressScreen::kCheckingVersion);
  EXPECT_FALSE(play->isEnabled());
  screen.SetMode(ProgressScreen::kGameIsReady);
  EXPECT_TRUE(play->isEnabled());
  screen.SetMode(ProgressScreen::kRepairComplete);
  EXPECT_EQ(status->text(), "Repair complete.");
  EXPECT_EQ(play->text(), "PLAY");
  // Though the button reads PLAY after a repair, it stays disabled in this mode; the ready game
  // before it had enabled it, so the mode must switch it off itself.
  EXPECT_FALSE(play->isEnabled());
  EXPECT_EQ(bar->color(), "green");
  // Compared with the bar's own maximum, so the check does not depend on the scale the bar uses.
  EXPECT_EQ(bar->value(), bar->maximum());
  screen.SetMode(ProgressScreen::kInstallComplete);
  EXPECT_TRUE(play->isEnabled());
  EXPECT_EQ(services.Count(":BuildOptimized.wav"), 1);
  QSignalSpy playRequests(&screen, &ProgressScreen::userRequestedPlay);
  // Return acts as the play button. The button is disabled by the request, so a second press
  // cannot start the game twice.
  PressReturn(&screen);
  EXPECT_EQ(playRequests.count(), 1);
  EXPECT_FALSE(play->isEnabled());
  EXPECT_EQ(services.Count(":PlayButton.wav"), 1);
}

TEST_F(ProgressScreenTest, RecordsAreIgnoredWhileTheVersionIsCheckedAndRecalibrationPauses) {
  UpdateProgressData first;
  // A total of 3 MB in two stages with 0.1 MB done; the later records are measured against these
  // totals.
  first.SetStage(0, 1000000, 100000, 0, 0, 0.0);
  first.SetStage(1, 2000000, 0, 0, 0, 0.3);
  first.SetProgress(0.1);
  ProgressScreen screen(ProgressScreen::kCheckingVersion);
  screen.onUpdateProgress(first);
  // The record is dropped altogether, not merely left undrawn, so old figures cannot appear when
  // the mode changes.
  EXPECT_FALSE(screen.LastProgress().HasData());
  screen.SetMode(ProgressScreen::kUpdating);
  screen.onUpdateProgress(first);
  EXPECT_TRUE(screen.LastProgress().HasData());
  EXPECT_FALSE(screen.Recalibrating());
  UpdateProgressData grown = first;
  // The second stage grows from 2 to 3 MB. With a larger total the percentage would fall, so the
  // screen says it is recalibrating instead of letting the bar jump back.
  grown.SetStage(1, 3000000, 0, 0, 0, 0.3);
  screen.onUpdateProgress(grown);
  EXPECT_TRUE(screen.Recalibrating());
  EXPECT_EQ(Find<QLabel>(&screen, "statusText")->text(), "Recalibrating...");
  screen.onUpdateProgress(first);  // no new pause
  EXPECT_TRUE(screen.Recalibrating());
}

// A download that stands still is told in words once the wait has passed (the percentage alone
// once read "Installing... 0.5%" for as long as the server was gone), and the words go once
// data moves again.
TEST_F(ProgressScreenTest, AProgressThatStandsStillIsToldAsAStallUntilItMoves) {
  const QString stalled = QStringLiteral("The download has stalled: waiting for the network...");
  ProgressScreen screen(ProgressScreen::kInstalling);
  auto* status = Find<QLabel>(&screen, "statusText");
  UpdateProgressData data;
  // 0.3 of 60 MB is the 0.5% given as progress below. The other two stages are empty, so all that
  // is missing is download.
  data.SetStage(0, 60000000, 300000, 0, 0, 0.0);
  data.SetStage(1, 0, 0, 0, 0, 1.0);
  data.SetStage(2, 0, 0, 0, 0, 1.0);
  data.SetProgress(0.005);
  data.SetRate(0);
  screen.onUpdateProgress(data);
  const QString moving = status->text();
  EXPECT_TRUE(moving.startsWith("TOTAL DOWNLOAD REMAINING:")) << moving.toStdString();
  // The same figures again and again: nothing is said before the wait is over.
  now += ProgressScreen::StallSeconds() - 1;
  screen.onUpdateProgress(data);
  screen.CheckStall();
  EXPECT_FALSE(screen.Stalled());
  EXPECT_EQ(status->text(), moving);
  // Exactly the full wait counts as a stall. It runs from the first record, the last one that
  // brought anything new.
  now += 1;
  screen.CheckStall();
  EXPECT_TRUE(screen.Stalled());
  EXPECT_EQ(status->text(), stalled);
  // A record that brings nothing new keeps the words (its own status line does not hide them).
  screen.onUpdateProgress(data);
  EXPECT_EQ(status->text(), stalled);
  // Data arrives: the line tells the download again.
  data.SetStage(0, 60000000, 900000, 0, 0, 0.0);
  data.SetProgress(0.015);
  data.SetRate(600000);
  screen.onUpdateProgress(data);
  EXPECT_FALSE(screen.Stalled());
  // 59.1 MB left at 600 KB/s: a minute and 39 seconds to go.
  EXPECT_TRUE(status->text().contains("1:39")) << status->text().toStdString();
  // Work on data already here (everything downloaded) is not waiting on the network.
  data.SetStage(0, 60000000, 60000000, 40, 12, 0.0);
  data.SetProgress(0.6);
  screen.onUpdateProgress(data);
  // A long time without any new record. It would be a stall during a download, but here all 60 MB
  // have arrived.
  now += 1000;
  screen.CheckStall();
  EXPECT_FALSE(screen.Stalled());
  // A finished bar or a screen that shows no download is never stalled.
  now += 1000;
  screen.SetMode(ProgressScreen::kGameIsReady);
  screen.CheckStall();
  EXPECT_FALSE(screen.Stalled());
  EXPECT_EQ(status->text(), "Game is up to date");
}

TEST_F(ProgressScreenTest, ContentServerLinksOpenInsideOthersInTheBrowser) {
  // Gives the test a way to the slot behind a clicked link. It is called by name through the
  // meta-object, so its access level does not matter, and it runs before Click() returns.
  struct Linking : ProgressScreen {
    using ProgressScreen::ProgressScreen;
    void Click(const QString& url) { QMetaObject::invokeMethod(this, "onWebLinkClicked", Q_ARG(QUrl, QUrl(url))); }
  } screen(ProgressScreen::kUpdateSkipped);
  // The upper-case host checks that the comparison ignores case, as host names do. Such a link is
  // left to the built-in view: no browser and no sound.
  screen.Click("http://LAUNCHER.eu.quillmar.net/news");
  EXPECT_TRUE(services.urls.empty());
  EXPECT_EQ(services.Count(":ExternalLink.wav"), 0);
  // A foreign host goes to the browser, with a sound to tell the user that the Launcher is being
  // left.
  screen.Click("http://example.org/");
  EXPECT_EQ(services.urls, std::vector<std::string>{"http://example.org/"});
  EXPECT_EQ(services.Count(":ExternalLink.wav"), 1);
  EXPECT_EQ(ProgressScreen::BuildPageUrl(2), "http://127.0.0.1:9/links/2?type=retail&ptr=false&beta=false");
}

TEST_F(ScreensTest, TheMainWindowsMenusFollowTheEnablingRules) {
  MainWindow window;
  // Finds the entry by its visible text. A missing entry is a failure of its own; returning false
  // alone would let the checks for a disabled entry pass without it.
  auto enabled = [](QMenu* menu, const char* text) {
    for (QAction* action : menu->actions()) {
      if (action->text() == text) return action->isEnabled();
    }
    ADD_FAILURE() << "no action " << text;
    return false;
  };
  EXPECT_TRUE(enabled(window.OptionsMenu(), "Parental Controls"));
  EXPECT_TRUE(enabled(window.InfoMenu(), "Forums"));
  EXPECT_TRUE(enabled(window.InfoMenu(), "Community Website"));
  // These entries need something to work on and wait for EnableMenus(); the web pages and the
  // support entry are there from the start.
  EXPECT_FALSE(enabled(window.InfoMenu(), "Connection Information"));
  EXPECT_FALSE(enabled(window.OptionsMenu(), "Downloader Preferences"));
  EXPECT_FALSE(enabled(window.HelpMenu(), "Repair Tool"));
  EXPECT_TRUE(enabled(window.HelpMenu(), "Technical Support"));
  window.EnableMenus();
  EXPECT_TRUE(enabled(window.InfoMenu(), "Connection Information"));
  EXPECT_TRUE(enabled(window.HelpMenu(), "Repair Tool"));
  EXPECT_TRUE(enabled(window.OptionsMenu(), "Game Preferences"));
}

TEST_F(ScreensTest, WithoutTheGamePreferencesFormTheMenuOffersAResetAfterAQuestion) {
  // This folder has no game preferences form. It is set before the window is built, because the
  // window picks the action's text and purpose then.
  services.resourceFolder = QStringLiteral("/gm3");
  MainWindow window;
  window.EnableMenus();
  QAction* reset = window.GamePreferencesAction();
  ASSERT_NE(reset, nullptr);
  EXPECT_EQ(reset->text(), "Reset Game Preferences");
  QSignalSpy requested(&window, &MainWindow::requestResetGamePreferences);
  // The answers are queued before the action runs. No sends nothing, Yes sends one request, and
  // the question is asked both times.
  prompts->Queue(false);
  reset->trigger();
  EXPECT_EQ(requested.count(), 0);
  prompts->Queue(true);
  reset->trigger();
  EXPECT_EQ(requested.count(), 1);
  EXPECT_EQ(prompts->texts.size(), 2u);
  EXPECT_EQ(window.GamePreferencesDialog(), nullptr);
}

TEST_F(ScreensTest, EachProductsMainWindowFormCarriesItsOwnDetails) {
  // What differs between the products' main window forms: the size, an extra logo for the progress
  // screen, the kind of mute control and whether the game preferences entry exists.
  struct Case {
    const char* folder;
    QSize size;
    bool progressLogo;
    const char* muteClass;
    bool muteHiddenOnWeb;
    bool gamePreferencesAction;
  };
  const Case cases[] = {
      {"/qor", QSize(940, 697), true, "QBPushButton", false, true},
      {"/gm3", QSize(820, 650), false, "QCheckBox", true, true},
      {"/kv2", QSize(897, 670), false, "QBPushButton", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    services.resourceFolder = QString::fromLatin1(c.folder);
    MainWindow window;
    window.show();
    EXPECT_EQ(window.size(), c.size);
    EXPECT_EQ(window.ProgressLogo() != nullptr, c.progressLogo);
    // The control's object name follows its kind, so both names are tried before the class is
    // compared.
    QWidget* mute = window.findChild<QWidget*>(QStringLiteral("osxMuteButton"));
    if (mute == nullptr) mute = window.findChild<QWidget*>(QStringLiteral("osxMuteCheckBox"));
    ASSERT_NE(mute, nullptr);
    EXPECT_STREQ(mute->metaObject()->className(), c.muteClass);
    EXPECT_EQ(mute->isVisible(), !c.muteHiddenOnWeb);  // not a disk install
    EXPECT_EQ(window.GamePreferencesAction() != nullptr, c.gamePreferencesAction);
    // The screens and dialogs of the product build from its own folder too.
    for (const char* form : {":OptionsScreen.ui", ":ProgressScreen.ui", ":InstallScreen.ui",
                             ":Prompt.ui", ":DownloaderPreferenceDialog.ui",
                             ":ConnectionInfoDialog.ui", ":MinimumSpecificationsDialog.ui"}) {
      // Each form must resolve into the product's own folder, ":/gm3/" for instance. A form
      // missing there would be found elsewhere or not at all, and the product would show a foreign
      // dialog or none.
      EXPECT_TRUE(ResolveResource(QString::fromLatin1(form)).startsWith(
          QStringLiteral(":") + c.folder + QStringLiteral("/")))
          << form;
    }
  }
}

TEST_F(ScreensTest, ASystemCloseBecomesAnExitRequestUnlessTheExitIsPending) {
  MainWindow window;
  window.show();
  QSignalSpy exit(&window, &MainWindow::userRequestedExit);
  // close() returns false because the window refuses the close event and emits its exit request
  // instead; whoever listens decides what happens next.
  EXPECT_FALSE(window.close());
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(exit.count(), 1);
  // With the exit pending the window lets itself be closed. The request is emitted once more all
  // the same, hence the count of two.
  window.SetExitPending(true);
  EXPECT_TRUE(window.close());
  EXPECT_EQ(exit.count(), 2);
}

TEST_F(ScreensTest, TheProgressLogoReplacesThePlainOneExceptInSimplifiedChinese) {
  MainWindow window;
  window.show();
  window.ShowLogo();
  // The two logos exclude each other, so both are checked after a change, not just the one that
  // should appear.
  window.SetLogoMode(true);
  EXPECT_TRUE(window.ProgressLogo()->isVisible());
  EXPECT_FALSE(window.PlainLogo()->isVisible());
  window.SetLogoMode(false);
  EXPECT_TRUE(window.PlainLogo()->isVisible());
  // The default locale is read when the mode is set, so changing it on a living window is enough.
  // The progress logo has been hidden by the call before and must not come back.
  QLocale::setDefault(QLocale("zh_CN"));
  window.SetLogoMode(true);
  EXPECT_TRUE(window.PlainLogo()->isVisible());
  EXPECT_FALSE(window.ProgressLogo()->isVisible());
}

TEST_F(ScreensTest, ControlMTogglesTheMuteAndTheStateIsKept) {
  // The setting is stored outside the test, so a value from an earlier run would turn the first
  // toggle into an unmute.
  QSettings().remove("muted");
  {
    MainWindow window;
    // On macOS Qt reports the Control key as MetaModifier and the Command key as ControlModifier.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_M, Qt::MetaModifier);
    QApplication::sendEvent(&window, &key);
    EXPECT_TRUE(services.muted);
  }
  // The fake is set back by hand, so the mute seen next can only come from the stored setting read
  // by the new window. The inner block has already closed the first one.
  services.muted = false;
  MainWindow again;
  EXPECT_TRUE(services.muted);  // applied at the next start
  // Removed again, so that later windows do not start muted.
  QSettings().remove("muted");
}

}  // namespace
}  // namespace Corvane::Testing
