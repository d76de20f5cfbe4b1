// The format's fixed constants, name hashes, table cipher, header rules and extended tables,
// checked against archives the fixture builder lays out byte by byte.
#include <gtest/gtest.h>

#include <cstring>

#include "archive/Packages/Kavex/internal/ArchiveHeader.h"
#include "archive/Packages/Kavex/internal/ExtendedTables.h"
#include "archive/Packages/Kavex/internal/KavexCrypt.h"
#include "archive/Packages/Kavex/internal/KavexFormat.h"
#include "archive/Packages/Kavex/testing/ArchiveBuilder.h"

namespace {

using namespace Quillmar::Kavex;
using KavexFixture::Bytes;
namespace F = Format;

// Stored archives depend on these values; a change here means archives already written can no
// longer be read.
TEST(FormatConstants, AreThoseArchivesWereWrittenWith) {
  EXPECT_EQ(F::kCryptTable[0], 1542312582u);
  EXPECT_EQ(F::kCryptTable[1279], 1106008510u);
  EXPECT_EQ(F::kHashTableKey, 2983227627u);
  EXPECT_EQ(F::kBlockTableKey, 605399920u);
  // A reader finds "(listfile)" by these hashes, so they are pinned as numbers and not compared
  // with a second computation.
  EXPECT_EQ(NameHash("(listfile)", F::kHashNameA), 165520191u);
  EXPECT_EQ(NameHash("(listfile)", F::kHashNameB), 2447705839u);
  EXPECT_EQ(HetNameHash("(listfile)"), 4306632773775623786ull);
}

// The fixture's own Hash is the reference here. The names cover the empty string, mixed case and
// both separators, each under the hash kinds 0 to 3.
TEST(NameHash, MatchesTheFormatDescription) {
  for (const char* name : {"", "a", "Data\\Sound.wav", "(attributes)", "x/y/z.bin"}) {
    for (uint32_t kind = 0; kind < 4; ++kind) {
      EXPECT_EQ(NameHash(name, kind), KavexFixture::Hash(name, kind)) << name << " " << kind;
    }
  }
}

// Each pair spells one path in two ways. Every value used to find or decipher a file has to agree,
// or a file stored under one spelling could not be read under the other.
TEST(NameHash, CaseAndSeparatorDoNotMatter) {
  struct Pair {
    const char* a;
    const char* b;
  } pairs[] = {
      {"Data/Sound/Intro.WAV", "data\\sound\\intro.wav"},
      {"ABC", "abc"},
      {"x/y", "X\\Y"},
      {"maps\\Level1.map", "MAPS/level1.MAP"},
  };
  for (const Pair& p : pairs) {
    const NameHashes a = HashName(p.a);
    const NameHashes b = HashName(p.b);
    EXPECT_EQ(a.nameA, b.nameA) << p.a;
    EXPECT_EQ(a.nameB, b.nameB) << p.a;
    // Only the low 12 bits are compared, which is the slot in a table of 4096 entries.
    EXPECT_EQ(a.homeSlot & 0xFFF, b.homeSlot & 0xFFF) << p.a;
    EXPECT_EQ(HetNameHash(p.a), HetNameHash(p.b)) << p.a;
    EXPECT_EQ(FileKey(p.a, 0, 0, 0), FileKey(p.b, 0, 0, 0)) << p.a;
    EXPECT_EQ(FileKey(p.a, F::kBlockKeyAdjusted, 4096, 77),
              FileKey(p.b, F::kBlockKeyAdjusted, 4096, 77))
        << p.a;
  }
  // Different names stay apart.
  EXPECT_NE(HashName("abc").nameA, HashName("abd").nameA);
}

// The folder part does not enter the key, so files with the same leaf name in different folders
// share a key unless it is adjusted.
TEST(FileKey, UsesTheLeafNameAndTheKeyAdjustment) {
  EXPECT_EQ(FileKey("a\\b\\leaf.txt", 0, 0, 0), NameHash("leaf.txt", F::kHashFileKey));
  EXPECT_EQ(FileKey("a/b/leaf.txt", 0, 0, 0), NameHash("leaf.txt", F::kHashFileKey));
  const uint32_t key = NameHash("leaf.txt", F::kHashFileKey);
  // The order matters: the third argument is added first, then the fourth is XORed in.
  EXPECT_EQ(FileKey("leaf.txt", F::kBlockKeyAdjusted, 0x1234, 0x99), (key + 0x1234) ^ 0x99u);
}

// Masking keeps the low bits of the hash and sets the highest one kept. The slot byte is the top 8
// of those bits, so it cannot be 0, and the second hash is what remains below it, 56 bits of 64.
TEST(HetHash, MaskedHashSlotByteAndSecondHash) {
  const uint64_t h = HetMaskedHash(HetNameHash("file.bin"), 64);
  EXPECT_NE(h & (1ull << 63), 0u);
  EXPECT_EQ(HetSlotByte(h, 64), static_cast<uint8_t>(h >> 56));
  EXPECT_NE(HetSlotByte(h, 64), 0);
  EXPECT_EQ(HetSecondHash(h, 64), h & 0x00FFFFFFFFFFFFFFull);
  const uint64_t h40 = HetMaskedHash(~0ull, 40);
  EXPECT_EQ(h40, (1ull << 40) - 1);
  // A hash of 0 keeps only the forced bit 39, which is the top bit of the byte made of bits 32 to
  // 39, hence 0x80.
  EXPECT_EQ(HetSlotByte(HetMaskedHash(0, 40), 40), 0x80);
}

TEST(TableCipher, DeciphersWhatTheFormatEnciphers) {
  // 67 bytes are 16 whole 32-bit words and 3 bytes left over, so both the enciphered part and the
  // plain tail are covered.
  Bytes plain(67);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 37 + 1);
  Bytes stored = plain;
  KavexFixture::Encipher(stored.data(), stored.size(), F::kHashTableKey);
  EXPECT_NE(std::memcmp(stored.data(), plain.data(), 64), 0);
  // 1 to 3 trailing bytes stay plain.
  EXPECT_EQ(stored[64], plain[64]);
  EXPECT_EQ(stored[66], plain[66]);
  DecipherBytes(stored.data(), stored.size(), F::kHashTableKey);
  EXPECT_EQ(stored, plain);
  // Enciphering is compared with the fixture separately. A round trip through the two functions
  // alone would also pass if both had the same mistake.
  EncipherBytes(stored.data(), stored.size(), F::kBlockTableKey);
  Bytes expected = plain;
  KavexFixture::Encipher(expected.data(), expected.size(), F::kBlockTableKey);
  EXPECT_EQ(stored, expected);
}

