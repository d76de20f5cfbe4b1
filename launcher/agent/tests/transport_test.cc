// The HTTP transport: against the built Vedev, the token, failure results and their reports with
// the Vedev's reasons, bodies, and the log; against a plain loopback HTTP peer what no Vedev
// shows (the header lines sent, large and slow replies, redirects); against a refused port and a
// peer that hangs up, the faults of a connection.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/System/Net/testing/RefusingPort.h"
#include "core/Testing/LoopbackServer.h"
#include "launcher/agent/CommandResults.h"
#include "launcher/agent/Transport.h"
#include "launcher/agent/tests/RunningVedev.h"
#include "shared/Testing/RecordingServer.h"

namespace Corvane {
namespace {

using Testing::SuiteVedev;

// The "authorization" member of a registration's answer.
std::string TokenIn(const std::string& reply) {
  // Matches the Vedev's own spacing exactly. A reply written without the blanks around the colon
  // would give no token.
  const std::string key = "\"authorization\" : \"";
  const size_t at = reply.find(key);
  if (at == std::string::npos) return {};
  const size_t from = at + key.size();
  // The value runs to the next quote with no regard for escapes: for "authorization" : "AB" it
  // starts at A and has length 2.
  return reply.substr(from, reply.find('"', from) - from);
}

class AgentTransportTest : public testing::Test {
 protected:
  // One Vedev serves the whole suite, so what a test changes in it, such as the preferences, is
  // still there for the tests that follow.
  static void SetUpTestSuite() { ASSERT_TRUE(SuiteVedev::Start()); }
  static void TearDownTestSuite() { SuiteVedev::Stop(); }
  void SetUp() override {
    Transport::GlobalInit();
    // Asking /agent without a token is how a client registers. The answer carries the token that
    // the tests send, and it holds until the next registration replaces it.
    ASSERT_TRUE(Transport::Get(nullptr, Url("/agent"), &m_reply, &m_result, &m_status));
    m_token = TokenIn(m_reply);
    ASSERT_FALSE(m_token.empty()) << m_reply;
  }
  void TearDown() override { Transport::GlobalCleanup(); }

  static std::string Url(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(SuiteVedev::Get().port) + path;
  }

