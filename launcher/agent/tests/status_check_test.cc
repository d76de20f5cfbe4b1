// Finding and starting the Vedev: the search for its bundle and the override file, the port
// file, judging status answers, the start with its arguments, and the two phases of waiting on
// a test clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "launcher/agent/AgentLocator.h"
#include "launcher/agent/AsyncStatusCheck.h"
#include "launcher/agent/tests/AgentTestSupport.h"
#include "platform/MonotonicClock.h"
#include "platform/ProcessSpawner.h"

namespace Vedev {
namespace {

using Corvane::Testing::AgentEnvironment;

// Builds a reply in the Vedev's layout, with tabs and a space on both sides of each colon. The pid
// goes in as bare text, so a test can pass "-" or "99999999999" where a number belongs, while
// version, type and token are put in quotes.
std::string AgentAnswer(const std::string& type, const std::string& pid = "4321.000000",
                        const std::string& version = "1.0.0.7",
                        const std::string& token = "00112233445566778899AABBCCDDEEFF") {
  std::string text = "{\n\t\"pid\" : " + pid + ",\n\t\"version\" : \"" + version + "\"";
  // An empty type leaves the whole member out instead of writing it with an empty value, so the
  // case of an answer without a type can be built too.
  if (!type.empty()) text += ",\n\t\"type\" : \"" + type + "\"";
  return text + ",\n\t\"authorization\" : \"" + token + "\"\n}";
}

// One status query as the test scripts it, and what the check asked.
struct Query {
  std::string url;
  uint32_t timeoutMs;
  uint64_t atMs;  // the test clock when asked
};

class StatusCheckTest : public testing::Test {
 protected:
  void SetUp() override {
    // The hook captures this fixture, so TearDown has to remove it before the fixture goes. It
    // takes m_mutex because a check may ask from a thread of its own.
    AsyncStatusCheck::SetStatusQueryForTesting([this](const std::string& url, uint32_t timeout) {
      std::lock_guard<std::mutex> lock(m_mutex);
      // The time is noted before a hung query moves the clock, so atMs is the moment the query
      // began and not the moment it gave up.
      m_queries.push_back({url, timeout, m_clock.Ticks() / 1000000});
      if (m_hung) m_clock.AdvanceMilliseconds(timeout);  // accepts, then never answers
      AsyncStatusCheck::StatusAnswer answer;
      // m_answers counts the successes still to come. After Answer(1, body) the first query
      // succeeds and the second fails, although the body is still handed over with it.
      answer.ok = m_answers > 0;
      if (m_answers > 0) --m_answers;
      answer.body = m_body;
      return answer;
    });
  }
  void TearDown() override {
    AsyncStatusCheck::SetStatusQueryForTesting(nullptr);
    // The loop relies on the fake spawner numbering its children from 40000 upwards, one per
    // request: after two requests it ends 40000 and 40001. Ending them lets the threads that wait
    // for them finish.
    for (pid_t pid = 40000; pid < 40000 + static_cast<pid_t>(m_spawner.Requests().size()); ++pid) {
      m_spawner.EndChild(pid, 0);
    }
    // The reapers of the started programs leave the fake spawner before it goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  // Count and body change under one lock, so that a query cannot see the new count together with
  // the old body.
  void Answer(int count, std::string body) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers = count;
    m_body = std::move(body);
  }
  // Returns a copy, so a test can walk the list without holding the lock.
  std::vector<Query> Queries() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queries;
  }
  void ClearQueries() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queries.clear();
  }

  AgentEnvironment m_environment;
  Quillmar::Platform::FakeMonotonicClock m_clock{1000000000};
  // Declared after the fake clock and therefore destroyed before it, so the installed clock does
  // not outlive the object it points to. The spawner pair below depends on the same order.
  Quillmar::Platform::ScopedMonotonicClockForTesting m_installedClock{&m_clock};
  Quillmar::Platform::FakeProcessSpawner m_spawner;
  Quillmar::Platform::ScopedProcessSpawnerForTesting m_installedSpawner{&m_spawner};
  std::mutex m_mutex;
  std::vector<Query> m_queries;  // guarded by m_mutex
  int m_answers = 0;             // guarded by m_mutex
  std::string m_body;            // guarded by m_mutex
  // The test that uses this sets it before its run begins, so the write takes no lock.
  bool m_hung = false;
};