// ---- Header rules ----

HeaderVerdict Check(const KavexFixture::Header& h, uint64_t fileSize,
                    ArchiveHeader* out = nullptr) {
  Bytes bytes = KavexFixture::EncodeHeader(h);
  // The decoder gets 208 bytes whatever the version; a shorter header is followed by zeros.
  bytes.resize(208, 0);
  ArchiveHeader header;
  DecodeArchiveHeader(bytes.data(), &header);
  const HeaderVerdict verdict = CheckHeader(&header, fileSize);
  // Copied after the check, because CheckHeader rewrites the header: it lowers version 2 to 1 and
  // fills in derived sizes.
  if (out != nullptr) *out = header;
  return verdict;
}

// A consistent header of the given version and size: hash table at 64 (16 entries), block table
// right behind it (4 entries), in a file of 1024 bytes.
KavexFixture::Header Consistent(uint16_t version, uint32_t size) {
  KavexFixture::Header h;
  h.version = version;
  h.headerSize = size;
  h.hashOffset = 64;
  h.hashCount = 16;
  // 16 hash entries of 16 bytes end at 64 + 256 = 320, where the block table starts; its 4 entries
  // of 16 bytes end at 384. Tests below count from these two numbers.
  h.blockOffset = 64 + 256;
  h.blockCount = 4;
  h.archiveSize32 = 64 + 256 + 64;
  h.archiveSize64 = 64 + 256 + 64;
  return h;
}

