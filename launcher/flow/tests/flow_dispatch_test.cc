// The result dispatch, handler by handler: what each answer of the Vedev does to the entry, the
// machine, the engine and the signals; the error path; conflicts and their continuations.
#include <gtest/gtest.h>

#include <QDir>

#include "launcher/flow/AgentErrorTexts.h"
#include "launcher/flow/tests/FlowFixture.h"

namespace Corvane {
namespace {

using namespace Flow;
using Testing::FlowFixture;
using Testing::MakeResult;

const QString kCommunicationText = QStringLiteral(
    "A communication error occurred, please restart.  If problems persist contact customer "
    "support.");
const QString kInternalText = QStringLiteral(
    "An internal error occurred, please restart.  If problems persist contact customer support.");

// Reading takes the first signal off the spy, so the next call sees the next error, and a spy
// without one gives a null string. The launch table below relies on that: an expected QString()
// means no fatal error.
QString FatalText(QSignalSpy& spy) {
  return spy.isEmpty() ? QString() : spy.takeFirst().at(0).toString();
}

class DispatchTest : public FlowFixture {};

TEST_F(DispatchTest, EngineErrorsEndInTheTextOfWhatFailed) {
  const QString noVedev = QStringLiteral(
      "The Sorvendale Update Vedev is not running and could not be started.  Please restart "
      "Quillmar Launcher.  If this happens again, reinstall it or contact Customer Support.");
  const QString timeout = QStringLiteral(
      "The Sorvendale Update Vedev did not answer in time.  Please try again.  If this happens "
      "again, restart your computer.");
  // Without an HTTP status the exception code picks the text. With one, the Vedev did answer and
  // its own error number decides, so kErrorConnection ends in four different texts: 2101 for the
  // 400, 2212 for the 500, 2300 where the number is 0, and the text for a Vedev that does not run.
  const struct {
    int32_t exception;
    int32_t httpStatus;
    int32_t agentError;
    QString text;
  } cases[] = {
      {kErrorConnection, 0, 0, noVedev},                          // refused, also after a start
      {kErrorTimeout, 0, 0, timeout},
      {kErrorConnection, 404, 0, ZozuvEzaroz::Text2300()},        // an answer that says nothing
      {kErrorConnection, 400, 2101, ZozuvEzaroz::Text2101(QStringLiteral("Tales of Emberfal"))},
      {kErrorConnection, 500, 2212, ZozuvEzaroz::Text2212()},
      {kErrorBadReply, 0, 0, ZozuvEzaroz::Text2310()},
      {kErrorMissingData, 0, 0, ZozuvEzaroz::DefaultText()},
      {6, 0, 0, kInternalText},
      {99, 0, 0, kCommunicationText},
  };
  for (const auto& c : cases) {
    EnterState(kStateCheckInstalled);
    QSignalSpy fatal(flow.get(), &FlowController::fatalErrorOccurred);
    ByteBuffer buffer;
    auto* failure = ErrorResult::Create(CommandRecord(16, "qor"), buffer);
    failure->failed = true;
    failure->SetException(EngineException(c.exception, "no Vedev", c.httpStatus, c.agentError));
    Dispatch(buffer);
    EXPECT_EQ(FatalText(fatal), c.text) << c.exception << " " << c.httpStatus;
    // The log keeps the raw code and message even where the user sees a general text, as for 99.
    EXPECT_TRUE(log.Contains("EngineException (" + std::to_string(c.exception) + ")\nno Vedev\n"));
  }
  // An empty holder, and a result of the wrong class for its code.
  const size_t before = log.Matching("EngineException (8)").size();
  QSignalSpy fatal(flow.get(), &FlowController::fatalErrorOccurred);
  // Both end as exception 8: a holder with nothing in it, and a VersionResult under 16, the code
  // of the presence result. Counting from before leaves out what the table above has logged.
  ByteBuffer empty;
  Dispatch(empty);
  ByteBuffer wrong;
  MakeResult<VersionResult>(wrong, 16);
  Dispatch(wrong);
  EXPECT_EQ(fatal.count(), 2);
  EXPECT_EQ(log.Matching("EngineException (8)").size(), before + 2);
}

TEST_F(DispatchTest, InCancelingOrExitAFatalErrorEndsTheApplication) {
  // In these two states the flow is already on its way out, so the error raises fsmExit and no
  // text goes to the user; in Updating, below, the same call reports its text.
  for (StateId state : {kStateCanceling, kStateExit}) {
    EnterState(state);
    QSignalSpy fatal(flow.get(), &FlowController::fatalErrorOccurred);
    QSignalSpy exits(flow.get(), &FlowController::fsmExit);
    flow->ReportFatalError(QStringLiteral("boom"));
    EXPECT_EQ(fatal.count(), 0);
    EXPECT_EQ(exits.count(), 1);
  }
  EnterState(kStateUpdating);
  QSignalSpy fatal(flow.get(), &FlowController::fatalErrorOccurred);
  flow->ReportFatalError(QStringLiteral("boom"));
  EXPECT_EQ(FatalText(fatal), QStringLiteral("boom"));
}

TEST_F(DispatchTest, CodesWithoutAHandlerAreIgnored) {
  EnterState(kStateUpdating);
  QSignalSpy fatal(flow.get(), &FlowController::fatalErrorOccurred);
  // The status 2100 would not pass unnoticed in a handler: under code 6 it ends in a fatal error,
  // as the locale test shows. Under these codes no fatal error, state change or engine call may
  // follow.
  for (int32_t code : {0, 1, 3, 4, 26, 43, 99}) {
    ByteBuffer buffer;
    MakeResult<UpdateResult>(buffer, code)->status = 2100;
    Dispatch(buffer);
  }
  EXPECT_EQ(fatal.count(), 0);
  EXPECT_EQ(State(), "Updating");
  EXPECT_TRUE(engine->Calls().empty());
}

TEST_F(DispatchTest, ClientInformation) {
  EnterState(kStateInitClient);
  QSignalSpy fatal(flow.get(), &FlowController::fatalErrorOccurred);
  // A result with neither patch URL nor launch path counts as no client information: it ends in a
  // fatal error, and the crash setup does not run. The filled result below is what stores the
  // values and moves the flow on.
  ByteBuffer none;
  MakeResult<CorvaneInfoResult>(none, 15, "client");
  Dispatch(none);
  EXPECT_EQ(FatalText(fatal), QStringLiteral("Failed to retrieve Quillmar Launcher properties."));
  EXPECT_EQ(crashSetups, 0);

  ByteBuffer found;
  auto* info = MakeResult<CorvaneInfoResult>(found, 15, "client");
  info->patch_url = "http://us.patch.example/qor";
  info->launch_path = "/S/client/Quillmar Launcher.app";
  Dispatch(found);
  EXPECT_EQ(CurrentClientInfo().patchUrl, "http://us.patch.example/qor");
  EXPECT_EQ(CurrentClientInfo().launchPath, "/S/client/Quillmar Launcher.app");
  EXPECT_EQ(crashSetups, 1);
  EXPECT_EQ(State(), "CheckInstalled");
}

// A complete answer for an installed game, which the tests change in a field or two before the
// dispatch. The pointer leads into the buffer, so the buffer must outlive it. The fields for a
// running game or update keep their defaults, which here mean that nothing runs.
GamePresentResult* Present(ByteBuffer& buffer) {
  auto* result = MakeResult<GamePresentResult>(buffer, 16);
  result->installed = true;
  result->install_dir = "/Games/Qor";
  result->variant_install_dir = "/Games/Qor PTR";
  result->current_version = 6285;
  result->expansion_level = 2;
  result->installed_locales = {"enUS"};
  result->display_locales = {"enUS", "deDE"};
  result->selected_locale = "deDE";
  result->selected_asset_locale = "enGB";
  result->patch_url = "http://eu.patch.example/qor";
  result->update_progress = 1.0;
  return result;
}

TEST_F(DispatchTest, AnInstalledGameIsRecordedAndItsLocaleLoaded) {
  EnterState(kStateCheckInstalled);
  // The signal's three arguments come from three fields: the selected locale deDE, the asset
  // locale enGB, and eu, which is the first part of the host in patch_url.
  QSignalSpy localization(flow.get(), &FlowController::requestLoadLocalization);
  ByteBuffer buffer;
  Present(buffer)->background_download_available = true;
  Dispatch(buffer);
  const Game& entry = Entry();
  EXPECT_TRUE(entry.installed);
  EXPECT_EQ(entry.installFolder, "/Games/Qor");
  EXPECT_EQ(entry.publicTestFolder, "/Games/Qor PTR");
  EXPECT_EQ(entry.currentBuild, 6285);
  EXPECT_EQ(entry.installedExpansionLevel, 2);
  EXPECT_EQ(entry.chosenInstallLanguages, std::vector<std::string>{"enUS"});
  EXPECT_EQ(entry.offeredInstallLanguages, (std::vector<std::string>{"enUS", "deDE"}));
  EXPECT_TRUE(entry.fullyUpdated);
  EXPECT_TRUE(entry.backgroundDownload);
  EXPECT_EQ(claims, std::vector<std::string>{"/Games/Qor"});
  EXPECT_EQ(flow->StartMode(), kStartModeLauncher);
  ASSERT_EQ(localization.count(), 1);
  const QList<QVariant> arguments = localization.takeFirst();
  EXPECT_EQ(arguments.at(0).value<std::string>(), "deDE");
  EXPECT_EQ(arguments.at(1).value<std::string>(), "enGB");
  EXPECT_EQ(arguments.at(2).value<std::string>(), "eu");
  EXPECT_EQ(State(), "CheckAgent");
}

TEST_F(DispatchTest, PresenceLeadsOnByTheGameFolderAndTheProductsRule) {
  const struct {
    const char* gamePath;
    bool missing;
    const char* state;
  } cases[] = {
      {"", false, "CheckAgent"},
      {"/Games/Qor", false, "CheckAgent"},
      {"/Elsewhere/Qor", false, "ConfigAgent"},
      {"", true, "InstallWelcome"},
  };
  for (const auto& c : cases) {
    // The folder is compared with the answer's /Games/Qor: an empty or equal one goes on to
    // CheckAgent, another makes the flow configure the Vedev first. With treatInstallAsMissing the
    // installed game is sent to InstallWelcome and forceInstall is set, so the flag is reset here
    // for the next case.
    Entry().gamePath = c.gamePath;
    Entry().forceInstall = false;
    rules.treatInstallAsMissing = c.missing;
    EnterState(kStateCheckInstalled);
    ByteBuffer buffer;
    Present(buffer);
    Dispatch(buffer);
    EXPECT_EQ(State(), c.state) << c.gamePath;
    EXPECT_EQ(Entry().forceInstall, c.missing);
  }
  // The game's own locale setting wins over the Vedev's; a patch URL without region: "enUS".
  rules.treatInstallAsMissing = false;
  rules.gameLocale = "frFR";
  QSignalSpy localization(flow.get(), &FlowController::requestLoadLocalization);
  EnterState(kStateCheckInstalled);
  ByteBuffer buffer;
  Present(buffer)->patch_url = "https://cdn.example/patch";
  Dispatch(buffer);
  ASSERT_EQ(localization.count(), 1);
  EXPECT_EQ(localization.at(0).at(0).value<std::string>(), "frFR");
  EXPECT_EQ(localization.at(0).at(2).value<std::string>(), "enUS");
}

TEST_F(DispatchTest, AGameThatIsNotInstalled) {
  const struct {
    int32_t mode;
    const char* gamePath;
    const char* state;
    int32_t modeAfter;
  } cases[] = {
      {kStartModeInstaller, "", "InstallWelcome", kStartModeInstaller},
      {kStartModeLauncher, "/Games/Qor", "ConfigAgent", kStartModeLauncher},
      // A Launcher for a game that is not there offers the install instead of an error.
      {kStartModeLauncher, "", "InstallWelcome", kStartModeInstaller},
  };
  // An answer left at its defaults says that the game is not installed. In Launcher mode a known
  // folder still leads to ConfigAgent; without one the start mode itself changes to installer,
  // which the later handlers read.
  for (const auto& c : cases) {
    flow->SetStartMode(c.mode);
    Entry().gamePath = c.gamePath;
    EnterState(kStateCheckInstalled);
    QSignalSpy fatal(flow.get(), &FlowController::fatalErrorOccurred);
    ByteBuffer buffer;
    MakeResult<GamePresentResult>(buffer, 16);
    Dispatch(buffer);
    EXPECT_EQ(State(), c.state);
    EXPECT_EQ(flow->StartMode(), c.modeAfter) << c.state;
    EXPECT_EQ(fatal.count(), 0) << c.state;
  }
}

TEST_F(DispatchTest, ARunningTaskIsResolvedAndTheGameCheckedAgain) {
  EnterState(kStateCheckInstalled);
  ByteBuffer buffer;
  auto* result = MakeResult<GamePresentResult>(buffer, 16);
  // The message names the running task. ResolveConflict gets it together with 22, the code under
  // which its result comes back, and the handler of that code asks for the presence again.
  result->update_running = true;
  result->message = "update/qor";
  Dispatch(buffer);
  EXPECT_EQ(engine->Calls(), std::vector<std::string>{"ResolveConflict update/qor 22"});
  ByteBuffer resolved;
  // The engine has the answer queued already, so a wait of 0 is enough.
  ASSERT_TRUE(engine->WaitForResult(resolved, 0));
  Dispatch(resolved);
  EXPECT_TRUE(HasCall("GetGamePresent qor"));
}

TEST_F(DispatchTest, ARunningGameIsCheckedAgainForTenSeconds) {
  EnterState(kStateCheckInstalled);
  QSignalSpy fatal(flow.get(), &FlowController::fatalErrorOccurred);
  auto running = [&] {
    ByteBuffer buffer;
    auto* result = Present(buffer);
    result->pid = 4242;
    Dispatch(buffer);
  };
  running();
  // The clock counts nanoseconds from the first sighting: 9,999,000,000 plus 1,000,000 is
  // 10,000,000,000, exactly ten seconds, and that still waits. The single nanosecond added further
  // down passes the limit.
  now += 9'999'000'000;
  running();
  now += 1'000'000;  // exactly 10 s after the first sighting: still waiting
  running();
  // Each sighting within the limit pauses once and asks for the presence again, hence three pauses
  // and three calls. The fourth sighting ends in the fatal error and sends no call, though it is
  // logged like the others.
  EXPECT_EQ(pauses, (std::vector<uint32_t>{500, 500, 500}));
  EXPECT_EQ(engine->Calls().size(), 3u);
  EXPECT_EQ(fatal.count(), 0);
  now += 1;
  running();
  EXPECT_EQ(FatalText(fatal), QStringLiteral("Tales of Emberfal is already running."));
  EXPECT_EQ(engine->Calls().size(), 3u);
  EXPECT_EQ(log.Matching("as the game was already running").size(), 4u);
  // A game that allows several instances does not count.
  ByteBuffer multibox;
  // The pid is the same as before, so it is supports_multibox alone that lets the flow go on to
  // CheckAgent.
  auto* result = Present(multibox);
  result->pid = 4242;
  result->supports_multibox = true;
  Dispatch(multibox);
  EXPECT_EQ(State(), "CheckAgent");
}

TEST_F(DispatchTest, ConfiguringTheVedev) {
  EnterState(kStateConfigAgent);
  QSignalSpy fatal(flow.get(), &FlowController::fatalErrorOccurred);
  // A refused configuration leaves the state at ConfigAgent, and the status picks the text; for
  // 800 the start mode has a say too. The same buffer is dispatched twice to show this, which
  // works because a dispatch leaves the result in place.
  ByteBuffer bad;
  MakeResult<ConfigAgentResult>(bad, 18)->status = 801;
  Dispatch(bad);
  EXPECT_EQ(FatalText(fatal),
            QStringLiteral("The Quillmar Launcher must be in the same folder as a Quillmar game."));
  ByteBuffer characters;
  MakeResult<ConfigAgentResult>(characters, 18)->status = 800;
  Dispatch(characters);
  EXPECT_EQ(FatalText(fatal),
            QStringLiteral("Tales of Emberfal cannot be launched from a folder that has one of "
                           "the following characters: *><|?\""));
  flow->SetStartMode(kStartModeInstaller);
  Dispatch(characters);
  EXPECT_EQ(FatalText(fatal), ZozuvEzaroz::FolderUnusableText2());
  EXPECT_EQ(State(), "ConfigAgent");

  // Chinese interfaces of a product with game settings use the alternate archives.
  const struct {
    const char* locale;
    bool uses;
    bool disabled;
    const char* call;
  } cases[] = {
      {"zhCN", true, false, "SetAlternate 1"}, {"enCN", true, true, "SetAlternate 0"},
      {"zhTW", true, false, nullptr},          {"zhCN", false, false, nullptr},
  };
  // As the table has it, zhCN and enCN qualify and zhTW does not. A product without game settings
  // gets no call, while a disabled override still sends one, with 0. Each case goes on to
  // CheckInstalled.
  for (const auto& c : cases) {
    Entry().locale = c.locale;
    rules.usesGameSettings = c.uses;
    rules.archiveOverrideDisabled = c.disabled;
    EnterState(kStateConfigAgent);
    ByteBuffer ready;
    MakeResult<ConfigAgentResult>(ready, 18);
    Dispatch(ready);
    EXPECT_EQ(State(), "CheckInstalled");
    EXPECT_EQ(HasCall("SetAlternate 1") || HasCall("SetAlternate 0"), c.call != nullptr)
        << c.locale;
    if (c.call != nullptr) {
      EXPECT_TRUE(HasCall(c.call)) << c.locale;
    }
  }
}

TEST_F(DispatchTest, TheVersionCheckChoosesTheRoad) {
  // The flags are weighed in order. Until done is set the state waits, whatever the others say.
  // Then a rebase goes before the rest; after that the update is skipped if the game is both
  // playable and fully updated, and UpdatingInit follows when one of the two is missing. An error
  // leads to UpdateSkipped even though done is false.
  const struct {
    bool done;
    bool rebase;
    bool playable;
    bool fullyUpdated;
    const char* state;
    int32_t error = 0;
  } cases[] = {
      {false, true, true, true, "CheckVersion"},
      {true, true, true, true, "UpdatingRebase"},
      {true, false, true, true, "UpdateSkipped"},
      {true, false, true, false, "UpdatingInit"},
      {true, false, false, true, "UpdatingInit"},
      // A check that cannot end leaves the game as it is, ready: the Vedev keeps no versions of
      // a product that updates itself (2426), or the check failed.
      {false, false, false, false, "UpdateSkipped", 2426},
      {false, false, false, false, "UpdateSkipped", 2220},
  };
  for (const auto& c : cases) {
    Entry().fullyUpdated = c.fullyUpdated;
    EnterState(kStateCheckVersion);
    ByteBuffer buffer;
    auto* result = MakeResult<VersionResult>(buffer, 19);
    result->status = c.error;
    result->done = c.done;
    result->needs_rebase = c.rebase;
    result->playable = c.playable;
    result->build = 7000;
    result->local_build = 6285;
    // Available and complete together leave nothing to load in the background, so the entry's flag
    // ends up false. Like the two builds, it is stored in each case, also while the check is not
    // done.
    result->background_download_available = true;
    result->background_download_complete = true;
    Dispatch(buffer);
    EXPECT_EQ(State(), c.state);
    EXPECT_EQ(Entry().latestBuild, 7000);
    EXPECT_EQ(Entry().currentBuild, 6285);
    EXPECT_FALSE(Entry().backgroundDownload);
  }
}

InstallResult* SetupAnswer(ByteBuffer& buffer) {
  auto* result = MakeResult<InstallResult>(buffer, 7);
  result->folder.default_dir = "/Applications/";
  result->folder.dirname = "Qor";
  // This value does not fit into 32 bits, whose largest number is 4,294,967,295, so a narrowing on
  // the way to spaceRequired would show.
  result->folder.required_space = 15100000000;
  // The three lists end in three fields of the entry: language as the locked ones, list as the
  // offered ones and defaults as the chosen ones.
  result->languages.language = {"enUS"};
  result->languages.list = {"enUS", "deDE", "frFR"};
  result->languages.defaults = {"deDE"};
  return result;
}

TEST_F(DispatchTest, TheInstallSetupIsStored) {
  QSignalSpy acquired(flow.get(), &FlowController::installSetupAcquired);
  ByteBuffer buffer;
  SetupAnswer(buffer);
  Dispatch(buffer);
  const Game& entry = Entry();
  // No game_dir is proposed, so the install folder equals the default, which is default_dir and
  // dirname joined.
  EXPECT_EQ(entry.defaultInstallFolder, "/Applications/Qor");
  EXPECT_EQ(entry.installFolder, "/Applications/Qor");
  EXPECT_EQ(entry.defaultInstallFolderName, "Qor");
  EXPECT_EQ(entry.spaceRequired, 15100000000u);
  EXPECT_EQ(entry.lockedInstallLanguages, std::vector<std::string>{"enUS"});
  EXPECT_EQ(entry.offeredInstallLanguages.size(), 3u);
  EXPECT_EQ(entry.chosenInstallLanguages, std::vector<std::string>{"deDE"});
  EXPECT_EQ(acquired.count(), 1);
  EXPECT_TRUE(log.Contains("[FlowController] Install setup acquired\n\tInstall "
                           "Directory[/Applications/Qor]\n\tDefault Directory[/Applications/]\n\t"
                           "Default Game Directory[/Applications/Qor]\n\tRequired "
                           "Space[15100000000]\n"));

  // A folder the Vedev proposes wins over the default; languages already chosen stay.
  ByteBuffer again;
  // The install folder is emptied before the dispatch, so the value found afterwards must come
  // from this answer. Its defaults are empty too, which lets the earlier choice, deDE, stay.
  auto* second = SetupAnswer(again);
  second->folder.game_dir = "/Games/Qor";
  second->languages.defaults.clear();
  Entry().installFolder.clear();
  Dispatch(again);
  EXPECT_EQ(Entry().installFolder, "/Games/Qor");
  EXPECT_EQ(Entry().chosenInstallLanguages, std::vector<std::string>{"deDE"});
  Entry().chosenInstallLanguages.clear();
  Dispatch(again);
  EXPECT_EQ(Entry().chosenInstallLanguages, std::vector<std::string>{"enUS"});  // the locked list
}

// Instructions that name no parent folder: the folder's bare name lands in the player's games
// folder, which the options screen shows (a bare name once showed there and named no folder).
TEST_F(DispatchTest, ABareFolderNameLandsInThePlayersGamesFolder) {
  // The empty proposal falls back to dirname and the other is the bare name itself, so both must
  // end in Games/Qor under the home folder. The default folder is built the same way, as
  // default_dir is empty in both.
  for (const char* proposed : {"", "Qor"}) {
    ByteBuffer buffer;
    auto* result = SetupAnswer(buffer);
    result->folder.default_dir.clear();
    result->folder.game_dir = proposed;
    Entry().installFolder.clear();
    Dispatch(buffer);
    const std::string expected = QDir::homePath().toStdString() + "/Games/Qor";
    EXPECT_EQ(Entry().defaultInstallFolder, expected) << proposed;
    EXPECT_EQ(Entry().installFolder, expected) << proposed;
  }
}

class LegacyPathTest : public FlowFixture {
 protected:
  // The legacy folder reaches the flow as a command line argument, so it has to be given to the
  // fixture's constructor.
  LegacyPathTest() : FlowFixture({"/Apps/L.app", "--legacy_install_path=/Old/Qor"}) {}
};

TEST_F(LegacyPathTest, ARetailInstallTakesTheLegacyFolderUnlessInTheTrash) {
  ByteBuffer buffer;
  SetupAnswer(buffer);
  Dispatch(buffer);
  EXPECT_EQ(Entry().installFolder, "/Old/Qor");
  EXPECT_EQ(Entry().defaultInstallFolder, "/Applications/Qor");
  // The first answer put the legacy path into installFolder and left the default alone. The folder
  // is emptied so that the second answer, now for a product that is not retail, has to fill it
  // anew, and it takes the default.
  Entry().installFolder.clear();
  rules.retail = false;
  Dispatch(buffer);
  EXPECT_EQ(Entry().installFolder, "/Applications/Qor");
}

class TrashedLegacyPathTest : public FlowFixture {
 protected:
  // On macOS volumes .Trashes holds what the user has thrown away, so a game found there must not
  // decide where the new install goes; the default folder is used.
  TrashedLegacyPathTest() : FlowFixture({"/Apps/L.app", "--legacy_install_path=/V/.Trashes/Q"}) {}
};

TEST_F(TrashedLegacyPathTest, IsNotTaken) {
  ByteBuffer buffer;
  SetupAnswer(buffer);
  Dispatch(buffer);
  EXPECT_EQ(Entry().installFolder, "/Applications/Qor");
}

TEST_F(DispatchTest, InstallSetupErrors) {
  // The fatal texts below quote these two values: the data file's name for 2211 and the patch URL
  // for 2311.
  Entry().installDataText = "qor.tome";
  CurrentClientInfo().patchUrl = "http://us.patch.example";
  const struct {
    int32_t status;
    QString fatal;
  } fatalCases[] = {
      {2211, ZozuvEzaroz::InstallFileDownloadFailedText(QStringLiteral("qor.tome"))},
      {2311, ZozuvEzaroz::CommunicationRetryText(QStringLiteral("Quillmar Launcher"),
                                                 QStringLiteral("http://us.patch.example"))},
  };
  for (const auto& c : fatalCases) {
    QSignalSpy fatal(flow.get(), &FlowController::fatalErrorOccurred);
    ByteBuffer buffer;
    SetupAnswer(buffer)->status = c.status;
    Dispatch(buffer);
    EXPECT_EQ(FatalText(fatal), c.fatal) << c.status;
  }
  EXPECT_TRUE(log.Contains("Failed to download install data file from [qor.tome]"));

  // An error in the tome part is not fatal: the text goes out through errorOccurred,
  // installSetupErrorOccurred is raised as well, and the presence is asked for again. A number
  // without a text of its own is quoted, as 801 is.
  const struct {
    int32_t tome;
    QString text;
  } cases[] = {
      {802, ZozuvEzaroz::InsertDiscText(QStringLiteral("Tales of Emberfal"))},
      {800, QStringLiteral("The Tales of Emberfal Setup program cannot run while it is in a folder "
                           "that has special characters in its name (such as question marks). "
                           "Please move it to a different folder (or rename the folder) and try "
                           "again.")},
      {806, ZozuvEzaroz::FolderPermissionText()},
      {807, ZozuvEzaroz::InstallDataNotFoundText(QStringLiteral("Tales of Emberfal"))},
      {801, QStringLiteral("Unknown Tome Path Error (801)")},
  };
  for (const auto& c : cases) {
    engine->ClearCalls();
    QSignalSpy errors(flow.get(), &FlowController::errorOccurred);
    QSignalSpy setupErrors(flow.get(), &FlowController::installSetupErrorOccurred);
    ByteBuffer buffer;
    SetupAnswer(buffer)->tome.error = c.tome;
    Dispatch(buffer);
    ASSERT_EQ(errors.count(), 1) << c.tome;
    EXPECT_EQ(errors.at(0).at(0).toString(), c.text);
    EXPECT_EQ(setupErrors.count(), 1);
    EXPECT_EQ(engine->Calls(), std::vector<std::string>{"GetGamePresent qor"});
  }
  engine->ClearCalls();
  ByteBuffer retry;
  // 702 is answered with a new request for the install data. That is the one call made, so the
  // presence check of the cases above does not happen here.
  SetupAnswer(retry)->tome.error = 702;
  Dispatch(retry);
  EXPECT_EQ(engine->Calls(), std::vector<std::string>{"RequestInstallData"});
}

TEST_F(DispatchTest, InstallFolderAndTicket) {
  EnterState(kStateInstallOptions);
  QSignalSpy ok(flow.get(), &FlowController::installModifyOk);
  QSignalSpy folderError(flow.get(), &FlowController::installModifyHasError);
  QSignalSpy ticketFailed(flow.get(), &FlowController::installTicketFailed);
  // The licence is not accepted yet when the folder changes: the answer carries its error, and
  // the folder is still taken.
  ByteBuffer accepted;
  auto* folder = MakeResult<InstallResult>(accepted, 9);
  folder->folder.game_dir = "/Games/New";
  folder->eula.error = 701;
  Dispatch(accepted);
  EXPECT_EQ(ok.count(), 1);
  EXPECT_EQ(folderError.count(), 0);
  EXPECT_EQ(Entry().installFolder, "/Games/New");
  ByteBuffer refused;
  // A folder error, unlike the licence's, refuses the change: the signal carries 804 first and the
  // folder third, and /Bad does not reach the entry, as the claims further down still name
  // /Games/New.
  auto* bad = MakeResult<InstallResult>(refused, 9);
  bad->folder.error = 804;
  bad->message = "no";
  bad->folder.game_dir = "/Bad";
  Dispatch(refused);
  ASSERT_EQ(folderError.count(), 1);
  EXPECT_EQ(folderError.at(0).at(0).toInt(), 804);
  EXPECT_EQ(folderError.at(0).at(2).value<std::string>(), "/Bad");

  // A ticket result without result_uri has failed. Its status goes out with the signal, and when
  // that is 0 as well, the log says that the error was unknown. The state stays at InstallOptions
  // in both cases.
  ByteBuffer unknown;
  MakeResult<InstallTicketResult>(unknown, 5);
  Dispatch(unknown);
  ByteBuffer known;
  MakeResult<InstallTicketResult>(known, 5)->status = 2101;
  Dispatch(known);
  ASSERT_EQ(ticketFailed.count(), 2);
  EXPECT_EQ(ticketFailed.at(0).at(0).toInt(), 0);
  EXPECT_EQ(ticketFailed.at(1).at(0).toInt(), 2101);
  EXPECT_TRUE(log.Contains("[FlowController] Install failed to start, but the error was unknown.\n"));
  EXPECT_EQ(State(), "InstallOptions");

  // A result_uri means that the install has started: the flow claims the folder, once per pass of
  // this loop, and migrate chooses InstallingRebase over Installing.
  for (bool migrate : {false, true}) {
    Entry().migrate = migrate;
    EnterState(kStateInstallOptions);
    ByteBuffer started;
    MakeResult<InstallTicketResult>(started, 5)->result_uri = "install/qor";
    Dispatch(started);
    EXPECT_EQ(State(), migrate ? "InstallingRebase" : "Installing");
  }
  EXPECT_EQ(claims, (std::vector<std::string>{"/Games/New", "/Games/New"}));

  ByteBuffer languages;
  MakeResult<InstallResult>(languages, 8)->languages.language = {"frFR"};
  Dispatch(languages);
  EXPECT_EQ(Entry().chosenInstallLanguages, std::vector<std::string>{"frFR"});
}

TEST_F(DispatchTest, AnUpdateRefusedBecauseOfARepairResolvesTheConflict) {
  // With 2410 the message names the task in the way. A repair is resolved with 23 while the state
  // waits, and it is recognised here although the path says /Repair with a capital; an install
  // skips the update instead. 703 reports an error and exits, and 0 leaves the state as it is.
  const struct {
    int32_t status;
    const char* uri;
    const char* call;
    const char* state;
  } cases[] = {
      {2410, "/Repair/qor", "ResolveConflict /Repair/qor 23", "UpdatingInit"},
      {2410, "/install/qor", nullptr, "UpdateSkipped"},
      {703, "", nullptr, "Exit"},
      {0, "", nullptr, "UpdatingInit"},
  };
  for (const auto& c : cases) {
    EnterState(kStateUpdatingInit);
    QSignalSpy errors(flow.get(), &FlowController::errorOccurred);
    ByteBuffer buffer;
    auto* result = MakeResult<UpdateResult>(buffer, 20);
    result->status = c.status;
    result->message = c.uri;
    Dispatch(buffer);
    EXPECT_EQ(State(), c.state) << c.status << c.uri;
    if (c.call != nullptr) {
      EXPECT_TRUE(HasCall(c.call));
    }
    EXPECT_EQ(errors.count(), c.status == 703 ? 1 : 0);
  }
  // The continuation of the repair's conflict starts a fresh update run.
  engine->ClearCalls();
  ByteBuffer resolved;
  MakeResult<DeleteResult>(resolved, 23)->done = true;
  Dispatch(resolved);
  EXPECT_EQ(engine->Calls(), std::vector<std::string>{"StartUpdate"});
}

TEST_F(DispatchTest, LaunchResults) {
  // After the first case the state stays at Launching and the UI is shown once. 2115 and a status
  // of 0 end in a fatal text, while 2410 resolves the conflict with 24 and reports none.
  const struct {
    bool launched;
    int32_t status;
    QString fatal;
    const char* call;
    const char* state;
  } cases[] = {
      {true, 0, QString(), nullptr, "Exit"},
      {false, 2115, ZozuvEzaroz::Text2115(), nullptr, "Launching"},
      {false, 2410, QString(), "ResolveConflict /gamesession/qor 24", "Launching"},
      {false, 0, QStringLiteral("Game is already running."), nullptr, "Launching"},
  };
  for (const auto& c : cases) {
    EnterState(kStateLaunching);
    QSignalSpy fatal(flow.get(), &FlowController::fatalErrorOccurred);
    QSignalSpy shown(flow.get(), &FlowController::showUI);
    ByteBuffer buffer;
    auto* result = MakeResult<LaunchResult>(buffer, 21);
    result->launched = c.launched;
    result->status = c.status;
    result->message = "/gamesession/qor";
    Dispatch(buffer);
    EXPECT_EQ(State(), c.state);
    EXPECT_EQ(FatalText(fatal), c.fatal);
    EXPECT_EQ(shown.count(), c.launched ? 0 : 1);
    if (c.call != nullptr) {
      EXPECT_TRUE(HasCall(c.call));
    }
  }
  // The launch after a resolved conflict goes by the rules as they are then: run64Bit is set after
  // the table has run, and the call carries 1.
  rules.run64Bit = true;
  engine->ClearCalls();
  ByteBuffer resolved;
  MakeResult<DeleteResult>(resolved, 24)->done = true;
  Dispatch(resolved);
  EXPECT_EQ(engine->Calls(), std::vector<std::string>{"LaunchGame 1"});
}

TEST_F(DispatchTest, CancelResults) {
  // Read by code: 13 and 27 return to InstallOptions, but 13 exits when the game is installed; 14
  // and 28 exit; 29 follows the start mode, back to the options for the installer and out for the
  // Launcher. A result that is not done, or one with code 30, leaves the state at Canceling.
  const struct {
    int32_t code;
    int32_t mode;
    bool installed;
    bool done;
    const char* state;
  } cases[] = {
      {13, kStartModeLauncher, false, true, "InstallOptions"},
      {27, kStartModeLauncher, false, true, "InstallOptions"},
      {13, kStartModeLauncher, true, true, "Exit"},
      {14, kStartModeLauncher, false, true, "Exit"},
      {28, kStartModeLauncher, false, true, "Exit"},
      {29, kStartModeLauncher, false, true, "Exit"},
      {29, kStartModeInstaller, false, true, "InstallOptions"},
      {13, kStartModeLauncher, false, false, "Canceling"},
      {30, kStartModeLauncher, false, true, "Canceling"},
  };
  for (const auto& c : cases) {
    flow->SetStartMode(c.mode);
    Entry().installed = c.installed;
    EnterState(kStateCanceling);
    ByteBuffer buffer;
    MakeResult<DeleteResult>(buffer, c.code)->done = c.done;
    Dispatch(buffer);
    EXPECT_EQ(State(), c.state) << c.code << " mode " << c.mode;
  }
}

TEST_F(DispatchTest, ARepairBlockedByTheGameAsksTheUser) {
  // The message is compared as a whole and without regard to case: the capitals still ask the
  // user, while qor2, which merely begins with the product's name, does not. A task that needs no
  // question is resolved right away with 25.
  const struct {
    const char* uri;
    bool asks;
  } cases[] = {{"/gamesession/qor", true}, {"/GAMESESSION/QOR", true}, {"/update/qor", false},
               {"/gamesession/qor2", false}};
  for (const auto& c : cases) {
    EnterState(kStateRepairingInit);
    QSignalSpy confirm(flow.get(), &FlowController::repairConfirmRequested);
    ByteBuffer buffer;
    auto* result = MakeResult<UpdateResult>(buffer, 36);
    result->status = 2410;
    result->message = c.uri;
    Dispatch(buffer);
    EXPECT_EQ(confirm.count(), c.asks ? 1 : 0) << c.uri;
    EXPECT_EQ(HasCall(std::string("ResolveConflict ") + c.uri + " 25"), !c.asks) << c.uri;
    EXPECT_EQ(State(), "RepairingInit");
  }
  ByteBuffer started;
  MakeResult<UpdateResult>(started, 36);
  Dispatch(started);
  EXPECT_EQ(State(), "Repairing");
  // The user's consent: the blocking task goes, then the repair starts.
  engine->ClearCalls();
  // This sends 25 again, as for a conflict resolved without asking, so both ways share one
  // continuation.
  flow->RequestResolveConflict(QStringLiteral("/gamesession/qor"));
  ByteBuffer resolved;
  ASSERT_TRUE(engine->WaitForResult(resolved, 0));
  Dispatch(resolved);
  EXPECT_EQ(engine->Calls(),
            (std::vector<std::string>{"ResolveConflict /gamesession/qor 25", "StartRepair"}));
}

TEST_F(DispatchTest, LocaleSelection) {
  // The entry keeps the choice while a conflict is resolved: the repeated SelectLocale below is
  // built from these three fields, as the result of the conflict does not carry them.
  Entry().selectedLocale = "deDE";
  Entry().assetLocale = "deDE";
  Entry().regionText = "eu";
  EnterState(kStateGameIsReady);
  ByteBuffer accepted;
  MakeResult<SelectLocaleResult>(accepted, 6)->accepted = true;
  Dispatch(accepted);
  EXPECT_EQ(State(), "UpdatingInit");
  EXPECT_EQ(engine->Calls(), std::vector<std::string>{"StartUpdate"});

  EnterState(kStateGameIsReady);
  ByteBuffer blocked;
  auto* refused = MakeResult<SelectLocaleResult>(blocked, 6);
  refused->status = 2410;
  refused->message = "/update/qor";
  Dispatch(blocked);
  ByteBuffer resolved;
  ASSERT_TRUE(engine->WaitForResult(resolved, 0));
  Dispatch(resolved);
  EXPECT_EQ(engine->Calls(), (std::vector<std::string>{"ResolveConflict /update/qor 38",
                                                       "SelectLocale deDE deDE eu"}));

  QSignalSpy fatal(flow.get(), &FlowController::fatalErrorOccurred);
  ByteBuffer failed;
  // A status other than the conflict's is not tried again: it ends in a fatal text, and the state
  // is not left.
  MakeResult<SelectLocaleResult>(failed, 6)->status = 2100;
  Dispatch(failed);
  EXPECT_EQ(FatalText(fatal), ZozuvEzaroz::DefaultText());
  EXPECT_EQ(State(), "GameIsReady");
}

TEST_F(DispatchTest, PreferencesAndConnectionFigures) {
  QSignalSpy preferences(flow.get(), &FlowController::downloaderPreferencesAcquired);
  ByteBuffer options;
  auto* answer = MakeResult<GetOptionsResult>(options, 32);
  // False and true alternate, so two neighbouring flags that changed places in the signal would
  // show in the comparison below.
  answer->p2penable = false;
  answer->ignorespeedtest = true;
  answer->backfillwhileplaying = false;
  answer->backfillafterquitting = true;
  Dispatch(options);
  ASSERT_EQ(preferences.count(), 1);
  const QList<QVariant> flags = preferences.takeFirst();
  EXPECT_EQ(flags.at(0).toBool(), false);
  EXPECT_EQ(flags.at(1).toBool(), true);
  EXPECT_EQ(flags.at(2).toBool(), false);
  EXPECT_EQ(flags.at(3).toBool(), true);

  QSignalSpy figures(flow.get(), &FlowController::showConnectionInfo);
  ByteBuffer connection;
  auto* info = MakeResult<ConnectionInfoResult>(connection, 31);
  info->total = 1000;
  info->public_address = "1.2.3.4";
  // A status other than 0 sets error in what is shown, but the figures that came with it are
  // passed on all the same.
  info->status = 2300;
  Dispatch(connection);
  ASSERT_EQ(figures.count(), 1);
  const ConnectionInfo shown = figures.at(0).at(0).value<ConnectionInfo>();
  EXPECT_TRUE(shown.error);
  EXPECT_EQ(shown.total, 1000);
  EXPECT_EQ(shown.public_address, "1.2.3.4");

  ByteBuffer alternate;
  MakeResult<SetAlternateResult>(alternate, 39)->message = "nope";
  Dispatch(alternate);
  EXPECT_TRUE(log.Contains("[FlowController] SetAlternate failed [nope]. \n"));
}

}  // namespace
}  // namespace Corvane
