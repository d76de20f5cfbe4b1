// Admission end to end, with this test process as the client: libcurl against the real HTTP
// server with HandleHttpRequest in front of the router and the client registry.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

#include "agent/service/auth/testing/AuthTestSupport.h"
#include "platform/SecureRandom.h"

namespace Vedev::Testing {
namespace {

// An empty string passes, so callers check the length as well. The cast matters because isdigit is
// undefined for negative char values.
bool IsUpperHex(const std::string& text) {
  for (const char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'A' || c > 'F')) return false;
  }
  return true;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TEST_F(AdmissionTest, FirstGetOfAgentRegistersAndTheTokenAdmitsLaterRequests) {
  Start();
  const std::string token = Register();
  ASSERT_EQ(token.size(), 32u);
  EXPECT_TRUE(IsUpperHex(token)) << token;
  // The request the router received carried the new token's line at the end of its headers.
  const std::string headers = m_agent->LastHeaders();
  // The client sent no such line, so the server added it. There is no space after the colon,
  // unlike the header that AuthorizationHeader builds. The size check below keeps the subtraction
  // in substr from wrapping around.
  const std::string line = "Authorization:" + token + "\n";
  ASSERT_GE(headers.size(), line.size());
  EXPECT_EQ(headers.substr(headers.size() - line.size()), line);

  // libcurl runs inside this process, so the one record must carry the test's own pid.
  const std::vector<ProcessRegistry::Record> records = Registry().RecordsForTesting();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].pid, getpid());
  EXPECT_EQ(ClientTokenText(records[0].token), token);
  EXPECT_TRUE(Registry().HasActiveClients());

  // With the token: admitted as that client, in either case of the digits, no new record.
  for (const std::string& shown : {token, Lower(token), "  " + token + "\t"}) {
    const Fetched again = Fetch(m_config.port, "GET", "/agent", {AuthorizationHeader(shown)});
    EXPECT_EQ(again.status, 200);
    // The answer repeats the token in upper case even when the request showed it in lower case or
    // between blanks.
    EXPECT_EQ(TokenIn(again.body), token) << shown;
  }
  // The router answers 404 for an unknown path, which proves that admission let the request
  // through; a request refused by admission gets 401. The other tests tell the two apart in the
  // same way.
  EXPECT_EQ(StatusWith("GET", "/nothing", token), 404);
  EXPECT_EQ(Registry().RecordsForTesting().size(), 1u);
  EXPECT_EQ(m_refusals.load(), 0);
}

TEST_F(AdmissionTest, WithoutAValidTokenOnlyAGetOfExactlyAgentRegisters) {
  Start();
  const std::string token = Register();
  // Differs from the real token in its last digit at least: a token ending in 1 gives 31 zeros and
  // a 2, any other gives 31 zeros and a 1. It is also never all zeros, which is a case of its own.
  const std::string wrong = std::string(31, '0') + (token.back() == '1' ? "2" : "1");
  const struct {
    const char* method;
    const char* target;
    std::vector<std::string> headers;
    long status;
  } cases[] = {
      {"GET", "/agent?x=1", {}, 200},  // the query is not part of the path
      {"GET", "/AGENT", {}, 401},
      {"GET", "/agent/", {}, 401},
      {"POST", "/agent", {}, 401},
      {"DELETE", "/agent", {}, 401},
      {"GET", "/nothing", {}, 401},
      {"GET", "/nothing", {AuthorizationHeader(wrong)}, 401},
      {"GET", "/nothing", {"authorization: " + token}, 401},  // the name in exact case only
      {"PUT", "/agent", {AuthorizationHeader(token.substr(0, 16))}, 401},
  };
  // Counts the 401 rows, eight in this table, to compare with the refusals reported through
  // reportStage. The comparison comes before the raw request below, which is refused too.
  int refused = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    const Fetched answer = Fetch(m_config.port, c.method, c.target, c.headers);
    // A connection closed without an answer would leave the status at 0, so the transfer itself is
    // checked first.
    ASSERT_EQ(answer.code, CURLE_OK);
    EXPECT_EQ(answer.status, c.status);
    if (c.status == 401) {
      EXPECT_EQ(answer.body, "");
      ++refused;
    }
  }
  EXPECT_EQ(m_refusals.load(), refused);
  // A refusal is the bare status line.
  EXPECT_EQ(Exchange(m_config.port, "GET /nothing HTTP/1.0\r\n\r\n"),
            "HTTP/1.0 401 Unauthorized\r\n\r\n");
}

