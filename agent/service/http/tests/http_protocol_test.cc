// Request reading and parsing from scripted reads, and the answer's exact bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/service/http/HttpProtocol.h"

namespace {

// One connection as a list of reads; after the last read the peer has closed. A read of
// "<timeout>" stands for a wait that ran out.
struct Script {
  std::vector<std::string> reads;
  size_t next = 0;
  std::string sent;
  int sendChunk = 0;       // >0: the send routine takes at most this many bytes per call
  int failSendAfter = -1;  // >=0: sends fail once this many bytes went out
};

int ScriptReceive(int, char* buffer, int length, void* context) {
  auto* script = static_cast<Script*>(context);
  if (script->next >= script->reads.size()) return 0;
  std::string& read = script->reads[script->next];
  if (read == "<timeout>") return -2;
  const size_t n = std::min(read.size(), static_cast<size_t>(length));
  memcpy(buffer, read.data(), n);
  read.erase(0, n);
  if (read.empty()) ++script->next;
  return static_cast<int>(n);
}

int ScriptSend(int, const char* buffer, int length, void* context) {
  auto* script = static_cast<Script*>(context);
  if (script->failSendAfter >= 0 &&
      script->sent.size() >= static_cast<size_t>(script->failSendAfter)) {
    return -1;
  }
  const int n = script->sendChunk > 0 ? std::min(length, script->sendChunk) : length;
  script->sent.append(buffer, static_cast<size_t>(n));
  return n;
}

class HttpProtocolTest : public ::testing::Test {
 protected:
  HttpProtocolTest() { m_protocol.SetRoutines(&ScriptReceive, &ScriptSend); }
  int Handle(std::vector<std::string> reads) {
    m_script.reads = std::move(reads);
    m_script.next = 0;
    m_script.sent.clear();
    return m_protocol.HandleConnection(7, &m_script);
  }
  HttpProtocol m_protocol;
  Script m_script;
};

struct ParsedCase {
  const char* name;
  std::vector<std::string> reads;
  Vedev::Method method;
  const char* target;
  const char* path;
  const char* paramText;
  const char* headerText;
  std::string body;
};

TEST_F(HttpProtocolTest, ParsesWellFormedRequests) {
  const std::vector<ParsedCase> cases = {
      {"no headers",
       {"GET /agent HTTP/1.1\r\n\r\n"},
       Vedev::kMethodGet,
       "/agent",
       "/agent",
       "",
       "",
       ""},
      {"query and host",
       {"GET /x?b=2&a=1 HTTP/1.0\r\nHost: y\r\n\r\n"},
       Vedev::kMethodGet,
       "/x?b=2&a=1",
       "/x",
       "1\n2\n",
       "Host: y\n",
       ""},
      {"split in many reads",
       {"GE", "T /a HT", "TP/1.0\r\nHo", "st: y\r", "\n\r", "\n"},
       Vedev::kMethodGet,
       "/a",
       "/a",
       "",
       "Host: y\n",
       ""},
      {"lower-case length cuts the body",
       {"POST /p HTTP/1.1\r\ncontent-length: 5\r\n\r\nhelloXYZ"},
       Vedev::kMethodPost,
       "/p",
       "/p",
       "",
       "content-length: 5\n",
       "hello"},
      {"post without length",
       {"POST /p HTTP/1.0\r\n\r\n"},
       Vedev::kMethodPost,
       "/p",
       "/p",
       "",
       "",
       ""},
      {"names differing in case are one header",
       {"PUT /q HTTP/1.0\r\nX-Mode: 1\r\nx-mode: 2\r\nAccept: a\r\n\r\n"},
       Vedev::kMethodPut,
       "/q",
       "/q",
       "",
       "Accept: a\nX-Mode: 2\n",
       ""},
      {"pipelined second request is dropped",
       {"DELETE /d HTTP/1.0\r\nContent-Length: 3\r\n\r\nabcGET /e HTTP/1.0\r\n\r\n"},
       Vedev::kMethodDelete,
       "/d",
       "/d",
       "",
       "Content-Length: 3\n",
       "abc"},
      {"body in pieces across reads",
       {"POST /big HTTP/1.0\r\nContent-Length: 20000\r\n\r\n" + std::string(9000, 'a'),
        std::string(10240, 'b'), std::string(760, 'c') + "tail"},
       Vedev::kMethodPost,
       "/big",
       "/big",
       "",
       "Content-Length: 20000\n",
       std::string(9000, 'a') + std::string(10240, 'b') + std::string(760, 'c')},
      {"header value holding a method word",
       {"POST /a HTTP/1.0\r\nX: GET y\r\n\r\n"},
       Vedev::kMethodPost,
       "/a",
       "/a",
       "",
       "X: GET y\n",
       ""},
      {"referer holding a method word and a target",
       {"DELETE /agent HTTP/1.0\r\nReferer: http://x/GET /y\r\n\r\n"},
       Vedev::kMethodDelete,
       "/agent",
       "/agent",
       "",
       "Referer: http://x/GET /y\n",
       ""},
      {"version marker on a later header line",
       {"GET /a HTTP/1.1\r\nVia: x HTTP/1.0\r\nHost: y\r\n\r\n"},
       Vedev::kMethodGet,
       "/a",
       "/a",
       "",
       "Host: y\nVia: x HTTP/1.0\n",
       ""},
      {"header value may hold a colon and blank",
       {"GET /h HTTP/1.0\r\nUser-Agent: Mozilla: 5\r\nReferer: http://x/\r\n\r\n"},
       Vedev::kMethodGet,
       "/h",
       "/h",
       "",
       "Referer: http://x/\nUser-Agent: Mozilla: 5\n",
       ""},
  };
  for (const ParsedCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Handle(c.reads), 0);
    EXPECT_EQ(m_protocol.GetMethod(), c.method);
    EXPECT_EQ(m_protocol.GetTarget(), c.target);
    EXPECT_EQ(m_protocol.GetPath(), c.path);
    EXPECT_EQ(m_protocol.GetParamText(), c.paramText);
    EXPECT_EQ(m_protocol.GetHeaderText(), c.headerText);
    EXPECT_EQ(m_protocol.GetBody(), c.body);
    EXPECT_EQ(m_script.sent, "");
  }
}

