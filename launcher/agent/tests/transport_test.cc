// The HTTP transport against a cpp-httplib peer: the token header, failure results and their
// reports, bodies, large and slow replies, redirects, a peer that hangs up, and the log.
#include <gtest/gtest.h>

#include "launcher/agent/CommandResults.h"
#include "launcher/agent/Transport.h"
#include "launcher/agent/tests/AgentTestSupport.h"
#include "launcher/agent/tests/FakeVedev.h"

namespace Corvane {
namespace {

using Testing::Answer;

class AgentTransportTest : public testing::Test {
 protected:
  void SetUp() override { Transport::GlobalInit(); }
  void TearDown() override { Transport::GlobalCleanup(); }

  std::string Url(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(m_vedev.Port()) + path;
  }

  Testing::AgentEnvironment m_environment;
  Testing::FakeVedev m_vedev;
  std::string m_reply = "before";
  CURLcode m_result = CURLE_OK;
  int32_t m_status = -1;
};

TEST_F(AgentTransportTest, TokenTravelsInExactlyOneHeaderLine) {
  m_vedev.Set("GET", "/agent", Answer::Json("{}"));
  ASSERT_TRUE(Transport::Get("", Url("/agent"), &m_reply, &m_result, &m_status));
  ASSERT_TRUE(Transport::Get(nullptr, Url("/agent"), &m_reply, &m_result, &m_status));
  ASSERT_TRUE(Transport::Get("ABC123", Url("/agent"), &m_reply, &m_result, &m_status));
  const auto requests = m_vedev.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].headers.count("Authorization"), 0u);
  EXPECT_EQ(requests[1].headers.count("Authorization"), 0u);
  EXPECT_EQ(requests[2].headers.count("Authorization"), 1u);
  EXPECT_EQ(requests[2].Header("Authorization"), "ABC123");
  EXPECT_EQ(requests[2].Header("User-Agent"), "corvane-agent/1.0");
  EXPECT_EQ(m_reply, "{}");
  EXPECT_EQ(m_result, CURLE_OK);
  EXPECT_EQ(m_status, 200);
}

TEST_F(AgentTransportTest, ErrorStatusesFailAndHandBackTheVedevsAnswer) {
  m_vedev.Set("GET", "/missing", Answer::With(404, "{\"body\": 1}"));
  EXPECT_FALSE(Transport::Get("t", Url("/missing"), &m_reply, &m_result, &m_status));
  EXPECT_EQ(m_result, CURLE_HTTP_RETURNED_ERROR);
  EXPECT_EQ(m_status, 404);
  EXPECT_EQ(m_reply, "{\"body\": 1}");
  EXPECT_NO_THROW(Transport::ReportError(m_result, Url("/missing"), "GET", m_status, m_reply));

  m_vedev.Set("DELETE", "/agent", Answer::Status(401));
  EXPECT_FALSE(Transport::Delete("t", Url("/agent"), &m_reply, &m_result, &m_status));
  try {
    Transport::ReportError(m_result, Url("/agent"), "DELETE", m_status);
    FAIL();
  } catch (const EngineException& e) {
    EXPECT_EQ(e.Code(), 5);
    EXPECT_EQ(std::string(e.Message()),
              "AgentClient DELETE Error - URL: " + Url("/agent") + " - Bad Authentication: 401");
  }

  m_vedev.Set("POST", "/install", Answer::Status(401));
  EXPECT_FALSE(Transport::Post("t", Url("/install"), "{}", &m_reply, &m_result, &m_status));
  try {
    Transport::ReportError(m_result, Url("/install"), "POST", m_status);
    FAIL();
  } catch (const EngineException& e) {
    EXPECT_EQ(e.Code(), 4);
    EXPECT_EQ(std::string(e.Message()),
              "AgentClient POST Error - URL: " + Url("/install") + " - HTTP Error: 401");
    EXPECT_EQ(e.HttpStatus(), 401);
    EXPECT_EQ(e.AgentError(), 0);
  }

  // The Vedev's reason travels with the failure.
  m_vedev.Set("POST", "/install", Answer::With(400, "{\n\t\"error\" : 2311.000000\n}"));
  EXPECT_FALSE(Transport::Post("t", Url("/install"), "{}", &m_reply, &m_result, &m_status));
  try {
    Transport::ReportError(m_result, Url("/install"), "POST", m_status, m_reply);
    FAIL();
  } catch (const EngineException& e) {
    EXPECT_EQ(e.Code(), 4);
    EXPECT_EQ(e.HttpStatus(), 400);
    EXPECT_EQ(e.AgentError(), 2311);
  }
}