  Testing::AgentEnvironment m_environment;
  std::string m_token;
  std::string m_reply = "before";
  CURLcode m_result = CURLE_OK;
  int32_t m_status = -1;
};

// A null token and an empty one are treated alike: both may register at /agent, and both get 401
// elsewhere, as a wrong token does.
TEST_F(AgentTransportTest, OnlyTheRegisteredTokenIsServed) {
  struct Case {
    const char* token;  // null: none
    const char* path;
    int32_t status;
  } cases[] = {
      {nullptr, "/agent", 200}, {"", "/agent", 200},     {nullptr, "/option", 401},
      {"", "/option", 401},     {"ABC123", "/option", 401},
  };
  for (const Case& c : cases) {
    const bool served = Transport::Get(c.token, Url(c.path), &m_reply, &m_result, &m_status);
    EXPECT_EQ(m_status, c.status) << (c.token ? c.token : "null") << " " << c.path;
    EXPECT_EQ(served, c.status == 200) << (c.token ? c.token : "null") << " " << c.path;
  }
  // Each registration above replaced the token; the last one's is served.
  ASSERT_TRUE(Transport::Get("", Url("/agent"), &m_reply, &m_result, &m_status));
  // Takes the token from the answer just received, because m_token from SetUp was replaced by the
  // registrations in between.
  ASSERT_TRUE(Transport::Get(TokenIn(m_reply).c_str(), Url("/option"), &m_reply, &m_result,
                             &m_status));
  EXPECT_EQ(m_result, CURLE_OK);
  EXPECT_EQ(m_status, 200);
  EXPECT_NE(m_reply.find("\"p2penable\""), std::string::npos) << m_reply;
}

TEST_F(AgentTransportTest, ErrorStatusesFailAndHandBackTheVedevsAnswer) {
  EXPECT_FALSE(Transport::Get(m_token.c_str(), Url("/game/nothing"), &m_reply, &m_result,
                              &m_status));
  EXPECT_EQ(m_result, CURLE_HTTP_RETURNED_ERROR);
  EXPECT_EQ(m_status, 404);
  // A GET that ends in 404 raises nothing, although the transfer itself counted as failed. The
  // caller learns of it from the return value and the status.
  EXPECT_NO_THROW(Transport::ReportError(m_result, Url("/game/nothing"), "GET", m_status, m_reply));

  EXPECT_FALSE(Transport::Delete("t", Url("/agent"), &m_reply, &m_result, &m_status));
  try {
    Transport::ReportError(m_result, Url("/agent"), "DELETE", m_status);
    // Reached only when no exception came, so a failure that goes unreported cannot pass the test.
    FAIL();
  } catch (const EngineException& e) {
    EXPECT_EQ(e.Code(), 5);
    EXPECT_EQ(std::string(e.Message()),
              "AgentClient DELETE Error - URL: " + Url("/agent") + " - Bad Authentication: 401");
  }

  EXPECT_FALSE(Transport::Post("t", Url("/install"), "{}", &m_reply, &m_result, &m_status));
  try {
    Transport::ReportError(m_result, Url("/install"), "POST", m_status);
    FAIL();
  } catch (const EngineException& e) {
    // A 401 to a POST is reported as a plain HTTP error with code 4, while GET and DELETE turn the
    // same status into code 5 with the authentication text.
    EXPECT_EQ(e.Code(), 4);
    EXPECT_EQ(std::string(e.Message()),
              "AgentClient POST Error - URL: " + Url("/install") + " - HTTP Error: 401");
    EXPECT_EQ(e.HttpStatus(), 401);
    // No reply was passed to ReportError, so there is no reason to read and the value is 0. The
    // next case passes the reply and gets 2311.
    EXPECT_EQ(e.AgentError(), 0);
  }

  // The Vedev's reason travels with the failure.
  EXPECT_FALSE(Transport::Post(m_token.c_str(), Url("/install"), "not json", &m_reply, &m_result,
                               &m_status));
  try {
    Transport::ReportError(m_result, Url("/install"), "POST", m_status, m_reply);
    FAIL();
  } catch (const EngineException& e) {
    EXPECT_EQ(e.Code(), 4);
    EXPECT_EQ(e.HttpStatus(), 400);
    EXPECT_EQ(e.AgentError(), 2311);
  }
}

// ReportError is called directly, with no connection behind it. In these rows POST reports its
// HTTP error, while GET and DELETE stay quiet about one unless it is 401. Failures without an HTTP
// status are reported for every verb.
TEST(TransportReportTest, ReportsNameTheFailure) {
  struct Case {
    CURLcode result;
    const char* verb;
    int32_t status;
    int32_t code;  // 0: quiet
    const char* tail;
  } cases[] = {
      {CURLE_HTTP_RETURNED_ERROR, "POST", 500, 4, " - HTTP Error: 500"},
      {CURLE_HTTP_RETURNED_ERROR, "GET", 401, 5, " - Bad Authentication: 401"},
      {CURLE_HTTP_RETURNED_ERROR, "GET", 500, 0, ""},
      {CURLE_HTTP_RETURNED_ERROR, "DELETE", 404, 0, ""},
      {CURLE_OPERATION_TIMEDOUT, "GET", 0, 3, " - Connection Timeout"},
      {CURLE_COULDNT_CONNECT, "DELETE", 0, 4, " - Could not connect"},
      {CURLE_GOT_NOTHING, "GET", 0, 1, " - Unknown Failure"},
      {CURLE_FAILED_INIT, "POST", 0, 1, " - Unknown Failure"},
  };
  for (const Case& c : cases) {
    try {
      Transport::ReportError(c.result, "http://127.0.0.1:1/x", c.verb, c.status);
      // Reached when nothing was thrown, which is right for the rows with code 0 alone. A row that
      // should have raised an error fails here.
      EXPECT_EQ(c.code, 0) << c.result << " " << c.verb;
    } catch (const EngineException& e) {
      EXPECT_EQ(e.Code(), c.code) << c.result << " " << c.verb;
      EXPECT_EQ(std::string(e.Message()),
                std::string("AgentClient ") + c.verb + " Error - URL: http://127.0.0.1:1/x" + c.tail);
    }
  }
}

// The string is given its length, 24: 19 bytes of JSON, the zero byte and 4 more. Without the
// length it would already end at the zero and the test would prove nothing.
TEST_F(AgentTransportTest, TheBodyEndsAtItsFirstZeroByte) {
  // Sent whole, the tail would make the preferences unreadable.
  const std::string withZero("{\"p2penable\":false}\0tail", 24);
  ASSERT_TRUE(Transport::Post(m_token.c_str(), Url("/option"), withZero.c_str(), &m_reply,
                              &m_result, &m_status))
      << m_status << " " << m_reply;
  ASSERT_TRUE(Transport::Get(m_token.c_str(), Url("/option"), &m_reply, &m_result, &m_status));
  EXPECT_NE(m_reply.find("\"p2penable\" : false"), std::string::npos) << m_reply;
}

TEST_F(AgentTransportTest, ExchangesAreLoggedWithoutTheToken) {
  ASSERT_TRUE(Transport::Post(m_token.c_str(), Url("/version"), "{\"uid\":\"gm3\"}", &m_reply,
                              &m_result, &m_status));
  // Kept aside because the next call overwrites m_reply, and the log is searched for this text
  // later.
  const std::string version = m_reply;
  ASSERT_TRUE(Transport::Get("", Url("/agent"), &m_reply, &m_result, &m_status));
  const std::string secret = TokenIn(m_reply);  // the caller gets it whole
  ASSERT_EQ(secret.size(), 32u);
  // Sends the token in a request as well, so the search of the log covers both ways it travels, in
  // an answer and in a header.
  Transport::Get(secret.c_str(), Url("/game/nothing"), &m_reply, &m_result, &m_status);

  const std::string log = m_environment.ClientLog();
  // The text searched for stops before the time taken, which differs from run to run.
  EXPECT_NE(log.find("POST: " + Url("/version") + "\nCURL RESULT: 0 HTTP RESULT: 200 Total Time: "),
            std::string::npos);
  EXPECT_NE(log.find("FORM DATA: {\"uid\":\"gm3\"}\nRESPONSE: " + version + "\n\n"),
            std::string::npos) << log;
  // 22 is the number of CURLE_HTTP_RETURNED_ERROR, the result for a status of 400 and above.
  EXPECT_NE(log.find("GET: " + Url("/game/nothing") + "\nCURL RESULT: 22 HTTP RESULT: 404"),
            std::string::npos);
  EXPECT_EQ(log.find(secret), std::string::npos);
  EXPECT_EQ(log.find(m_token), std::string::npos);
  // The mask shows that the answers were logged at all. Without this line, the missing tokens
  // could also mean an empty log.
  EXPECT_NE(log.find("\"authorization\" : \"********\""), std::string::npos);
}

// ---- What no Vedev shows: a plain HTTP peer ----

TEST(TransportOverHttpTest, TokenTravelsInExactlyOneHeaderLine) {
  Transport::GlobalInit();
  Shared::Testing::RecordingServer peer;
  peer.Set("/agent", Shared::Testing::Route::Body("plain"));
  std::string reply;
  CURLcode result = CURLE_OK;
  int32_t status = 0;
  // The cast gives all three elements one type; with a bare nullptr the list's element type could
  // not be deduced. The order matters, since requests[0] to [2] are matched to it below.
  for (const char* token : {"", static_cast<const char*>(nullptr), "ABC123"}) {
    ASSERT_TRUE(Transport::Get(token, peer.URL("/agent"), &reply, &result, &status));
  }
  const auto requests = peer.Requests();
  ASSERT_EQ(requests.size(), 3u);
  // A count of 0 means the header line is absent, not sent with an empty value.
  EXPECT_EQ(requests[0].headers.count("Authorization"), 0u);
  EXPECT_EQ(requests[1].headers.count("Authorization"), 0u);
  EXPECT_EQ(requests[2].headers.count("Authorization"), 1u);
  // The token is the entire value, with no scheme name in front of it.
  EXPECT_EQ(requests[2].Header("Authorization"), "ABC123");
  EXPECT_EQ(requests[2].Header("User-Agent"), "corvane-agent/1.0");
  EXPECT_EQ(reply, "plain");
  Transport::GlobalCleanup();
}

TEST(TransportOverHttpTest, LargeSlowAndRedirectedReplies) {
  Transport::GlobalInit();
  // 6 MiB, far more than curl hands over at once, so the reply is right only if the pieces are
  // joined in order. It is declared before the peer, whose handler refers to it.
  const std::string large(6 << 20, 'x');
  Quillmar::Testing::LoopbackServer peer([&](httplib::Server& server) {
    server.Get("/large", [&](const httplib::Request&, httplib::Response& response) {
      response.set_content(large, "text/plain");
    });
    server.Get("/slow", [](const httplib::Request&, httplib::Response& response) {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      response.set_content("late", "text/plain");
    });
    server.Get("/moved", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("here", "text/plain");
    });
    // One handler serves both verbs, so a different outcome can only come from how the client
    // treats GET and POST.
    auto moved = [](const httplib::Request&, httplib::Response& response) {
      response.status = 302;
      response.set_header("Location", "/moved");
    };
    server.Get("/old", moved);
    server.Post("/old", moved);
  });
  const std::string base = "http://127.0.0.1:" + std::to_string(peer.Port());
  std::string reply;
  CURLcode result = CURLE_OK;
  int32_t status = 0;
  ASSERT_TRUE(Transport::Get("t", base + "/large", &reply, &result, &status));
  EXPECT_EQ(reply, large);
  // No time-out is set: a slow answer still arrives.
  ASSERT_TRUE(Transport::Get("t", base + "/slow", &reply, &result, &status));
  EXPECT_EQ(reply, "late");
  // GET follows a redirect, POST does not.
  ASSERT_TRUE(Transport::Get("t", base + "/old", &reply, &result, &status));
  EXPECT_EQ(reply, "here");
  EXPECT_EQ(status, 200);
  // The POST still succeeds: 302 is below 400 and so not a failure, and the caller gets the
  // redirect's own status.
  ASSERT_TRUE(Transport::Post("t", base + "/old", "{}", &reply, &result, &status));
  EXPECT_EQ(status, 302);
  EXPECT_NE(reply, "here");
  Transport::GlobalCleanup();
}

// ---- Faults of a connection ----

// A peer that accepts connections on 127.0.0.1 and closes each one at once, without an answer.
class HangUpPeer {
 public:
  HangUpPeer() {
    m_socket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 here, so the system picks a free one, and getsockname reads back which.
    // Tests running side by side therefore do not collide.
    bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Listening begins before the thread does, so a client can connect as soon as the constructor
    // returns.
    listen(m_socket, 8);
    m_thread = std::thread([this] {
      for (;;) {
        const int connection = accept(m_socket, nullptr, nullptr);
        // accept fails once the destructor has shut the socket down, and this is how the thread
        // ends.
        if (connection < 0) return;
        // The request is read before closing. Closing with unread data can reset the connection,
        // and the client would then see a receive error instead of an empty answer.
        char buffer[4096];
        (void)!recv(connection, buffer, sizeof buffer, 0);
        close(connection);
      }
    });
  }
  ~HangUpPeer() {
    // The shutdown wakes the thread blocked in accept, which closing alone may not do. The join
    // comes last, since a std::thread destroyed while joinable ends the program.
    shutdown(m_socket, SHUT_RDWR);
    close(m_socket);
    m_thread.join();
  }
  int Port() const { return m_port; }

