// The client's text helpers on hand-made input.
#include "core/System/URL/HTTPText.h"

#include <gtest/gtest.h>

namespace Quillmar::URL::Detail {
namespace {

// Feeds fixed strings to the URL escaping, length parsing and header helpers and compares the
// results. The first two tests walk tables and name a failing row by its input; the last makes
// single calls in sequence, with a later check reusing the name split from the first line.
TEST(HTTPTextTest, EscapeURL) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"http://h/a b", "http://h/a%20b"},
      {"http://h/%41%2f", "http://h/%41%2f"},  // escapes stay as they are
      {"http://h/100%", "http://h/100%25"},    // a lone '%' does not
      {"http://h/%zz%4", "http://h/%25zz%254"},
      {"http://h/\xc3\xa9", "http://h/%C3%A9"},  // UTF-8 bytes
      {"http://h/{x}|\"<>", "http://h/%7Bx%7D%7C%22%3C%3E"},
      {"http://h/a\r\nb", "http://h/a%0D%0Ab"},
      {"http://h/?q=1&r=2#f", "http://h/?q=1&r=2#f"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeURL(c.in), c.out) << c.in;
}

TEST(HTTPTextTest, ContentLength) {
  struct Case {
    const char* in;
    bool ok;
    int64_t value;
  };
  const Case cases[] = {
      {"0", true, 0},
      {"5368709120", true, 5368709120},
      {"9223372036854775807", true, INT64_MAX},
      {"9223372036854775808", false, 0},
      {"-1", false, 0},
      {"12a", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    // -7 is no expected value, so a parser that answers true without writing its result fails the
    // comparison below.
    int64_t value = -7;
    EXPECT_EQ(ParseContentLength(c.in, &value), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.in;
    }
  }
}

TEST(HTTPTextTest, HeaderLines) {
  std::string name, value;
  const char line[] = "Last-Modified:  Tue, 15 Nov 1994 12:45:26 GMT \r\n";
  // The - 1 leaves out the literal's closing NUL, which sizeof counts.
  ASSERT_TRUE(SplitHeaderLine(line, sizeof line - 1, &name, &value));
  EXPECT_EQ(name, "Last-Modified");
  EXPECT_EQ(value, "Tue, 15 Nov 1994 12:45:26 GMT");
  EXPECT_TRUE(EqualsIgnoringCase(name, "last-modified"));
  EXPECT_FALSE(SplitHeaderLine("no colon\r\n", 10, &name, &value));
  EXPECT_TRUE(IsBlankLine("\r\n", 2));
  EXPECT_FALSE(IsBlankLine("x\r\n", 3));

  EXPECT_TRUE(IsSafeHeader("X-Ok", "value"));
  EXPECT_TRUE(IsSafeHeader("X-Empty", ""));
  EXPECT_FALSE(IsSafeHeader("X-Bad", "a\r\nInjected: 1"));
  EXPECT_FALSE(IsSafeHeader("Bad: name", "v"));
  EXPECT_FALSE(IsSafeHeader("", "v"));
  // The explicit length 3 keeps the embedded NUL; built from the literal alone, the string would
  // end after the "a".
  EXPECT_FALSE(IsSafeHeader("X-Nul", std::string("a\0b", 3)));
}

}  // namespace
}  // namespace Quillmar::URL::Detail