// Versions 0 and 1 take exactly one size among those tried, 32 and 44. Version 2 takes 44 or 68
// and is read as version 1. Version 3 needs at least 208, so 207 fails and 300 passes. In refused
// rows readAs is not looked at.
TEST(HeaderRules, VersionAndSizeCombinations) {
  struct Case {
    uint16_t version;
    uint32_t size;
    bool accepted;
    uint16_t readAs;
  } cases[] = {
      {0, 32, true, 0},  {0, 44, false, 0},  {1, 44, true, 1},  {1, 32, false, 0},
      {1, 68, false, 0}, {2, 68, true, 1},   {2, 44, true, 1},  {2, 208, false, 0},
      {3, 208, true, 3}, {3, 207, false, 0}, {3, 68, false, 0}, {3, 300, true, 3},
      {4, 208, true, 4}, {4, 44, false, 0},
  };
  for (const Case& c : cases) {
    ArchiveHeader header;
    const HeaderVerdict verdict = Check(Consistent(c.version, c.size), 1024, &header);
    EXPECT_EQ(verdict == HeaderVerdict::kAccepted, c.accepted) << c.version << "/" << c.size;
    if (c.accepted) {
      EXPECT_EQ(header.formatVersion, c.readAs) << c.version << "/" << c.size;
    }
  }
}

TEST(HeaderRules, VersionTwoIsReadAsOneWithDerivedFields) {
  KavexFixture::Header h = Consistent(2, 68);
  h.archiveSize64 = 999999;  // stored, but replaced by the derived value
  h.hetOffset = 12345;
  // Larger than the block table's end at 384, so the derived size is min(384, 5000) = 384.
  h.archiveSize32 = 5000;
  ArchiveHeader header;
  ASSERT_EQ(Check(h, 1024, &header), HeaderVerdict::kAccepted);
  EXPECT_EQ(header.formatVersion, 1);
  EXPECT_EQ(header.hetTableOffset, 0u);
  EXPECT_EQ(header.hashTableSize, 256u);
  EXPECT_EQ(header.blockTableSize, 64u);
  EXPECT_EQ(header.archiveSize64, 64u + 256 + 64);  // min(block end, 32-bit size)
  EXPECT_EQ(header.rawChunkSize, 0u);

  // Now the 32-bit size is the smaller one: min(384, 100) = 100.
  h.archiveSize32 = 100;
  ASSERT_EQ(Check(h, 1024, &header), HeaderVerdict::kAccepted);
  EXPECT_EQ(header.archiveSize64, 100u);
}

TEST(HeaderRules, VersionZeroIgnoresTheLaterFields) {
  KavexFixture::Header h = Consistent(0, 32);
  h.hiBlockOffset = 0x77;  // bytes a 32-byte header does not have
  ArchiveHeader header;
  Bytes bytes = KavexFixture::EncodeHeader(h);
  bytes.resize(208, 0xAB);  // whatever follows the stored header
  DecodeArchiveHeader(bytes.data(), &header);
  ASSERT_EQ(CheckHeader(&header, 1024), HeaderVerdict::kAccepted);
  EXPECT_EQ(header.hiBlockTableOffset, 0u);
  // The 0xAB filler must not leak into the offsets; 64 and 320 are just what Consistent set.
  EXPECT_EQ(header.HashTableOffset(), 64u);
  EXPECT_EQ(header.BlockTableOffset(), 320u);
}

TEST(HeaderRules, HiBlockTableDerivation) {
  KavexFixture::Header h = Consistent(1, 44);
  // The hi-block table begins where the block table ends, at 384, and has 2 bytes for each of the
  // 4 blocks, so it ends at 392. That end becomes the archive size even though the stored 32-bit
  // size is still 384.
  h.hiBlockOffset = 320 + 64;
  ArchiveHeader header;
  ASSERT_EQ(Check(h, 1024, &header), HeaderVerdict::kAccepted);
  EXPECT_EQ(header.blockTableSize, 64u);
  EXPECT_EQ(header.hiBlockTableSize, 8u);
  EXPECT_EQ(header.archiveSize64, 384u + 8);
}

