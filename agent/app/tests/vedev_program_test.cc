// The built Vedev program, run as a child process from a bundle in a fresh base folder: the
// orderly shutdown on each shutdown signal, broken pipe ignored, a second signal during the
// shutdown, the refused options, and the stamped log files of one run.
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "agent/app/testing/VedevRun.h"

namespace Vedev::Testing {
namespace {

TEST(VedevProgram, ShutdownSignalsEndItInOrderWithExitCodeZero) {
  struct Case {
    std::vector<int> signals;  // sent one right after the other
    std::vector<int> handled;  // the shutdown signals logged, in any order
  } cases[] = {
      {{SIGTERM}, {15}},
      {{SIGINT}, {2}},
      {{SIGHUP}, {1}},
      {{SIGPIPE, SIGTERM}, {15}},    // broken pipe is ignored
      {{SIGTERM, SIGINT}, {15, 2}},  // the second waits until the first has seen the shutdown
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("first signal " + std::to_string(c.signals[0]) + " of " +
                 std::to_string(c.signals.size()));
    VedevRun run;
    run.InstallSwitcher();  // installed, so that its own update starts
    const std::string port = std::to_string(FreeLoopbackPort());
    run.Start({"--locale=frFR", "--port=" + port});
    ASSERT_TRUE(run.AwaitOutput("Vedev started on port #" + port + "\n")) << run.Printed();
    for (int signal : c.signals) run.Signal(signal);
    EXPECT_EQ(run.AwaitExit(), 0) << run.Printed();

    // Each handled signal: its line, then the loop's exit code.
    Lines shutdown;
    for (int signal : c.handled) {
      shutdown.push_back("ShutdownHandler called with signal = " + std::to_string(signal) +
                         "|Exiting with code 0");
    }
    std::string generalStamp, shutdownStamp;
    const Lines general = Records(run.Log("Logs/Vedev-", &generalStamp));
    const Lines logged = Records(run.Log("Shutdown-", &shutdownStamp));
    Lines pairs;
    for (size_t i = 0; i + 1 < logged.size(); i += 2)
      pairs.push_back(logged[i] + "|" + logged[i + 1]);
    std::sort(pairs.begin(), pairs.end());
    std::sort(shutdown.begin(), shutdown.end());
    EXPECT_EQ(logged.size(), 2 * c.handled.size());
    EXPECT_EQ(pairs, shutdown);
    EXPECT_EQ(generalStamp, shutdownStamp) << "one stamp for every log of a run";
    ASSERT_GE(general.size(), 3u);
    EXPECT_EQ(general[0], "Argument[0]: '" + run.Program().string() + "'");
    EXPECT_EQ(general[1], "Argument[1]: '--locale=frFR'");
    // Serving, then the shutdown.
    const auto started =
        std::find(general.begin(), general.end(), "Vedev started on port #" + port);
    EXPECT_NE(std::find(started, general.end(), "Vedev is shutting down"), general.end());
    // Each log line was printed as well.
    for (const std::string& line : logged) {
      EXPECT_NE(run.Printed().find(line + "\n"), std::string::npos) << line;
    }
    EXPECT_EQ(run.ErrorRecords(), Lines{});
  }
}

TEST(VedevProgram, ShutdownSignalsAreBlockedAndCaughtByNoHandler) {
  VedevRun run;
  run.Start({"--port=" + std::to_string(FreeLoopbackPort())});
  ASSERT_TRUE(run.AwaitOutput("Vedev started on port #")) << run.Printed();
  const auto bit = [](int signal) { return uint64_t{1} << (signal - 1); };
  const uint64_t shutdown = bit(SIGHUP) | bit(SIGINT) | bit(SIGTERM);
  EXPECT_EQ(run.SignalMask("SigBlk") & shutdown, shutdown);
  EXPECT_EQ(run.SignalMask("SigCgt") & shutdown, 0u) << "no handler: they wait for sigwait";
  EXPECT_EQ(run.SignalMask("SigIgn") & bit(SIGPIPE), bit(SIGPIPE));
  run.Signal(SIGTERM);
  EXPECT_EQ(run.AwaitExit(), 0);
}

TEST(VedevProgram, AuthorizationOffForOtherMachinesIsRefused) {
  VedevRun run;
  run.Start({"--nohttpauth", "--allowexternip"});
  EXPECT_EQ(run.AwaitExit(), 255) << run.Printed();  // the start-up's -1
  const Lines errors = Records(run.Log("Logs/ZozuvEzaroz-"));
  ASSERT_EQ(errors.size(), 2u) << run.Printed();
  EXPECT_EQ(errors[0].rfind("--nohttpauth cannot be combined with --allowexternip", 0), 0u);
  EXPECT_EQ(errors[1], "Failed to initialize Vedev.");
  EXPECT_NE(run.Printed().find("Failed to initialize Vedev.\n"), std::string::npos);
  EXPECT_EQ(run.Log("Shutdown-"), "");
}

// The /agent resource goes to agent.db at the shutdown and comes back from it at the next start,
// in place of a new one: the patch server it was made with stays.
TEST(VedevProgram, TheAgentResourceIsKeptInAgentDbAcrossRuns) {
  VedevRun run;
  run.InstallSwitcher();  // installed, so that its own update starts
  const fs::path database = run.Base() / "agent.db";
  const std::string first = "\"patch_url\" : \"" + run.DefaultPatchUrl() + "\"";
  // The first run makes /agent; the second loads it with the rest of the tree.
  const struct {
    const char* locale;
    const char* ready;
  } runs[] = {{"--locale=frFR", "Database Insert: /agent\n"}, {"--locale=deDE", "Database Load: "}};
  for (const auto& [locale, ready] : runs) {
    SCOPED_TRACE(locale);
    run.Start({"--nohttpauth", locale, "--port=" + std::to_string(FreeLoopbackPort())});
    ASSERT_TRUE(run.AwaitOutput(ready)) << run.Printed();
    run.Signal(SIGTERM);
    ASSERT_EQ(run.AwaitExit(), 0) << run.Printed();
    const std::string stored = ReadFile(database);
    EXPECT_NE(stored.find("\t\"/agent\" : {\n\t\t\"resource\" : {\n\t\t\t\"agentroot\" : {\n"),
              std::string::npos)
        << stored;
    EXPECT_NE(stored.find(first), std::string::npos) << stored;
    EXPECT_NE(stored.find("\"active_processes\" : []"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("deDE"), std::string::npos) << stored;
  }
  EXPECT_EQ(run.ErrorRecords(), Lines{});
}

}  // namespace
}  // namespace Vedev::Testing
