// The version report against a cpp-httplib server that records what it was sent and fails on
// demand: the posted XML, the retries with their pauses and time-outs, and the answer read back.
#include "shared/Reports/VersionReport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "core/System/URL/DownloadCallback.h"
#include "shared/Testing/RecordingServer.h"

namespace Version {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using Shared::Testing::RecordingServer;
using Shared::Testing::Route;

// Two records share a program code, and the K2 record shares its component code with one of them,
// so a match has to compare both codes to find the right one.
std::vector<VersionRecord> Posted() {
  return {
      {ProgramCode::FromText("Qor"), ProgramCode::FromText("Game"), "/Games/Qor/Qor.app", "1.2.3.4"},
      {ProgramCode::FromText("Qor"), ProgramCode::FromText("enUS"), "/Games/Qor/Data", "1.2.3.4"},
      {ProgramCode::FromText("K2"), ProgramCode::FromText("Game"), "/Games/K2", "2.0.0.7"},
  };
}

// (program/component, text) of every entry, in the map's order.
std::vector<std::pair<std::string, std::string>> Entries(const VersionAnswerMap& answers) {
  // Built in iteration order, so comparing the vector also checks how VersionRecordLess sorts the
  // map.
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [record, text] : answers) {
    out.emplace_back(record.program.ToString() + "/" + record.component.ToString(), text);
  }
  return out;
}

// One entry whose codes are not among those of Posted(). If Gm3/Old is still there after a post,
// the map was left alone; if it is gone, the map was replaced.
VersionAnswerMap Sentinel() {
  VersionAnswerMap map;
  map.emplace(VersionRecord(ProgramCode::FromText("Gm3"), ProgramCode::FromText("Old"), "", ""),
              "kept");
  return map;
}

// Puts recorders in place of the sleep and the log, so retries run without waiting and their
// pauses can be compared. The sender stays null unless a test sets it, so posts go through the
// real client to the recording server. Both recorders capture this, so the options must not be
// used after the fixture is gone.
class VersionReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_options.sleep = [this](uint32_t ms) { m_pauses.push_back(ms); };
    m_options.log = [this](const std::string& line) { m_log += line; };
  }

  // Every line told to the log so far.
  const std::string& GeneralLog() const { return m_log; }

  // Product kind 1 gives the program attribute "Qor" in the posted XML.
  bool Post(VersionAnswerMap* answers) {
    return PostVersionRecords(1, m_server.URL("/version"), Posted(), answers, m_options);
  }

  RecordingServer m_server;
  ReportOptions m_options;
  std::vector<uint32_t> m_pauses;
  std::string m_log;
};

TEST_F(VersionReportTest, PostsTheVersionXmlAndMapsTheAnswer) {
  // The second element names a component that was not posted, so its text must not turn up in the
  // map.
  m_server.Set("/version",
               Route::Body("<answers><record program=\"Qor\" component=\"Game\">a;b;c</record>"
                           "<record program=\"Qor\" component=\"frFR\">ignored</record></answers>"));
  VersionAnswerMap answers = Sentinel();
  ASSERT_TRUE(Post(&answers));

  const auto requests = m_server.Requests();
  // Stops the test here when the count is wrong, since the lines below index the first request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].Header("Content-type"), "text/html");
  EXPECT_EQ(requests[0].body,
            "<version program=\"Qor\">"
            "<record program=\"Qor\" component=\"Game\" version=\"1.2.3.4\" />"
            "<record program=\"Qor\" component=\"enUS\" version=\"1.2.3.4\" />"
            "<record program=\"K2\" component=\"Game\" version=\"2.0.0.7\" />"
            "</version>\r\n");
  // The answer's map replaced the old one; its key is the posted record itself.
  EXPECT_THAT(Entries(answers), ElementsAre(Pair("Qor/Game", "a;b;c")));
  // The answer carries no path, so finding one in the key shows that the key came from the posted
  // record and not from the element.
  EXPECT_EQ(answers.begin()->first.path, "/Games/Qor/Qor.app");
  EXPECT_TRUE(m_pauses.empty());
}