// Most rules come as a pair, one value on the limit and one just past it. The block table may
// start anywhere from the hash table's start to its end, 64 to 320, and only its start must lie
// within the file: a file of 320 bytes passes. The hi-block table is held to its end as well, so
// 392 bytes pass and 391 do not.
TEST(HeaderRules, ConsistencyRulesOnBothSidesOfTheirBoundary) {
  struct Case {
    const char* what;
    void (*edit)(KavexFixture::Header&);
    uint64_t fileSize;
    HeaderVerdict verdict;
  } cases[] = {
      {"hash offset 0",
       [](KavexFixture::Header& h) {
         // The block table moves along with the hash table; left at 320 it would start after the
         // hash table's new end at 256 and break a second rule.
         h.hashOffset = 0;
         h.blockOffset = 0;
       },
       1024, HeaderVerdict::kHashTableOffset},
      {"hash offset at file end",
       [](KavexFixture::Header& h) {
         // With both counts at 0 the tables take no bytes, so an offset equal to the file size is
         // still accepted.
         h.hashOffset = 1024;
         h.blockOffset = 1024;
         h.hashCount = 0;
         h.blockCount = 0;
         h.archiveSize32 = 1024;
       },
       1024, HeaderVerdict::kAccepted},
      {"hash offset past file end",
       [](KavexFixture::Header& h) {
         h.hashOffset = 1025;
         h.blockOffset = 1025;
       },
       1024, HeaderVerdict::kHashTableOffset},
      {"block table right at the hash end", [](KavexFixture::Header&) {}, 1024,
       HeaderVerdict::kAccepted},
      {"block table 16 bytes after the hash end",
       [](KavexFixture::Header& h) { h.blockOffset += 16; }, 1024, HeaderVerdict::kBlockTableStart},
      {"block table inside the hash table",
       [](KavexFixture::Header& h) { h.blockOffset = 64 + 16; }, 1024, HeaderVerdict::kAccepted},
      {"block table before the hash table", [](KavexFixture::Header& h) { h.blockOffset = 63; },
       1024, HeaderVerdict::kBlockTableStart},
      {"block table at file end", [](KavexFixture::Header&) {}, 320, HeaderVerdict::kAccepted},
      {"block table past file end", [](KavexFixture::Header&) {}, 319,
       HeaderVerdict::kBlockTableOffset},
      {"hi-block at the block offset",
       [](KavexFixture::Header& h) { h.hiBlockOffset = h.blockOffset; }, 1024,
       HeaderVerdict::kAccepted},
      {"hi-block before the block table",
       [](KavexFixture::Header& h) { h.hiBlockOffset = h.blockOffset - 1; }, 1024,
       HeaderVerdict::kHiBlockBeforeBlock},
      {"hi-block right at the block end", [](KavexFixture::Header& h) { h.hiBlockOffset = 384; },
       1024, HeaderVerdict::kAccepted},
      {"hi-block after the block end", [](KavexFixture::Header& h) { h.hiBlockOffset = 385; }, 1024,
       HeaderVerdict::kHiBlockAfterBlocks},
      {"hi-block table ends at file end", [](KavexFixture::Header& h) { h.hiBlockOffset = 384; },
       392, HeaderVerdict::kAccepted},
      {"hi-block table ends past file end", [](KavexFixture::Header& h) { h.hiBlockOffset = 384; },
       391, HeaderVerdict::kHiBlockOutside},
      {"v3 archive size at file size",
       [](KavexFixture::Header& h) {
         // From here the 64-bit archive size is the stored one and is held against the file size,
         // unlike the 32-bit size of version 1, which may exceed it.
         h.version = 3;
         h.headerSize = 208;
         h.archiveSize64 = 1024;
       },
       1024, HeaderVerdict::kAccepted},
      {"v3 archive size past file size",
       [](KavexFixture::Header& h) {
         h.version = 3;
         h.headerSize = 208;
         h.archiveSize64 = 1025;
       },
       1024, HeaderVerdict::kArchiveSize},
      {"v1 archive size is not checked", [](KavexFixture::Header& h) { h.archiveSize32 = 5000; },
       1024, HeaderVerdict::kAccepted},
      {"largest sector shift", [](KavexFixture::Header& h) { h.sectorShift = 22; }, 1024,
       HeaderVerdict::kAccepted},
      {"sector shift too large", [](KavexFixture::Header& h) { h.sectorShift = 23; }, 1024,
       HeaderVerdict::kBadSectorShift},
  };
  for (const Case& c : cases) {
    // Each case edits a fresh header, so no change carries over to the next.
    KavexFixture::Header h = Consistent(1, 44);
    c.edit(h);
    EXPECT_EQ(Check(h, c.fileSize), c.verdict) << c.what;
  }
}

