/*
 * Tests assertion reporting from three sides: the default handler, which prints, logs and aborts
 * in a child process; replaced handlers, which return; and the shortening of reported file paths.
 * The handler, the path prefixes and g_reports belong to the whole process, so the fixture resets
 * them around each test.
 */
#include "core/System/Debug/Assert.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "core/System/Debug/tests/CrashTestFolder.h"
#include "core/System/Time/Time.h"
#include "platform/WallClock.h"

namespace Quillmar::Debug {
namespace {

struct Reported {
  std::string expression, message, file;
  int line;
};
std::vector<Reported> g_reports;

void Recording(const char* expression, const char* message, const char* file, int line) {
  g_reports.push_back({expression, message, file, line});
  ReportAssertion("inner", "", "x", 1);  // dropped: a report is in progress
}

class AssertTest : public ::testing::Test {
 protected:
  void SetUp() override { g_reports.clear(); }
  void TearDown() override {
    SetAssertHandler(&AssertFailed);
    File::ClearPathPrefixesForTesting();
  }
};

TEST_F(AssertTest, DefaultHandlerPrintsLogsAndAborts) {
  CrashTestFolder folder;
  ::testing::FLAGS_gtest_death_test_style = "fast";
  // The body runs in a child, so its clock and bundle path do not reach the other tests. 05:06:07
  // is the UTC reading of 1299215167; the clock's second argument, 3600, does not move it.
  EXPECT_EXIT(
      {
        static Platform::FakeWallClock clock(1299215167LL * 1000000000LL, 3600);
        Platform::SetWallClockForTesting(&clock);
        Time::ResetForTesting();
        folder.EnterBundle();
        Assert("index >= 0", "src/quad", 115);
      },
      ::testing::KilledBySignal(SIGABRT),
      "^2011/03/04 05:06:07  src/quad\\(115\\) : Assertion failed: index >= 0  \"\"\n$");
  EXPECT_EQ(CrashTestFolder::Read(folder.Path("Errors/Assert.log")),
            "2011/03/04 05:06:07  src/quad(115) : Assertion failed: index >= 0  \"\"\n");
}

TEST_F(AssertTest, ReplacedHandlerReturnsAndNestedReportsAreDropped) {
  SetAssertHandler(&Recording);
  // Must stay directly above the assertion, whose line number it predicts.
  int line = __LINE__ + 1;
  QM_ASSERT(1 + 1 == 3);
  ReportAssertion("a < b", "too big", "src/x.cc", 7);
  // Recording also reports "inner" each time; had those nested reports come through, there would
  // be more than two.
  ASSERT_EQ(g_reports.size(), 2u);
  EXPECT_EQ(g_reports[0].expression, "1 + 1 == 3");
  EXPECT_EQ(g_reports[0].message, "");
  EXPECT_EQ(g_reports[0].line, line);
  EXPECT_EQ(g_reports[1].message, "too big");
  EXPECT_EQ(g_reports[1].file, "src/x.cc");
  EXPECT_EQ(g_reports[1].line, 7);

  // With no handler set, a report is ignored and the call returns.
  SetAssertHandler(nullptr);
  ReportAssertion("ignored", "", "x", 1);
  EXPECT_EQ(g_reports.size(), 2u);
}

TEST_F(AssertTest, PathPrefixesAreCutFromReportedFiles) {
  char out[256];
  EXPECT_STREQ(File::ApplyPathPrefixes("src\\audio\\quad.cc", out, sizeof out),
               "src/audio/quad.cc");
  // The first argument is the tail to keep, so "/work/tree/" is what gets cut. The match ignores
  // case and the direction of slashes, while a path under another root stays whole.
  File::AddPathPrefix("core/System", "/work/tree/core\\System");
  File::AddPathPrefix("elsewhere", "/work/tree/core/System");  // does not end with it
  EXPECT_STREQ(File::ApplyPathPrefixes("/WORK/tree\\core/System/x.cc", out, sizeof out),
               "core/System/x.cc");
  EXPECT_STREQ(File::ApplyPathPrefixes("/other/core/System/x.cc", out, sizeof out),
               "/other/core/System/x.cc");
  EXPECT_STREQ(File::ApplyPathPrefixes(nullptr, out, sizeof out), "");
}

}  // namespace
}  // namespace Quillmar::Debug