// Runs with the default of ten attempts. Nine failures leave the tenth attempt to succeed; with
// ten or more the loop ends first, so 25 failures still bring only ten requests.
TEST_F(VersionReportTest, FailedAttemptsAreRetriedWithTheirPauses) {
  struct Case {
    int failures;
    bool result;
    size_t requests;
  } cases[] = {{1, true, 2}, {9, true, 10}, {10, false, 10}, {25, false, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failures);
    // A server of its own for each case, so the request count starts at 0.
    RecordingServer server;
    server.Set("/version",
               Route::Body("<r><record program=\"K2\" component=\"Game\">x</record></r>",
                           c.failures));
    // The fixture's list would otherwise still hold the pauses of the case before.
    m_pauses.clear();
    VersionAnswerMap answers = Sentinel();
    EXPECT_EQ(PostVersionRecords(3, server.URL("/version"), Posted(), &answers, m_options),
              c.result);
    EXPECT_EQ(server.Requests().size(), c.requests);
    // A pause after every failed attempt but the tenth: nine pauses add 900 ms at most.
    EXPECT_EQ(m_pauses, std::vector<uint32_t>(c.requests - 1, 100));
    if (c.result) {
      EXPECT_THAT(Entries(answers), ElementsAre(Pair("K2/Game", "x")));
      // Searching backwards from position 0 can only match at the very start of the body. Product
      // kind 3 gives "K2" here.
      EXPECT_EQ(server.Requests().back().body.rfind("<version program=\"K2\">", 0), 0u);
    } else {
      EXPECT_THAT(Entries(answers), ElementsAre(Pair("Gm3/Old", "kept")));
      EXPECT_THAT(GeneralLog(), ::testing::HasSubstr("Version report to " + server.URL("/version") +
                                                     " failed 10 times (result 1)\n"));
    }
  }
}