// The places are filled from the last one searched to the first. Each new bundle has to win while
// the earlier ones still exist, which shows the order and not just that each place is known.
TEST_F(StatusCheckTest, SearchOrderOfTheBundle) {
  const std::string app = m_environment.ApplicationPath();
  AgentLocator locator(app);
  std::string path;
  EXPECT_FALSE(locator.FindAgent(&path));

  // The folder of the application path (the path itself while it is no plain file).
  AgentEnvironment::MakeFolders(app + "/Apps/Sorvendale/Vedev/Vedev.app");
  ASSERT_TRUE(locator.FindAgent(&path));
  EXPECT_EQ(path, app + "/Apps/Sorvendale/Vedev/Vedev.app");

  // Here the application path is a plain file, so the search starts from the folder that holds it:
  // for launcher.bin the bundle is expected under Apps beside the file, not below it.
  const std::string file = m_environment.Path("launcher.bin");
  AgentEnvironment::WriteFile(file, "");
  AgentEnvironment::MakeFolders(m_environment.Path("Apps/Sorvendale/Vedev/Vedev.app"));
  ASSERT_TRUE(AgentLocator(file).FindAgent(&path));
  EXPECT_EQ(path, m_environment.Path("Apps/Sorvendale/Vedev/Vedev.app"));

  // The shared data folder comes before it.
  AgentEnvironment::MakeFolders(m_environment.Path("shared/Sorvendale/Vedev/Vedev.app"));
  // This is the locator that found the bundle under the application path before. Its new result
  // shows that each call searches again and does not keep the first hit.
  ASSERT_TRUE(locator.FindAgent(&path));
  EXPECT_EQ(path, m_environment.Path("shared/Sorvendale/Vedev/Vedev.app"));

  // A file named Vedev.app is no bundle.
  AgentEnvironment::MakeFolders(m_environment.Path("plain"));
  AgentEnvironment::WriteFile(m_environment.Path("plain/Vedev.app"), "");
  std::string folder = m_environment.Path("plain");
  // The argument is both input and output: the bundle's name is appended to the folder even when
  // the answer is false, so a caller must not go on using the string as the folder.
  EXPECT_FALSE(AgentLocator::AgentAppExists(&folder));
  EXPECT_EQ(folder, m_environment.Path("plain/Vedev.app"));
}

// The bundle in the shared folder exists in every case. An override file that is not accepted
// therefore still leads to a found bundle, and the path tells which source was used.
TEST_F(StatusCheckTest, OverrideFileNamesTheFolder) {
  const std::string app = m_environment.ApplicationPath();
  const std::string overrideFile = m_environment.Path("Launcher.DEBUG");
  AgentEnvironment::MakeFolders(m_environment.Path("work/Vedev.app"));
  AgentEnvironment::MakeFolders(m_environment.Path("orvo/Vedev/Vedev.app"));
  AgentEnvironment::MakeFolders(m_environment.Path("shared/Sorvendale/Vedev/Vedev.app"));
  const std::string shared = m_environment.Path("shared/Sorvendale/Vedev/Vedev.app");
  // The two keys differ in what is appended: agentdir=work leads to work/Vedev.app, orvodir=orvo
  // to orvo/Vedev/Vedev.app. The line may end in \n, \r\n or the end of the file, an unknown line
  // before it is skipped, and the key must be in lower case.
  struct Case {
    std::string text;
    std::string found;
  } cases[] = {
      {"agentdir=" + m_environment.Path("work") + "\n", m_environment.Path("work/Vedev.app")},
      {"agentdir=" + m_environment.Path("work") + "\r\nother=1\n",
       m_environment.Path("work/Vedev.app")},
      {"agentdir=" + m_environment.Path("work"), m_environment.Path("work/Vedev.app")},
      {"x\norvodir=" + m_environment.Path("orvo") + "\n", m_environment.Path("orvo/Vedev/Vedev.app")},
      // A folder without the bundle voids the file; the orvodir line is not looked at.
      {"agentdir=" + m_environment.Path("empty") + "\norvodir=" + m_environment.Path("orvo") + "\n",
       shared},
      {"nothing here\n", shared},
      {"AGENTDIR=" + m_environment.Path("work") + "\n", shared},
  };
  for (const Case& c : cases) {
    AgentEnvironment::WriteFile(overrideFile, c.text);
    std::string path;
    ASSERT_TRUE(AgentLocator(app).FindAgent(&path)) << c.text;
    EXPECT_EQ(path, c.found) << c.text;
  }

  // The override file beside a bundle or a program file; only the last component's extension
  // counts.
  const std::pair<const char*, const char*> paths[] = {
      {"/games/Quillmar Launcher.app", "/games/Quillmar Launcher.DEBUG"},
      {"/opt/launcher.d/Launcher", "/opt/launcher.d/Launcher.DEBUG"},
      {"Launcher", "Launcher.DEBUG"},
      {"/opt/launcher/", ""},
      {"", ""},
  };
  // An extension is replaced and a missing one is added. A path that ends in a slash has no last
  // component to work on, so the result is empty, as it is for an empty path.
  for (const auto& [application, expected] : paths) {
    EXPECT_EQ(AgentLocator::OverrideFilePath(application), expected) << application;
  }
  // The table's last case left an AGENTDIR line in this same file, which is not accepted, so the
  // file needs valid text again. The application path below has no extension and still leads to
  // it.
  AgentEnvironment::WriteFile(m_environment.Path("Launcher.DEBUG"),
                              "agentdir=" + m_environment.Path("work") + "\n");
  std::string path;
  ASSERT_TRUE(AgentLocator(m_environment.Path("Launcher")).ReadOverrideFile(&path));
  EXPECT_EQ(path, m_environment.Path("work/Vedev.app"));

  // Without an application path there is no override file to read.
  std::string untouched = "kept";
  EXPECT_FALSE(AgentLocator("").ReadOverrideFile(&untouched));
  EXPECT_EQ(untouched, "kept");
  unlink(overrideFile.c_str());
  // With an application path but no file the result is also false, yet the output is emptied.
  // Without an application path, as above, it kept its old text.
  EXPECT_FALSE(AgentLocator(app).ReadOverrideFile(&untouched));
  EXPECT_TRUE(untouched.empty());
}

