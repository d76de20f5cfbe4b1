/*
 * Runs single phases of an InstallerEngine over scripted commands and checks what stops a phase,
 * what reaches the warning list and the log, and how weights, required space and the script path
 * come out. Tests queue commands, most of them through Add, and call the phase functions directly,
 * without RunInstaller; the shared call list then shows which commands ran and in which order.
 * Installer state, parameters, tables and progress are global, so the fixture resets them on both
 * sides of each test. The log and job fakes stand in for the real services as long as the fixture
 * lives.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "agent/installer/progress/InstallerProgress.h"
#include "agent/installer/run/InstallPhases.h"
#include "agent/installer/run/testing/RunFakes.h"
#include "agent/installer/state/InstallerParameters.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/SymbolTable.h"

namespace Installer {
namespace {

using Testing::ScriptedCommand;
using Calls = std::vector<std::string>;

// Each scoped service is declared after the fake it installs. Members are destroyed in reverse
// order, so the service slot is released before the fake goes away.
class InstallPhasesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearInstallerTablesForTesting();
    ClearInstallerParameters();
    ResetInstallerStateForTesting();
    ProgressStack::Reset();
  }
  void TearDown() override {
    // The commands point at `m_calls`, which is declared after the engine and therefore destroyed
    // before it. Clearing here ends the commands while that pointer is still valid.
    m_engine.Operations().Clear();
    ResetInstallerStateForTesting();
    ClearInstallerParameters();
    ClearInstallerTablesForTesting();
    ProgressStack::Reset();
  }

  // The reference is taken before the pointer is moved. The command itself stays where it is on
  // the heap, so a test can go on setting answers, hooks and fields until the operations are
  // cleared.
  ScriptedCommand& Add(const std::string& name) {
    auto command = std::make_unique<ScriptedCommand>(name, &m_calls);
    ScriptedCommand& added = *command;
    m_engine.Operations().Add(std::move(command));
    return added;
  }

  InstallerEngine m_engine;
  Calls m_calls;
  StatusVector m_warnings;
  Testing::RecordingLog m_log;
  Testing::ScopedLog m_scopedLog{&m_log};
  Testing::CountedJobs m_jobs;
  Testing::ScopedJobs m_scopedJobs{&m_jobs};
};

TEST_F(InstallPhasesTest, EveryPhaseWalksTheWholeListInOrder) {
  EXPECT_TRUE(RunPhasePreflight(m_engine, m_warnings));  // an empty list
  Add("a");
  Add("b");
  EXPECT_TRUE(RunPhaseValidate(m_engine, m_warnings));
  EXPECT_TRUE(RunPhaseConflictCheck(m_engine, m_warnings));
  EXPECT_TRUE(RunPhaseExecute(m_engine, m_warnings));
  EXPECT_EQ(m_calls, (Calls{"Validate:a", "Validate:b", "ConflictCheck:a", "ConflictCheck:b",
                            "Execute:a", "Execute:b"}));
  EXPECT_TRUE(m_warnings.empty());
  EXPECT_FALSE(m_engine.IsCancelRequested());
}

// Whether the next command runs and whether the status is listed are separate questions: a warning
// is listed and the phase goes on, while an error in a nonfatal block goes on unlisted. A cancel
// stops the phase even in a nonfatal block.
TEST_F(InstallPhasesTest, WhatAStatusDoesToThePhase) {
  struct Case {
    const char* name;
    InstallerStatus status;
    bool nonfatal;
    bool goesOn;
    size_t warnings;
  };
  const Case cases[] = {
      {"information", InstallerStatus::Information("i"), false, true, 0},
      {"warning", InstallerStatus::Warning("w"), false, true, 1},
      {"error", InstallerStatus::Error("e"), false, false, 1},
      {"error in a nonfatal block", InstallerStatus::Error("e"), true, true, 0},
      {"cancelled in a nonfatal block", InstallerStatus::Cancelled("c"), true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A stopped phase leaves its cancel request on the engine, so each case needs a new one; with
    // a shared engine the cases after "error" would start cancelled.
    InstallerEngine engine;
    m_calls.clear();
    m_warnings.clear();
    m_log.messages.clear();
    auto first = std::make_unique<ScriptedCommand>("a", &m_calls);
    first->answers[ScriptedCommand::kPreflight] = c.status;
    engine.Operations().Add(std::move(first));
    engine.Operations().Add(std::make_unique<ScriptedCommand>("b", &m_calls));
    // Must come before EnterNonfatal: it drops the nonfatal block that an earlier case entered and
    // did not leave.
    ResetInstallerStateForTesting();
    if (c.nonfatal) GetInstallerState().EnterNonfatal();
    GetInstallerState().PushArchive(0, 0);  // an optional archive that was not found

    EXPECT_EQ(RunPhasePreflight(engine, m_warnings), c.goesOn);
    // Two calls mean that "b" ran as well; one means the phase ended at "a".
    EXPECT_EQ(m_calls.size(), c.goesOn ? 2u : 1u);
    EXPECT_EQ(m_warnings.size(), c.warnings);
    // A stopped phase asks for the cancel itself; every phase closes its archives.
    EXPECT_EQ(engine.IsCancelRequested(), !c.goesOn);
    EXPECT_EQ(GetInstallerState().TopArchiveChannel(), -1);
    // Every status with a message reaches the message log, the nonfatal error as information.
    ASSERT_EQ(m_log.messages.size(), 1u);
    // RecordingLog puts the code first, so for these one-digit codes the first character is the
    // code.
    EXPECT_EQ(m_log.messages[0][0], c.nonfatal && c.status.Code() == kStatusError
                                        ? '1'
                                        : static_cast<char>('0' + c.status.Code()));
  }
}

TEST_F(InstallPhasesTest, ACancelTurnsTheNextStatusIntoTheCancelAndStopsThePhase) {
  ScriptedCommand& first = Add("a");
  first.answers[ScriptedCommand::kExecute] = InstallerStatus::Warning("late warning");
  // The hook runs before Execute returns, so the cancel is already requested when the phase looks
  // at the warning.
  first.hooks[ScriptedCommand::kExecute] = [this] { m_engine.RequestCancel(); };
  Add("b");
  EXPECT_FALSE(RunPhaseExecute(m_engine, m_warnings));
  EXPECT_EQ(m_calls, (Calls{"Execute:a"}));
  // The cancel never enters the warning list, and it hides the warning it replaced.
  EXPECT_TRUE(m_warnings.empty());
  EXPECT_EQ(m_log.messages, (Calls{"4 <InstallCanceled>"}));
  EXPECT_GE(m_jobs.waits, 1);  // the queued jobs were drained
}

// The third update queues the error and still reports busy, so the failure is there while the
// drain is waiting. "b" must not start after it, although "a" itself answered ok.
TEST_F(InstallPhasesTest, TheExecuteStepDrainsJobsWhenItsCommandAsks) {
  ScriptedCommand& first = Add("a");
  first.flags = FileOperation::kDrainJobsAfter;
  // A job that fails while the drain after the command waits: the phase stops on it.
  m_jobs.busyRounds = 3;
  m_jobs.stayBusy = true;
  m_jobs.pushOnFinish = [] {
    GetInstallerState().Statuses().Push(
        InstallerStatus::ErrorWithDetail("job failed", {kDetailWriteFailure, "/x"}));
  };
  Add("b");
  EXPECT_FALSE(RunPhaseExecute(m_engine, m_warnings));
  EXPECT_EQ(m_calls, (Calls{"Execute:a"}));
  ASSERT_EQ(m_warnings.size(), 1u);
  EXPECT_EQ(m_warnings[0].Message(), "job failed");
  EXPECT_EQ(m_warnings[0].DetailCode(), kDetailWriteFailure);
}

// Without `stayBusy` the single update both queues the error and reports idle. A drain that
// trusted the idle answer and did not look at the queue once more would return success.
TEST_F(InstallPhasesTest, AFailureTheLastJobReportsIsNotLost) {
  Add("a");
  m_jobs.busyRounds = 1;  // goes idle at the final drain's first look, having reported
  m_jobs.pushOnFinish = [] {
    GetInstallerState().Statuses().Push(InstallerStatus::Error("last job failed"));
  };
  EXPECT_FALSE(RunPhaseExecute(m_engine, m_warnings));
  ASSERT_EQ(m_warnings.size(), 1u);
  EXPECT_EQ(m_warnings[0].Message(), "last job failed");
}

TEST_F(InstallPhasesTest, TheExecutePhaseStopsAtTheStopPercentage) {
  for (int i = 0; i < 4; ++i) Add(std::to_string(i));
  // The stop is measured in weights, so they have to be normalized first: four commands of weight
  // 1 become 0.25 each. After "0" the phase stands at 25 percent and after "1" at 50, which
  // reaches the limit.
  ASSERT_TRUE(RunPhaseDiskSpaceAndWeights(m_engine, m_warnings));
  // Drops the "DiskSpace" entries of the phase just run.
  m_calls.clear();
  SetInstallerParameter("50", kParamExecuteStopPercent);
  EXPECT_FALSE(RunPhaseExecute(m_engine, m_warnings));
  EXPECT_EQ(m_calls, (Calls{"Execute:0", "Execute:1"}));
  EXPECT_TRUE(m_engine.IsCancelRequested());
}

TEST_F(InstallPhasesTest, WeightsAreNormalizedAndTheRequiredSpaceSummed) {
  Add("a").weight = 1.0f;
  Add("b").weight = 3.0f;
  m_engine.Operations().At(0);
  // The cast holds because Add puts nothing but ScriptedCommand objects into the list. The space
  // has to be set before the disk space phase, which is when the command passes it on.
  static_cast<ScriptedCommand&>(m_engine.Operations().At(0)).space = 100;
  static_cast<ScriptedCommand&>(m_engine.Operations().At(1)).space = 28;
  ASSERT_TRUE(RunPhaseDiskSpaceAndWeights(m_engine, m_warnings));
  // The weights are divided by their sum: 1 / (1 + 3) and 3 / (1 + 3).
  EXPECT_FLOAT_EQ(m_engine.Operations().At(0).Weight(), 0.25f);
  EXPECT_FLOAT_EQ(m_engine.Operations().At(1).Weight(), 0.75f);
  EXPECT_EQ(GetRequiredSpace(m_engine), 128u);

  // The preflight range is walked to its end by the commands' AfterStep.
  {
    // The phase gets the range from 0 to 0.5. The weights add up to 1, so the two steps fill
    // exactly that range.
    ProgressScope scope(0.0f, 0.5f);
    ASSERT_TRUE(RunPhasePreflight(m_engine, m_warnings));
    EXPECT_FLOAT_EQ(ProgressStack::Value(), 0.5f);
  }

  // Commands without any weight share the phase equally.
  m_engine.Operations().Clear();
  // A weight sum of 0 cannot be divided by; the phase falls back to one part per command, here 1 /
  // 2.
  Add("c").weight = 0.0f;
  Add("d").weight = 0.0f;
  ASSERT_TRUE(RunPhaseDiskSpaceAndWeights(m_engine, m_warnings));
  EXPECT_FLOAT_EQ(m_engine.Operations().At(0).Weight(), 0.5f);

  struct Case {
    const char* text;
    uint64_t space;
  };
  // The leading digits count and the rest is ignored, text without digits gives 0, and a number
  // too large for 64 bits stays at the maximum instead of wrapping. "c" and "d" ask for no space,
  // so the text alone decides the result.
  const Case cases[] = {{"1000", 1000}, {"12abc", 12}, {"", 0},
                        {"99999999999999999999999", UINT64_MAX}};
  for (const Case& c : cases) {
    GetProductData().Define("RequiredSpace", c.text);
    EXPECT_EQ(GetRequiredSpace(m_engine), c.space) << c.text;
  }
}

TEST_F(InstallPhasesTest, TheScriptPathInsideTheArchives) {
  // The default applies while the symbol is undefined, which relies on the tables cleared in
  // SetUp.
  EXPECT_EQ(GetInstallerFileListPath(), "InstallCD\\InstallerFileList\\InstallerFileList.xml");
  GetScriptSymbols().Define("InstallerFileListPath", "Other\\List.xml");
  EXPECT_EQ(GetInstallerFileListPath(), "Other\\List.xml");
}

}  // namespace
}  // namespace Installer
