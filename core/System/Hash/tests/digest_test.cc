// Digests: published vectors fed whole, byte by byte and in uneven pieces,
// both SHA-1 block functions, verified block streams, chunk tables and the
// hold-tail feeder.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/System/Hash/MD5.h"
#include "core/System/Hash/MD5Table.h"
#include "core/System/Hash/SHA1.h"
#include "core/System/Hash/SHA1Blocks.h"
#include "core/System/String/Hex.h"

namespace Quillmar::Util {
namespace {

// Writes the high half of each byte first. The second call passes the whole byte and relies on
// HexDigit using just its low four bits. The expected digests below are lower case, so the digits
// have to be too.
std::string Hex(const uint8_t* bytes, size_t size) {
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text += String::HexDigit(bytes[i] >> 4);
    text += String::HexDigit(bytes[i]);
  }
  return text;
}

// The cast to unsigned char is needed because toupper is undefined for negative values other than
// EOF.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// mt19937 gives the same sequence for a seed on every platform, so a failure over these bytes can
// be repeated.
std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

struct Vector {
  std::string message;
  const char* digest;
};

// How a message is handed to Update: whole, a byte at a time, or in pieces
// that straddle the block boundary at every offset.
enum class Feed { kWhole, kByteByByte, kUneven };

// Callers name Context and the digest size; the size cannot be deduced, since the array parameter
// of the Final functions is really a pointer. For an empty message the loop does not run, which
// checks Init followed directly by Final.
template <class Context, size_t kSize>
std::string Digest(const std::string& message, Feed feed, void (*init)(Context*),
                   void (*update)(Context*, const void*, size_t),
                   void (*final)(uint8_t*, Context*)) {
  Context context;
  init(&context);
  const auto* p = reinterpret_cast<const uint8_t*>(message.data());
  size_t left = message.size();
  size_t piece = 1;
  while (left != 0) {
    size_t take = feed == Feed::kWhole ? left : feed == Feed::kByteByByte ? 1 : piece;
    // Cuts the last piece to what remains. `piece` itself stays between 1 and 71, so each pass
    // makes progress.
    if (take > left) take = left;
    update(&context, p, take);
    p += take;
    left -= take;
    piece = piece * 3 % 71 + 1;  // 1, 4, 13, 40, 50, ... never a multiple of the block
  }
  uint8_t digest[kSize];
  final(digest, &context);
  return Hex(digest, kSize);
}

const std::vector<Vector>& MD5Vectors() {
  // RFC 1321, appendix A.5.
  static const std::vector<Vector> vectors = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890"
       "1234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  return vectors;
}

TEST(MD5, PublishedVectorsHoldHoweverTheMessageIsFed) {
  for (const Vector& v : MD5Vectors()) {
    for (Feed feed : {Feed::kWhole, Feed::kByteByByte, Feed::kUneven}) {
      // The extra parentheses keep the comma in the template arguments from splitting the macro's
      // arguments.
      EXPECT_EQ((Digest<MD5Context, 16>(v.message, feed, MD5Init, MD5Update, MD5Final)), v.digest)
          << "message \"" << v.message << "\" feed " << static_cast<int>(feed);
    }
    uint8_t digest[16];
    MD5(digest, v.message.data(), v.message.size());
    EXPECT_EQ(Hex(digest, 16), v.digest);
  }
}

TEST(MD5, TextFormsHashWithoutTheTerminatorAndTakeNullAsEmpty) {
  uint8_t digest[16];
  MD5OfString(digest, "message digest");
  EXPECT_EQ(Hex(digest, 16), "f96b697d7cb7938d525a2f31aaf161d0");
  // Fills the digest with a pattern first, so bytes left unwritten would show up in the
  // comparison.
  std::memset(digest, 0xaa, sizeof digest);
  MD5OfString2(digest, nullptr);
  EXPECT_EQ(Hex(digest, 16), "d41d8cd98f00b204e9800998ecf8427e");

  MD5Context context;
  MD5Init(&context);
  MD5UpdateString(&context, "message ");
  // A null text in the middle of a message must add nothing: the digest has to equal that of
  // "message digest" hashed in one go.
  MD5UpdateString(&context, nullptr);
  MD5UpdateString(&context, "digest");
  MD5Final(digest, &context);
  EXPECT_EQ(Hex(digest, 16), "f96b697d7cb7938d525a2f31aaf161d0");
}

TEST(MD5, LongRandomMessageMatchesAcrossFeeds) {
  // Lengths around the 56-byte fill limit and the block edge, over data that
  // exercises every byte value.
  const std::vector<uint8_t> data = RandomBytes(4099, 7);
  // The fill takes one marker byte and eight length bytes, so 55 bytes still fit in one block
  // while 56 need a second. 119 and 120 are the same two cases one block later. 4099 is 64 whole
  // blocks and 3 bytes.
  for (size_t size : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 4099u}) {
    const std::string message(data.begin(), data.begin() + size);
    EXPECT_EQ((Digest<MD5Context, 16>(message, Feed::kByteByByte, MD5Init, MD5Update, MD5Final)),
              (Digest<MD5Context, 16>(message, Feed::kWhole, MD5Init, MD5Update, MD5Final)))
        << size;
  }
}

