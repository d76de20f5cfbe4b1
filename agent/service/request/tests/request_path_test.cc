/*
 * Table-driven checks of the path normal form and of the prefix test that relies on it. The first
 * table pairs raw spellings with their one form or with a refusal, and feeds each result through
 * the function again; the second covers where a prefix match may end.
 */
#include "agent/service/request/RequestPath.h"

#include <gtest/gtest.h>

#include <string>

namespace Vedev {
namespace {

TEST(RequestPathTest, EverySpellingOfAPathHasOneForm) {
  // In "/a/b/../../../admin" the first two ".." drop b and a, the third finds nothing left to
  // drop, and "/admin" remains.
  const struct {
    const char* raw;
    const char* normal;  // null: refused
  } cases[] = {
      {"/agent", "/agent"},
      {"/", "/"},
      {"/game/wow/", "/game/wow/"},
      {"/GAME/Wow", "/GAME/Wow"},  // case stays
      {"/x/../admin", "/admin"},
      {"/x/./../admin", "/admin"},
      {"/../admin", "/admin"},
      {"/a/b/../../../admin", "/admin"},
      {"//admin", "/admin"},
      {"/x//..//admin", "/admin"},
      {"/x/%2e%2e/admin", "/admin"},
      {"/x/%2E%2E%2Fadmin", "/admin"},
      {"/x%2f..%2fadmin", "/admin"},
      {"/a/b/..", "/a/"},
      {"/a/b/.", "/a/b/"},
      {"/a/./b", "/a/b"},
      {"/..", "/"},
      {"/a/...", "/a/..."},    // three dots name a segment
      {"/a/..b/c", "/a/..b/c"},
      {"/a/%252e%252e/b", "/a/%252e%252e/b"},  // decoded once only
      {"/a/%41", "/a/%41"},    // other escapes stay
      {"/a/%2", "/a/%2"},
      {"", nullptr},
      {"admin", nullptr},
      {"%2Fadmin", "/admin"},
      {"*", nullptr},
      {"http://127.0.0.1:1120/admin", nullptr},
      {"/admin#x", nullptr},
      {"/admin?x=1", nullptr},
      {"/a\\..\\admin", nullptr},
      {"/a b", nullptr},
      {"/a\tb", nullptr},
      {"/a\x7f", nullptr},
      {"/a\r\nHost: x", nullptr},
      {"/j\xc3\xa9u", "/j\xc3\xa9u"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    // A value no case expects, so a refusal that still wrote to the output would show.
    std::string normal = "unchanged";
    const bool done = NormalizeRequestPath(c.raw, &normal);
    if (c.normal == nullptr) {
      EXPECT_FALSE(done);
      EXPECT_EQ(normal, "unchanged");
    } else {
      EXPECT_TRUE(done);
      EXPECT_EQ(normal, c.normal);
      // The form is its own form.
      std::string again;
      // "/a/%252e%252e/b" passes too: "%25" is not decoded, so the second pass finds no escape to
      // turn into a dot.
      EXPECT_TRUE(NormalizeRequestPath(normal, &again));
      EXPECT_EQ(again, normal);
    }
  }
}

// "/administrator" matches all six characters of "/admin", but an "i" follows where a slash or the
// end must be; "/adm" fails on length alone.
TEST(RequestPathTest, APathLiesUnderAPrefixOnlyAtASegmentBoundary) {
  const struct {
    const char* path;
    const char* prefix;
    bool under;
  } cases[] = {
      {"/admin", "/admin", true},     {"/ADMIN", "/admin", true},
      {"/Admin/x", "/admin", true},   {"/admin/", "/admin", true},
      {"/administrator", "/admin", false}, {"/adm", "/admin", false},
      {"/spawned/1", "/spawned", true}, {"/", "/agent", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.prefix);
    EXPECT_EQ(IsPathAtOrUnder(c.path, c.prefix), c.under);
  }
}

}  // namespace
}  // namespace Vedev