TEST_F(AdmissionTest, ARegistrationReplacesTheTokenAndDeleteSignsOff) {
  Start();
  const std::string first = Register();
  const std::string second = Register();
  ASSERT_EQ(second.size(), 32u);
  EXPECT_NE(first, second);
  // Both registrations come from the same pid, so the second gives the existing record a new token
  // and the first token stops admitting at once.
  EXPECT_EQ(StatusWith("GET", "/nothing", first), 401);
  EXPECT_EQ(StatusWith("GET", "/nothing", second), 404);
  EXPECT_EQ(Registry().RecordsForTesting().size(), 1u);

  EXPECT_EQ(StatusWith("DELETE", "/agent", second), 200);
  EXPECT_TRUE(Registry().RecordsForTesting().empty());
  EXPECT_FALSE(Registry().HasActiveClients());
  EXPECT_EQ(StatusWith("GET", "/nothing", second), 401);
}

TEST_F(AdmissionTest, AShortTokenCountsItsMissingDigitsAsZero) {
  // The fake must be in place before the first registration. Each registration takes one queued
  // block of 16 bytes, in the order queued, and shows it as 32 hex digits.
  Quillmar::Platform::FakeSecureRandom random;
  Quillmar::Platform::ScopedSecureRandomForTesting installed(&random);
  random.Queue(std::vector<uint8_t>(16, 0x50));  // ends in the digit 0
  random.Queue(std::vector<uint8_t>(16, 0x5a));
  Start();
  const std::string zeroEnd = Register();
  ASSERT_EQ(zeroEnd, "50505050505050505050505050505050");
  // Without its last digit the token is read as if a 0 stood there, which gives 50...50 again, so
  // it matches.
  EXPECT_EQ(StatusWith("GET", "/nothing", zeroEnd.substr(0, 31)), 404);
  const std::string otherEnd = Register();
  ASSERT_EQ(otherEnd, "5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A");
  // Here the filled-in 0 turns the last byte from 5A into 50, so nothing matches. The full token
  // still works afterwards: a failed try leaves the record alone.
  EXPECT_EQ(StatusWith("GET", "/nothing", otherEnd.substr(0, 31)), 401);
  EXPECT_EQ(StatusWith("GET", "/nothing", otherEnd), 404);
}

TEST_F(AdmissionTest, WithoutRandomBytesNoTokenIsIssued) {
  Quillmar::Platform::FakeSecureRandom random;
  Quillmar::Platform::ScopedSecureRandomForTesting installed(&random);
  // With no random bytes the registration fails as a whole: the client gets 401 and no record
  // stays behind.
  random.SetFailing(true);
  Start();
  EXPECT_EQ(Fetch(m_config.port, "GET", "/agent").status, 401);
  EXPECT_TRUE(Registry().RecordsForTesting().empty());
  // All-zero digits never admit, whatever the registry holds.
  EXPECT_EQ(StatusWith("GET", "/nothing", std::string(32, '0')), 401);
}

TEST_F(AdmissionTest, TheModesDecideWhoMayRegister) {
  m_config.mode = kAuthTokenOnly;
  Start();
  EXPECT_EQ(Fetch(m_config.port, "GET", "/agent").status, 401);
  EXPECT_TRUE(Registry().RecordsForTesting().empty());
  // The server holds a pointer to m_config, so it is stopped before the mode changes.
  m_server.reset();

  m_config.mode = kAuthOpen;
  // Start only calls Listen while the port is 0; with the old number left in place the new server
  // would never listen.
  m_config.port = 0;
  Start();
  const Fetched open = Fetch(m_config.port, "GET", "/agent");
  EXPECT_EQ(open.status, 200);
  EXPECT_EQ(TokenIn(open.body), "");  // admitted with no token, nobody registered
  EXPECT_EQ(Fetch(m_config.port, "POST", "/nothing").status, 404);
  EXPECT_TRUE(Registry().RecordsForTesting().empty());
  // The count runs on across both servers: the one refusal is from the token-only mode, and the
  // open mode adds none.
  EXPECT_EQ(m_refusals.load(), 1);
}

