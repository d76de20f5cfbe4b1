// Resource keys: the case-folded FNV-1a hash, joins, parents, and the order of keys.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "agent/service/base/Scoped.h"
#include "agent/service/base/Uri.h"

namespace Vedev {
namespace {

// The plain FNV-1a 64-bit hash, for comparison.
uint64_t Fnv1a(const std::string& text) {
  // This loop neither folds case nor stops at a zero byte, so the tests pass it text that is
  // already upper-cased and cut.
  uint64_t hash = 0xcbf29ce484222325ull;
  // The bytes are taken as unsigned: a signed char above 127 would be sign-extended and change the
  // upper bits of the hash too.
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

TEST(Uri, HashIsFnv1aOfTheUpperCasedPath) {
  EXPECT_EQ(Uri::Hash(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(Uri::Hash(nullptr), 0xcbf29ce484222325ull);
  EXPECT_EQ(Uri::Hash("a"), Fnv1a("A"));
  EXPECT_EQ(Uri::Hash("/agent"), Fnv1a("/AGENT"));
  // Bytes above 127 are hashed unchanged.
  EXPECT_EQ(Uri::Hash("/\xe9t\xc3"), Fnv1a("/\xe9T\xc3"));
  // A path's hash ends at its first zero byte, however the key is made.
  const Uri withZero(std::string("/a\0b", 4));
  EXPECT_EQ(withZero.GetHash(), Fnv1a("/A"));
  // The empty base gains a "/", so the joined path is "//a", a zero byte and "b", of which only
  // "//A" is hashed.
  EXPECT_EQ((Uri("") + withZero).GetHash(), Fnv1a("//A"));
}

TEST(Uri, PathsAreCaseInsensitiveButNeverNormalised) {
  EXPECT_EQ(Uri("/agent"), Uri("/AGENT"));
  EXPECT_EQ(Uri("/agent"), Uri(std::string("/Agent"), true));  // the flag plays no part
  EXPECT_NE(Uri("/agent"), Uri("/agent/"));
  EXPECT_NE(Uri("/agent"), Uri("//agent"));
  EXPECT_EQ(Uri("/AgEnT").GetPath(), "/AgEnT");
}

TEST(Uri, PathsWithOneHashStillNameTwoResources) {
  // Two paths whose folded FNV-1a hashes collide (found by a distinguished-point search).
  const Uri a("/OX4CKZMNL3FVB"), b("/h7l2xnpzzemhd");
  ASSERT_EQ(a.GetHash(), 0xe6aff88c75495033ull);
  ASSERT_EQ(a.GetHash(), b.GetHash());
  EXPECT_NE(a, b);
  // With equal hashes Compare goes on to the folded paths. If it stopped at the hash, the map
  // would take b for a second a and keep one entry.
  std::map<Uri, int> registry{{a, 1}, {b, 2}};
  EXPECT_EQ(registry.size(), 2u);
  // The look-up uses the other case, so it must match by folded text and still reach the right one
  // of the two entries.
  EXPECT_EQ(registry.at(Uri("/ox4ckzmnl3fvb")), 1);
  EXPECT_EQ(registry.at(Uri("/H7L2XNPZZEMHD")), 2);
  // Their order stays within the hash order: both sit where the hash puts them.
  registry.emplace(Uri("/"), 3);
  // The shared hash has its top bit set and so reads as negative, like that of "/"; "/" comes
  // first because its value is the lower of the two.
  EXPECT_EQ(registry.begin()->second, 3);
}

TEST(Uri, AppendJoinsOneComponent) {
  struct Case {
    const char* base;
    const char* component;
    const char* joined;
  } cases[] = {
      {"/", "agent", "/agent"},          {"/agent", "agent", "/agent/agent"},
      {"", "agent", "/agent"},           {"/agent", "/x", "/agent//x"},
      {"/game/", "abc", "/game/abc"},    {"/game/abc", "x", "/game/abc/x"},
  };
  for (const Case& c : cases) {
    Uri joined = Uri(c.base) + Uri(c.component);
    EXPECT_EQ(joined.GetPath(), c.joined) << c.base << " + " << c.component;
    // Append hashes the joined path anew, so the key must match one made directly from the whole
    // text.
    EXPECT_EQ(joined.GetHash(), Uri::Hash(c.joined));
  }
}

TEST(Uri, TheAppendedKeyIsKnownWithoutMakingIt) {
  const Uri zero(std::string("/a\0b", 4));
  // The keys mix an empty path, paths with and without a "/" at the end, pairs that differ only in
  // case, and one with a zero byte inside, where the hash ends early. Each is used both as base
  // and as component.
  const Uri keys[] = {Uri(""),      Uri("/"),         Uri("/game"),    Uri("/GAME/"),
                      Uri("abc"),   Uri("/x"),        Uri("Uid7"),     zero,
                      Uri("/game/abc"), Uri("/GAME/ABC"), Uri("/game//x"), Uri("/gamex")};
  for (const Uri& base : keys) {
    for (const Uri& component : keys) {
      const Uri joined = base + component;
      EXPECT_EQ(base.AppendedHash(component), joined.GetHash())
          << base.GetPath() << " + " << component.GetPath();
      for (const Uri& other : keys) {
        const Uri candidate = other + Uri("abc");
        // The plain comparison of finished keys is the reference. Candidates made from other bases
        // give both answers: "/game" + "abc" equals "/GAME/" + "abc", but not "/gamex" + "abc".
        EXPECT_EQ(base.IsAppended(component, candidate), candidate == joined)
            << base.GetPath() << " + " << component.GetPath() << " against " << candidate.GetPath();
      }
      EXPECT_TRUE(base.IsAppended(component, joined));
    }
  }
  // Two paths of one hash are still told apart.
  EXPECT_FALSE(Uri("").IsAppended(Uri("OX4CKZMNL3FVB"), Uri("/h7l2xnpzzemhd")));
  // The empty base supplies the "/", and the letters then differ only in case, so this is the same
  // key.
  EXPECT_TRUE(Uri("").IsAppended(Uri("OX4CKZMNL3FVB"), Uri("/ox4ckzmnl3fvb")));
}

TEST(Uri, AppendIsPersistentOnlyWhenBothAre) {
  struct Case {
    bool base, component, joined;
  } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ((Uri("/game", c.base) + Uri("abc", c.component)).IsPersistent(), c.joined);
  }
}

TEST(Uri, ParentAndLastComponent) {
  EXPECT_EQ(Uri("/agent/download", true).Parent().GetPath(), "/agent");
  EXPECT_TRUE(Uri("/agent/download", true).Parent().IsPersistent());
  const Uri top = Uri("/agent", true).Parent();
  EXPECT_EQ(top.GetPath(), "");
  // "/agent" has its slash at position 0, so the parent is the empty text before it and keeps the
  // flag. "agent" below has no slash at all, and its empty parent is never persistent.
  EXPECT_TRUE(top.IsPersistent());
  const Uri bare = Uri("agent", true).Parent();
  EXPECT_EQ(bare.GetPath(), "");
  EXPECT_FALSE(bare.IsPersistent());

  EXPECT_EQ(Uri("/game/abc").LastComponent().GetPath(), "abc");
  // Nothing follows the slash, so the last component is the empty path and not "/".
  EXPECT_EQ(Uri("/").LastComponent().GetPath(), "");
  const Uri same = Uri("agent", true).LastComponent();
  EXPECT_EQ(same.GetPath(), "agent");
  EXPECT_TRUE(same.IsPersistent());
}

TEST(Uri, KeysSortByTheHashReadAsSigned) {
  // These two checks guard the example itself: only with the top bit set in one hash and clear in
  // the other do signed and unsigned order differ. Read as unsigned, "/gamesession" would come
  // first.
  ASSERT_NE(Uri::Hash("/") >> 63, 0u);
  ASSERT_EQ(Uri::Hash("/gamesession") >> 63, 0u);
  std::map<Uri, int> keys{{Uri("/gamesession"), 1}, {Uri("/"), 2}};
  EXPECT_EQ(keys.begin()->first.GetPath(), "/");
}

struct Counted : Quillmar::Lock::RefCounted {
  explicit Counted(int* destroyed) : m_destroyed(destroyed) {}
  // The count is kept outside the object, because it is read after the object is gone. The integer
  // must therefore outlive each holder.
  ~Counted() override { ++*m_destroyed; }
  int* m_destroyed;
};

TEST(Scoped, TheLastHolderDestroysTheObject) {
  int destroyed = 0;
  {
    Scoped<Counted> first = MakeScoped<Counted>(&destroyed);
    // The count goes from 1 for the new object to 2 with the copy, and back to 1 at Reset, which
    // must not destroy it. The end of the block drops second, the last holder, and the destructor
    // runs exactly once.
    EXPECT_EQ(first->RefCount(), 1);
    Scoped<Counted> second = first;
    EXPECT_EQ(first->RefCount(), 2);
    first.Reset();
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace Vedev