// The two bodies without content succeed and leave nothing to read; the others reach the parser
// and fail. In the cut case the parser has already made an entry for Qor/Game when the text ends,
// and that entry must not show in the caller's map.
TEST_F(VersionReportTest, EmptyAndMalformedAnswersLeaveTheMap) {
  struct Case {
    const char* name;
    Route route;
    bool result;
  } cases[] = {
      {"empty body", Route::Body(""), true},
      {"no content", Route::Status(204), true},
      {"not xml", Route::Body("a;b;c"), false},
      {"cut xml", Route::Body("<r><record program=\"Qor\" component=\"Game\">a;b"), false},
      {"two roots", Route::Body("<r/><r/>"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingServer server;
    server.Set("/version", c.route);
    VersionAnswerMap answers = Sentinel();
    EXPECT_EQ(PostVersionRecords(1, server.URL("/version"), Posted(), &answers, m_options),
              c.result);
    EXPECT_THAT(Entries(answers), ElementsAre(Pair("Gm3/Old", "kept")));
    // A malformed answer is the server's: asking again would bring the same.
    EXPECT_EQ(server.Requests().size(), 1u);
    // The line is required for a refused answer and ruled out for an accepted one. The log grows
    // from case to case; the accepted cases come first, so they cannot find a line left by a
    // refused one.
    EXPECT_EQ(GeneralLog().find("answer from " + server.URL("/version") +
                                " is not well-formed XML") != std::string::npos,
              !c.result);
  }
}

// A sender that completes each attempt with the next scripted code and notes its time-out. The
// code kNoRequest stands for a request that could not be made: nothing is called.
constexpr int32_t kNoRequest = -1;
// When the script runs out, further attempts complete with kResultFailure.
struct ScriptedSender {
  std::vector<int32_t> codes;
  std::vector<uint32_t> timeouts;
  size_t next = 0;

  bool operator()(const char*, Quillmar::URL::DownloadCallback* callback) {
    // Noted before the code is looked at, so an attempt that makes no request is counted too.
    timeouts.push_back(callback->GetTimeout());
    const int32_t code = next < codes.size() ? codes[next++] : Quillmar::URL::kResultFailure;
    // The callback is not touched, so the code set before the attempt is the one
    // PostVersionRecords sees.
    if (code == kNoRequest) return false;
    // OnFinished has to come first: it sets the event that OnRequestDone waits on. The other way
    // round the wait would last for the whole time-out, 60000 ms on a first attempt.
    callback->OnFinished(code);
    callback->OnRequestDone();
    return code == Quillmar::URL::kResultSuccess;
  }
};

TEST_F(VersionReportTest, TimedOutAttemptsDoubleTheTimeoutUpToTheCap) {
  using namespace Quillmar::URL;
  // Each list of time-outs has one value per attempt made. In the second case the lost connection
  // keeps 60000, the time-out of the second attempt makes the third use 120000, the plain failure
  // keeps that for the fourth, and success ends the loop.
  struct Case {
    const char* name;
    std::vector<int32_t> codes;
    std::vector<uint32_t> timeouts;
  } cases[] = {
      {"time-outs double to the cap",
       std::vector<int32_t>(10, kResultTimeout),
       {60000, 120000, 240000, 300000, 300000, 300000, 300000, 300000, 300000, 300000}},
      {"other failures keep it",
       {kResultConnectionLost, kResultTimeout, kResultFailure, kResultSuccess},
       {60000, 60000, 120000, 120000}},
      // The time-out of the attempt before is not taken for this one's.
      {"a request that cannot be made", {kResultTimeout, kNoRequest, kNoRequest, kResultSuccess},
       {60000, 120000, 120000, 120000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Shared because std::function may copy the lambda: every copy then writes to the same sender,
    // and its list can be read after the post.
    auto sender = std::make_shared<ScriptedSender>();
    sender->codes = c.codes;
    m_options.send = [sender](const char* url, DownloadCallback* callback) {
      return (*sender)(url, callback);
    };
    VersionAnswerMap answers;
    // The URL is only handed to the scripted sender, which ignores it, so no connection is made.
    PostVersionRecords(1, "http://127.0.0.1:9/version", Posted(), &answers, m_options);
    EXPECT_EQ(sender->timeouts, c.timeouts);
  }
}

// The first attempt waits 200 ms and the second 400 ms, since a timed-out attempt doubles the next
// time-out. The pause between them is only recorded. The bound of ten seconds is loose for a slow
// machine, yet far below the default time-out of 60000 ms.
TEST_F(VersionReportTest, ServerThatNeverAnswersEndsEachAttemptAtItsTimeout) {
  m_server.Set("/version", Route::Silent());
  m_options.attempts = 2;
  m_options.timeoutMs = 200;
  const auto start = std::chrono::steady_clock::now();
  VersionAnswerMap answers = Sentinel();
  EXPECT_FALSE(Post(&answers));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // Two requests show that the second attempt was made after the first one timed out.
  EXPECT_EQ(m_server.Requests().size(), 2u);
  EXPECT_THAT(Entries(answers), ElementsAre(Pair("Gm3/Old", "kept")));
}

// Feeds the reader directly, without a post. Once an element has matched, its record is out of the
// list, so a second element with the same codes finds nothing and its text is dropped. Attributes
// are handled in the order they are written, so a component that comes first is met while the
// program is still empty.
TEST(VersionAnswer, RecordsMatchPostedRecordsOnce) {
  // The last field counts the posted records left without an element, out of three. The parser
  // turns a carriage return and line feed into one line feed, as XML asks. In the last case Game
  // sorts before enUS because a capital G has a lower character code than a small e.
  struct Case {
    const char* name;
    std::string xml;
    std::vector<std::pair<std::string, std::string>> entries;
    size_t unmatched;
  } cases[] = {
      {"one record", "<a><record program=\"Qor\" component=\"Game\">a;b;c</record></a>",
       {{"Qor/Game", "a;b;c"}}, 2},
      {"text in pieces: entities, character references, CDATA",
       "<a><record program=\"Qor\" component=\"Game\">a&amp;b&#59;<![CDATA[c<d]]>e</record></a>",
       {{"Qor/Game", "a&b;c<de"}}, 2},
      {"text on its own lines",
       "<a>\n  <record program=\"Qor\" component=\"Game\">\n    a;b;c\n  </record>\n</a>\n",
       {{"Qor/Game", "a;b;c"}}, 2},
      {"line breaks inside the text stay",
       "<a><record program=\"K2\" component=\"Game\">one\r\ntwo\nthree</record></a>",
       {{"K2/Game", "one\ntwo\nthree"}}, 2},
      {"second element for the same record finds nothing",
       "<a><record program=\"Qor\" component=\"Game\">first</record>"
       "<record program=\"Qor\" component=\"Game\">second</record></a>",
       {{"Qor/Game", "first"}}, 2},
      {"component before program matches nothing",
       "<a><record component=\"Game\" program=\"Qor\">x</record></a>", {}, 3},
      {"record of no posted record",
       "<a><record program=\"Gm3\" component=\"Game\">x</record>"
       "<record program=\"Qor\" component=\"deDE\">y</record></a>",
       {}, 3},
      {"text outside records", "<a>loose<record program=\"Qor\" component=\"enUS\"/>more</a>",
       {{"Qor/enUS", ""}}, 2},
      {"all three, map in code order",
       "<a><record program=\"Qor\" component=\"enUS\">2</record>"
       "<record program=\"K2\" component=\"Game\">1</record>"
       "<record program=\"Qor\" component=\"Game\">3</record></a>",
       {{"K2/Game", "1"}, {"Qor/Game", "3"}, {"Qor/enUS", "2"}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VersionAnswerState state;
    state.unmatched = Posted();
    EXPECT_TRUE(ReadVersionAnswer(state, c.xml));
    EXPECT_EQ(Entries(state.answers), c.entries);
    EXPECT_EQ(state.unmatched.size(), c.unmatched);
    // The pointer aims into the map of answers, so it must not be left set after the read.
    EXPECT_EQ(state.current, nullptr);
  }
}

// The first element takes the "/a" record and makes the entry. The second takes the "/b" record,
// finds an entry with equal codes and replaces its text, so both records are used up and one entry
// remains.
TEST(VersionAnswer, TwoPostedRecordsWithTheSameCodesShareOneEntry) {
  VersionAnswerState state;
  state.unmatched = {
      {ProgramCode::FromText("Qor"), ProgramCode::FromText("Game"), "/a", "1.0.0.0"},
      {ProgramCode::FromText("Qor"), ProgramCode::FromText("Game"), "/b", "2.0.0.0"},
  };
  EXPECT_TRUE(ReadVersionAnswer(state, "<a><record program=\"Qor\" component=\"Game\">first</record>"
                                       "<record program=\"Qor\" component=\"Game\">second</record></a>"));
  EXPECT_TRUE(state.unmatched.empty());
  EXPECT_EQ(Entries(state.answers), (std::vector<std::pair<std::string, std::string>>{
                                        {"Qor/Game", "second"}}));
  // The map keeps the key it already has when an equal one is added, so the path is that of the
  // first record.
  EXPECT_EQ(state.answers.begin()->first.path, "/a");
}

// An empty text is a failure here, though PostVersionRecords accepts an empty answer, because it
// returns before reading it. The text with a zero byte is built with its length of 8, as it would
// otherwise end at that byte.
TEST(VersionAnswer, MalformedTextIsAFailure) {
  for (const std::string& xml : std::vector<std::string>{"", "a;b;c", "<a><record program=\"Qor\" component=\"Game\">x</a>",
                                "<a>&undefined;</a>", std::string("<a>\0</a>", 8)}) {
    SCOPED_TRACE(xml);
    VersionAnswerState state;
    state.unmatched = Posted();
    EXPECT_FALSE(ReadVersionAnswer(state, xml));
    // With the mismatched end tag the parser stops inside a matched record and OnEnd is not called
    // for it, so the reader itself has to reset the pointer.
    EXPECT_EQ(state.current, nullptr);
  }
}

}  // namespace
}  // namespace Version
