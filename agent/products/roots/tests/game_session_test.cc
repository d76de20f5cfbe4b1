// /gamesession through the router with the real session resources, and GameSession with real
// programs: the arguments and the program a start uses, a second game refused, the session's
// resource, DELETE ending the games, products that stand for another, a program that does not
// start; the launch itself (arguments unchanged, never through a shell, the working folder),
// the watch of the running game, a switcher's child and the front thread's rounds.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "agent/products/GameSessionLaunch.h"
#include "agent/products/Operation.h"
#include "agent/products/Product.h"
#include "agent/products/testing/ProductTestSupport.h"

namespace Vedev::Testing {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Opens the tree with the real session resources, while the launches themselves are played by the
// script, so no program is started in these tests.
class GameSessionTest : public ProductTest {
 protected:
  void SetUp() override {
    ProductTest::SetUp();
    OpenTree(false, true);
    m_folder = GameFolder("One");
    // A second program beside the folder's default one, so that a launch shows which of the two
    // was chosen.
    WriteBundle(m_folder + "/Game64.app", 100);
  }
  Answer Post(const std::string& body) {
    return Call(kMethodPost, "/gamesession", body.c_str());
  }
  std::string m_folder;
};

TEST_F(GameSessionTest, AStartUsesTheProductsProgramAndPublishesTheSession) {
  Scoped<Product> product = Published(
      "abc", Record(m_folder, "\"binary_launch_path64\":\"Game64.app\","
                              "\"launch_arguments\":[\"-own\"]"));
  // "RUN64BIT" counts in spite of its case and picks the 64-bit program. "launch_path" has no
  // effect: a client chooses among the product's programs and cannot name one of its own.
  const Answer answer = Post(
      "{\"uid\":\"abc\",\"RUN64BIT\":true,\"launch_arguments\":[\"A\",\"B \\\"q\\\"\"],"
      "\"launch_path\":\"/bin/evil\",\"other\":1}");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "{\n\t\"response_uri\" : \"/gamesession/abc\"\n}");
  // The client's arguments come first and the product's own "-own" after them. The quotes inside
  // the second argument arrive unchanged.
  EXPECT_EQ(m_script.launches, (Strings{m_folder + "/Game64.app|A,B \"q\",-own|plain"}));
  // Kind 4, the game session, outlives the request that started the game.
  EXPECT_EQ(product->GetRunningKinds(), (std::vector<int32_t>{0, 4}));
  // Sessions are numbered from 1 within their product, and the number is the last part of the URI.
  json::Object session = Body(Call(kMethodGet, "/gamesession/abc/1"));
  EXPECT_EQ(session["pid"].ConstCast<json::Number>().Value(), 4000);
  EXPECT_EQ(session["launch_path"].ConstCast<json::String>().Value(), m_folder + "/Game64.app");
  EXPECT_EQ(Call(kMethodPost, "/gamesession/abc/1", "{}").status, 405);
  // The sessions are kept with the product, not as resources of agent.db.
  json::Object stored;
  dynamic_cast<CompositeResource*>(Db()->Find(Uri("/gamesession")).Get())->WriteJson(stored);
  EXPECT_EQ(Text(stored), "{\n\t\"gamesessionroot\" : []\n}");

  // A second game of a product without supports_multibox is refused by the first.
  EXPECT_EQ(Post("{\"uid\":\"abc\",\"run64bit\":\"yes\"}").body,
            "{\n\t\"error\" : 2410.000000,\n\t\"conflict_uri\" : \"/gamesession/abc\"\n}");
  // The refusal comes before the launch: the script still counts just the first game.
  EXPECT_EQ(m_script.launches.size(), 1u);

  // DELETE of the product's sessions ends every game and forgets them.
  EXPECT_EQ(Call(kMethodDelete, "/gamesession/abc").status, 200);
  // The script lists the sessions that are still alive, so an empty list means the session objects
  // themselves are gone, not only their resources.
  EXPECT_EQ(m_script.sessions.size(), 0u);
  EXPECT_TRUE(product->GetSessionNumbers().empty());
  EXPECT_EQ(Call(kMethodGet, "/gamesession/abc").result, -1);
  EXPECT_EQ(Call(kMethodGet, "/gamesession/abc/1").result, -1);
  // With the last session gone its operation has ended too, and the product is free for updates
  // again.
  EXPECT_EQ(product->GetRunningKinds(), (std::vector<int32_t>{0}));
}