TEST(HeaderRules, VersionThreeHeaderMd5) {
  KavexFixture::Header h = Consistent(3, 208);
  Bytes good = KavexFixture::EncodeHeader(h);
  EXPECT_TRUE(HeaderMd5Matches(good.data()));
  // Makes the fixture store a digest that does not fit the header.
  h.goodHeaderMd5 = false;
  Bytes bad = KavexFixture::EncodeHeader(h);
  EXPECT_FALSE(HeaderMd5Matches(bad.data()));
  // Versions below 3 carry no header MD5.
  KavexFixture::Header v1 = Consistent(1, 44);
  Bytes classic = KavexFixture::EncodeHeader(v1);
  classic.resize(208, 0);
  // True therefore means that no mismatch was found, not that a digest was present.
  EXPECT_TRUE(HeaderMd5Matches(classic.data()));
}

// ---- Extended tables ----

TEST(ExtendedTables, HetTableFromTheBuilder) {
  // Slots 1 and 3 are the used ones and carry block indexes 1 and 2; the 7s are filler for the
  // slots whose byte is 0.
  const std::vector<uint8_t> slots = {0, 0x81, 0, 0xC3};
  const Bytes data = KavexFixture::HetData(slots, {7, 1, 7, 2}, 3, 2);
  HetTable het;
  ASSERT_TRUE(ParseHetTable(data.data(), data.size(), &het));
  EXPECT_EQ(het.slotCount, 4u);  // 3 * 100 / 75
  EXPECT_EQ(het.slotBytes, slots);
  uint64_t index = 0;
  ASSERT_TRUE(het.BlockIndexOf(1, &index));
  EXPECT_EQ(index, 1u);
  ASSERT_TRUE(het.BlockIndexOf(3, &index));
  EXPECT_EQ(index, 2u);
  // The table has slots 0 to 3, so 4 is the first one outside.
  EXPECT_FALSE(het.BlockIndexOf(4, &index));
}

TEST(ExtendedTables, BetTableFromTheBuilder) {
  const std::vector<KavexFixture::BetEntry> entries = {
      {0x20, 100, 60, 1, 0x1234}, {0x5C, 7, 7, 0, 0xABCD}, {0x63, 0, 0, 2, 0x0F0F}};
  const std::vector<uint32_t> flags = {0x80000000, 0x80000200, 0x82000000};
  // The fields are packed into 9, 7, 6 and 2 bits, with 16 bits for the second hash. The values
  // nearly fill them: 100 needs 7 bits and 60 needs 6.
  const Bytes data = KavexFixture::BetData(entries, flags, 9, 7, 6, 2, 16);
  BetTable bet;
  ASSERT_TRUE(ParseBetTable(data.data(), data.size(), &bet));
  for (uint32_t i = 0; i < entries.size(); ++i) {
    BetTable::Entry e;
    ASSERT_TRUE(bet.EntryOf(i, &e)) << i;
    EXPECT_EQ(e.dataPosition, entries[i].position);
    EXPECT_EQ(e.fileSize, entries[i].fileSize);
    EXPECT_EQ(e.storedSize, entries[i].storedSize);
    EXPECT_EQ(e.flags, flags[entries[i].flagIndex]);
    uint64_t hash = 0;
    ASSERT_TRUE(bet.SecondHashOf(i, &hash));
    EXPECT_EQ(hash, entries[i].secondHash);
  }
  BetTable::Entry e;
  EXPECT_FALSE(bet.EntryOf(3, &e));
}