// The text is read like a C number: leading blanks and a plus sign are skipped and reading stops
// at the first other character, so "+17x" gives 17 and "letters" gives 0. Too large a number is
// held at 2147483647. Only an empty or missing file gives the default, 1120.
TEST_F(StatusCheckTest, PortFileText) {
  struct Case {
    const char* text;  // null: no file
    uint32_t port;
  } cases[] = {
      {" 6881\n", 6881},  {"6999", 6999}, {"letters", 0}, {"", 1120}, {nullptr, 1120},
      {"+17x", 17},       {"99999999999", 2147483647},
  };
  const std::string app = m_environment.ApplicationPath();
  EXPECT_EQ(AgentLocator(app).ReadPort(), 1120u);  // no bundle at all
  // The port passed here has no effect on the cases, since each of them rewrites or removes the
  // file before reading.
  m_environment.PlaceVedev(0);
  for (const Case& c : cases) {
    const std::string file = m_environment.VedevFolder() + "/Vedev.dat";
    if (c.text == nullptr) {
      // The case before this one left a file behind, which would otherwise be read again.
      unlink(file.c_str());
    } else {
      AgentEnvironment::WriteFile(file, c.text);
    }
    EXPECT_EQ(AgentLocator(app).ReadPort(), c.port) << (c.text ? c.text : "(none)");
  }
}

// An escaped quote does not end the value, and its backslash stays in the result. A value without
// a closing quote, a key without a value and a missing key all count as not found.
TEST(FindJsonStringTest, ValuesAsTheVedevWritesThem) {
  struct Case {
    const char* reply;
    // One more than the longest value accepted: with 8, "1234567" is found and "12345678" is
    // refused rather than cut short.
    size_t size;
    bool found;
    const char* value;
  } cases[] = {
      {"{\"version\" : \"1.0.0.7\"}", 32, true, "1.0.0.7"},
      {"{\"version\" : \"\"}", 32, true, ""},
      {"{\"version\" : \"a\\\"b\"}", 32, true, "a\\\"b"},
      {"{\"version\" : \"1234567\"}", 8, true, "1234567"},
      {"{\"version\" : \"12345678\"}", 8, false, ""},
      {"{\"type\" : \"beta\"}", 32, false, ""},
      {"{\"version\" : \"open", 32, false, ""},
      {"{\"version\"", 32, false, ""},
      {"\"version\" :", 32, false, ""},
  };
  for (const Case& c : cases) {
    std::string value;
    EXPECT_EQ(AsyncStatusCheck::FindJsonString(c.reply, "version", c.size, &value), c.found)
        << c.reply;
    // What a failed search leaves in value is not checked, so the empty strings in those rows
    // promise nothing.
    if (c.found) {
      EXPECT_EQ(value, c.value) << c.reply;
    }
  }
}