TEST_F(GameSessionTest, TheSessionResourcesOfRunningGamesComeBackAfterARestart) {
  Published("abc", Record(m_folder));
  ASSERT_EQ(Post("{\"uid\":\"abc\"}").status, 200);
  // Saved while the game runs, since the reopened tree knows only what was stored.
  ASSERT_TRUE(Db()->Save());
  std::vector<Scoped<ScriptedSession>> alive;
  // The script's list shrinks as sessions go, so references are taken first and the loop that
  // releases the operations runs over this copy.
  for (ScriptedSession* session : m_script.sessions) alive.emplace_back(session);
  // Gives up the operations without ending the games, as when the Vedev stops and its games run
  // on.
  for (const Scoped<ScriptedSession>& session : alive) session->ReleaseOperation();
  alive.clear();
  Database::ResetForTesting();
  // The first argument is true here and false in SetUp: the stored tree is read back.
  OpenTree(true, true);
  const Answer answer = Call(kMethodGet, "/gamesession/abc/1");
  EXPECT_EQ(answer.status, 200);
  // Nothing was launched since the restart, so the pid can only come from the stored session.
  EXPECT_EQ(Body(answer)["pid"].ConstCast<json::Number>().Value(), 4000);
  // The game still holds its product: a second one is refused by it.
  EXPECT_EQ(Post("{\"uid\":\"abc\"}").body,
            "{\n\t\"error\" : 2410.000000,\n\t\"conflict_uri\" : \"/gamesession/abc\"\n}");
}

TEST_F(GameSessionTest, OneGameEndsByItsOwnDeleteAndTheOthersRun) {
  // supports_multibox lets the second game start beside the first; without it the second POST
  // would be refused.
  Scoped<Product> product =
      Published("abc", Record(m_folder, "\"supports_multibox\":true"));
  ASSERT_EQ(Post("{\"uid\":\"abc\"}").status, 200);
  ASSERT_EQ(Post("{\"uid\":\"abc\",\"run64bit\":false}").status, 200);
  ASSERT_EQ(m_script.sessions.size(), 2u);
  // Taken before the DELETE, because the list moves up when the first session leaves it.
  ScriptedSession* second = m_script.sessions[1];
  EXPECT_EQ(Call(kMethodDelete, "/gamesession/abc/1").status, 200);
  EXPECT_EQ(m_script.sessions, (std::vector<ScriptedSession*>{second}));
  EXPECT_EQ(second->terminates, 0);
  // The remaining session keeps its number 2, so the URI a client holds for it stays good.
  EXPECT_EQ(product->GetSessionNumbers(), (std::vector<int32_t>{2}));
  EXPECT_EQ(Call(kMethodGet, "/gamesession/abc/2").status, 200);
}

TEST_F(GameSessionTest, StartsThatCannotRunAreAnswered) {
  // The override sends requests for "abc" to "main", and the response URI names the product that
  // really runs.
  Published("abc", Record(m_folder, "\"uid_override\":\"main\""));
  Scoped<Product> main = Published("main", Record(GameFolder("Main")));
  // The product stands for "main": the session is that product's.
  EXPECT_EQ(Post("{\"uid\":\"abc\"}").body,
            "{\n\t\"response_uri\" : \"/gamesession/main\"\n}");
  EXPECT_EQ(main->GetSessionNumbers(), (std::vector<int32_t>{1}));
  EXPECT_EQ(Call(kMethodGet, "/gamesession/main/1").status, 200);

  Published("plain", Record(GameFolder("Plain")));
  // From here on every scripted launch fails.
  m_script.launchWorks = false;
  testing::internal::CaptureStdout();
  const Answer failed = Post("{\"uid\":\"plain\"}");
  const std::string printed = testing::internal::GetCapturedStdout();
  const std::string program = Path("Games/Plain") + "/Game.app";
  // The answer names the full path of the program that was tried, here the folder's default one.
  EXPECT_EQ(failed.body,
            "{\n\t\"error\" : 2115.000000,\n\t\"launch_path\" : \"" + program + "\"\n}");
  const std::string line = "GameSessionRootResource - Failed to execute (" + program + ").\n";
  EXPECT_NE(printed.find(line), std::string::npos);
  EXPECT_TRUE(Logged(line, kLogErrors));
  // One entry, carrying the 2115 that was answered: the start of "main" before it reported no
  // failure.
  EXPECT_EQ(m_script.stages, (Strings{"5/2115"}));

  // A uid that is no text counts as a missing one, and one argument that is no text refuses the
  // whole start instead of being left out.
  struct Case {
    const char* body;
    int32_t status;
    const char* answer;
  } cases[] = {
      {"{\"uid\":7}", 400, "{\n\t\"error\" : 2312.000000\n}"},
      {"{\"uid\":\"nobody\"}", 200, "{\n\t\"error\" : 2421.000000\n}"},
      {"{\"uid\":\"plain\",\"launch_arguments\":[\"a\",3]}", 400,
       "{\n\t\"error\" : 2311.000000\n}"},
  };
  // Emptied because the starts above were recorded; only then does the check after the loop show
  // that none of these bodies led to a launch.
  m_script.launches.clear();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const Answer answer = Post(c.body);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.answer);
  }
  EXPECT_TRUE(m_script.launches.empty());
}