TEST_F(HttpProtocolTest, HeadersAreFoundInAnyCase) {
  ASSERT_EQ(Handle({"GET /a HTTP/1.0\r\nUser-Agent: Mozilla/5.0\r\nreferer: r\r\n\r\n"}), 0);
  EXPECT_EQ(m_protocol.GetHeader("user-agent"), "Mozilla/5.0");
  EXPECT_EQ(m_protocol.GetHeader("REFERER"), "r");
  EXPECT_EQ(m_protocol.GetHeader("Host"), "");
}

TEST_F(HttpProtocolTest, StateIsResetForTheNextConnection) {
  ASSERT_EQ(Handle({"POST /a?k=v HTTP/1.0\r\nContent-Length: 2\r\nA: b\r\n\r\nhi"}), 0);
  m_protocol.ResponseHeaders()["X"] = "y";
  ASSERT_EQ(Handle({"GET /b HTTP/1.0\r\n\r\n"}), 0);
  EXPECT_EQ(m_protocol.GetParamText(), "");
  EXPECT_EQ(m_protocol.GetHeaderText(), "");
  EXPECT_EQ(m_protocol.GetBody(), "");
  EXPECT_TRUE(m_protocol.ResponseHeaders().empty());
}

TEST_F(HttpProtocolTest, MalformedOrUnreadableRequestsGetNoAnswer) {
  const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
      {"second method and target in the request line", {"POST /a GET /b HTTP/1.0\r\n\r\n"}},
      {"two blanks after the method", {"GET  /x HTTP/1.0\r\n\r\n"}},
      {"blank inside the target", {"GET /a b HTTP/1.0\r\n\r\n"}},
      {"blank after the version", {"GET /a HTTP/1.0 \r\n\r\n"}},
      {"line feed inside the target", {"GET /a\nb HTTP/1.0\r\n\r\n"}},
      {"version only on a later line", {"GET /a HTTP/1.2\r\nX: y HTTP/1.0\r\nHost: z\r\n\r\n"}},
      {"other protocol version", {"GET /a HTTP/2.0\r\n\r\n"}},
      {"no blank after the colon", {"GET /a HTTP/1.0\r\nHost:y\r\n\r\n"}},
      {"colon at line start", {"GET /a HTTP/1.0\r\n: y\r\n\r\n"}},
      {"name running into the next line", {"GET /a HTTP/1.0\r\nBad\r\nHost: y\r\n\r\n"}},
      {"empty target", {"GET HTTP/1.0\r\n\r\n"}},
      {"bare line feeds only", {"GET /a HTTP/1.0\n\n"}},
      {"peer closes before the blank line", {"GET /a HTTP/1.0\r\nHost: y\r\n"}},
      {"peer closes before the body is complete",
       {"POST /a HTTP/1.0\r\nContent-Length: 10\r\n\r\nabc"}},
      {"zero byte in the head", {std::string("GET /a\0b HTTP/1.0\r\n\r\n", 21)}},
      {"wait runs out", {"GET /a HTTP/1.0\r\n", "<timeout>"}},
      {"nothing at all", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_NE(Handle(c.second), 0);
    EXPECT_EQ(m_script.sent, "");
  }
}