TEST_F(StatusCheckTest, AnswersAreJudgedByTheirMembersAndType) {
  m_environment.PlaceVedev(7000);
  m_spawner.SetSpawnError(ENOENT);  // a refused answer ends the run at once
  // The retail check takes an answer with no type or with "Beta", whereas the beta and public test
  // checks want their own type, and channel 0 takes "DEBUG" but not "Beta". Upper and lower case
  // do not matter. A version may have up to 31 characters and a token up to 32; one more refuses
  // the whole answer. A pid of "-" reads as 0, while "." and a number too large for 32 bits are
  // refused.
  struct Case {
    std::string body;
    int32_t channel;
    bool accepted;
    int32_t pid;
  } cases[] = {
      {AgentAnswer(""), kChannelRetail, true, 4321},
      {AgentAnswer("Beta"), kChannelRetail, true, 4321},
      {AgentAnswer("Beta"), kChannelBeta, true, 4321},
      {AgentAnswer("Beta"), 0, false, -1},
      {AgentAnswer("DEBUG"), 0, true, 4321},
      {AgentAnswer("ptr"), kChannelPublicTest, true, 4321},
      {AgentAnswer("retail"), kChannelPublicTest, false, -1},
      {AgentAnswer("ptr"), kChannelBeta, false, -1},
      {AgentAnswer("retail", "-12"), kChannelRetail, true, -12},
      {AgentAnswer("retail", "."), kChannelRetail, false, -1},
      {AgentAnswer("retail", "-"), kChannelRetail, true, 0},
      {AgentAnswer("retail", "99999999999"), kChannelRetail, false, -1},
      {AgentAnswer("retail", "1", std::string(31, 'v')), kChannelRetail, true, 1},
      {AgentAnswer("retail", "1", std::string(32, 'v')), kChannelRetail, false, -1},
      {AgentAnswer("retail", "1", "1", std::string(33, 't')), kChannelRetail, false, -1},
      {AgentAnswer(std::string(20, 'x')), kChannelRetail, true, 4321},  // too long: retail
      {"{\"pid\" : 1, \"authorization\" : \"t\"}", kChannelRetail, false, -1},
  };
  for (const Case& c : cases) {
    AsyncStatusCheck check(m_environment.ApplicationPath(), "enUS", c.channel);
    check.SetTimeouts({1000});
    // One answer only: if it is refused, no later query of the same run can succeed and hide that.
    Answer(1, c.body);
    EXPECT_EQ(check.Run(), c.accepted) << c.body << " channel " << c.channel;
    const AgentInfo info = check.GetInfo();
    EXPECT_EQ(info.found, c.accepted) << c.body;
    EXPECT_EQ(info.pid, c.pid) << c.body;
    // 911 is left when the answer was refused and the start that follows failed as well. Other
    // tests here show 803 for a Vedev that was started but did not answer, and 900 when there is
    // none to start.
    EXPECT_EQ(info.lastError, c.accepted ? 0 : 911) << c.body;
    if (c.accepted) {
      EXPECT_EQ(info.port, 7000u);
      EXPECT_EQ(check.GetPort(), 7000u);
      EXPECT_EQ(info.token.size(), 32u);
    }
  }
  // A query that failed is no answer at all.
  AsyncStatusCheck check(m_environment.ApplicationPath(), "enUS", "BETA");
  // A well-formed body comes with the failed query, to show that it does not count when ok is
  // false.
  Answer(0, AgentAnswer("beta"));
  EXPECT_FALSE(check.Run());
}

