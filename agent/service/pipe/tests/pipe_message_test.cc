// The pipe's request and answer payloads: the method table, the fields, and the sender line.
#include <gtest/gtest.h>

#include <string>

#include "agent/service/request/AgentRequest.h"
#include "agent/service/pipe/PipeMessage.h"

namespace Vedev::NamedPipe {
namespace {

using namespace std::string_literals;

// "GETS" and "GE" are one byte longer and shorter than a real name, so they fail if only a prefix
// is compared.
TEST(PipeMessageTest, MethodNamesIgnoreCaseAndOthersAreNone) {
  const struct {
    const char* name;
    int32_t method;
  } cases[] = {
      {"GET", kMethodGet},       {"get", kMethodGet},     {"gEt", kMethodGet},
      {"DELETE", kMethodDelete}, {"PUT", kMethodPut},     {"post", kMethodPost},
      {"PATCH", kMethodPatch},   {"patch", kMethodPatch}, {"HEAD", kMethodNone},
      {"", kMethodNone},         {"GETS", kMethodNone},   {"GE", kMethodNone},
  };
  for (const auto& c : cases) EXPECT_EQ(MethodFromName(c.name), c.method) << c.name;
}

TEST(PipeMessageTest, RequestFieldsEndAtZeroBytesAndMissingOnesAreEmpty) {
  const struct {
    // A std::string rather than a C string, because the payloads contain zero bytes that would
    // otherwise cut them short.
    std::string payload;
    int32_t method;
    const char* path;
    const char* header;
    const char* body;
  } cases[] = {
      {"get\0/agent\0pid: 7\n\0"s, kMethodGet, "/agent", "pid: 7\n", ""},
      {"POST\0/update\0Authorization: AB\n\0{\"uid\":\"x\"}"s, kMethodPost, "/update",
       "Authorization: AB\n", "{\"uid\":\"x\"}"},
      {"PUT\0/a\0\0body\0ignored"s, kMethodPut, "/a", "", "body"},
      {"DELETE\0/a"s, kMethodDelete, "/a", "", ""},
      {"GET"s, kMethodGet, "", "", ""},
      {""s, kMethodNone, "", "", ""},
      {"\0\0\0"s, kMethodNone, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    // The cases cover a body ended by a zero byte with more text behind it, a payload that stops
    // after the path or the method, one with no bytes at all, and one of separators only.
    const PipeRequest request = ParseRequest(c.payload);
    EXPECT_EQ(request.method, c.method);
    EXPECT_EQ(request.path, c.path);
    EXPECT_EQ(request.headerText, c.header);
    EXPECT_EQ(request.body, c.body);
  }
  // The trailing zero byte ends the header text; the empty body adds nothing after it.
  EXPECT_EQ(EncodeRequest("get", "/agent", "pid: 7\n", ""), "get\0/agent\0pid: 7\n\0"s);
}

TEST(PipeMessageTest, AnswerIsTheStatusInMachineOrderThenTheBody) {
  const std::string answer = EncodeAnswer(401, "{}");
  // 401 is 0x0191, stored low byte first as 91 01 00 00 on a little-endian machine, and the body
  // follows directly.
  EXPECT_EQ(answer, "\x91\x01\0\0{}"s);
  int32_t status = 0;
  std::string body;
  ASSERT_TRUE(ParseAnswer(answer, &status, &body));
  EXPECT_EQ(status, 401);
  EXPECT_EQ(body, "{}");
  // Three bytes are one short of the status.
  EXPECT_FALSE(ParseAnswer("\x91\x01\0"s, &status, &body));
}

TEST(PipeMessageTest, TheSenderLineReplacesWhatTheRequestClaimed) {
  const struct {
    const char* header;
    int32_t pid;
    const char* expected;
  } cases[] = {
      {"", 42, "pid: 42\n"},
      {"pid: 1\n", 42, "pid: 42\n"},
      {"PID:1\nAuthorization: AB\n", 42, "pid: 42\nAuthorization: AB\n"},
      {"Authorization: AB\n  Pid : 9\npid: 10", 42, "pid: 42\nAuthorization: AB\n"},
      // Not a pid line, and after ours, so no reader that takes the first "pid:" sees it.
      {"x-note: rapid: 5\n", 42, "pid: 42\nx-note: rapid: 5\n"},
      {"pid: 5\n", 0, "pid: -1\n"},
      {"pid: 5\n", -1, "pid: -1\n"},
  };
  for (const auto& c : cases) {
    // The fourth case drops two lines: "  Pid : 9", whose name has blanks around it, and "pid:
    // 10", which ends without a newline. The Authorization line before them stays, now behind the
    // sender's line.
    EXPECT_EQ(WithSender(c.header, c.pid), c.expected) << c.header;
  }
}

}  // namespace
}  // namespace Vedev::NamedPipe
