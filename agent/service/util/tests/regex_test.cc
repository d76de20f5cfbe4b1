// The Vedev's regular expressions: the compile fault, case-insensitive matching, groups by number
// and by name, and matching from many threads with one pattern.
#include "agent/service/util/Regex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace Vedev::Util {
namespace {

TEST(VedevRegex, APatternThatDoesNotCompileThrowsTheFixedText) {
  for (const char* pattern : {"(unclosed", "[z-a]", "*", static_cast<const char*>(nullptr)}) {
    try {
      Regex regex(pattern);
      ADD_FAILURE() << "compiled: " << (pattern != nullptr ? pattern : "<null>");
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Vedev::Util::Regex - failed to compile regular expression");
    }
  }
  EXPECT_THROW(Regex("("), std::exception);  // catchable as a standard exception too
}

TEST(VedevRegex, GroupsByNumberAndName) {
  const Regex regex("^Vedev\\.(?<channel>\\w+\\.)?(\\d*)$");
  RegexMatch match;
  ASSERT_TRUE(regex.Match("vEdEv.Beta.12", &match));  // case is ignored
  EXPECT_EQ(match.GroupCount(), 3u);
  EXPECT_EQ(match.Group(0), "vEdEv.Beta.12");
  EXPECT_EQ(match.Group(1), "Beta.");
  EXPECT_EQ(match.Group("channel"), "Beta.");
  EXPECT_EQ(match.Group(2), "12");
  EXPECT_EQ(regex.GroupNumber("channel"), 1);
  EXPECT_EQ(regex.GroupNumber("missing"), -1);

  ASSERT_TRUE(regex.Match("Vedev.7", &match));
  EXPECT_FALSE(match.Took(1));  // the optional group did not take part
  EXPECT_FALSE(match.Took("channel"));
  EXPECT_EQ(match.Group(1), "");
  EXPECT_TRUE(match.Took(2));
  EXPECT_FALSE(match.Took(9));  // the pattern has no such group
  EXPECT_EQ(match.Group(9), "");
  EXPECT_EQ(match.Group("missing"), "");

  EXPECT_FALSE(regex.Match("MyAgent", &match));
  EXPECT_TRUE(regex.Match("Vedev."));
  // The subject is taken with its length: a zero byte is an ordinary character.
  EXPECT_FALSE(regex.Match(std::string("Vedev.1\0x", 9)));
}

TEST(VedevRegex, ManyThreadsMatchWithOnePattern) {
  const Regex regex("([a-f0-9]{32})");
  const std::string subject = "file-0123456789abcdef0123456789ABCDEF.bin";
  std::atomic<int> matched{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        RegexMatch match;
        if (regex.Match(subject, &match) && match.Group(1).size() == 32) ++matched;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(matched.load(), 8 * 200);
}

}  // namespace
}  // namespace Vedev::Util
