/*
 * Checks how a status behaves when assigned, merged, built by its factories and passed through a
 * queue between threads. The rules under test are that a detail once set is kept by assignment,
 * that merging ranks by severity, and that the queue loses nothing when several threads push at
 * once.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "agent/installer/text/InstallerStatus.h"

namespace Installer {
namespace {

TEST(InstallerStatus, FirstDetailStaysThroughLaterAssignments) {
  InstallerStatus status;
  status = InstallerStatus(kStatusWarning, "disk", {kDetailDiskSpace, "6000"});
  // Error gives its status the detail kDetailScriptOrArchive, yet the disk space detail is already
  // held and stays; only code and message change.
  status = InstallerStatus::Error("later");
  EXPECT_EQ(status.Code(), kStatusError);
  EXPECT_EQ(status.Message(), "later");
  EXPECT_EQ(status.DetailCode(), kDetailDiskSpace);
  EXPECT_EQ(status.DetailText(), "6000");

  // A copy is exact, whatever the target held before.
  const InstallerStatus copy(InstallerStatus::Error("e"));
  EXPECT_EQ(copy.DetailCode(), kDetailScriptOrArchive);
}

TEST(InstallerStatus, MergeKeepsTheMostSevereAndTheLaterOfEquals) {
  struct Case {
    std::vector<InstallerStatus> steps;
    int32_t code;
    const char* message;
  };
  // Each row folds its steps from left to right into an ok status. Equal codes let the later one
  // replace, so "w2" wins over "w1"; a warning ranks below an error, so "e" stays.
  const Case cases[] = {
      {{}, kStatusOk, ""},
      {{InstallerStatus::Warning("w1"), InstallerStatus::Warning("w2")}, kStatusWarning, "w2"},
      {{InstallerStatus::Error("e"), InstallerStatus::Warning("w")}, kStatusError, "e"},
      {{InstallerStatus::Information("i"), InstallerStatus()}, kStatusInformation, "i"},
      {{InstallerStatus::Error("e"), InstallerStatus::Cancelled("c")}, kStatusCancelled, "c"},
  };
  for (const Case& c : cases) {
    InstallerStatus result;
    for (const InstallerStatus& step : c.steps) result.Merge(step);
    EXPECT_EQ(result.Code(), c.code) << c.message;
    EXPECT_EQ(result.Message(), c.message);
  }
}

TEST(InstallerStatus, FactoriesNamesAndFailures) {
  EXPECT_EQ(InstallerStatus::Error("x").DetailCode(), kDetailScriptOrArchive);
  EXPECT_EQ(InstallerStatus::Warning("x").DetailCode(), kDetailNone);
  EXPECT_EQ(InstallerStatus::ErrorWithDetail("x", {kDetailFileProblem, ""}).DetailCode(),
            kDetailFileProblem);
  EXPECT_FALSE(InstallerStatus::Warning("x").IsFailure());
  EXPECT_TRUE(InstallerStatus::Cancelled("x").IsFailure());
  EXPECT_STREQ(StatusName(kStatusError), "  ERROR");
  EXPECT_STREQ(StatusName(kStatusCancelled), " CANCEL");
  // A code without a name gives an empty string, not null: EXPECT_STREQ tells the two apart.
  EXPECT_STREQ(StatusName(9), "");
  EXPECT_FALSE(AnyFailure({InstallerStatus::Warning("a"), InstallerStatus()}));
  EXPECT_TRUE(AnyFailure({InstallerStatus(), InstallerStatus::Error("b")}));
}

TEST(InstallerStatusQueue, TryPopOnEmptyLeavesTheStatusAndJobsPushFromManyThreads) {
  StatusQueue queue;
  InstallerStatus out = InstallerStatus::Warning("kept");
  EXPECT_FALSE(queue.TryPop(&out));
  EXPECT_EQ(out.Message(), "kept");

  std::vector<std::thread> jobs;
  for (int t = 0; t < 4; ++t) {
    jobs.emplace_back([&queue] {
      for (int i = 0; i < 250; ++i) queue.Push(InstallerStatus::Information("job"));
    });
  }
  // All pushes must be over before the popping starts, or the loop could meet an empty queue early
  // and count fewer than 4 * 250 = 1000.
  for (std::thread& job : jobs) job.join();
  int popped = 0;
  InstallerStatus status;
  while (queue.TryPop(&status)) ++popped;
  EXPECT_EQ(popped, 1000);
  EXPECT_FALSE(queue.Drop());
}

}  // namespace
}  // namespace Installer