TEST(MD5, VerifyMD5ComparesTheRecordDigestOfTheKind) {
  const std::string data = "patched bytes";
  // Just kind 1 gets the digest of the data. Kind 0 stays all zero and kind 2 holds the digest of
  // another text, so a lookup that mixes up the kinds fails.
  MD5DigestRecord record{};
  MD5(record.digests[1], data.data(), data.size());
  MD5(record.digests[2], "other", 5);
  EXPECT_TRUE(VerifyMD5(&record, data.data(), data.size(), 1));
  EXPECT_FALSE(VerifyMD5(&record, data.data(), data.size(), 0));
  EXPECT_FALSE(VerifyMD5(&record, data.data(), data.size(), 2));
  // 3 and -1 lie just outside the three stored digests, so they have to be refused before the kind
  // is used as an index.
  EXPECT_FALSE(VerifyMD5(&record, data.data(), data.size(), 3));
  EXPECT_FALSE(VerifyMD5(&record, data.data(), data.size(), -1));
  EXPECT_FALSE(VerifyMD5(nullptr, data.data(), data.size(), 1));
}

TEST(MD5, GetDigest16CopiesAndAnswersWhetherAnyByteIsSet) {
  uint8_t out[16];
  // The pattern shows that a null source really clears the output and does not merely answer
  // false.
  std::memset(out, 0xaa, sizeof out);
  EXPECT_FALSE(GetDigest16(nullptr, out));
  EXPECT_EQ(Hex(out, 16), std::string(32, '0'));

  uint8_t held[16] = {};
  EXPECT_FALSE(GetDigest16(held, out));
  // Sets the last byte alone, which a zero check that stopped early would miss.
  held[15] = 1;
  EXPECT_TRUE(GetDigest16(held, out));
  EXPECT_EQ(std::memcmp(out, held, 16), 0);
}

// A verified block stream of `data`: blocks of `blockSize` data bytes, each
// followed by the 32 digits of its MD5.
std::string BlockStream(const std::string& data, uint32_t blockSize, bool upperCase) {
  // substr shortens the last block to what is left. Each block grows by 32 characters: 250 bytes
  // in blocks of 100 become 346 characters, with digests at 100, 232 and 314. blockSize must not
  // be zero, or the loop would not advance.
  std::string stream;
  for (size_t p = 0; p < data.size(); p += blockSize) {
    const std::string block = data.substr(p, blockSize);
    uint8_t digest[16];
    MD5(digest, block.data(), block.size());
    stream += block;
    stream += upperCase ? Upper(Hex(digest, 16)) : Hex(digest, 16);
  }
  return stream;
}

TEST(VerifyMD5Blocks, AcceptsWholeAndShortLastBlocksInEitherCase) {
  const std::vector<uint8_t> random = RandomBytes(3 * 100 + 10, 11);
  const std::string data(random.begin(), random.end());
  struct Case {
    size_t size;
    bool upperCase;
  } cases[] = {{310, false}, {310, true}, {300, false}, {100, true}, {10, false}, {1, true}};
  // 310 is three full blocks and a short one, 300 and 100 end exactly on a block edge, and 10 and
  // 1 are a single short block.
  for (const Case& c : cases) {
    const std::string expected = data.substr(0, c.size);
    std::string text = BlockStream(expected, 100, c.upperCase);
    EXPECT_TRUE(VerifyMD5Blocks(&text, 100)) << c.size << " upper " << c.upperCase;
    EXPECT_EQ(text, expected) << "digests stripped, data in order";
  }
}

