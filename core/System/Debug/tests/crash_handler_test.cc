/*
 * Checks crash reporting by letting child processes fail and reading what they leave on disk, then
 * tests the parts that need no crash inside the test process. A child calls EnterChild first,
 * which fixes the clock and names, moves the bundle into the test folder and, if asked, installs
 * the handler. The parent then compares the exit status, the report files and the reporter's
 * output. Tests that touch the crash state in the test process reset it themselves.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "core/System/Debug/CrashHandler.h"
#include "core/System/Debug/CrashReport.h"
#include "core/System/Debug/tests/CrashTestFolder.h"
#include "core/System/Time/Time.h"
#include "platform/ComputerName.h"
#include "platform/Config.h"
#include "platform/UserName.h"
#include "platform/WallClock.h"

namespace Quillmar::Debug {
namespace {

using ::testing::HasSubstr;

// 2011-03-04 05:06:07 UTC.
constexpr int64_t kCrashTime = 1299215167LL * 1000000000LL;

// The address goes through a volatile, so that an optimising compiler neither sees the bad
// write coming nor warns about it.
volatile uintptr_t g_badAddress = 0x10;

// Kept out of line because the report must show this function by name as the top frame.
__attribute__((noinline)) void CrashByNullWriteForTest() {
  *reinterpret_cast<volatile int*>(g_badAddress) = 1;
}

// On x86-64 the dividend is 1 and the divisor in ecx is 0, so the idivl instruction itself faults.
__attribute__((noinline)) void DivideByZeroForTest() {
#if defined(__x86_64__)
  // Written out so that the sanitizer's own division check does not step in first.
  asm volatile("xorl %%ecx, %%ecx\n\tmovl $1, %%eax\n\tcltd\n\tidivl %%ecx" ::
                   : "eax", "ecx", "edx");
#else
  raise(SIGFPE);
#endif
}

// Tells the crashing thread that the second thread has reached its function.
std::atomic<bool> g_parked{false};

__attribute__((noinline)) void ParkedInCrashForTest() {
  g_parked = true;
  // The empty asm statement counts as a side effect, so the compiler may not drop the endless
  // loop. The loop calls nothing, which keeps the thread's position inside this function.
  for (;;) asm volatile("" ::: "memory");
}

// The settings a child installs: the Vedev's, with a reporter script that writes the path it
// was given beside the report.
CrashSettings VedevSettings(const CrashTestFolder& folder) {
  CrashSettings settings;
  InitCrashSettings(&settings, "Vedev", MakeProjectNumber(13, 0), 4711);
  // Set after InitCrashSettings, which fills in a reporter path of its own.
  snprintf(settings.reporterPath, sizeof settings.reporterPath, "%s",
           folder.Path("reporter.sh").c_str());
  return settings;
}

class CrashHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::testing::FLAGS_gtest_death_test_style = "fast";
    // The script stores its first argument, which lets the parent check which report path the
    // reporter was given.
    m_folder.WriteFile("reporter.sh",
                       "#!/bin/sh\necho \"$1\" > \"" + m_folder.Path("reporter.out") + "\"\n",
                       true);
  }

  // The child's start: a fixed clock, names, the bundle in the test folder, the handler.
  void EnterChild(bool install) {
    // Static, because the platform keeps using these objects after this function returns, up to
    // the moment the report is written.
    static Platform::FakeWallClock clock(kCrashTime, 0);
    static Platform::FakeComputerName computer(std::string("testhost"));
    static Platform::FakeUserName user(std::string("Test User"));
    Platform::SetWallClockForTesting(&clock);
    Platform::SetComputerNameForTesting(&computer);
    Platform::SetUserNameForTesting(&user);
    Time::ResetForTesting();
    // Has to come before the settings are made: InitCrashSettings derives the bundle's folder from
    // the executable path.
    m_folder.EnterBundle();
    ResetCrashStateForTesting();
    // Tests that add a report handler or call ReportFatal pass false and install the handler
    // themselves.
    if (install) {
      const CrashSettings settings = VedevSettings(m_folder);
      InstallCrashHandler(&settings);
    }
  }

  std::vector<std::string> Reports() const { return m_folder.List("Errors"); }

  // Uses EXPECT because gtest's ASSERT macros cannot return a string. With no report the text is
  // empty, so the caller's checks fail instead of indexing an empty list.
  std::string OnlyReport() const {
    const std::vector<std::string> reports = Reports();
    EXPECT_EQ(reports.size(), 1u);
    return reports.empty() ? "" : CrashTestFolder::Read(m_folder.Path("Errors/" + reports[0]));
  }

  // The reporter runs after the crashed process ended; give it a moment.
  std::string ReporterOutput() const {
    // Waits up to 500 times 10 ms, about 5 seconds. The text is tested, not the file's existence,
    // because the shell creates the file before echo has written to it.
    for (int i = 0; i < 500; ++i) {
      const std::string text = CrashTestFolder::Read(m_folder.Path("reporter.out"));
      if (!text.empty()) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
  }

  CrashTestFolder m_folder;
};

TEST_F(CrashHandlerTest, BadAccessLeavesAReportStartsTheReporterAndExitsWithOne) {
  // The second thread is running its loop before the fault, so the report has to stop and walk a
  // thread that is not waiting in a system call.
  EXPECT_EXIT(
      {
        EnterChild(true);
        std::thread(&ParkedInCrashForTest).detach();
        while (!g_parked) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // into its loop
        CrashByNullWriteForTest();
      },
      ::testing::ExitedWithCode(1), "");

  // The file name comes from the fixed clock. Stopping here on a mismatch spares the long list of
  // text checks that would follow from it.
  ASSERT_EQ(Reports(), std::vector<std::string>{"2011-03-04 05.06.07 Error.txt"});
  const std::string report = OnlyReport();
  // Every line ends with CR LF.
  EXPECT_EQ(std::regex_search(report, std::regex("[^\r]\n")), false);
  // A reverse search from position 0 can match only there, so a result of 0 means that the report
  // starts with this text.
  EXPECT_EQ(report.rfind(std::string(78, '=') + "\r\nVedev:  (build 4711)\r\n\r\n" +
                             "App:      Vedev.app\r\nTime:     2011-03-04 05.06.07\r\n" +
                             "User:     Test User\r\nComputer: testhost\r\n" +
                             std::string(78, '-') + "\r\n",
                         0),
            0u)
      << report;
  EXPECT_THAT(report, HasSubstr("\r\nThis application has encountered a critical error:\r\n\r\n"
                                "ERROR #1 (0x13370001) Fatal Exception\r\n"
                                "Program:\t" +
                                m_folder.Path("Vedev.app") +
                                "\r\nException:\tshort exception\r\n"
                                "\r\nEXC_BAD_ACCESS KERN_INVALID_ADDRESS 00000001 00000010\r\n"
                                "\r\nCrashed Thread:\t0x"));
  // 19130011 is what MakeProjectNumber(13, 0) gives, and 4711 is the build passed in
  // VedevSettings.
  EXPECT_THAT(report, HasSubstr("\r\n\r\nProject: 19130011\r\nBuild: 4711\r\n"
                                "Project Name: Vedev\r\n\r\n"));
  for (const char* section :
       {"x86 Registers", "Stack Trace (Manual)", "Loaded Modules", "Memory Dump"}) {
    EXPECT_THAT(report, HasSubstr(std::string(40, '-') + "\r\n    " + section + "\r\n" +
                                  std::string(40, '-') + "\r\n"));
  }
  EXPECT_THAT(report, HasSubstr("      rip = "));
  EXPECT_THAT(report, HasSubstr("Code: 16 bytes starting at (EIP = "));
  EXPECT_THAT(report, HasSubstr("Stack: 1024 bytes starting at (ESP = "));
  // Both threads with their frames: the faulting one from the fault's own instruction on.
  EXPECT_TRUE(std::regex_search(report, std::regex("Showing ([0-9]+)/\\1 threads\\.\\.\\.")));
  // The faulting function must follow the thread's heading directly: its walk starts at the
  // fault's own program counter, with no handler frames above it.
  EXPECT_TRUE(std::regex_search(
      report, std::regex("\\(ID: [0-9a-f]{8} Stack: 00000000 \\+ 0\\)\r\n0x[0-9a-f]+ "
                         "+[^\r]*::CrashByNullWriteForTest\\(\\)\\+[0-9]+\r\n")))
      << report;
  EXPECT_THAT(report, HasSubstr("ParkedInCrashForTest"));
  // The tail is 4 characters of line ends, 78 dashes and 2 more, 84 in all.
  EXPECT_EQ(report.substr(report.size() - 84), "\r\n\r\n" + std::string(78, '-') + "\r\n");

  // The newline at the end comes from the script's echo.
  EXPECT_EQ(ReporterOutput(), m_folder.Path("Errors/2011-03-04 05.06.07 Error.txt") + "\n");
}

// Expects the same exit code as a bad access; only the exception line tells the two apart.
TEST_F(CrashHandlerTest, DivisionByZeroIsAnArithmeticFault) {
  EXPECT_EXIT(
      {
        EnterChild(true);
        DivideByZeroForTest();
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_THAT(OnlyReport(), HasSubstr("\r\nEXC_ARITHMETIC EXC_I386_DIV\r\n"));
}

// The variable is set before EnterChild because the handler is installed there. Death by SIGSEGV,
// not exit code 1, shows that the fault went past the crash reporter.
TEST_F(CrashHandlerTest, DisabledHandlerLeavesFaultsToTheSystem) {
  EXPECT_EXIT(
      {
        signal(SIGSEGV, SIG_DFL);  // the system's way, in place of the sanitizer's
        setenv(kDisableExceptionHandler, "true", 1);
        EnterChild(true);
        CrashByNullWriteForTest();
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  EXPECT_TRUE(Reports().empty());
}

// A signal that was sent, even SIGSEGV, must end the process in the usual way and leave no report;
// only a faulting instruction counts as a crash.
TEST_F(CrashHandlerTest, AbortAndSentSignalsAreNotFaults) {
  EXPECT_EXIT(
      {
        EnterChild(true);
        abort();
      },
      ::testing::KilledBySignal(SIGABRT), "");
  EXPECT_EXIT(
      {
        EnterChild(true);
        raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  // Both children used the same folder, so this one check covers them both.
  EXPECT_TRUE(Reports().empty());
}

// The report handler faults while the first crash is being handled. The process must still end
// with code 1 and not wait for a report that cannot be finished.
TEST_F(CrashHandlerTest, FaultOnTheServerThreadEndsAtOnceWithoutAReport) {
  EXPECT_EXIT(
      {
        EnterChild(false);
        // Runs first, on the exception server thread, before the report.
        AddReportHandlerAlways([](ErrorContext*) { CrashByNullWriteForTest(); });
        const CrashSettings settings = VedevSettings(m_folder);
        InstallCrashHandler(&settings);
        CrashByNullWriteForTest();
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_TRUE(Reports().empty());
}

// The last argument of ReportFatal, 3, becomes the exit code. No fault took place, so the report
// shows thread 0 and leaves out the sections that need registers.
TEST_F(CrashHandlerTest, ReportFatalWritesTheAssertionFormAndEndsWithItsExitCode) {
  EXPECT_EXIT(
      {
        EnterChild(false);
        const CrashSettings settings = VedevSettings(m_folder);
        InstallCrashHandler(&settings);
        ReportFatal(kErrorAssertionFailure, "src/quad", 115, "index >= 0", 3);
      },
      ::testing::ExitedWithCode(3), "");
  const std::string report = OnlyReport();
  EXPECT_THAT(report, HasSubstr("ERROR #2 (0x13370002) Assertion Failure\r\n"
                                "Program:\t" +
                                m_folder.Path("Vedev.app") +
                                "\r\nFile:\tsrc/quad\r\nLine:\t115\r\n"
                                "Expression:\tindex >= 0\r\nCrashed Thread:\t0x00000000\r\n"));
  // No thread record: no registers and no code bytes.
  EXPECT_THAT(report, Not(HasSubstr("x86 Registers")));
  EXPECT_THAT(report, Not(HasSubstr("Code:")));
}

// ---- Parts that run in the test process itself ----

TEST(CrashStateTest, ProjectNumbersAndCodeNames) {
  // First arguments 13 and 113 both lead to 1913; the second argument changes the digits after it,
  // from 0011 for 0 to 0711 for 27.
  EXPECT_EQ(MakeProjectNumber(13, 0), 19130011u);
  EXPECT_EQ(MakeProjectNumber(113, 27), 19130711u);
  EXPECT_STREQ(ErrorCodeName(kErrorFatalException), "Fatal Exception");
  EXPECT_STREQ(ErrorCodeName(kErrorAssertionFailure), "Assertion Failure");
  EXPECT_STREQ(ErrorCodeName(7), "Unknown Error");
}

TEST(CrashStateTest, ExceptionDetails) {
  struct Case {
    int32_t exception;
    uint64_t codes[2];
    int32_t count;
    const char* detail;
  };
  // The count limits what is used: {1, 0x10} with count 1 prints the exception name alone. An
  // unknown first code such as 13 is still printed as a number, with at least eight hex digits,
  // while longer values appear in full. For exception 3 the second code picks the name: 1 gives
  // EXC_I386_DIV, 8 gives EXC_I386_SSEEXTERR and 9 adds nothing.
  const Case cases[] = {
      {1, {1, 0x10}, 2, "EXC_BAD_ACCESS KERN_INVALID_ADDRESS 00000001 00000010"},
      {1, {2, 0x7fff1234abcd}, 2, "EXC_BAD_ACCESS KERN_PROTECTION_FAILURE 00000002 7fff1234abcd"},
      {1, {13, 0}, 2, "EXC_BAD_ACCESS 0000000d 00000000"},
      {1, {1, 0x10}, 1, "EXC_BAD_ACCESS"},
      {2, {1, 0}, 1, "EXC_BAD_INSTRUCTION EXC_I386_INVOP"},
      {2, {3, 0}, 1, "EXC_BAD_INSTRUCTION"},
      {3, {0, 1}, 2, "EXC_ARITHMETIC EXC_I386_DIV"},
      {3, {0, 8}, 2, "EXC_ARITHMETIC EXC_I386_SSEEXTERR"},
      {3, {0, 9}, 2, "EXC_ARITHMETIC"},
      {6, {0, 0}, 0, "EXC_BREAKPOINT"},
      {42, {0, 0}, 0, "UNKNOWN EXCEPTION"},
  };
  for (const Case& c : cases) {
    char detail[256];
    FormatExceptionDetail(c.exception, c.codes, c.count, detail, sizeof detail);
    EXPECT_STREQ(detail, c.detail);
  }
}

// Both ways of adding a handler share the 15 places: once they are taken, each is refused and the
// count stays at 15.
TEST(CrashStateTest, TheHandlerTableKeepsFifteenPairs) {
  ResetCrashStateForTesting();
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(AddReportHandlerAlways([](ErrorContext*) {}));
  EXPECT_FALSE(AddReportHandlerAlways([](ErrorContext*) {}));
  EXPECT_FALSE(AddReportHandler([](ErrorContext*) {}, nullptr));
  EXPECT_EQ(ReportHandlerCountForTesting(), 15);
  ResetCrashStateForTesting();
}

// A second Acquire gets null until the state is reset, so one error at a time owns the context. A
// fatal exception starts with number -1 and exit code 1, an assertion failure with 0 and 0.
TEST(CrashStateTest, TheContextIsGrantedOnce) {
  ResetCrashStateForTesting();
  ErrorContext* context = CrashState::Acquire(kErrorFatalException);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->number, -1);
  EXPECT_EQ(context->exitCode, 1u);
  ASSERT_NE(context->facts, nullptr);
  EXPECT_STREQ(context->facts->title, "");
  EXPECT_EQ(CrashState::Acquire(kErrorFatalException), nullptr);
  ResetCrashStateForTesting();
  context = CrashState::Acquire(kErrorAssertionFailure);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->number, 0);
  EXPECT_EQ(context->exitCode, 0u);
  ResetCrashStateForTesting();
}

// One field is wrong at a time: first the id, then the size, then a code count of 3. Each earlier
// field is put right before the next is spoiled, so a refusal has a single cause.
TEST(CrashStateTest, MalformedMessagesAreRefused) {
  Platform::FaultMessage message;
  message.id = 2402;
  message.size = sizeof message;
  EXPECT_EQ(ExceptionDemux(message), kBadMessageId);
  message.id = Platform::kFaultMessageId;
  message.size = 12;
  EXPECT_EQ(ExceptionDemux(message), kBadMessageId);
  message.size = sizeof message;
  message.codeCount = 3;
  EXPECT_EQ(ExceptionDemux(message), kBadMessageId);
}

TEST(CrashSettingsTest, FindsTheReporterBesideTheBundle) {
  CrashTestFolder folder;
  folder.EnterBundle();
  CrashSettings settings;
  // The name is longer than the field, which keeps 63 characters and the terminator. No reporter
  // exists yet, so the reporter path must come out empty.
  InitCrashSettings(&settings, "A program name longer than sixty-three characters is cut there...",
                    7, 8);
  EXPECT_STREQ(settings.reporterPath, "");
  EXPECT_EQ(std::string(settings.bundleFolder), folder.Root() + "/");
  EXPECT_EQ(strlen(settings.programName), 63u);

  const std::string reporter =
      "Tales of Emberfal.app/Contents/Resources/Error Reporter.app/Contents/MacOS/Error Reporter";
  folder.WriteFile(reporter, "", true);
  // The same call now finds the reporter, since the file has been created below the bundle's
  // folder in the meantime.
  InitCrashSettings(&settings, "Vedev", 7, 8);
  EXPECT_EQ(std::string(settings.reporterPath), folder.Path(reporter));

  // The order is the order of preference: the second entry is chosen while it alone exists, and
  // the first as soon as it is there too.
  const char* candidates[] = {"Error Reporter.app", "Error Reporter D.app"};
  SetReporterApp(&settings, candidates, 2, folder.Root().c_str());
  // A search without a hit clears the path found before instead of keeping it.
  EXPECT_STREQ(settings.reporterPath, "");
  folder.WriteFile("Error Reporter D.app/Contents/MacOS/Error Reporter D", "", true);
  SetReporterApp(&settings, candidates, 2, folder.Root().c_str());
  EXPECT_EQ(std::string(settings.reporterPath),
            folder.Path("Error Reporter D.app/Contents/MacOS/Error Reporter D"));
  folder.WriteFile("Error Reporter.app/Contents/MacOS/Error Reporter", "", true);
  SetReporterApp(&settings, candidates, 2, folder.Root().c_str());
  EXPECT_EQ(std::string(settings.reporterPath),
            folder.Path("Error Reporter.app/Contents/MacOS/Error Reporter"));
  // This test changed the path in the test process itself, not in a child, so it has to put it
  // back.
  Platform::SetExecutablePathForTesting("");
}

}  // namespace
}  // namespace Quillmar::Debug