TEST_F(AdmissionTest, BrowserRequestsGetNoAnswerUnlessExternalAddressesAreAllowed) {
  Start();
  const std::string token = Register();
  const std::string port = std::to_string(m_config.port);
  // Each row changes one thing in an otherwise good request. The Host must name the loopback
  // address or localhost together with the server's port, so a missing port or one that is off by
  // one is dropped. Origin counts in any letter case and even with the value null, while Referer
  // and Mozilla count only as spelled here.
  const struct {
    std::vector<std::string> headers;
    const char* userAgent;
    bool dropped;
  } cases[] = {
      {{"Referer: http://page.example/"}, "Launcher/1.0", true},
      {{}, "Mozilla/5.0 (X11; Linux x86_64)", true},
      {{"Origin: http://page.example"}, "Launcher/1.0", true},
      {{"origin: null"}, "Launcher/1.0", true},
      {{"Host: rebound.example:" + port}, "Launcher/1.0", true},
      {{"Host: 127.0.0.1:" + std::to_string(m_config.port + 1)}, "Launcher/1.0", true},
      {{"Host: 127.0.0.1"}, "Launcher/1.0", true},
      {{"referer: http://page.example/"}, "Launcher/1.0", false},  // exact case only
      {{}, "mozilla/5.0", false},
      {{"Host: localhost:" + port}, "Launcher/1.0", false},
      {{"Host: LocalHost:" + port}, "Launcher/1.0", false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> headers = c.headers;
    // The valid token shows that these checks drop a request even from a registered client, and
    // that the passing rows do not register anew.
    headers.push_back(AuthorizationHeader(token));
    SCOPED_TRACE(headers.front() + " / " + c.userAgent);
    const Fetched answer = Fetch(m_config.port, "GET", "/agent", headers, c.userAgent);
    if (c.dropped) {
      // The server closes the connection without sending a byte, unlike a refusal, which sends a
      // 401 status line.
      EXPECT_EQ(answer.code, CURLE_GOT_NOTHING);
    } else {
      EXPECT_EQ(answer.status, 200);
    }
  }
  EXPECT_EQ(m_refusals.load(), 0);  // nothing reported for a dropped request
  EXPECT_EQ(Registry().RecordsForTesting().size(), 1u);

  m_server.reset();
  m_config.localOnly = false;
  m_config.port = 0;
  Start();
  const Fetched allowed = Fetch(m_config.port, "GET", "/agent",
                                {"Referer: http://page.example/", "Origin: http://page.example",
                                 "Host: rebound.example", AuthorizationHeader(token)},
                                "Mozilla/5.0");
  EXPECT_EQ(allowed.status, 200);
  // The token outlives the restart because the registry belongs to the database, which stays open,
  // and not to the server.
  EXPECT_EQ(TokenIn(allowed.body), token);
}

TEST_F(AdmissionTest, TokensNeverReachTheLogs) {
  Start();
  const std::string token = Register();
  // An empty token would be found at position 0 of any text and make the searches below
  // meaningless.
  ASSERT_EQ(token.size(), 32u);
  EXPECT_EQ(StatusWith("GET", "/agent", token), 200);
  // Sent in lower case, so a log line that copied the request's header would hold that form; both
  // forms are searched for below.
  EXPECT_EQ(StatusWith("GET", "/nothing", Lower(token)), 404);
  EXPECT_EQ(StatusWith("POST", "/agent", token), 405);
  EXPECT_EQ(StatusWith("DELETE", "/agent", token), 200);
  const std::string logs = AllLogs();
  // Shows that the registration was logged and the files were read; with empty logs the two checks
  // below would pass without proving anything.
  EXPECT_NE(logs.find("Client registered"), std::string::npos) << logs;
  EXPECT_EQ(logs.find(token), std::string::npos);
  EXPECT_EQ(logs.find(Lower(token)), std::string::npos);
}

}  // namespace
}  // namespace Vedev::Testing