 private:
  int m_socket = -1;
  int m_port = 0;
  std::thread m_thread;
};

TEST(TransportFaultTest, PeersThatAreNotThere) {
  Transport::GlobalInit();
  Testing::AgentEnvironment environment;
  std::string reply = "before";
  CURLcode result = CURLE_OK;
  int32_t status = -1;
  const Quillmar::Net::Testing::RefusingPort refusing;
  const std::string closed = "http://127.0.0.1:" + std::to_string(refusing.Port()) + "/agent";
  EXPECT_FALSE(Transport::Get("t", closed, &reply, &result, &status));
  EXPECT_EQ(result, CURLE_COULDNT_CONNECT);
  // Without an HTTP answer the status is set to 0, so the -1 from above does not remain.
  EXPECT_EQ(status, 0);

  HangUpPeer peer;
  const std::string silent = "http://127.0.0.1:" + std::to_string(peer.Port()) + "/agent";
  EXPECT_FALSE(Transport::Post("t", silent, "{}", &reply, &result, &status));
  EXPECT_EQ(result, CURLE_GOT_NOTHING);
  try {
    Transport::ReportError(result, silent, "POST", status);
    FAIL();
  } catch (const EngineException& e) {
    EXPECT_EQ(e.Code(), 1);
  }
  // Neither failure brought a body, and the caller's string keeps its old text. A caller must not
  // take it for an answer without looking at the return value.
  EXPECT_EQ(reply, "before");
  Transport::GlobalCleanup();
}

// Only a string that follows the key and a colon is masked: the word as a value, a number and a
// lone key stay as they are. An escaped quote does not end the value, and a value without a
// closing quote is masked to the end of the text. The mask has eight stars whatever the length, so
// "AB" does not show that it had two characters.
TEST(HideTokensTest, EveryTokenValueIsMasked) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {R"({"authorization" : "AB"})", R"({"authorization" : "********"})"},
      {R"({"authorization":"A\"B", "x": "authorization"})",
       R"({"authorization":"********", "x": "authorization"})"},
      {R"({"authorization" : 5})", R"({"authorization" : 5})"},
      {R"({"authorization" : "open)", R"({"authorization" : "********)"},
      {R"("authorization")", R"("authorization")"},
  };
  for (const Case& c : cases) EXPECT_EQ(HideTokens(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace Corvane