TEST_F(AgentTransportTest, ReportsNameTheFailure) {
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
      EXPECT_EQ(c.code, 0) << c.result << " " << c.verb;
    } catch (const EngineException& e) {
      EXPECT_EQ(e.Code(), c.code) << c.result << " " << c.verb;
      EXPECT_EQ(std::string(e.Message()),
                std::string("AgentClient ") + c.verb + " Error - URL: http://127.0.0.1:1/x" + c.tail);
    }
  }
}

TEST_F(AgentTransportTest, PeersThatAreNotThere) {
  const Testing::RefusingPort refusing;
  const std::string closed = "http://127.0.0.1:" + std::to_string(refusing.Port()) + "/agent";
  EXPECT_FALSE(Transport::Get("t", closed, &m_reply, &m_result, &m_status));
  EXPECT_EQ(m_result, CURLE_COULDNT_CONNECT);
  EXPECT_EQ(m_status, 0);

  Testing::HangUpPeer peer;
  const std::string silent = "http://127.0.0.1:" + std::to_string(peer.Port()) + "/agent";
  EXPECT_FALSE(Transport::Post("t", silent, "{}", &m_reply, &m_result, &m_status));
  EXPECT_EQ(m_result, CURLE_GOT_NOTHING);
  try {
    Transport::ReportError(m_result, silent, "POST", m_status);
    FAIL();
  } catch (const EngineException& e) {
    EXPECT_EQ(e.Code(), 1);
  }
  EXPECT_EQ(m_reply, "before");
}

TEST_F(AgentTransportTest, BodiesAndReplies) {
  m_vedev.Set("POST", "/echo", Answer::Json("{}"));
  const std::string withZero("{\"a\":1}\0tail", 12);
  ASSERT_TRUE(Transport::Post("t", Url("/echo"), withZero.c_str(), &m_reply, &m_result, &m_status));
  EXPECT_EQ(m_vedev.Requests().back().body, "{\"a\":1}");

  const std::string large(6 << 20, 'x');
  m_vedev.Set("GET", "/large", Answer::Json(large));
  ASSERT_TRUE(Transport::Get("t", Url("/large"), &m_reply, &m_result, &m_status));
  EXPECT_EQ(m_reply, large);

  // No time-out is set: a slow Vedev's answer still arrives.
  m_vedev.Set("GET", "/slow", Answer::With(200, "{\"late\": true}", 400));
  ASSERT_TRUE(Transport::Get("t", Url("/slow"), &m_reply, &m_result, &m_status));
  EXPECT_EQ(m_reply, "{\"late\": true}");
}

TEST_F(AgentTransportTest, OnlyGetFollowsRedirects) {
  m_vedev.Set("GET", "/moved", Answer::Json("{\"here\": 1}"));
  const Answer moved = Answer::With(302, "", 0, Url("/moved"));
  m_vedev.Set("GET", "/old", moved);
  m_vedev.Set("POST", "/old", moved);
  ASSERT_TRUE(Transport::Get("t", Url("/old"), &m_reply, &m_result, &m_status));
  EXPECT_EQ(m_reply, "{\"here\": 1}");
  EXPECT_EQ(m_status, 200);
  m_vedev.ClearRequests();
  ASSERT_TRUE(Transport::Post("t", Url("/old"), "{}", &m_reply, &m_result, &m_status));
  EXPECT_EQ(m_status, 302);
  EXPECT_EQ(m_vedev.Requests().size(), 1u);
}

TEST_F(AgentTransportTest, ExchangesAreLoggedWithoutTheToken) {
  m_vedev.Set("POST", "/version", Answer::Json("{\"build\": 7}"));
  m_vedev.Set("GET", "/agent",
              Answer::Json("{\n\t\"pid\" : 1.000000,\n\t\"authorization\" : \"SECRET0123\"\n}"));
  ASSERT_TRUE(Transport::Post("t", Url("/version"), "{\"uid\":\"gm3\"}", &m_reply, &m_result,
                              &m_status));
  ASSERT_TRUE(Transport::Get("t", Url("/agent"), &m_reply, &m_result, &m_status));
  EXPECT_NE(m_reply.find("SECRET0123"), std::string::npos);  // the caller gets it whole
  Transport::Get("t", Url("/missing"), &m_reply, &m_result, &m_status);

  const std::string log = m_environment.ClientLog();
  EXPECT_NE(log.find("POST: " + Url("/version") + "\nCURL RESULT: 0 HTTP RESULT: 200 Total Time: "),
            std::string::npos);
  EXPECT_NE(log.find("FORM DATA: {\"uid\":\"gm3\"}\nRESPONSE: {\"build\": 7}\n\n"),
            std::string::npos);
  EXPECT_NE(log.find("GET: " + Url("/missing") + "\nCURL RESULT: 22 HTTP RESULT: 404"),
            std::string::npos);
  EXPECT_EQ(log.find("SECRET0123"), std::string::npos);
  EXPECT_NE(log.find("\"authorization\" : \"********\""), std::string::npos);
}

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
