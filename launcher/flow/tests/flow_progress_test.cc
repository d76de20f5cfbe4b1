// The progress handlers: stages from the Vedev's lists, the actions that fire once per update
// run, errors and minimum requirements, the Vedev's and the Launcher's own updates, repairs and
// background downloads.
#include <gtest/gtest.h>

#include <cmath>

#include "launcher/flow/AgentErrorTexts.h"
#include "launcher/flow/tests/FlowFixture.h"

namespace Corvane {
namespace {

using namespace Flow;
using Testing::FlowFixture;
using Testing::MakeResult;

// Adds a builder for update results to the shared fixture. Tests use the result in two ways: some
// hand it straight to OnUpdateProgress and read the returned record, others Dispatch the buffer it
// was made in and watch signals, the machine's state and the engine's calls.
class ProgressTest : public FlowFixture {
 protected:
  // An update task's progress answer (code 12).
  UpdateProgressResult* Progress(ByteBuffer& buffer, int32_t state, double progress = 0.5) {
    // The result is reached through the buffer, so fields written through the returned pointer are
    // seen by a later Dispatch of that buffer. The buffer has to outlive the pointer.
    auto* result = MakeResult<UpdateProgressResult>(buffer, 12);
    result->state = state;
    result->progress = progress;
    // A result counts as done when its state is 1004. A test that needs another pairing sets the
    // fields itself after this call.
    result->done = state == 1004;
    return result;
  }
};

// Each threshold is where a stage ends, so stage i begins at thresholds[i - 1] and stage 0 at 0.0.
// With {0.3, 0.7, 1.0} the stages begin at 0.0, 0.3 and 0.7, and the closing 1.0 begins nothing.
TEST_F(ProgressTest, StagesBeginWhereTheVedevsThresholdsEnd) {
  ByteBuffer buffer;
  UpdateProgressResult* result = Progress(buffer, 1001);
  result->thresholds = {0.3, 0.7, 1.0};
  result->download_total = {100, 200, 300};
  // Amounts arrive as doubles and are cut to whole numbers, not rounded: 50.9 has to come out as
  // 50 in stage 1.
  result->download_current = {100, 50.9, 0};
  // These two lists are shorter than the download lists on purpose. Entries they lack read as 0:
  // stage 1 has an update total of 20 with 0 current, and stage 2 has 0 for both.
  result->update_total = {10, 20};
  result->update_current = {10};
  result->download_rate = 4096;
  const UpdateProgressData data = flow->OnUpdateProgress(*result);
  EXPECT_EQ(data.Rate(), 4096);
  EXPECT_EQ(data.Progress(), 0.5);
  const UpdateProgressStage expected[] = {
      {100, 100, 10, 10, 0.0}, {200, 50, 20, 0, 0.3}, {300, 0, 0, 0, 0.7}};
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(data.Stage(i).downloadTotal, expected[i].downloadTotal) << i;
    EXPECT_EQ(data.Stage(i).downloadCurrent, expected[i].downloadCurrent) << i;
    EXPECT_EQ(data.Stage(i).updateTotal, expected[i].updateTotal) << i;
    EXPECT_EQ(data.Stage(i).updateCurrent, expected[i].updateCurrent) << i;
    EXPECT_EQ(data.Stage(i).threshold, expected[i].threshold) << i;
  }
  EXPECT_FALSE(data.IsPlainProgress());
}

// A stage after the first needs both a threshold to begin at and a download total. Whichever list
// runs out first ends the stages, and the stages past that point have a total of 0.
TEST_F(ProgressTest, ShortListsEndTheStages) {
  ByteBuffer buffer;
  UpdateProgressResult* result = Progress(buffer, 1001);
  result->thresholds = {0.3};
  result->download_total = {100, 200, 300};
  result->download_current = {1, 2, 3};
  UpdateProgressData data = flow->OnUpdateProgress(*result);
  EXPECT_EQ(data.StageTotal(1), 200);  // stage 1 begins at thresholds[0]
  EXPECT_EQ(data.StageTotal(2), 0);    // no thresholds[1]: the loop ends
  // Now the thresholds would allow three stages, but the single download total stops the record
  // after stage 0.
  result->thresholds = {0.3, 0.6};
  result->download_total = {100};
  data = flow->OnUpdateProgress(*result);
  EXPECT_EQ(data.StageTotal(0), 100);
  EXPECT_EQ(data.StageTotal(1), 0);  // no download_total[1]
  // Numbers beyond 64 bits or not numbers at all do not upset the record.
  result->download_total = {1e300, -1e300};
  // Converting NaN or an out-of-range double to an integer is undefined in C++, so the handler has
  // to deal with such values before it converts.
  result->download_current = {std::nan(""), 0};
  data = flow->OnUpdateProgress(*result);
  // 1e300 is held at the largest 64-bit value, and the NaN amount becomes 0.
  EXPECT_EQ(data.StageTotal(0), INT64_MAX);
  EXPECT_EQ(data.Stage(0).Current(), 0);
}

TEST_F(ProgressTest, WithoutAnyListsOneStageCarriesTheFraction) {
  ByteBuffer buffer;
  UpdateProgressResult* result = Progress(buffer, 1001, 0.4567);
  const UpdateProgressData data = flow->OnUpdateProgress(*result);
  EXPECT_EQ(data.StageTotal(0), 1000);
  EXPECT_EQ(data.Stage(0).Current(), 456);
  EXPECT_EQ(data.StageThreshold(0), 1.0);
  EXPECT_TRUE(data.HasData());
  EXPECT_FALSE(data.HasRealData());
}

// A plain install's data download: its sizes with no thresholds. The sizes are shown (the
// fraction alone once made a bar that ran ahead of the data), all of them in the first stage,
// and the later stages begin only at the end.
TEST_F(ProgressTest, ADownloadWithoutThresholdsIsTheFirstStage) {
  ByteBuffer buffer;
  UpdateProgressResult* result = Progress(buffer, 1002, 0.25);
  // The zeros make the lists three long, so the later stages exist but hold no data. 15000000 of
  // 60000000 agrees with the fraction of 0.25, and 45000000 remain.
  result->download_total = {60000000, 0, 0};
  result->download_current = {15000000, 0, 0};
  result->download_rate = 1 << 20;
  const UpdateProgressData data = flow->OnUpdateProgress(*result);
  EXPECT_TRUE(data.HasRealData());
  EXPECT_EQ(data.StageTotal(0), 60000000);
  EXPECT_EQ(data.TotalRemaining(), 45000000);
  // Stage 0 begins at 0.0 here, unlike the record without any lists, whose one stage has a
  // threshold of 1.0. Later stages begin at 1.0, so a fraction of 0.25 still falls in stage 0.
  EXPECT_EQ(data.StageThreshold(0), 0.0);
  EXPECT_EQ(data.StageThreshold(1), 1.0);
  EXPECT_EQ(data.StageThreshold(2), 1.0);
  EXPECT_EQ(data.CurrentStage(), 0);
  EXPECT_EQ(data.Rate(), 1 << 20);
}

TEST_F(ProgressTest, UpdatingGameAndRebaseDoneFireOncePerUpdateRun) {
  EnterState(kStateUpdatingRebase);
  // The spy is made after EnterState, so signals sent while the state was being set up are not
  // counted.
  QSignalSpy switched(flow.get(), &FlowController::switchToUpdateUI);
  auto applying = [&] {
    ByteBuffer buffer;
    Progress(buffer, 1003)->thresholds = {0.5};
    Dispatch(buffer);
  };
  applying();  // "rebase done": Updating, then "updating game" is dropped there
  EXPECT_EQ(State(), "Updating");
  EXPECT_EQ(switched.count(), 1);
  // The same result again must change nothing: no second switch of the UI, no repeated action in
  // the log and no further engine call.
  applying();
  EXPECT_EQ(switched.count(), 1);
  EXPECT_EQ(log.Matching("OnAction rebase done").size(), 1u);
  // The log records an action when it is posted, even if the current state drops it, so "updating
  // game" is counted here although Updating has no transition for it.
  EXPECT_EQ(log.Matching("OnAction updating game").size(), 1u);
  EXPECT_EQ(engine->Calls(), std::vector<std::string>{"GetGamePresentAlt qor"});

  // A new run lets the once-only actions fire again. From UpdatingInit it is "updating game" that
  // leads to Updating, where in the first run it was "rebase done".
  flow->RequestStartUpdate();
  EnterState(kStateUpdatingInit);
  applying();
  EXPECT_EQ(switched.count(), 2);
  EXPECT_EQ(State(), "Updating");
  EXPECT_EQ(log.Matching("OnAction updating game").size(), 2u);
}

// Sends an install through running, applying and done. installCompleted comes with the applying
// result (1003) and is not repeated by the done result (1004), which instead moves the machine to
// InstallComplete. Progress and playability are signalled for each of the three results.
TEST_F(ProgressTest, CompleteTasksPostUpdateComplete) {
  EnterState(kStateInstalling);
  QSignalSpy playable(flow.get(), &FlowController::gameIsPlayable);
  QSignalSpy progressed(flow.get(), &FlowController::gameUpdateProgressed);
  QSignalSpy installed(flow.get(), &FlowController::installCompleted);
  ByteBuffer running;
  Progress(running, 1001)->playable = true;
  Dispatch(running);
  EXPECT_EQ(installed.count(), 0);
  ByteBuffer applying;
  Progress(applying, 1003);
  Dispatch(applying);  // the game's files are in place
  EXPECT_EQ(installed.count(), 1);
  EXPECT_TRUE(Entry().installed);
  ByteBuffer done;
  Progress(done, 1004, 1.0);
  Dispatch(done);
  EXPECT_EQ(installed.count(), 1);
  EXPECT_EQ(State(), "InstallComplete");
  EXPECT_EQ(progressed.count(), 3);
  ASSERT_EQ(playable.count(), 3);
  EXPECT_TRUE(playable.at(0).at(0).toBool());
}

// An error number or the failed state 1200 raises the fatal signal. The text is the task's own
// message if it has one of at most 500 characters: 500 are shown as they are, 501 give the default
// text. An empty expected text means that no signal may come, as for 2099 and 2701.
TEST_F(ProgressTest, VedevErrorsAndFailedTasksAreFatal) {
  const std::string limit(500, 'x');
  const struct {
    int32_t state;
    int32_t error;
    std::string message;
    QString text;
  } cases[] = {
      {1001, 2112, "", ZozuvEzaroz::FileWriteFailedText()},
      {1200, 0, "", ZozuvEzaroz::DefaultText()},
      {1001, 2600, limit, QString::fromStdString(limit)},
      {1001, 2600, limit + "x", ZozuvEzaroz::DefaultText()},
      {1001, 2099, "", QString()},
      {1100, 2701, "", QString()},
  };
  for (const auto& c : cases) {
    // The state is set again for each case, so no case depends on where the one before it left the
    // machine.
    EnterState(kStateUpdating);
    QSignalSpy fatal(flow.get(), &FlowController::fatalErrorOccurred);
    ByteBuffer buffer;
    auto* result = Progress(buffer, c.state);
    result->status = c.error;
    result->message = c.message;
    Dispatch(buffer);
    // The emptiness check comes first because reading at(0) of a spy that caught nothing would be
    // out of range.
    EXPECT_EQ(fatal.isEmpty() ? QString() : fatal.at(0).at(0).toString(), c.text)
        << c.state << " " << c.error;
  }
}

// When a result carries system requirements, minSpecError takes the place of the fatal error. Its
// second argument is true while the task still runs and false once it has failed.
TEST_F(ProgressTest, MinimumRequirementsInPlaceOfTheError) {
  for (bool failed : {false, true}) {
    EnterState(kStateInstalling);
    QSignalSpy spec(flow.get(), &FlowController::minSpecError);
    QSignalSpy fatal(flow.get(), &FlowController::fatalErrorOccurred);
    ByteBuffer buffer;
    auto* result = Progress(buffer, failed ? 1200 : 1001);
    result->status = 2510;
    result->system_requirements = {{"os", "10.6"}};
    Dispatch(buffer);
    ASSERT_EQ(spec.count(), 1);
    EXPECT_EQ(spec.at(0).at(0).value<MinSpecMap>(), (MinSpecMap{{"os", "10.6"}}));
    EXPECT_EQ(spec.at(0).at(1).toBool(), !failed);
    EXPECT_EQ(fatal.count(), 0);
    // A failed task also moves the install to Canceling, which the transition table reaches from
    // Installing through "install cancel requested". A running one stays in Installing.
    EXPECT_EQ(State(), failed ? "Canceling" : "Installing");
  }
}

// State 1150 reports its error number and message through updateImpeded, not as plain progress.
// The ordinary result that follows sends updateNotImpeded, and the count of one covers both
// results.
TEST_F(ProgressTest, FixableStatesImpedeTheUpdate) {
  QSignalSpy impeded(flow.get(), &FlowController::updateImpeded);
  QSignalSpy clear(flow.get(), &FlowController::updateNotImpeded);
  ByteBuffer fixable;
  auto* result = Progress(fixable, 1150);
  result->status = 801;
  result->message = "disk full";
  Dispatch(fixable);
  ASSERT_EQ(impeded.count(), 1);
  EXPECT_EQ(impeded.at(0).at(0).toInt(), 801);
  EXPECT_EQ(impeded.at(0).at(1).toString(), QStringLiteral("disk full"));
  ByteBuffer fine;
  Progress(fine, 1001);
  Dispatch(fine);
  EXPECT_EQ(clear.count(), 1);
}

TEST_F(ProgressTest, AMissingUpdateTaskIsStartedAgain) {
  ByteBuffer buffer;
  auto* result = Progress(buffer, 0);
  // With the task gone, the handler asks the engine to start the update and signals no progress,
  // but it still stores the result's background download flag in the entry.
  result->update_gone = true;
  result->background_download_available = true;
  QSignalSpy progressed(flow.get(), &FlowController::gameUpdateProgressed);
  Dispatch(buffer);
  EXPECT_EQ(engine->Calls(), std::vector<std::string>{"StartUpdate"});
  EXPECT_EQ(progressed.count(), 0);
  EXPECT_TRUE(Entry().backgroundDownload);
}

TEST_F(ProgressTest, TheVedevsOwnUpdate) {
  EnterState(kStateCheckAgent);
  QSignalSpy tools(flow.get(), &FlowController::toolsPatchText);
  QSignalSpy fatal(flow.get(), &FlowController::fatalErrorOccurred);
  // Sends one progress answer for the "agent" task, under code 2 where game updates use 12.
  auto agent = [&](double progress, int32_t error, bool done) {
    ByteBuffer buffer;
    auto* result = MakeResult<UpdateProgressResult>(buffer, 2, "agent");
    result->state = done ? 1004 : 1001;
    result->progress = progress;
    result->status = error;
    result->done = done;
    Dispatch(buffer);
  };
  agent(0.0, 0, false);
  // A fraction of zero produces no text, so the first signal comes with 0.25, carried as 250 of
  // 1000 parts.
  EXPECT_EQ(tools.count(), 0);
  agent(0.25, 0, false);
  ASSERT_EQ(tools.count(), 1);
  const UpdateProgressData data = tools.at(0).at(0).value<UpdateProgressData>();
  EXPECT_TRUE(data.IsPlainProgress());
  EXPECT_EQ(data.Stage(0).Current(), 250);
  EXPECT_EQ(tools.at(0).at(1).toString(), QStringLiteral("Tools"));
  // The error is reported with a fixed text, and the machine stays in CheckAgent: the done result
  // that follows can still take it on to CheckClient.
  agent(0.5, 2200, false);
  EXPECT_EQ(fatal.at(0).at(0).toString(), QStringLiteral("Failed to update tools."));
  agent(1.0, 0, true);
  EXPECT_EQ(State(), "CheckClient");
}

// The launcher becomes ready when its update is done or has failed, since an error is logged and
// does not hold up the start. The exception is a critical update that was applied: it sets the
// startup flag and goes to Exit without the ready signal. An unfinished update without an error
// changes nothing.
TEST_F(ProgressTest, TheLaunchersOwnUpdate) {
  const struct {
    bool done;
    bool applied;
    bool critical;
    int32_t error;
    bool ready;
    bool relaunch;
    const char* state;
  } cases[] = {
      {true, false, false, 0, true, false, "CheckClient"},
      {true, true, false, 0, true, false, "CheckClient"},
      {true, true, true, 0, false, true, "Exit"},
      {false, false, false, 2200, true, false, "CheckClient"},
      {false, false, false, 0, false, false, "CheckClient"},
  };
  for (const auto& c : cases) {
    // Clears the startup flag before each case. Otherwise the flag raised by the critical row
    // could reach the rows after it, which expect false.
    ResetStartupStateForTesting();
    EnterState(kStateCheckClient);
    QSignalSpy ready(flow.get(), &FlowController::corvaneIsReady);
    ByteBuffer buffer;
    auto* result = MakeResult<CorvaneUpdateProgressResult>(buffer, 35, "client");
    result->done = c.done;
    result->state = c.done ? 1004 : 1001;
    result->update_applied = c.applied;
    result->critical_update = c.critical;
    result->status = c.error;
    result->progress = 0.0;
    Dispatch(buffer);
    EXPECT_EQ(ready.count(), c.ready ? 1 : 0) << c.applied << c.critical << c.error;
    EXPECT_EQ(StartupFlag(), c.relaunch);
    // The ready signal alone does not move the machine. It stays in CheckClient until "client
    // ready" is posted.
    EXPECT_EQ(State(), c.state);
  }
  // The log gathers lines from all the cases, so both texts are looked for once the loop is over.
  // Error 2200 is worded by its number here, while the agent's update gives it the fixed tools
  // text.
  EXPECT_TRUE(log.Contains("Critical update - Restarting.\n"));
  EXPECT_TRUE(log.Contains("Launcher update error occurred: Failed to connect to the internet."));
}

TEST_F(ProgressTest, RepairProgressAndBackgroundDownloads) {
  EnterState(kStateRepairing);
  QSignalSpy repair(flow.get(), &FlowController::repairProgressed);
  QSignalSpy completed(flow.get(), &FlowController::repairCompleted);
  ByteBuffer half;
  MakeResult<UpdateProgressResult>(half, 37)->progress = 0.5;
  Dispatch(half);
  ASSERT_EQ(repair.count(), 1);
  EXPECT_TRUE(repair.at(0).at(0).value<UpdateProgressData>().IsPlainProgress());
  EXPECT_EQ(completed.count(), 0);
  ByteBuffer done;
  // The done flag completes the repair by itself, and no state is set here.
  MakeResult<UpdateProgressResult>(done, 37)->done = true;
  Dispatch(done);
  EXPECT_EQ(completed.count(), 1);
  EXPECT_EQ(State(), "RepairingComplete");

  // The flag is raised first so that its clearing at the end can be seen. An unfinished result
  // leaves the machine in BackgroundDL; the complete one returns it to GameIsReady.
  Entry().backgroundDownload = true;
  EnterState(kStateBackgroundDL);
  ByteBuffer going;
  MakeResult<BackfillProgressResult>(going, 41);
  Dispatch(going);
  EXPECT_EQ(State(), "BackgroundDL");
  ByteBuffer finished;
  MakeResult<BackfillProgressResult>(finished, 41)->background_download_complete = true;
  Dispatch(finished);
  EXPECT_EQ(State(), "GameIsReady");
  EXPECT_FALSE(Entry().backgroundDownload);
}

// A failed repair ends on its reason, told once however often its task is polled after, and
// never completes (a completion leads to "Game is up to date" over the damage).
TEST_F(ProgressTest, AFailedRepairEndsOnItsErrorAndNeverCompletes) {
  // An error fails the repair even in the running state 1001. A number without a text of its own
  // is added to the default text, as in " (2117)", but 0 adds nothing.
  const struct {
    int32_t state;
    int32_t error;
    QString text;
  } cases[] = {
      {1200, 2231, ZozuvEzaroz::Text2231()},
      {1001, 2151, ZozuvEzaroz::Text2151()},
      {1200, 2117, ZozuvEzaroz::DefaultText() + " (2117)"},
      {1200, 0, ZozuvEzaroz::DefaultText()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // Each case requests a new repair, because an error already told must not silence the next
    // one. The spies come after this so that they count the polls alone.
    flow->RequestRepair();
    EnterState(kStateRepairing);
    QSignalSpy fatal(flow.get(), &FlowController::fatalErrorOccurred);
    QSignalSpy completed(flow.get(), &FlowController::repairCompleted);
    QSignalSpy repair(flow.get(), &FlowController::repairProgressed);
    // Polls the failed task three times: one fatal signal is expected in all, and no progress from
    // any poll.
    for (int poll = 0; poll < 3; ++poll) {
      ByteBuffer failed;
      auto* result = MakeResult<UpdateProgressResult>(failed, 37);
      result->state = c.state;
      result->status = c.error;
      Dispatch(failed);
    }
    ASSERT_EQ(fatal.count(), 1);
    EXPECT_EQ(fatal.at(0).at(0).toString(), c.text);
    EXPECT_EQ(completed.count(), 0);
    EXPECT_EQ(repair.count(), 0);
    EXPECT_EQ(State(), "Repairing");
  }
}

}  // namespace
}  // namespace Corvane