TEST_F(StatusCheckTest, AcceptedPortIsReusedUntilAQueryFails) {
  m_environment.PlaceVedev(7001);
  m_spawner.SetSpawnError(ENOENT);
  AsyncStatusCheck check(m_environment.ApplicationPath(), "enUS");
  check.SetTimeouts({1000});
  Answer(1, AgentAnswer("retail"));
  ASSERT_TRUE(check.Run());
  // The file now names another port, but the check still holds 7001 from its accepted answer. The
  // URLs below tell which of the two was used.
  AgentEnvironment::WriteFile(m_environment.VedevFolder() + "/Vedev.dat", "7002");
  Answer(1, AgentAnswer("retail"));
  ASSERT_TRUE(check.Run());  // the cached port: the file is not read
  Answer(0, "");
  EXPECT_FALSE(check.Run());  // fails, and the next query reads the file again
  Answer(1, AgentAnswer("retail"));
  ASSERT_TRUE(check.Run());
  const auto queries = Queries();
  // Four runs, four queries: the failing run asks just once, because the start is refused and
  // there is nothing to wait for.
  ASSERT_EQ(queries.size(), 4u);
  EXPECT_EQ(queries[0].url, "http://127.0.0.1:7001/agent");
  EXPECT_EQ(queries[1].url, "http://127.0.0.1:7001/agent");
  EXPECT_EQ(queries[2].url, "http://127.0.0.1:7001/agent");
  EXPECT_EQ(queries[3].url, "http://127.0.0.1:7002/agent");
  EXPECT_EQ(check.GetInfo().port, 7002u);
  EXPECT_TRUE(check.GetInfo().found);
}

// Channel 0 starts the program as retail, and a channel without a switch of its own, such as 5,
// passes the locale alone.
TEST_F(StatusCheckTest, StartArgumentsFollowTheChannel) {
  m_environment.PlaceVedev(7003);
  struct Case {
    int32_t channel;
    const char* locale;
    std::vector<std::string> arguments;
  } cases[] = {
      {kChannelBeta, "deDE", {"--locale=deDE", "--switcherbeta"}},
      {kChannelPublicTest, "deDE", {"--locale=deDE", "--switcherptr"}},
      {kChannelRetail, "deDE", {"--locale=deDE", "--switcherretail"}},
      {0, "deDE", {"--locale=deDE", "--switcherretail"}},
      {5, "deDE", {"--locale=deDE"}},
      // The switcher refuses "--locale=" without a value: no locale, no argument.
      {kChannelRetail, "", {"--switcherretail"}},
  };
  size_t started = 0;
  for (const Case& c : cases) {
    AsyncStatusCheck check(m_environment.ApplicationPath(), c.locale, c.channel);
    // Every query fails at once, so each run starts the program and then waits out the second
    // phase on the test clock, which costs no real time.
    Answer(0, "");
    EXPECT_FALSE(check.Run());
    EXPECT_EQ(check.GetInfo().lastError, 803);
    const auto requests = m_spawner.Requests();
    // The spawner keeps its requests across the cases, so the total must grow by exactly one per
    // run. A second start within a run would show here.
    ASSERT_EQ(requests.size(), ++started);
    EXPECT_EQ(requests.back().executable,
              m_environment.VedevFolder() + "/Vedev.app/Contents/MacOS/Vedev");
    EXPECT_EQ(requests.back().arguments, c.arguments) << c.channel;
  }
}

TEST_F(StatusCheckTest, SecondPhaseDoublesItsTimeoutForThirtySeconds) {
  m_environment.PlaceVedev(7004);
  m_hung = true;  // each query waits its whole time-out
  AsyncStatusCheck check(m_environment.ApplicationPath(), "enUS");
  Answer(0, "");
  EXPECT_FALSE(check.Run());
  std::vector<uint32_t> timeouts;
  for (const Query& query : Queries()) timeouts.push_back(query.timeoutMs);
  // The first value belongs to the phase before the start. After it, five hung queries take 1 + 2
  // + 4 + 8 + 16 = 31 s, which passes the 30 s limit, and one last query follows with the next
  // doubled time-out. After the 8 s query only about 15.5 s were gone, so the loop went on.
  EXPECT_EQ(timeouts, (std::vector<uint32_t>{30000, 1000, 2000, 4000, 8000, 16000, 32000}));
  const auto slept = m_clock.SleptMicroseconds();
  EXPECT_EQ(slept.size(), 6u);  // after the start, then after each of the five tries in the loop
  for (uint64_t pause : slept) EXPECT_EQ(pause, 100000u);
}