TEST(VerifyMD5Blocks, RejectsDamagedEmptyAndTruncatedStreams) {
  // With data made of 'x' alone, a '0' found in the stream must be a digit of a digest, which the
  // cases that damage a '0' rely on.
  const std::string data(250, 'x');
  // Blocks start at 0, 132 and 264, each 100 data bytes and 32 digits except the last, which has
  // 50 data bytes. So 132 + 5 hits data of the second block, and the cuts at 132 and 264 leave
  // whole blocks before the damaged tail.
  const std::string good = BlockStream(data, 100, false);
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"data byte changed in the second block", std::string(good).replace(132 + 5, 1, "y")},
      {"digit changed in the last block",
       std::string(good).replace(good.size() - 1, 1, good.back() == '0' ? "1" : "0")},
      // A '0' of a digest damaged into a character that is no digit.
      {"digit '0' made ':'", std::string(good).replace(good.find('0', 100), 1, ":")},
      {"digit '0' made a zero byte", std::string(good).replace(good.find('0', 100), 1, 1, '\0')},
      // A download cut short: the tail is shorter than a digest.
      {"tail of 20 bytes", good.substr(0, 132) + std::string(20, 'x')},
      {"tail of 31 bytes", good.substr(0, 264) + good.substr(264, 31)},
      {"a lone short text", "abc"},
      {"cut inside the first digest", good.substr(0, 120)},
  };
  // The cases are taken by non-const reference because the check may rewrite the text it is given.
  for (Case& c : cases) {
    EXPECT_FALSE(VerifyMD5Blocks(&c.text, 100)) << c.what;
  }
  EXPECT_FALSE(VerifyMD5Blocks(nullptr, 100));
}

TEST(MD5Table, ReserveGrowsAndHashRangeStoresEachChunk) {
  MD5Table table(64, false);
  // 200 bytes in chunks of 64 are three full chunks and one of 8 bytes, so four digests and 64
  // bytes of buffer.
  ASSERT_TRUE(MD5Table::Reserve(&table, 0, 200));
  EXPECT_EQ(table.chunkCount, 4u);
  EXPECT_EQ(table.end, 200u);
  EXPECT_GE(table.capacity, 64u);

  const std::vector<uint8_t> data = RandomBytes(200, 3);
  // The second half of the file first: chunk indexes start at offset / size.
  MD5Table::HashRange(&table, data.data() + 128, 128, 72);
  // The call above started at index 128 / 64 = 2 and stored chunks 2 and 3, the latter from 8
  // bytes. This one fills 0 and 1, which shows that chunks may arrive in any order.
  MD5Table::HashRange(&table, data.data(), 0, 128);
  for (uint32_t i = 0; i < 4; ++i) {
    uint8_t expected[16];
    const size_t size = i < 3 ? 64 : 8;
    MD5(expected, data.data() + 64 * i, size);
    ASSERT_NE(table.Digest(i), nullptr);
    EXPECT_EQ(Hex(table.Digest(i), 16), Hex(expected, 16)) << "chunk " << i;
  }

  // The range ends at 200, which is already covered, so Reserve returns early and the end stays
  // put.
  EXPECT_TRUE(MD5Table::Reserve(&table, 100, 100)) << "already covered";
  EXPECT_EQ(table.end, 200u);
  ASSERT_TRUE(MD5Table::Reserve(&table, 200, 1));
  EXPECT_EQ(table.chunkCount, 4u) << "201 bytes still fit in four chunks";
  // An end of 257 needs a fifth chunk, so the buffer has to grow from 64 to 80 bytes. The
  // comparison below checks that the digests stored earlier survive the reallocation.
  ASSERT_TRUE(MD5Table::Reserve(&table, 256, 1));
  EXPECT_EQ(table.chunkCount, 5u);
  EXPECT_EQ(Hex(table.Digest(0), 16), [&] {
    uint8_t d[16];
    MD5(d, data.data(), 64);
    return Hex(d, 16);
  }()) << "growing keeps the digests";
}

