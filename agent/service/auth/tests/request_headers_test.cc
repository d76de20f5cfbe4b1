// What admission reads from header texts, and the token helpers, as pure functions.
#include <gtest/gtest.h>

#include <string>

#include "agent/service/auth/ClientToken.h"
#include "agent/service/auth/RequestHeaders.h"

namespace Vedev {
namespace {

TEST(RequestHeadersTest, BrowserMarks) {
  const struct {
    const char* text;
    BrowserMark mark;
  } cases[] = {
      {"Accept: */*\nHost: 127.0.0.1:1120\nUser-Agent: Launcher/1.0\n", BrowserMark::kNone},
      {"Host: localhost:1120\n", BrowserMark::kNone},
      {"Host: LOCALHOST:1120\n", BrowserMark::kNone},
      {"", BrowserMark::kNone},
      {"Referer: http://x/\n", BrowserMark::kReferer},
      {"X-Note: Referer: anywhere\n", BrowserMark::kReferer},
      {"referer: http://x/\n", BrowserMark::kNone},
      {"User-Agent: Mozilla/5.0\n", BrowserMark::kMozilla},
      {"User-Agent: mozilla/5.0\n", BrowserMark::kNone},
      {"Origin: http://x\n", BrowserMark::kOrigin},
      {"ORIGIN: null\n", BrowserMark::kOrigin},
      {"X-Origin: x\n", BrowserMark::kNone},
      {"Host: evil.example:1120\n", BrowserMark::kWrongHost},
      {"Host: 127.0.0.1:11200\n", BrowserMark::kWrongHost},
      {"Host: 127.0.0.1:112\n", BrowserMark::kWrongHost},
      {"Host: 127.0.0.1\n", BrowserMark::kWrongHost},
      {"Host: :1120\n", BrowserMark::kWrongHost},
      {"Host: x127.0.0.1:1120\n", BrowserMark::kWrongHost},
      {"host: [::1]:1120\n", BrowserMark::kWrongHost},
      {"Host:127.0.0.1:1120\n", BrowserMark::kNone},  // not a header line of the server's form
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindBrowserMark(c.text, 1120), c.mark) << c.text;
  }
}

// Unlike FindBrowserMark, HasPageHeader takes Referer in any case and only at the start of a line.
// The name must be followed directly by its colon, so "Origins:" does not count, while "Origin:x"
// needs neither a blank nor a line end.
TEST(RequestHeadersTest, APageNamesItsOriginOrItsPageInAnyCase) {
  const struct {
    const char* text;
    bool page;
  } cases[] = {
      {"Host: 127.0.0.1:1120\nUser-Agent: Launcher/1.0\n", false},
      {"", false},
      {"Origin: http://x\n", true},
      {"origin: null\n", true},
      {"Referer: http://x/\n", true},
      {"REFERER: http://x/\n", true},
      {"pid: 1\nOrigin:x", true},  // a pipe's header text need not have the server's form
      {"X-Origin: x\n", false},
      {"X-Note: Origin: x\n", false},
      {"Origins: x\n", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HasPageHeader(c.text), c.page) << c.text;
  }
}

// Reading never reports an error: the token is filled from the left with up to 32 hex digits.
// Missing digits and characters that are not hex become 0, and digits past the 32nd are dropped.
// So "11" gives 11 followed by thirty zeros, and 31 digits ending in F end in F0. The header's
// name must be spelled exactly; without such a line the result is all zeros, the same as for an
// empty value.
TEST(RequestHeadersTest, TheTokenOfTheFirstAuthorizationLine) {
  const struct {
    const char* text;
    const char* token;
  } cases[] = {
      {"Authorization: 00112233445566778899AABBCCDDEEFF\n", "00112233445566778899AABBCCDDEEFF"},
      {"Authorization: 00112233445566778899aabbccddeeff\n", "00112233445566778899AABBCCDDEEFF"},
      {"Authorization: \t00112233445566778899AABBCCDDEEFF\t \n",
       "00112233445566778899AABBCCDDEEFF"},
      // One pass of blanks, then of tabs: a blank behind a tab stays and counts as a digit 0.
      {"Authorization:\t 00112233445566778899AABBCCDDEEFF\n", "000112233445566778899AABBCCDDEEF"},
      {"Authorization:00112233445566778899AABBCCDDEEFF", "00112233445566778899AABBCCDDEEFF"},
      {"Authorization: 00112233445566778899AABBCCDDEEF\n", "00112233445566778899AABBCCDDEEF0"},
      {"Authorization: 00112233445566778899AABBCCDDEEFF99\n",
       "00112233445566778899AABBCCDDEEFF"},
      {"Authorization: zz112233445566778899AABBCCDDEEFF\n", "00112233445566778899AABBCCDDEEFF"},
      {"Authorization: 11\nAuthorization: 22\n", "11000000000000000000000000000000"},
      {"authorization: 00112233445566778899AABBCCDDEEFF\n", "00000000000000000000000000000000"},
      {"Authorization:\n", "00000000000000000000000000000000"},
      {"Authorization:", "00000000000000000000000000000000"},
      {"", "00000000000000000000000000000000"},
  };
  for (const auto& c : cases) {
    // ClientTokenText writes upper-case digits, which is why the row with lower-case input expects
    // upper case.
    EXPECT_EQ(ClientTokenText(ReadAuthorization(c.text)), c.token) << c.text;
  }
}

// -1 means that no pid header was found; 0 also stands for a header whose value does not start
// with a number. The name is found in any case and also at the end of a longer one, as in
// "X-Rapid: 8". A number too large for the type stops at INT32_MAX.
TEST(RequestHeadersTest, TheDeclaredPid) {
  // These two texts mark the end of the search. In far the newline puts "pid:" at offsets 1021 to
  // 1024, and it is not found. In edge it fills 1020 to 1023, the last four of the first 1024
  // characters, and is found although its digits lie beyond them.
  const std::string far = std::string(1020, 'x') + "\npid: 12\n";
  const std::string edge = std::string(1020, 'x') + "pid: 12\n";
  const struct {
    std::string text;
    int32_t pid;
  } cases[] = {
      {"pid: 4321\n", 4321},
      {"PID: 4321\nX: y\n", 4321},
      {"Host: h\nPid:  77 \t\n", 77},
      {"pid:5\n", 0},  // the character after the colon is skipped
      {"pid: 12abc\n", 12},
      {"pid: abc\n", 0},
      {"pid: -3\n", -3},
      {"pid: 99999999999999\n", INT32_MAX},
      {"pid:", 0},
      {"X-Rapid: 8\n", 8},
      {"Host: h\n", -1},
      {far, -1},
      {edge, 12},
      {"", -1},
  };
  for (const auto& c : cases) {
    // Only the start of the text is printed on a failure, as far and edge are over 1000 characters
    // long.
    EXPECT_EQ(ReadHeaderPid(c.text), c.pid) << c.text.substr(0, 40);
  }
}

TEST(RequestHeadersTest, TheRegistrationLineIsAppended) {
  ClientToken token;
  // The bytes run from F0 to FF, all different, so a swapped or skipped byte shows in the text.
  for (int i = 0; i < 16; ++i) token.bytes[i] = static_cast<uint8_t>(0xf0 + i);
  std::string text = "Host: h\n";
  AppendAuthorization(text, token);
  EXPECT_EQ(text, "Host: h\nAuthorization:F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF\n");
  // The appended line has no blank after its colon, and the reader must still get the same token
  // back from it.
  EXPECT_TRUE(EqualTokens(ReadAuthorization(text), token));
}

TEST(ClientTokenTest, EqualityLooksAtEveryByte) {
  ClientToken a;
  // 17 is 0x11, so the bytes are 00, 11, 22 and so on up to FF (15 * 17 = 255).
  for (int i = 0; i < 16; ++i) a.bytes[i] = static_cast<uint8_t>(i * 17);
  EXPECT_TRUE(EqualTokens(a, a));
  for (int i = 0; i < 16; ++i) {
    // Flipping the lowest and then the highest bit of each byte gives 32 near misses, so a
    // comparison that leaves out a byte or either of these bits fails.
    for (const uint8_t bit : {0x01, 0x80}) {
      ClientToken b = a;
      b.bytes[i] ^= bit;
      EXPECT_FALSE(EqualTokens(a, b)) << i;
    }
  }
  EXPECT_TRUE(IsEmptyToken(ClientToken()));
  // The first byte of a is 0, so emptiness cannot be judged from that byte alone.
  EXPECT_FALSE(IsEmptyToken(a));
}

TEST(ClientTokenTest, NewTokensAreRandomAndNeverEmpty) {
  ClientToken first;
  ClientToken second;
  // A failed call ends the test here, since the checks below mean something only for tokens that
  // were made.
  ASSERT_TRUE(NewClientToken(first));
  ASSERT_TRUE(NewClientToken(second));
  EXPECT_FALSE(IsEmptyToken(first));
  EXPECT_FALSE(EqualTokens(first, second));
}

}  // namespace
}  // namespace Vedev