// Here the queries fail without using any time, so the clock moves by the pauses alone and the
// number of queries follows from them.
TEST_F(StatusCheckTest, RefusedConnectionsAreRetriedEveryPauseUntilTheEnd) {
  m_environment.PlaceVedev(7005);
  AsyncStatusCheck check(m_environment.ApplicationPath(), "enUS");
  check.SetTimeouts({500});
  Answer(0, "");
  EXPECT_FALSE(check.Run());
  const auto queries = Queries();
  ASSERT_GE(queries.size(), 3u);
  const uint64_t start = queries[0].atMs;  // the clock stood still during the first phase
  size_t late = 0;
  uint32_t longest = 0;
  // Starts at 1 because query 0 belongs to the phase before the start and would not say anything
  // about the doubling.
  for (size_t i = 1; i < queries.size(); ++i) {
    if (queries[i].atMs - start > 30000) ++late;
    longest = std::max(longest, queries[i].timeoutMs);
  }
  EXPECT_EQ(late, 1u);                 // exactly one query once 30 s have passed
  // Queries come at 100, 200 and so on up to 30000 ms, which makes 300, and the one at 30100 ms is
  // the late one. The query of the first phase is the extra 1.
  EXPECT_EQ(queries.size(), 1 + 301u);  // one every 100 ms
  EXPECT_EQ(queries.back().timeoutMs, 60000u);
  EXPECT_EQ(longest, 60000u);  // doubling stops at a minute instead of wrapping round
}

// With no bundle there is nothing to start, so the second phase is skipped and the single query
// gets the full 30 s.
TEST_F(StatusCheckTest, WithoutAnyVedevOneLongQueryAtTheDefaultPort) {
  AsyncStatusCheck check(m_environment.ApplicationPath(), "enUS");
  Answer(0, "");
  EXPECT_FALSE(check.Run());
  const auto queries = Queries();
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(queries[0].url, "http://127.0.0.1:1120/agent");
  EXPECT_EQ(queries[0].timeoutMs, 30000u);
  EXPECT_EQ(check.GetInfo().lastError, 900);
  EXPECT_TRUE(m_spawner.Requests().empty());

  // A Vedev that answers at the default port is still found.
  Answer(1, AgentAnswer("retail"));
  // The same check object runs again, so an earlier failure with 900 does not keep it from finding
  // a Vedev later.
  EXPECT_TRUE(check.Run());
  EXPECT_EQ(check.GetInfo().port, 1120u);
}

TEST_F(StatusCheckTest, BackgroundRunOnItsOwnThread) {
  m_environment.PlaceVedev(7006);
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::atomic<int> asked{0};
  // Replaces the fixture's hook with one that holds the query until the test lets it go. It refers
  // to locals of this test, so the test must wait for the background run to end before it returns.
  AsyncStatusCheck::SetStatusQueryForTesting([&](const std::string&, uint32_t) {
    // Raised before the wait, so a value above 0 tells the test that the run is inside its query
    // and stays there.
    ++asked;
    std::unique_lock<std::mutex> lock(mutex);
    // The condition is tested before sleeping too, so a release that comes first is not missed.
    released.wait(lock, [&] { return release; });
    AsyncStatusCheck::StatusAnswer answer;
    answer.ok = true;
    answer.body = AgentAnswer("retail");
    return answer;
  });
  AsyncStatusCheck check(m_environment.ApplicationPath(), "enUS");
  ASSERT_TRUE(check.Start());
  while (asked == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(check.IsRunning());
  EXPECT_FALSE(check.Start());  // one background run at a time
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Set under the mutex the waiting thread uses. Otherwise the change could fall between its
    // test and its sleep, and the notification would be lost.
    release = true;
  }
  released.notify_all();
  while (check.IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Read only after IsRunning has turned false, when the result of the run is complete.
  EXPECT_TRUE(check.GetInfo().found);
  EXPECT_EQ(check.GetInfo().port, 7006u);
}

TEST(AgentLauncherTest, BundleNames) {
  int32_t count = 0;
  // This call also fills in count, so the check of it has to come afterwards.
  EXPECT_STREQ(Corvane::AgentLauncher::CrashReporterAppNames(&count)[0], "Error Reporter.app");
  EXPECT_EQ(count, 1);
  EXPECT_EQ(Corvane::AgentLauncher::LauncherBundleName(), "Quillmar Launcher.app");
  EXPECT_STREQ(Corvane::AgentLauncher::AgentAppName(), "Vedev.app");
}

}  // namespace
}  // namespace Vedev