TEST_F(HttpProtocolTest, RefusalsSendOnlyTheirStatusLine) {
  HttpProtocol::Limits limits;
  limits.requestLine = 64;
  limits.head = 256;
  limits.headerCount = 3;
  limits.body = 1000;
  const std::vector<std::tuple<const char*, std::vector<std::string>, const char*>> cases = {
      // Methods this interface does not serve.
      {"PATCH", {"PATCH /a HTTP/1.1\r\n\r\n"},
       "HTTP/1.0 405 Method Not Allowed\r\nAllow: GET, POST, PUT, DELETE\r\n\r\n"},
      {"OPTIONS", {"OPTIONS * HTTP/1.1\r\n\r\n"},
       "HTTP/1.0 405 Method Not Allowed\r\nAllow: GET, POST, PUT, DELETE\r\n\r\n"},
      {"HEAD", {"HEAD /agent HTTP/1.0\r\nHost: y\r\n\r\n"},
       "HTTP/1.0 405 Method Not Allowed\r\nAllow: GET, POST, PUT, DELETE\r\n\r\n"},
      {"empty method", {" /x HTTP/1.0\r\n\r\n"}, "HTTP/1.0 501 Not Implemented\r\n\r\n"},
      {"blank before the method", {" GET /x HTTP/1.0\r\n\r\n"},
       "HTTP/1.0 501 Not Implemented\r\n\r\n"},
      {"method in lower case", {"get /x HTTP/1.0\r\n\r\n"},
       "HTTP/1.0 501 Not Implemented\r\n\r\n"},
      {"method word not at the start", {"XGET /x HTTP/1.0\r\n\r\n"},
       "HTTP/1.0 501 Not Implemented\r\n\r\n"},
      {"method word only in a header", {"FETCH /a HTTP/1.0\r\nX: GET /b\r\n\r\n"},
       "HTTP/1.0 501 Not Implemented\r\n\r\n"},
      {"negative length on POST",
       {"POST /a HTTP/1.0\r\nContent-Length: -1\r\n\r\n"},
       "HTTP/1.0 411 Length Required\r\n\r\n"},
      {"negative length on PUT",
       {"PUT /a HTTP/1.0\r\nContent-Length: -7\r\n\r\n"},
       "HTTP/1.0 411 Length Required\r\n\r\n"},
      {"request line too long",
       {"GET /" + std::string(100, 'a') + " HTTP/1.0\r\n\r\n"},
       "HTTP/1.0 414 Request-URI Too Long\r\n\r\n"},
      {"request line without end, never ending",
       {"GET /", std::string(100, 'a')},
       "HTTP/1.0 414 Request-URI Too Long\r\n\r\n"},
      {"oversized head",
       {"GET /a HTTP/1.0\r\nA: " + std::string(300, 'x') + "\r\n\r\n"},
       "HTTP/1.0 413 Request Entity Too Large\r\n\r\n"},
      {"too many headers",
       {"GET /a HTTP/1.0\r\nA: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\n\r\n"},
       "HTTP/1.0 413 Request Entity Too Large\r\n\r\n"},
      {"body over the limit",
       {"POST /a HTTP/1.0\r\nContent-Length: 1001\r\n\r\n"},
       "HTTP/1.0 413 Request Entity Too Large\r\n\r\n"},
      {"length past 32 bits",
       {"POST /a HTTP/1.0\r\nContent-Length: 99999999999\r\n\r\n"},
       "HTTP/1.0 413 Request Entity Too Large\r\n\r\n"},
  };
  m_protocol.SetLimits(limits);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::get<0>(c));
    EXPECT_NE(Handle(std::get<1>(c)), 0);
    EXPECT_EQ(m_script.sent, std::get<2>(c));
  }
}