// GameSession with real programs, copied into a game folder.
class GameLaunchTest : public ProductTest {
 protected:
  void SetUp() override {
    ProductTest::SetUp();
    // Shortens the pauses between the front thread's rounds, so that waiting for the thread does
    // not slow the tests down.
    GameSession::SetPauseForTesting(2);
    m_folder = Path("Games/Real");
    fs::create_directories(m_folder);
  }
  // A program of the folder: a copy of `from`, or a script of `text`.
  std::string Program(const std::string& name, const std::string& from,
                      const std::string& text = "") {
    const std::string path = m_folder + "/" + name;
    // An empty text selects the copy, so a script must not be empty.
    if (text.empty()) {
      fs::copy_file(from, path);
    } else {
      // The temporary stream closes the file at the end of this statement. It has to be closed
      // before the launch, because a file still open for writing can fail to execute.
      std::ofstream(path) << text;
    }
    // A file written through a stream is not executable, so the right is given here.
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  // Gives an empty text for a missing file, so a test can poll for a file that the program has yet
  // to write.
  static std::string Read(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  std::string m_folder;
};

TEST_F(GameLaunchTest, TheProgramGetsItsArgumentsAsTheyAreInItsFolder) {
  // Writes each argument followed by "|" and then the working folder on the same line. The first
  // line break comes from pwd, so its arrival means that the arguments are all there.
  const std::string program = Program(
      "Game", "", "#!/bin/sh\nprintf '%s|' \"$@\" > args.txt\npwd >> args.txt\n");
  testing::internal::CaptureStdout();
  Scoped<GameSession> session =
      GameSession::Launch(program, {"-a", "b \"c\"", "$(touch pwned); ls"}, false);
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(session);
  ASSERT_TRUE(WaitUntil([&] { return Read(m_folder + "/args.txt").find('\n') != std::string::npos; }));
  // The third argument would create "pwned" if a shell expanded it; it arrives as one piece of
  // text instead. The folder is compared in its canonical form because its path may run through a
  // link.
  EXPECT_EQ(Read(m_folder + "/args.txt"),
            "-a|b \"c\"|$(touch pwned); ls|" + fs::canonical(m_folder).string() + "\n");
  EXPECT_FALSE(fs::exists(m_folder + "/pwned"));
  // This form is for display: the arguments are joined by line breaks and lose their quotes, so
  // the second reads b c here although the program received b "c".
  EXPECT_EQ(session->GetParameters(), "-a\nb c\n$(touch pwned); ls");
  const std::string line = "Launching " + program + " w/ -a\nb c\n$(touch pwned); ls\n" +
                           std::string(46, '*') + "\n";
  EXPECT_NE(printed.find(line), std::string::npos);
  EXPECT_TRUE(Logged(line));
  // The front thread ends by itself, even for a program that is gone almost at once.
  ASSERT_TRUE(WaitUntil([&] { return session->IsFrontThreadDone(); }));
}

TEST_F(GameLaunchTest, ASessionWatchesAndEndsItsGame) {
  // A copy inside the game folder, run with 30 seconds to sleep: long enough to still be running
  // when it is ended.
  const std::string program = Program("Game", "/usr/bin/sleep");
  Scoped<GameSession> session = GameSession::Launch(program, {"30"}, false);
  ASSERT_TRUE(session);
  EXPECT_GT(session->GetPid(), 0);
  EXPECT_TRUE(session->IsRunning());
  EXPECT_TRUE(session->Terminate());
  // The process does not vanish the moment it is told to end, so the state is polled.
  ASSERT_TRUE(WaitUntil([&] { return !session->IsRunning(); }));
  // With the game gone there is nothing left to end, and Terminate says so.
  EXPECT_FALSE(session->Terminate());
  // A stored session has no program to look for until the product names it.
  GameSession stored("x", getpid());
  EXPECT_FALSE(stored.IsRunning());
  EXPECT_FALSE(stored.Terminate());

  testing::internal::CaptureStdout();
  // A program that is not there gives a null session, and the reason is both printed and logged as
  // an error.
  EXPECT_FALSE(GameSession::Launch(m_folder + "/Missing", {}, false));
  const std::string line =
      "GameSession: Could not find the binary launch path at \"" + m_folder + "/Missing\".\n";
  EXPECT_EQ(testing::internal::GetCapturedStdout(), line);
  EXPECT_TRUE(Logged(line, kLogErrors));
}

TEST_F(GameLaunchTest, ASwitcherSessionFollowsTheChildItStarts) {
  // The script starts the game in the background and waits for it, so it stays alive as the parent
  // whose child is to be found.
  const std::string program =
      Program("Switcher", "", "#!/bin/sh\n/usr/bin/sleep 30 &\nwait\n");
  Scoped<GameSession> session = GameSession::Launch(program, {}, true);
  ASSERT_TRUE(session);
  const int32_t launched = session->GetPid();
  ASSERT_GT(launched, 0);
  // The front thread replaces the launched pid with the child's, so the pid is read again only
  // after that thread is done.
  ASSERT_TRUE(WaitUntil([&] { return session->IsFrontThreadDone(); }));
  const int32_t child = session->GetPid();
  EXPECT_NE(child, launched);
  EXPECT_TRUE(session->IsRunning());
  EXPECT_TRUE(session->Terminate());  // the game itself
  // Signal 0 sends nothing and only asks whether the process exists. A dead child would still be
  // found until its parent collects it, which the script's wait does.
  EXPECT_TRUE(WaitUntil([&] { return kill(child, 0) != 0; }));
  // In case the script outlives its child; it must not be left behind by the test.
  kill(launched, SIGKILL);
}

TEST_F(GameLaunchTest, ASwitcherWhoseChildNeverComesIsGivenUp) {
  // Plain sleep starts no child, so the search has nothing to find.
  const std::string program = Program("Switcher", "/usr/bin/sleep");
  testing::internal::CaptureStdout();
  Scoped<GameSession> session = GameSession::Launch(program, {"30"}, true);
  ASSERT_TRUE(session);
  const int32_t launched = session->GetPid();
  // The front thread gives up after all of its rounds, each a look through every process of the
  // machine, which on a loaded machine takes far longer than the rounds' pauses.
  const bool gaveUp =
      WaitUntil([&] { return session->IsFrontThreadDone(); }, std::chrono::seconds(120));
  // Taken back before the check, so that a failure can show what was printed.
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(gaveUp) << printed;
  const std::string line =
      "GameSession: Could not find the child process id for " + std::to_string(session->GetPid()) +
      "\n";
  EXPECT_NE(printed.find(line), std::string::npos);
  EXPECT_TRUE(Logged(line, kLogErrors));
  EXPECT_EQ(session->GetPid(), launched);  // no child: the launched program stays the game
  // The launched program is still the session's game, so this ends the sleeping process.
  session->Terminate();
}

TEST_F(GameLaunchTest, DestroyingASessionStopsItsFrontThread) {
  // A longer pause than the fixture's, so that the front thread is still busy with its rounds when
  // the session is destroyed.
  GameSession::SetPauseForTesting(300);
  const std::string program = Program("Switcher", "/usr/bin/sleep");
  Scoped<GameSession> session = GameSession::Launch(program, {"30"}, true);
  ASSERT_TRUE(session);
  // Read now because the session is gone by the time a failure message would need it.
  const int32_t pid = session->GetPid();
  session->Terminate();
  const auto start = std::chrono::steady_clock::now();
  testing::internal::CaptureStdout();
  // Drops the last reference inside the capture, because the message about the stopped thread is
  // printed while the session is destroyed. The limit of 3 seconds shows that the destructor stops
  // the thread early and does not wait out the rounds.
  session.Reset();
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_NE(printed.find("GameSession: Stopped BringToFront thread."), std::string::npos)
      << pid;
}

}  // namespace
}  // namespace Vedev::Testing