TEST(ExtendedTables, BetFlagIndexOutOfRangeOrNoFlags) {
  const Bytes data =
      KavexFixture::BetData({{1, 1, 1, 3, 0}}, {0x80000000, 0x80000200}, 4, 4, 4, 2, 8);
  BetTable bet;
  // Parsing succeeds and only reading the entry fails: index 3 fits into its 2 bits, but there are
  // just two flags, 0 and 1.
  ASSERT_TRUE(ParseBetTable(data.data(), data.size(), &bet));
  BetTable::Entry e;
  EXPECT_FALSE(bet.EntryOf(0, &e));
  const Bytes none = KavexFixture::BetData({{1, 1, 1, 0, 0}}, {}, 4, 4, 4, 0, 8);
  // The same object is parsed into again. If flags from the first table stayed behind, index 0
  // would find one and the entry would be readable.
  ASSERT_TRUE(ParseBetTable(none.data(), none.size(), &bet));
  EXPECT_FALSE(bet.EntryOf(0, &e));
  // One flag: the flag index is not read.
  const Bytes one = KavexFixture::BetData({{1, 1, 1, 0, 0}}, {0x80000000}, 4, 4, 4, 0, 8);
  ASSERT_TRUE(ParseBetTable(one.data(), one.size(), &bet));
  ASSERT_TRUE(bet.EntryOf(0, &e));
  EXPECT_EQ(e.flags, 0x80000000u);
}

TEST(ExtendedTables, DeclaredSizesThatDoNotFitAreRefused) {
  const Bytes het = KavexFixture::HetData({0, 0x81, 0, 0xC3}, {7, 1, 7, 2}, 3, 2);
  HetTable h;
  // Every length short of the full one is tried, so a missing last byte is refused just like an
  // empty input.
  for (size_t cut = 0; cut < het.size(); ++cut) {
    EXPECT_FALSE(ParseHetTable(het.data(), cut, &h)) << cut;
  }
  Bytes bigIndex = het;
  // So close to the top of 32 bits that adding 16 would wrap to 0; a size check done in 32 bits
  // could then let it pass.
  KavexFixture::Put(bigIndex, 28, 0xFFFFFFF0u, 4);
  EXPECT_FALSE(ParseHetTable(bigIndex.data(), bigIndex.size(), &h));

  const Bytes bet = KavexFixture::BetData({{1, 2, 3, 1, 4}}, {1, 2}, 8, 8, 8, 1, 8);
  BetTable b;
  for (size_t cut = 0; cut < bet.size(); ++cut) {
    EXPECT_FALSE(ParseBetTable(bet.data(), cut, &b)) << cut;
  }
  Bytes manyFlags = bet;
  // 0x40000000 flags of 4 bytes make exactly 2^32 bytes, which is 0 when computed in 32 bits.
  KavexFixture::Put(manyFlags, 72, 0x40000000u, 4);
  EXPECT_FALSE(ParseBetTable(manyFlags.data(), manyFlags.size(), &b));
  // A field declared wider than the file table cannot be read.
  Bytes wide = bet;
  KavexFixture::Put(wide, 36, 60, 4);
  // The parser accepts the table, so a caller has to look at the result of EntryOf for each entry
  // as well.
  ASSERT_TRUE(ParseBetTable(wide.data(), wide.size(), &b));
  BetTable::Entry e;
  EXPECT_FALSE(b.EntryOf(0, &e));
}

TEST(BitField, ReadsLeastSignificantBitFirstAndStopsAtTheEnd) {
  const uint8_t bits[] = {0xB4, 0x01};  // 1011 0100, 0000 0001
  uint64_t v = 0;
  // From bit 0 upward, 0xB4 reads 0, 0, 1, 0, 1, 1, 0, 1. Bits 2 to 5 are 1, 0, 1, 1, which gives
  // 1 + 4 + 8 = 13.
  ASSERT_TRUE(ReadBitField(bits, 16, 2, 4, &v));
  EXPECT_EQ(v, 0xDu);
  // This field crosses a byte border: bit 7 of the first byte and bit 0 of the second are both 1,
  // giving 3.
  ASSERT_TRUE(ReadBitField(bits, 16, 7, 2, &v));
  EXPECT_EQ(v, 3u);
  // An empty field may sit exactly at the end, but not beyond it at 17; two bits from 15 would run
  // one bit over.
  EXPECT_TRUE(ReadBitField(bits, 16, 16, 0, &v));
  EXPECT_FALSE(ReadBitField(bits, 16, 15, 2, &v));
  EXPECT_FALSE(ReadBitField(bits, 16, 17, 0, &v));
}

}  // namespace