TEST_F(HttpProtocolTest, BinaryBodyArrivingWithTheHeadIsKeptWhole) {
  const std::string body("a\0b\0", 4);
  ASSERT_EQ(Handle({"PUT /f HTTP/1.0\r\nContent-Length: 4\r\n\r\n" + body}), 0);
  EXPECT_EQ(m_protocol.GetBody(), body);
}

TEST_F(HttpProtocolTest, NegativeLengthOnGetIsNoBody) {
  ASSERT_EQ(Handle({"GET /a HTTP/1.0\r\nContent-Length: -1\r\n\r\nxyz"}), 0);
  EXPECT_EQ(m_protocol.GetBody(), "");
  EXPECT_EQ(m_script.sent, "");
}

TEST_F(HttpProtocolTest, QueryParameters) {
  const std::vector<std::pair<const char*, std::map<std::string, std::string>>> cases = {
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"a=1&a=2", {{"a", "2"}}},
      {"x&a=1", {{"x&a", "1"}}},
      {"a=1&last", {{"a", "1"}}},
      {"=v", {{"", "v"}}},
      {"k=", {{"k", ""}}},
      {"p=%20+x", {{"p", "%20+x"}}},
      {"k=a=b", {{"k", "a=b"}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    ASSERT_EQ(Handle({std::string("GET /q?") + c.first + " HTTP/1.0\r\n\r\n"}), 0);
    EXPECT_EQ(m_protocol.GetParams(), c.second);
  }
}

TEST(StatusLineTest, FormatsCodeAndReason) {
  EXPECT_EQ(Vedev::StatusLine(200), "HTTP/1.0 200 OK\r\n");
  EXPECT_EQ(Vedev::StatusLine(404), "HTTP/1.0 404 Not Found\r\n");
  EXPECT_EQ(Vedev::StatusLine(418), "HTTP/1.0 418 I'm a teapot\r\n");
  EXPECT_EQ(Vedev::StatusLine(510), "HTTP/1.0 510 Not Extended\r\n");
  for (const int outside : {299, 0, -1, 508, 1000}) {
    EXPECT_EQ(Vedev::StatusLine(outside), "HTTP/1.0 500 Internal Server Error\r\n") << outside;
  }
  int known = 0;
  for (int code = 0; code < 1000; ++code) known += Vedev::ReasonPhrase(code) != nullptr;
  EXPECT_EQ(known, 54);
}

TEST_F(HttpProtocolTest, WriteResponseSendsHeadersInByteOrderThenBody) {
  ASSERT_EQ(Handle({"GET /a HTTP/1.0\r\n\r\n"}), 0);
  m_protocol.ResponseHeaders()["Content-Length"] = "5";
  m_protocol.ResponseHeaders()["B-Extra"] = "x";
  m_protocol.ResponseHeaders()["a-low"] = "y";
  m_protocol.ResponseText() = "hello";
  m_script.sendChunk = 3;
  EXPECT_EQ(m_protocol.WriteResponse(Vedev::StatusLine(200)), 0);
  EXPECT_EQ(m_script.sent,
            "HTTP/1.0 200 OK\r\nB-Extra: x\r\nContent-Length: 5\r\na-low: y\r\n\r\nhello");
}

TEST_F(HttpProtocolTest, WriteResponseStopsAtASendError) {
  ASSERT_EQ(Handle({"GET /a HTTP/1.0\r\n\r\n"}), 0);
  m_protocol.ResponseText() = std::string(100, 'z');
  m_script.sendChunk = 10;
  m_script.failSendAfter = 20;
  EXPECT_LT(m_protocol.WriteResponse(Vedev::StatusLine(200)), 0);
  EXPECT_EQ(m_script.sent.size(), 20u);
}

}  // namespace