TEST(MD5Table, FixedSizeTableAnswersOnlyForItsChunks) {
  MD5Table table(16, true);
  // A fixed-size table gets its count and end from its owner, as Reserve leaves both alone.
  table.chunkCount = 2;
  table.end = 32;
  // 33 bytes would need three chunks, or 48 bytes of digests, but the buffer grows just to the two
  // counted chunks, or 32 bytes. The answer is false, yet the growth stays.
  EXPECT_FALSE(MD5Table::Reserve(&table, 32, 1)) << "past the fixed end";
  EXPECT_EQ(table.end, 32u);
  // Ends at 20, within the covered 32, and the refused call above already made the buffer large
  // enough.
  EXPECT_TRUE(MD5Table::Reserve(&table, 0, 20));
  EXPECT_GE(table.capacity, 32u);
}

TEST(MD5Table, HashRangeWritesNothingOutsideTheBuffer) {
  MD5Table table(16, false);
  // Two chunks of 16 bytes give a buffer of exactly 32 bytes, so HashRange stops at index 2, where
  // 48 would be needed.
  ASSERT_TRUE(MD5Table::Reserve(&table, 0, 32));
  const std::vector<uint8_t> data = RandomBytes(64, 5);
  // Two of these four chunks have no room; the sanitizer build would see a
  // write past the buffer.
  MD5Table::HashRange(&table, data.data(), 0, 64);
  uint8_t expected[16];
  MD5(expected, data.data() + 16, 16);
  EXPECT_EQ(Hex(table.Digest(1), 16), Hex(expected, 16));
  EXPECT_EQ(table.Digest(2), nullptr);

  MD5Table none;
  MD5Table::HashRange(&none, data.data(), 0, 64);  // no chunk size: nothing
  // A negative length must be turned away before it is converted to unsigned, where -5 would
  // become a count of nearly 2^32.
  MD5Table::HashRange(&table, data.data(), 0, -5);
  // Without a chunk size there is nothing to divide by, so Reserve refuses even one byte.
  EXPECT_FALSE(MD5Table::Reserve(&none, 0, 1));
}

// SHA-1 runs the same suite over each block function the machine has.
class SHA1Test : public ::testing::TestWithParam<bool> {
 protected:
  // The parameter is true for the portable function. A false run on a processor without the
  // extensions is skipped, since it would just repeat the portable one.
  void SetUp() override {
    if (!GetParam() && !Detail::HasFasterSHA1ForTesting()) {
      GTEST_SKIP() << "the processor has no SHA extensions";
    }
    Detail::UsePortableSHA1ForTesting(GetParam());
  }
  // The switch is shared by the whole process, so it is put back for the tests that follow.
  void TearDown() override { Detail::UsePortableSHA1ForTesting(false); }

  static std::string Of(const std::string& message, Feed feed) {
    return Digest<SHA1Context, 20>(message, feed, SHA1Init, SHA1Update, SHA1Final);
  }
};

