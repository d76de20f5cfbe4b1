// Jenkins' hashes and the lookup3 key of a text.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/System/Hash/Jenkins.h"
#include "core/System/Hash/StringLookup3.h"

namespace Quillmar {
namespace {

TEST(HashLittle2, MatchesLookup3SelfTestValues) {
  // The values lookup3's own driver prints for hashlittle2; with a secondary
  // seed of 0 the primary result is hashlittle's.
  const std::string four = "Four score and seven years ago";
  struct Case {
    std::string text;
    uint32_t primarySeed, secondarySeed, primary, secondary;
  } cases[] = {
      {"", 0, 0, 0xdeadbeef, 0xdeadbeef},
      {"", 0, 0xdeadbeef, 0xbd5b7dde, 0xdeadbeef},
      {"", 0xdeadbeef, 0xdeadbeef, 0x9c093ccd, 0xbd5b7dde},
      {four, 0, 0, 0x17770551, 0xce7226e6},
      {four, 0, 1, 0xe3607cae, 0xbd371de4},
      {four, 1, 0, 0xcd628161, 0x6cbea4b3},
  };
  for (const Case& c : cases) {
    uint32_t primary = c.primarySeed, secondary = c.secondarySeed;
    Util::HashLittle2(c.text.data(), c.text.size(), &primary, &secondary);
    EXPECT_EQ(primary, c.primary) << '"' << c.text << "\" seeds " << c.primarySeed << ","
                                  << c.secondarySeed;
    EXPECT_EQ(secondary, c.secondary) << '"' << c.text << '"';
  }
}

TEST(HashLittle2, EveryByteOfEveryTailLengthCounts) {
  // A byte dropped from the last, partial block (or read twice) shows as an
  // unchanged hash when that byte changes.
  std::string text(40, 'q');
  for (size_t length = 1; length <= text.size(); ++length) {
    uint32_t p0 = 2, s0 = 1;
    Util::HashLittle2(text.data(), length, &p0, &s0);
    for (size_t i = 0; i < length; ++i) {
      std::string changed = text;
      changed[i] ^= 0x40;
      uint32_t p = 2, s = 1;
      Util::HashLittle2(changed.data(), length, &p, &s);
      EXPECT_TRUE(p != p0 && s != s0) << "length " << length << " byte " << i;
    }
  }
}

TEST(HashLookup2, EveryByteAndTheLengthCount) {
  std::string text(40, 'q');
  for (size_t length = 0; length <= text.size(); ++length) {
    const uint32_t base = Util::HashLookup2(text.data(), length, 7);
    if (length < text.size()) {
      EXPECT_NE(Util::HashLookup2(text.data(), length + 1, 7), base) << "length " << length;
    }
    EXPECT_NE(Util::HashLookup2(text.data(), length, 8), base) << "seed, length " << length;
    for (size_t i = 0; i < length; ++i) {
      std::string changed = text;
      changed[i] ^= 0x40;
      EXPECT_NE(Util::HashLookup2(changed.data(), length, 7), base)
          << "length " << length << " byte " << i;
    }
  }
}

TEST(HashLookup2, StringFormHashesTheTextBytesAndNullAsEmpty) {
  EXPECT_EQ(Util::HashLookup2String("archive.dat", 0), Util::HashLookup2("archive.dat", 11, 0));
  EXPECT_EQ(Util::HashLookup2String(nullptr, 5), Util::HashLookup2("", 0, 5));
}

TEST(StringHash, Lookup3KeyLayout) {
  // For no bytes lookup3 answers 0xdeadbeef plus the seeds: primary
  // 0xdeadbeef + 2 + 1, secondary 0xdeadbeef + 2. The key puts the secondary
  // result high and the primary one, with its six low bits set, low.
  EXPECT_EQ(String::HashLookup3(""), 0xdeadbef1deadbeffull);
  EXPECT_EQ(String::HashLookup3(nullptr), String::HashLookup3(""));
  const uint64_t key = String::HashLookup3("Data/File.txt");
  EXPECT_EQ(key & 63u, 63u);
  EXPECT_NE(key, String::HashLookup3("data/file.txt"));  // case counts
}

}  // namespace
}  // namespace Quillmar