TEST_P(SHA1Test, PublishedVectorsHoldHoweverTheMessageIsFed) {
  // FIPS 180-1, appendix A to C, and the empty message.
  const Vector vectors[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  // The 56-byte message pushes the fill into a second block. The million letters are exactly 15625
  // blocks, so their fill takes a block of its own.
  for (const Vector& v : vectors) {
    for (Feed feed : {Feed::kWhole, Feed::kByteByByte, Feed::kUneven}) {
      EXPECT_EQ(Of(v.message, feed), v.digest)
          << v.message.substr(0, 60) << " feed " << static_cast<int>(feed);
    }
    uint8_t digest[20];
    SHA1(digest, v.message.data(), v.message.size());
    EXPECT_EQ(Hex(digest, 20), v.digest);
  }
}

TEST_P(SHA1Test, TransformIsOneBlockOfTheStream) {
  // The state after a whole block must not depend on whether Update's
  // many-block path or Transform produced it.
  const std::vector<uint8_t> data = RandomBytes(64 * 9, 17);
  // The same starting words as SHA1Init, because SHA1Transform works on a bare state without a
  // context.
  uint32_t state[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
  for (int i = 0; i < 9; ++i) SHA1Transform(state, data.data() + 64 * i);
  SHA1Context context;
  SHA1Init(&context);
  SHA1Update(&context, data.data(), data.size());
  // Compared before any SHA1Final, which would add the fill and wipe the context. Nine whole
  // blocks leave no bytes waiting in the buffer, so the two states must match.
  EXPECT_EQ(std::memcmp(state, context.state, sizeof state), 0);
}

TEST_P(SHA1Test, HoldTailLeavesExactlyTheLastBytesOut) {
  const std::vector<uint8_t> data = RandomBytes(5000, 23);
  struct Case {
    uint32_t hold;
    size_t piece;  // 0: pieces of varying size
  } cases[] = {{256, 1}, {256, 0}, {256, 4096}, {4, 3}, {0, 7}, {64, 1000}};
  // Pieces below the hold go through the branch that shifts the side buffer, and pieces at or
  // above it through the one that replaces the tail. A hold of 0 allocates nothing and hashes
  // every byte.
  for (const Case& c : cases) {
    SHA1HoldTailRecord record;
    ASSERT_TRUE(SHA1HoldTailInit(&record, c.hold));
    size_t fed = 0;
    size_t piece = c.piece == 0 ? 1 : c.piece;
    while (fed < data.size()) {
      const size_t take = std::min(piece, data.size() - fed);
      SHA1UpdateHoldTail(&record, data.data() + fed, take);
      fed += take;
      // Gives 1, then 6, 31, 156 and 181 in a cycle. All are below the hold of 256, so this case
      // stays on the shifting branch with uneven amounts.
      if (c.piece == 0) piece = piece * 5 % 300 + 1;
    }
    ASSERT_EQ(record.fill, c.hold);
    if (c.hold != 0) {
      EXPECT_EQ(std::memcmp(record.held, data.data() + data.size() - c.hold, c.hold), 0);
    }
    uint8_t digest[20], expected[20];
    // Finishing the context without feeding it the held bytes is what leaves them out, so the
    // digest must equal that of the data minus its last `hold` bytes.
    SHA1Final(digest, &record.context);
    SHA1(expected, data.data(), data.size() - c.hold);
    EXPECT_EQ(Hex(digest, 20), Hex(expected, 20)) << "hold " << c.hold << " piece " << c.piece;
    SHA1HoldTailRelease(&record);
  }
}

TEST_P(SHA1Test, HoldTailOfAStreamShorterThanTheHoldHashesNothing) {
  SHA1HoldTailRecord record;
  ASSERT_TRUE(SHA1HoldTailInit(&record, 256));
  SHA1UpdateHoldTail(&record, "abcdef", 6);
  SHA1UpdateHoldTail(&record, "gh", 2);
  // Eight bytes never fill a hold of 256, so nothing reaches the context and the digest below is
  // that of the empty message.
  EXPECT_EQ(record.fill, 8u);
  EXPECT_EQ(std::memcmp(record.held, "abcdefgh", 8), 0);
  uint8_t digest[20];
  SHA1Final(digest, &record.context);
  EXPECT_EQ(Hex(digest, 20), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  SHA1HoldTailRelease(&record);
}

// The name function makes the test names end in the block function instead of an index.
INSTANTIATE_TEST_SUITE_P(BlockFunctions, SHA1Test, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Portable" : "Extensions"; });

TEST(SHA1, BlockFunctionsAgreeOnRandomData) {
  // This test calls both functions directly, past the selector, so it has to check the processor
  // itself.
  if (!Detail::HasFasterSHA1ForTesting()) GTEST_SKIP() << "the processor has no SHA extensions";
  // One block checks the rounds alone; larger counts also check how the state carries over from
  // block to block.
  for (size_t blocks : {1u, 2u, 7u, 33u}) {
    const std::vector<uint8_t> data = RandomBytes(64 * blocks, static_cast<uint32_t>(blocks));
    // Five different starting words, so that swapped lanes or a misplaced E would change the
    // result.
    uint32_t portable[5] = {1, 2, 3, 4, 5};
    uint32_t extensions[5] = {1, 2, 3, 4, 5};
    Detail::CompressSHA1Portable(portable, data.data(), blocks);
    Detail::CompressSHA1Extensions(extensions, data.data(), blocks);
    EXPECT_EQ(std::memcmp(portable, extensions, sizeof portable), 0) << blocks << " blocks";
  }
}

}  // namespace
}  // namespace Quillmar::Util
