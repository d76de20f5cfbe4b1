// The write side: archives made by the writer are checked byte by byte against the format with
// the fixture decoder, and read back through the library.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/internal/ArchiveHandles.h"
#include "archive/Packages/Kavex/internal/ArchiveWriter.h"
#include "archive/Packages/Kavex/internal/KavexCrypt.h"
#include "archive/Packages/Kavex/internal/NameLookup.h"
#include "archive/Packages/Kavex/internal/SpecialFiles.h"
#include "archive/Packages/Kavex/internal/TableLoader.h"
#include "archive/Packages/Kavex/testing/ArchiveDecoder.h"
#include "archive/Packages/Kavex/testing/KavexTestSupport.h"
#include "archive/Packages/Kavex/tests/WriteFixture.h"

namespace {

namespace K = Quillmar::Kavex;
using KavexFixture::Bytes;
using KavexFixture::Content;
using KavexFixture::WriteTest;

// ---- Creating ----

TEST_F(WriteTest, FreshArchiveWithoutFilesHasEmptyListfileAndSmallTables) {
  // Create is the fixture's helper. Closing the archive is what writes the tables, so each test
  // closes the archive first and only then decodes the file or opens it for reading.
  const uint64_t archive = Create("a.kvx");
  ASSERT_NE(archive, 0u);
  EXPECT_FALSE(KFileCheckArchiveLayout(archive));  // no block entry yet
  ASSERT_TRUE(KFileCloseArchive(archive));
  const KavexFixture::Decoded d = DecodeFile("a.kvx");
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.version, 1);
  EXPECT_EQ(d.headerSize, 44u);
  // The sector size is 512 shifted left by this value: 512 << 5 = 16384.
  EXPECT_EQ(d.sectorShift, 5);
  // The listfile is the one stored entry, and HashTableSizeFor answers 4 for one file, its
  // smallest size.
  EXPECT_EQ(d.hashCount, 4u);
  // One block entry takes 16 bytes, which is why the archive ends 16 bytes behind the block
  // table's offset.
  EXPECT_EQ(d.blockCount, 1u);
  const uint32_t list = d.Find("(listfile)");
  // This has to be an ASSERT: the checks that follow read blocks[0] directly and would look at the
  // wrong entry, or at none, if the listfile were elsewhere.
  ASSERT_EQ(list, 0u);
  EXPECT_EQ(d.blocks[0].fileSize, 0u);
  EXPECT_EQ(d.blocks[0].flags & 0x80000000, 0x80000000u);
  // Find answers 0xFFFFFFFF for a name the archive does not hold. With no files added, there is
  // nothing to write attributes for.
  EXPECT_EQ(d.Find("(attributes)"), 0xFFFFFFFFu);
  // The tables end the archive, and the file is exactly as long.
  EXPECT_EQ(d.archiveSize64, d.blockOffset + 16);
  EXPECT_EQ(Read(Path("a.kvx")).size(), d.archiveSize64);
  EXPECT_FALSE(Exists(Path("a.kvx.writeCacheBackup")));
}

// Raw chunks alone raise the format from version 1 with a 44-byte header to version 3 with 208
// bytes. The shift follows the sector size: 16384 gives 5, and creating without settings gives 3,
// that is 512 << 3 = 4096.
TEST_F(WriteTest, HeaderFollowsTheSettings) {
  struct Case {
    const char* name;
    uint32_t sectorSize;
    uint32_t rawChunk;
    bool withSettings;
    uint16_t version;
    uint32_t headerSize;
    uint16_t shift;
  } cases[] = {
      {"init.kvx", 16384, 0, true, 1, 44, 5},
      {"chunks.kvx", 16384, 16384, true, 3, 208, 5},
      {"none.kvx", 0, 0, false, 1, 44, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t archive = 0;
    // The row without settings calls KFileCreateArchiveEx itself. Create without settings gives a
    // shift of 5, as the test above shows, so it would not exercise the null-settings default of
    // 3.
    if (c.withSettings) {
      K::KFileCreateParams settings;
      KFileInitCreateParams(&settings);
      settings.sectorSize = c.sectorSize;
      settings.rawChunkSize = c.rawChunk;
      archive = Create(c.name, &settings);
    } else {
      ASSERT_TRUE(KFileCreateArchiveEx(Path(c.name).c_str(), 0, 0, &archive, nullptr));
    }
    ASSERT_TRUE(KFileCloseArchive(archive));
    const KavexFixture::Decoded d = DecodeFile(c.name);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.version, c.version);
    EXPECT_EQ(d.headerSize, c.headerSize);
    EXPECT_EQ(d.sectorShift, c.shift);
    EXPECT_TRUE(d.headerMd5Good);
    EXPECT_EQ(d.rawChunkSize, c.rawChunk);
  }
}

// Of the counts tried, the powers of two 16 and 64 are taken as asked. Zero, the odd sizes 3 and
// 48, and 131072 all end up as 65536 slots.
TEST_F(WriteTest, ANewArchiveStartsWithTheHashTableItsSettingsAskFor) {
  const struct {
    uint32_t asked;
    uint32_t slots;
  } cases[] = {{0, 65536}, {16, 16}, {64, 64}, {3, 65536}, {48, 65536}, {131072, 65536}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    K::KFileCreateParams settings;
    KFileInitCreateParams(&settings);
    settings.hashCount = c.asked;
    const std::string name = "h" + std::to_string(c.asked) + ".kvx";
    const uint64_t archive = Create(name.c_str(), &settings);
    ASSERT_NE(archive, 0u);
    // The starting size shows only in memory. Closing the archive resizes the stored table to its
    // files, so the file on disk could not tell these cases apart.
    K::ArchiveRecord* record = K::GetArchivePtr(archive, false);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->tables->hashEntries.size(), c.slots);
    // The write sizes the stored table to the files, whatever the first one was.
    for (int i = 0; i < 5; ++i) {
      const std::string file = "f" + std::to_string(i);
      ASSERT_TRUE(Add(archive, file, Content(100 + i, i), 0x200, 4096)) << file;
    }
    ASSERT_TRUE(KFileCloseArchive(archive));
    const KavexFixture::Decoded d = DecodeFile(name);
    ASSERT_TRUE(d.ok) << d.error;
    // Five files with the listfile and the attributes make at most seven entries, which 16 slots
    // hold. A table still at 64 or 65536 slots would fail here, although its names would be found.
    EXPECT_LE(d.hashCount, 16u);
    for (int i = 0; i < 5; ++i) {
      EXPECT_NE(d.Find("f" + std::to_string(i)), 0xFFFFFFFFu) << i;
    }
  }
}

// The third argument of Create reserves 100 bytes in front of the archive header. The test fills
// them, adds a file behind the header, and checks both on disk and through the library.
TEST_F(WriteTest, UserDataPlacesTheHeaderBehindIt) {
  const uint64_t archive = Create("u.kvx", nullptr, 100);
  KFileHandle user = nullptr;
  // One byte more than was reserved is refused with error 87. The refusal does not use up the
  // reservation, since the next call gets its 100 bytes.
  EXPECT_FALSE(KFileCreateArchiveUserData(archive, 101, &user));
  EXPECT_EQ(KFileGetLastError(), 87u);
  ASSERT_TRUE(KFileCreateArchiveUserData(archive, 100, &user));
  const Bytes stub = Content(100, 9);
  ASSERT_TRUE(KFileWriteFileAt(user, stub.data(), 0, 100));
  KFileCloseFile(user);
  ASSERT_TRUE(Add(archive, "f.bin", Content(300, 1), 0));
  ASSERT_TRUE(KFileCloseArchive(archive));
  const KavexFixture::Decoded d = DecodeFile("u.kvx");
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_TRUE(d.userData);
  EXPECT_EQ(d.userDataSize, 100u);
  // The header sits on a multiple of 512: the 12-byte block and 100 bytes of data end at 112, so
  // the next place for it is 512.
  EXPECT_EQ(d.userDataHeaderOffset, 512u);
  // The data starts right behind the 12-byte block, so it covers bytes 12 to 111 of the file.
  EXPECT_EQ(Bytes(d.file.begin() + 12, d.file.begin() + 112), stub);
  const uint32_t f = d.Find("f.bin");
  ASSERT_NE(f, 0xFFFFFFFFu);
  // Block positions count from the archive header, not from the start of the file, so base has to
  // be added before comparing with a file offset.
  EXPECT_EQ(d.base + d.blocks[f].position, 1068u);  // 512 + 556
  const uint64_t opened = Open("u.kvx");
  EXPECT_EQ(ReadBack(opened, "f.bin"), Content(300, 1));
  KFileHandle again = nullptr;
  ASSERT_TRUE(KFileOpenArchiveUserData(opened, &again));
  Bytes back(100);
  uint32_t read = 0;
  ASSERT_TRUE(KFileReadFile(again, back.data(), 100, &read));
  EXPECT_EQ(back, stub);
  KFileCloseFile(again);
}

// The refusals differ in what they may clean up. A failed creation removes a file it made itself,
// but a file that was there before must survive with its contents.
TEST_F(WriteTest, CreationRefusals) {
  K::KFileCreateParams settings;
  KFileInitCreateParams(&settings);
  settings.rawChunkSize = 256;
  uint64_t handle = 0;
  EXPECT_FALSE(KFileCreateArchiveEx(Path("c.kvx").c_str(), 0, 100, &handle, &settings));
  EXPECT_EQ(KFileGetLastError(), 110u);
  EXPECT_FALSE(Exists(Path("c.kvx")));  // the failed Ex deletes what it made
  EXPECT_FALSE(KFileCreateArchive("", &handle, nullptr));
  Write("exists.kvx", Content(10, 1));
  EXPECT_FALSE(KFileCreateArchiveEx(Path("exists.kvx").c_str(), 0, 0, &handle, nullptr));
  EXPECT_EQ(Read(Path("exists.kvx")), Content(10, 1));  // an existing file is left alone
  // No failed call stored anything in the handle, so it still has the zero it started with.
  EXPECT_EQ(handle, 0u);
}

// ---- Round trips ----

TEST_F(WriteTest, FilesRoundTripInEveryStorageForm) {
  // The piece is how many bytes go into one write. Sizes such as 777 and 1001 make writes straddle
  // the 16384-byte sectors, while 70000 at once covers several sectors in one call. The size 16384
  // * 3 + 5 leaves a last sector of 5 bytes, and sizes 0, 1 and 16384 are the borders of the
  // sector count.
  struct Case {
    const char* name;
    uint32_t flags;
    size_t size;
    size_t piece;
  } cases[] = {
      {"plain.bin", 0, 50000, 777},
      {"plain-empty.bin", 0, 0, 1},
      {"zlib.bin", 0x200, 100000, 4096},
      {"zlib-odd.bin", 0x200, 16384 * 3 + 5, 1001},
      {"zlib-one-piece.bin", 0x200, 70000, 70000},
      {"zlib-empty.bin", 0x200, 0, 1},
      {"cipher.bin", 0x10200, 40000, 333},
      {"cipher-adjusted.bin", 0x30200, 40001, 5000},
      {"unit.bin", 0x1000200, 20000, 3000},
      {"one-sector.bin", 0x200, 16384, 100},
      {"tiny.bin", 0x200, 1, 1},
  };
  const uint64_t archive = Create("rt.kvx");
  // The row number is the seed of the contents, so the reading loop can build the same bytes again
  // from i without keeping them.
  for (size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_TRUE(Add(archive, cases[i].name, Content(cases[i].size, uint32_t(i)), cases[i].flags,
                    cases[i].piece))
        << cases[i].name;
  }
  ASSERT_TRUE(KFileCloseArchive(archive));
  const KavexFixture::Decoded d = DecodeFile("rt.kvx");
  ASSERT_TRUE(d.ok) << d.error;
  const uint64_t opened = Open("rt.kvx");
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadBack(opened, c.name), Content(c.size, uint32_t(i)));
    const uint32_t index = d.Find(c.name);
    ASSERT_NE(index, 0xFFFFFFFFu);
    const KavexFixture::DecodedBlock& b = d.blocks[index];
    EXPECT_EQ(b.fileSize, c.size);
    EXPECT_NE(b.flags & 0x80000000, 0u);
    // The mask compares the storage bits that were asked for. It leaves out the bits the writer
    // decides on itself: 0x80000000 for an existing file, 0x01000000 for one unit and 0x04000000
    // for a checksum table.
    EXPECT_EQ(b.flags & 0x0003FF00, c.flags & 0x0003FF00);
    // Without a compression bit, the stored bytes are the contents themselves and there is no
    // offset table, so the remaining checks do not apply.
    if ((c.flags & 0xFF00) == 0) {
      EXPECT_EQ(b.storedSize, c.size);
      EXPECT_EQ(d.Stored(index), Content(c.size, uint32_t(i)));
      continue;
    }
    // This rounds up to whole sectors: 100000 bytes give 99999 / 16384 + 1 = 7, and exactly 16384
    // bytes give 1. Zero is handled apart because size - 1 would wrap around.
    const uint32_t sectors = c.size == 0 ? 0 : uint32_t((c.size - 1) / 16384 + 1);
    // A compressed file that fits in one sector is stored as a unit even when the flag was not
    // asked for, as "one-sector.bin" and "tiny.bin" show.
    if (sectors == 1 || (c.flags & 0x1000000) != 0) {
      // One unit: no offset table, no checksum table.
      EXPECT_NE(b.flags & 0x01000000, 0u);
      EXPECT_EQ(b.flags & 0x04000000, 0u);
      if ((c.flags & 0x10000) == 0) {
        const auto unit = KavexFixture::Expand(d.Stored(index), c.size);
        ASSERT_TRUE(unit.has_value());
        EXPECT_EQ(*unit, Content(c.size, uint32_t(i)));
      }
      continue;
    }
    // An empty compressed file stores nothing at all, not even an offset table, so there is no
    // table to decode.
    if (sectors == 0) {
      EXPECT_EQ(b.storedSize, 0u);
      continue;
    }
    // One mask checks two bits: the unit bit 0x01000000 must be clear and the checksum table bit
    // 0x04000000 must be set.
    EXPECT_EQ(b.flags & 0x05000000, 0x04000000u);
    std::optional<uint32_t> key;
    if ((c.flags & 0x10000) != 0) {
      // The key is made from the flags, position and size found in the block entry. They have to
      // come from the decoded archive, because the writer chose the position.
      key = K::FileKey(c.name, b.flags, b.position, b.fileSize);
    }
    const std::vector<uint32_t> table = KavexFixture::SectorOffsets(d, index, key);
    // The table has a start for each sector, then the end of the last sector, which is where the
    // checksum table begins, then the end of that table. For "zlib.bin" with 7 sectors this makes
    // 9 entries, so the first sector starts at 4 * 9 = 36.
    ASSERT_EQ(table.size(), sectors + 2);
    EXPECT_EQ(table[0], 4 * (sectors + 2));
    // A strict comparison, because a sector holds at least one byte of contents and so cannot be
    // stored in zero bytes.
    for (uint32_t s = 0; s < sectors; ++s) EXPECT_LT(table[s], table[s + 1]);
    EXPECT_EQ(table.back(), b.storedSize);
    // Sectors of enciphered files would have to be deciphered before expanding. For those, the
    // ReadBack comparison above covers the contents.
    if (!key) {
      // Each sector decodes on its own to its slice of the contents.
      const Bytes stored = d.Stored(index);
      const Bytes expected = Content(c.size, uint32_t(i));
      for (uint32_t s = 0; s < sectors; ++s) {
        // The last sector holds what is left: for "zlib-odd.bin", sector 3 is 49157 - 49152 = 5
        // bytes long.
        const size_t length = std::min<size_t>(16384, c.size - size_t{s} * 16384);
        const auto sector = KavexFixture::Expand(
            Bytes(stored.begin() + table[s], stored.begin() + table[s + 1]), length);
        ASSERT_TRUE(sector.has_value()) << s;
        EXPECT_TRUE(std::equal(sector->begin(), sector->end(), expected.begin() + s * 16384));
      }
    }
  }
}

TEST_F(WriteTest, AWriteOfManySectorsIsStoredAsSectorBySectorWritesStoreIt) {
  // One write of 100 sectors and 5 bytes is encoded in runs on several threads; written a sector
  // at a time, the same file is encoded on the caller's thread alone. Both store the same bytes.
  const struct {
    const char* name;
    uint32_t flags;
    bool zeroRuns;  // a compression list without a check of its own: sector checksums
  } cases[] = {
      {"zlib.bin", 0x200, false},
      {"cipher.bin", 0x10200, false},
      {"checksums.bin", 0x200, true},
  };
  // These are 101 sectors, the last with 5 bytes, so the short sector at the end has to come out
  // the same on both paths too.
  const Bytes contents = Content(16384 * 100 + 5, 7);
  for (const char* archiveName : {"whole.kvx", "sectors.kvx"}) {
    const uint64_t archive = Create(archiveName);
    const bool whole = std::string(archiveName) == "whole.kvx";
    for (const auto& c : cases) {
      const uint8_t list[] = {32, 0};
      // The list belongs to the archive and nothing sets it back, so this row comes last. Placed
      // earlier, it would change how the zlib rows are compressed.
      if (c.zeroRuns) {
        ASSERT_TRUE(KFileSetArchiveCompression(archive, 1, list));
      }
      ASSERT_TRUE(Add(archive, c.name, contents, c.flags, whole ? contents.size() : 16384))
          << c.name;
    }
    ASSERT_TRUE(KFileCloseArchive(archive));
  }
  const KavexFixture::Decoded whole = DecodeFile("whole.kvx");
  const KavexFixture::Decoded sectors = DecodeFile("sectors.kvx");
  ASSERT_TRUE(whole.ok && sectors.ok) << whole.error << sectors.error;
  const uint64_t opened = Open("whole.kvx");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t index = whole.Find(c.name);
    ASSERT_NE(index, 0xFFFFFFFFu);
    // Stored bytes include the offset table and the sector checksums, so this compares the whole
    // encoding. Reading both files back would not notice a difference in how they were packed.
    EXPECT_EQ(whole.Stored(index), sectors.Stored(sectors.Find(c.name)));
    EXPECT_EQ(ReadBack(opened, c.name), contents);
  }
}

TEST_F(WriteTest, SectorChecksumsAreWrittenWhenTheMethodHasNoCheck) {
  // Zero runs carry no check of their own: every sector gets an Adler-32 from 0.
  const uint64_t archive = Create("z.kvx");
  // The list is made of {type, parameter} pairs and the count given to the call is in pairs, so
  // these two bytes are passed as 1.
  const uint8_t list[] = {32, 0};
  ASSERT_TRUE(KFileSetArchiveCompression(archive, 1, list));
  Bytes zeros(16384 * 3, 0);
  zeros[5] = 1;
  ASSERT_TRUE(Add(archive, "zeros.bin", zeros, 0x200, 9000));
  ASSERT_TRUE(KFileCloseArchive(archive));
  const KavexFixture::Decoded d = DecodeFile("z.kvx");
  ASSERT_TRUE(d.ok);
  const uint32_t index = d.Find("zeros.bin");
  const std::vector<uint32_t> table = KavexFixture::SectorOffsets(d, index);
  // Three sectors give five entries: entry 3 is the end of the last sector, and entry 4 the end of
  // the checksum table.
  ASSERT_EQ(table.size(), 5u);
  EXPECT_GT(table[4], table[3]);  // a checksum table behind the sectors
  EXPECT_EQ(ReadBack(Open("z.kvx"), "zeros.bin"), zeros);
}

// The test works out where the MD5s must lie from the block entries and computes them from the
// stored bytes, so it does not depend on the library's own reader to find them. The library reads
// the same files afterwards.
TEST_F(WriteTest, RawChunkArchiveCarriesChunkMd5sBehindEachFile) {
  K::KFileCreateParams settings;
  KFileInitCreateParams(&settings);
  settings.rawChunkSize = 16384;
  const uint64_t archive = Create("md5.kvx", &settings);
  const Bytes plain = Content(40000, 3), packed = Content(90000, 4);
  ASSERT_TRUE(Add(archive, "plain.bin", plain, 0, 5000));
  ASSERT_TRUE(Add(archive, "packed.bin", packed, 0x200, 7000));
  ASSERT_TRUE(KFileCloseArchive(archive));
  const KavexFixture::Decoded d = DecodeFile("md5.kvx");
  ASSERT_TRUE(d.ok) << d.error;
  for (const char* name : {"plain.bin", "packed.bin"}) {
    SCOPED_TRACE(name);
    const uint32_t index = d.Find(name);
    ASSERT_NE(index, 0xFFFFFFFFu);
    const Bytes stored = d.Stored(index);
    // The MD5s are not counted in the stored size. They start at the first byte behind the stored
    // data.
    const size_t behind = static_cast<size_t>(d.base + d.blocks[index].position) + stored.size();
    // The chunks cover the stored bytes, so a packed file is hashed in its compressed form. The
    // 40000 plain bytes make chunks of 16384, 16384 and 7232 bytes, thus three MD5s in 48 bytes.
    for (size_t at = 0, i = 0; at < stored.size(); at += 16384, ++i) {
      uint8_t md5[16];
      Quillmar::Util::MD5(md5, stored.data() + at, std::min<size_t>(16384, stored.size() - at));
      EXPECT_EQ(0, std::memcmp(md5, d.file.data() + behind + 16 * i, 16)) << i;
    }
  }
  const uint64_t opened = Open("md5.kvx");
  EXPECT_EQ(ReadBack(opened, "plain.bin"), plain);
  EXPECT_EQ(ReadBack(opened, "packed.bin"), packed);
}

TEST_F(WriteTest, AttributesHoldTheCrcOfEveryFile) {
  const uint64_t archive = Create("attr.kvx");
  std::vector<Bytes> files = {Content(10, 1), Content(20000, 2), Content(3, 3)};
  for (size_t i = 0; i < files.size(); ++i) {
    // The middle file is compressed, which shows that the attributes describe the contents and not
    // the stored bytes.
    ASSERT_TRUE(Add(archive, "f" + std::to_string(i), files[i], i == 1 ? 0x200 : 0));
  }
  ASSERT_TRUE(KFileCloseArchive(archive));
  const KavexFixture::Decoded d = DecodeFile("attr.kvx");
  ASSERT_TRUE(d.ok);
  // 3 files, "(listfile)" and "(attributes)": 5 entries, table sized for 5 = 8 slots.
  EXPECT_EQ(d.blockCount, 5u);
  EXPECT_EQ(d.hashCount, 8u);
  const uint64_t opened = Open("attr.kvx");
  const Bytes attributes = ReadBack(opened, "(attributes)");
  // A created archive computes CRC-32 and MD5: header, then both blocks of 5 entries.
  ASSERT_EQ(attributes.size(), 8u + 5 * 4 + 5 * 16);
  EXPECT_EQ(KavexFixture::Get(attributes, 0, 4), 100u);
  // The value 5 joins bit 1 for CRC-32 and bit 4 for MD5, the same value KFileGetChecksumFlags
  // reports for a new archive.
  EXPECT_EQ(KavexFixture::Get(attributes, 4, 4), 5u);
  for (size_t i = 0; i < files.size(); ++i) {
    // The attributes are ordered by block index, not by name, so the index has to be looked up
    // before reading a file's CRC or MD5.
    const uint32_t index = d.Find("f" + std::to_string(i));
    const uint32_t crc =
        static_cast<uint32_t>(crc32(0, files[i].data(), static_cast<uInt>(files[i].size())));
    EXPECT_EQ(KavexFixture::Get(attributes, 8 + 4 * index, 4), crc) << i;
    uint8_t md5[16];
    Quillmar::Util::MD5(md5, files[i].data(), files[i].size());
    // The MD5s start behind the 8-byte header and five 4-byte CRCs: 8 + 20 = 28. Block index 1
    // therefore has its CRC at 12 and its MD5 at 44.
    EXPECT_EQ(0, std::memcmp(md5, attributes.data() + 28 + 16 * index, 16)) << i;
  }
  const Bytes list = ReadBack(opened, "(listfile)");
  // The list names the added files but neither itself nor the attributes.
  EXPECT_EQ(std::string(list.begin(), list.end()), "f0\r\nf1\r\nf2\r\n");
}

// ---- Changing an opened archive ----

TEST_F(WriteTest, ReopenedArchiveTakesNewFilesReplacementsAndDeleteMarkers) {
  const uint64_t archive = Create("r.kvx");
  ASSERT_TRUE(Add(archive, "keep.bin", Content(5000, 1), 0x200));
  ASSERT_TRUE(Add(archive, "old.bin", Content(100, 2), 0));
  ASSERT_TRUE(KFileCloseArchive(archive));

  const uint64_t writable = Open("r.kvx", K::kOpenWritable);
  ASSERT_TRUE(Add(writable, "new.bin", Content(7000, 3), 0x200));
  EXPECT_FALSE(Add(writable, "OLD.BIN", Content(1, 4), 0));  // exists, no replace flag
  // Flag 1 allows the existing name to be replaced. The new contents are shorter, 50 bytes instead
  // of 100, so leftovers of the old file would show when it is read back.
  ASSERT_TRUE(Add(writable, "old.bin", Content(50, 5), 0x1));
  // This adds a name without contents, whose block entry says that the file is deleted.
  ASSERT_TRUE(KFileCreateFileReplacing(writable, "gone.bin"));
  ASSERT_TRUE(KFileCloseArchive(writable));
  EXPECT_FALSE(Exists(Path("r.kvx.writeCacheBackup")));

  const KavexFixture::Decoded d = DecodeFile("r.kvx");
  ASSERT_TRUE(d.ok) << d.error;
  const uint32_t marker = d.Find("gone.bin");
  ASSERT_NE(marker, 0xFFFFFFFFu);
  // The flags are 0x80000000, the entry exists, with 0x02000000, the delete marker.
  EXPECT_EQ(d.blocks[marker].flags, 0x82000000u);
  EXPECT_EQ(d.blocks[marker].fileSize, 0u);
  const uint64_t opened = Open("r.kvx");
  EXPECT_EQ(ReadBack(opened, "keep.bin"), Content(5000, 1));
  EXPECT_EQ(ReadBack(opened, "new.bin"), Content(7000, 3));
  EXPECT_EQ(ReadBack(opened, "old.bin"), Content(50, 5));
  const Bytes list = ReadBack(opened, "(listfile)");
  // The list is sorted by name, not by the order of adding: "gone.bin" was added last and stands
  // first. A delete marker is listed like a file, and the replaced name appears once.
  EXPECT_EQ(std::string(list.begin(), list.end()),
            "gone.bin\r\nkeep.bin\r\nnew.bin\r\nold.bin\r\n");
}

TEST_F(WriteTest, NamesAreStoredWithBackslashesAndMatchWithoutCase) {
  const uint64_t archive = Create("n.kvx");
  ASSERT_TRUE(Add(archive, "a/b.txt", Content(4, 1), 0));
  // Slashes are turned into backslashes and letter case is ignored before names are compared, so
  // this is the file that was just added.
  EXPECT_FALSE(Add(archive, "A\\B.TXT", Content(4, 2), 0));
  KFileHandle file = nullptr;
  // The listfile holds one name per line, so a name with a line break could not be told apart from
  // two names.
  EXPECT_FALSE(KFileCreateFile(archive, "bad\nname", 1, 0, &file));
  EXPECT_EQ(file, nullptr);
  ASSERT_TRUE(KFileCloseArchive(archive));
  const Bytes list = ReadBack(Open("n.kvx"), "(listfile)");
  EXPECT_EQ(std::string(list.begin(), list.end()), "a\\b.txt\r\n");
}

// Both ways of writing, plain and compressed, have to keep the same rule: a write starts where the
// last one ended and stays within the size given at creation.
TEST_F(WriteTest, WritesMustContinueAtTheWritePositionAndStayInTheFile) {
  const uint64_t archive = Create("w.kvx");
  for (uint32_t flags : {0u, 0x200u}) {
    SCOPED_TRACE(flags);
    KFileHandle file = nullptr;
    ASSERT_TRUE(KFileCreateFile(archive, flags == 0 ? "p" : "c", 100, flags, &file));
    const Bytes data = Content(100, 1);
    // Nothing is written yet, so the write position is 0 and a start at 10 would leave a gap.
    EXPECT_FALSE(KFileWriteFileAt(file, data.data(), 10, 10));
    ASSERT_TRUE(KFileWriteFileAt(file, data.data(), 0, 60));
    // 60 + 41 = 101, one more than the declared 100. The refused write must not move the write
    // position, or the next one at 60 would fail.
    EXPECT_FALSE(KFileWriteFileAt(file, data.data(), 60, 41));  // past the end
    ASSERT_TRUE(KFileWriteFileAt(file, data.data() + 60, 60, 40));
    KFileCloseFile(file);
  }
  ASSERT_TRUE(KFileCloseArchive(archive));
  const uint64_t opened = Open("w.kvx");
  EXPECT_EQ(ReadBack(opened, "p"), Content(100, 1));
  EXPECT_EQ(ReadBack(opened, "c"), Content(100, 1));
}

// Each file is declared with 49152 bytes but gets fewer. Closing it has to store what is still
// pending and set the size to what was written.
TEST_F(WriteTest, FileClosedShortKeepsWhatWasWritten) {
  const uint64_t archive = Create("s.kvx");
  const Bytes data = Content(16384 * 3, 7);
  // The rows end in different places: 3000 bytes stay below one sector, 20000 leave 3616 bytes
  // pending behind a full sector, and 16384 and 32768 end exactly on a sector border with nothing
  // pending.
  struct Case {
    const char* name;
    uint32_t flags;
    uint32_t written;
  } cases[] = {
      {"plain", 0, 1234},
      {"unit-pending", 0x200, 3000},
      {"sectors-pending", 0x200, 20000},
      {"exact-sector", 0x200, 16384},
      {"two-sectors", 0x200, 32768},
      {"nothing", 0x200, 0},
  };
  for (const Case& c : cases) {
    KFileHandle file = nullptr;
    ASSERT_TRUE(
        KFileCreateFile(archive, c.name, static_cast<uint32_t>(data.size()), c.flags, &file));
    if (c.written > 0) {
      ASSERT_TRUE(KFileWriteFile(file, data.data(), c.written));
    }
    KFileCloseFile(file);
  }
  ASSERT_TRUE(KFileCloseArchive(archive));
  const uint64_t opened = Open("s.kvx");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadBack(opened, c.name), Bytes(data.begin(), data.begin() + c.written));
  }
}

// ---- Crashes ----

TEST_F(WriteTest, CrashDuringChangesLeavesTheOldArchive) {
  const uint64_t archive = Create("crash.kvx");
  ASSERT_TRUE(Add(archive, "first.bin", Content(30000, 1), 0x200));
  ASSERT_TRUE(KFileCloseArchive(archive));
  const Bytes before = Read(Path("crash.kvx"));

  // The first change saves the backup and clears the magic; the process dies before the
  // tables are written.
  ASSERT_EQ(DieAfterAdding("crash.kvx", "second.bin", Content(200000, 2), 0x200), 0);
  ASSERT_TRUE(Exists(Path("crash.kvx.writeCacheBackup")));
  // This makes sure the interrupted change really altered the file. Otherwise the comparison after
  // the next open would hold without anything having been restored.
  EXPECT_NE(Read(Path("crash.kvx")), before);

  // The next open puts the backup back.
  const uint64_t opened = Open("crash.kvx", K::kOpenWritable);
  EXPECT_FALSE(Exists(Path("crash.kvx.writeCacheBackup")));
  // The comparison covers the length as well, so the bytes appended before the crash must be cut
  // off again.
  EXPECT_EQ(Read(Path("crash.kvx")), before);
  EXPECT_EQ(ReadBack(opened, "first.bin"), Content(30000, 1));
  KFileHandle missing = nullptr;
  EXPECT_FALSE(KFileOpenFile(opened, "second.bin", 0, &missing));
}

TEST_F(WriteTest, ArchiveWithoutSpecialFilesIsStillRestored) {
  // Tables right behind the data and no "(listfile)": the new data overwrites the old tables,
  // which the backup must therefore hold.
  KavexFixture::Classic c;
  c.data = Content(64, 5);
  // The entry gives the name, the offset in the data, the stored size, the file size and the
  // flags.
  c.files.push_back({"only.bin", 0, 64, 64, 0x80000000});
  const Bytes before = c.Build();
  Write("bare.kvx", before);
  ASSERT_EQ(DieAfterAdding("bare.kvx", "big.bin", Content(5000, 2), 0), 0);
  const uint64_t opened = Open("bare.kvx", K::kOpenWritable);
  EXPECT_EQ(Read(Path("bare.kvx")), before);
  EXPECT_EQ(ReadBack(opened, "only.bin"), Content(64, 5));
}

// The fields at the front of the backup are 8 + 4 + 8 + 4 = 24 bytes. The old header of 44 bytes
// follows up to byte 68, then the saved tail, then 16 more bytes.
TEST_F(WriteTest, BackupIsWrittenOnTheFirstChangeOnly) {
  const uint64_t archive = Create("b.kvx");
  ASSERT_TRUE(Add(archive, "x", Content(10, 1), 0));
  ASSERT_TRUE(KFileCloseArchive(archive));
  const Bytes before = Read(Path("b.kvx"));
  const uint64_t w = Open("b.kvx", K::kOpenWritable);
  ASSERT_TRUE(Add(w, "y", Content(10, 2), 0));
  const Bytes backup = Read(Path("b.kvx.writeCacheBackup"));
  ASSERT_GE(backup.size(), 24u + 44 + 16);
  // Header position, header size, tail position and length, the header as it was.
  EXPECT_EQ(KavexFixture::Get(backup, 0, 8), 0u);
  EXPECT_EQ(KavexFixture::Get(backup, 8, 4), 44u);
  const uint64_t tail = KavexFixture::Get(backup, 12, 8);
  const uint32_t tailLength = static_cast<uint32_t>(KavexFixture::Get(backup, 20, 4));
  // The saved tail reaches to the last byte of the old file, so putting it back restores
  // everything from its position on.
  EXPECT_EQ(tail + tailLength, before.size());
  EXPECT_EQ(backup.size(), 24u + 44 + tailLength + 16);
  EXPECT_TRUE(std::equal(backup.begin() + 24, backup.begin() + 68, before.begin()));
  EXPECT_TRUE(std::equal(backup.begin() + 68, backup.begin() + 68 + tailLength,
                         before.begin() + static_cast<long>(tail)));
  ASSERT_TRUE(Add(w, "z", Content(10, 3), 0));
  // The second change must leave the backup alone. By then the archive itself has been changed,
  // and saving it again would replace the good state with an unfinished one.
  EXPECT_EQ(Read(Path("b.kvx.writeCacheBackup")), backup);
  ASSERT_TRUE(KFileCloseArchive(w));
  EXPECT_FALSE(Exists(Path("b.kvx.writeCacheBackup")));
}

// ---- Tables in memory ----

TEST(HashTableSize, FollowsTheFileCount) {
  // Sizes are powers of two from 4 up. Three files still get 4 slots, but 32767 files get 65536
  // instead of 32768, so the rule is not simply the next power of two.
  const struct {
    uint32_t files, size;
  } cases[] = {{0, 4}, {1, 4}, {3, 4}, {5, 8}, {40000, 65536}, {32767, 65536}, {70000, 131072}};
  for (const auto& c : cases) {
    EXPECT_EQ(K::HashTableSizeFor(c.files), c.size) << c.files;
  }
}

// The table is shrunk to 4 slots first, so that a few files are enough to fill it.
TEST_F(WriteTest, FullHashTableGrowsWhenEveryNameIsKnown) {
  const uint64_t archive = Create("g.kvx");
  {
    K::ArchivePtrLock held = K::ArchivePtrLock::Acquire(archive);
    // The lock lives in its own block, so it is given back before files are added through the
    // public functions.
    ASSERT_TRUE(K::RebuildHashTable(held.Get(), 4));
  }
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(Add(archive, "f" + std::to_string(i), Content(5, i), 0));
  {
    K::ArchivePtrLock held = K::ArchivePtrLock::Acquire(archive);
    // The table grows straight to 65536 slots, not just to the next size that would hold six
    // files.
    EXPECT_EQ(held->tables->hashEntries.size(), 65536u);
  }
  ASSERT_TRUE(KFileCloseArchive(archive));
  const uint64_t opened = Open("g.kvx");
  for (int i = 0; i < 6; ++i) EXPECT_EQ(ReadBack(opened, "f" + std::to_string(i)), Content(5, i));
}

TEST_F(WriteTest, SpaceBookkeeping) {
  K::KFileCreateParams settings;
  KFileInitCreateParams(&settings);
  settings.rawChunkSize = 16384;
  const uint64_t archive = Create("space.kvx", &settings);
  K::ArchivePtrLock held = K::ArchivePtrLock::Acquire(archive);
  K::ArchiveRecord* record = held.Get();
  K::ArchiveWriteState& state = K::WriteStateOf(record);
  const uint64_t reserved = state.reservedSpace;
  // 16385 bytes are one more than a chunk, so they count as two chunks and need room for two
  // 16-byte MD5s.
  ASSERT_TRUE(K::ReserveSpace(record, 16385));
  EXPECT_EQ(state.reservedSpace - reserved, 16385u + 32);
  EXPECT_FALSE(K::ReserveSpace(record, uint64_t{1} << 50));
  const uint64_t end = state.endOfData;
  const uint64_t at = K::AllocateSpace(record, 100, false, false);
  EXPECT_EQ(at, end);
  // 100 bytes fit in one chunk, so the end of the data moves by 100 + 16 = 116.
  EXPECT_EQ(state.endOfData, end + 116);
  // The released area is the last one, so the end of the data moves back over it and its MD5.
  K::ReleaseSpace(record, at, 100, 0, false);
  EXPECT_EQ(state.endOfData, end);
}

TEST_F(WriteTest, DeletingTheLastFileGivesItsSpaceBack) {
  const uint64_t archive = Create("d.kvx");
  ASSERT_TRUE(Add(archive, "a", Content(100, 1), 0));
  ASSERT_TRUE(Add(archive, "b", Content(100, 2), 0));
  {
    K::ArchivePtrLock held = K::ArchivePtrLock::Acquire(archive);
    K::ArchiveWriteState& state = K::WriteStateOf(held.Get());
    const uint64_t end = state.endOfData;
    // "b" was added last, so its 100 bytes end the data and can be given back. This archive has no
    // raw chunks, so there is no MD5 room to return as in the test above.
    ASSERT_TRUE(K::DeleteEntry(held.Get(), "b", -1));
    EXPECT_EQ(state.endOfData, end - 100);
  }
  ASSERT_TRUE(KFileCloseArchive(archive));
  const KavexFixture::Decoded d = DecodeFile("d.kvx");
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.Find("b"), 0xFFFFFFFFu);
  EXPECT_EQ(ReadBack(Open("d.kvx"), "a"), Content(100, 1));
}

TEST_F(WriteTest, ChecksumFlagsAndLayoutCheck) {
  const uint64_t archive = Create("k.kvx");
  uint32_t flags = 0;
  ASSERT_TRUE(KFileGetChecksumFlags(archive, &flags));
  EXPECT_EQ(flags, 5u);
  ASSERT_TRUE(KFileSetChecksumFlags(archive, 1));
  // A handle value that belongs to no archive is refused.
  EXPECT_FALSE(KFileGetChecksumFlags(archive + 1, &flags));
  ASSERT_TRUE(Add(archive, "a", Content(100, 1), 0));
  ASSERT_TRUE(KFileCloseArchive(archive));
  const uint64_t opened = Open("k.kvx", K::kOpenWritable);
  // The check passes now that there are block entries. On a fresh archive without one it answers
  // false, as the first test shows.
  EXPECT_TRUE(KFileCheckArchiveLayout(opened));
}

}  // namespace

namespace {

// Files are found through the HET and BET tables or through the classic ones, depending on the
// open flags. Both sets describe the same files, so both ways must give the same contents.
TEST_F(WriteTest, VersionThreeArchiveGetsExtendedTablesThatTheReaderUses) {
  K::KFileCreateParams settings;
  KFileInitCreateParams(&settings);
  settings.forceVersion3 = 1;
  settings.compressTables = 1;
  const uint64_t archive = Create("v3.kvx", &settings);
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(Add(archive, "dir/f" + std::to_string(i), Content(100 + 700 * i, i), 0x200));
  }
  ASSERT_TRUE(KFileCloseArchive(archive));
  const KavexFixture::Decoded d = DecodeFile("v3.kvx");
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_TRUE(d.headerMd5Good);
  // Bytes 60 and 52 of the header hold the 8-byte positions of the two tables. A zero there would
  // mean that the table was not written.
  const uint64_t het = KavexFixture::Get(d.file, 60, 8), bet = KavexFixture::Get(d.file, 52, 8);
  ASSERT_NE(het, 0u);
  ASSERT_NE(bet, 0u);
  EXPECT_EQ(KavexFixture::Get(d.file, het, 4), 0x1A544548u);  // "HET\x1A"
  EXPECT_EQ(KavexFixture::Get(d.file, bet, 4), 0x1A544542u);  // "BET\x1A"
  // The HET and BET tables lie in front of the classic tables, which end the archive.
  EXPECT_LT(het, bet);
  EXPECT_LT(bet, d.hashOffset);
  // Read through the extended tables, and through the classic ones.
  for (uint32_t flags : {uint32_t{K::kOpenExtendedTables}, 0u}) {
    SCOPED_TRACE(flags);
    const uint64_t opened = Open("v3.kvx", flags);
    // Files 0, 7 and 14 are read, with 100, 5000 and 9900 bytes. They are asked for with a forward
    // slash, as they were added.
    for (int i = 0; i < 20; i += 7) {
      EXPECT_EQ(ReadBack(opened, "dir/f" + std::to_string(i)), Content(100 + 700 * i, i));
    }
    if (flags != 0) {
      // Loaded from the stored tables (which carry the writer's open flags), not converted.
      K::ArchivePtrLock held = K::ArchivePtrLock::Acquire(opened);
      ASSERT_TRUE(held->tables && held->tables->bet && held->tables->het);
      EXPECT_EQ(held->tables->bet->openFlags, uint32_t{K::kOpenWritable});
    }
    KFileCloseArchive(opened);
  }
}

TEST_F(WriteTest, SignatureIsStoredPerNameWithoutCase) {
  const uint64_t archive = Create("sig.kvx");
  ASSERT_TRUE(Add(archive, "Data\\File.bin", Content(10, 1), 0));
  ASSERT_TRUE(KFileCloseArchive(archive));
  const uint64_t opened = Open("sig.kvx");
  uint8_t md5[16] = {1, 2, 3};
  // The call takes a name and no archive handle, and it refuses a name it cannot find. The archive
  // therefore has to be open before a signature is set.
  EXPECT_FALSE(SetFileSignature("missing.bin", md5));
  ASSERT_TRUE(SetFileSignature("Data\\File.bin", md5));
  // A changed first byte tells the two calls apart: finding 9 below shows that the second spelling
  // replaced the signature of the first instead of adding another.
  md5[0] = 9;
  ASSERT_TRUE(SetFileSignature("DATA\\FILE.BIN", md5));
  K::ArchivePtrLock held = K::ArchivePtrLock::Acquire(opened);
  uint8_t found[16] = {};
  ASSERT_TRUE(K::FindFileSignature(held.Get(), "data\\file.bin", found));
  EXPECT_EQ(0, std::memcmp(found, md5, 16));
  EXPECT_FALSE(K::FindFileSignature(held.Get(), "other", found));
  EXPECT_TRUE(KFileHasSignatureMarker("Data\\File.bin"));
}

}  // namespace

namespace {

// Sets up the two archives of a copy. Source writes its files, closes the archive so that its
// tables exist, and opens it again for reading; Destination stays open for writing, so a test must
// close it before decoding it. The files of the source get seeds 1, 2 and so on in list order,
// which is how tests rebuild the expected contents. The helpers use EXPECT because ASSERT cannot
// be used in functions that return a value.
class CopyTest : public WriteTest {
 protected:
  // Source archive "src.kvx" of the given sector size with the given files, opened for reading.
  uint64_t Source(uint32_t sectorSize, const std::vector<std::pair<std::string, uint32_t>>& files) {
    K::KFileCreateParams settings;
    KFileInitCreateParams(&settings);
    settings.sectorSize = sectorSize;
    const uint64_t archive = Create("src.kvx", &settings);
    uint32_t seed = 1;
    for (const auto& [name, flags] : files)
      EXPECT_TRUE(Add(archive, name, Content(50000, seed++), flags));
    EXPECT_TRUE(KFileCloseArchive(archive));
    return Open("src.kvx");
  }
  uint64_t Destination(uint32_t sectorSize) {
    K::KFileCreateParams settings;
    KFileInitCreateParams(&settings);
    settings.sectorSize = sectorSize;
    return Create("dst.kvx", &settings);
  }
  static KFileHandle OpenIn(uint64_t archive, const char* name) {
    KFileHandle file = nullptr;
    EXPECT_TRUE(KFileOpenFile(archive, name, 0, &file));
    return file;
  }
};

TEST_F(CopyTest, FastCopyMovesStoredBytesAndKeepsChecksumFlags) {
  const uint64_t source = Source(16384, {{"packed", 0x200}});
  const uint64_t destination = Destination(16384);
  // The flags are set to 4, not the 5 of a new archive, so a copy that changes them and puts back
  // a default would be noticed.
  ASSERT_TRUE(KFileSetChecksumFlags(destination, 4));
  KFileHandle file = OpenIn(source, "packed");
  // The stored bytes can be taken over because both archives use 16384-byte sectors, the flags
  // agree and the copy starts at offset 0.
  EXPECT_TRUE(KFileCanCopyStoredData(file, destination, 0x200, 0));
  ASSERT_TRUE(KFileCopyFile(file, destination, "copy", 0x200, 0));
  uint32_t flags = 0;
  ASSERT_TRUE(KFileGetChecksumFlags(destination, &flags));
  EXPECT_EQ(flags, 4u);
  KFileCloseFile(file);
  ASSERT_TRUE(KFileCloseArchive(destination));
  const KavexFixture::Decoded src = DecodeFile("src.kvx"), dst = DecodeFile("dst.kvx");
  ASSERT_TRUE(dst.ok) << dst.error;
  const uint32_t from = src.Find("packed"), to = dst.Find("copy");
  ASSERT_NE(to, 0xFFFFFFFFu);
  EXPECT_EQ(dst.blocks[to].storedSize, src.blocks[from].storedSize);
  EXPECT_EQ(dst.blocks[to].flags, src.blocks[from].flags);
  EXPECT_EQ(dst.Stored(to), src.Stored(from));
  EXPECT_EQ(ReadBack(Open("dst.kvx"), "copy"), Content(50000, 1));
}

TEST_F(CopyTest, SlowCopyRecompressesForOtherSectorsAndEncryptedSources) {
  const uint64_t source = Source(4096, {{"packed", 0x200}, {"secret", 0x10200}});
  const uint64_t destination = Destination(16384);
  for (const char* name : {"packed", "secret"}) {
    KFileHandle file = OpenIn(source, name);
    // "packed" cannot be taken over because its sectors have 4096 bytes and the destination's
    // 16384. "secret" is enciphered as well, so the copy has to read the contents and compress
    // them again.
    EXPECT_FALSE(KFileCanCopyStoredData(file, destination, 0x200, 0));
    ASSERT_TRUE(KFileCopyFile(file, destination, name, 0x200, 0)) << name;
    KFileCloseFile(file);
  }
  ASSERT_TRUE(KFileCloseArchive(destination));
  // With 16384-byte sectors, 50000 bytes make 4 sectors and a table of 6 entries. The source's
  // 4096-byte sectors would make 13 sectors and 15 entries, so the table shows which form was
  // stored.
  const KavexFixture::Decoded dst = DecodeFile("dst.kvx");
  ASSERT_TRUE(dst.ok) << dst.error;
  // Written again in the destination's 16384-byte sectors, not enciphered.
  EXPECT_EQ(KavexFixture::SectorOffsets(dst, dst.Find("packed")).size(), 4u + 2);
  EXPECT_EQ(dst.blocks[dst.Find("secret")].flags & 0x10000, 0u);
  const uint64_t opened = Open("dst.kvx");
  EXPECT_EQ(ReadBack(opened, "packed"), Content(50000, 1));
  EXPECT_EQ(ReadBack(opened, "secret"), Content(50000, 2));
}

TEST_F(CopyTest, SlowCopyFromAnOffsetAndOfAnEmptyFile) {
  const uint64_t source = Source(16384, {{"plain", 0}});
  const uint64_t destination = Destination(16384);
  KFileHandle file = OpenIn(source, "plain");
  // The last argument is the offset to start from, so the copy holds the last 49000 of the 50000
  // bytes.
  ASSERT_TRUE(KFileCopyFile(file, destination, "tail", 0, 1000));
  KFileCloseFile(file);
  KFileHandle empty = nullptr;
  ASSERT_TRUE(KFileCreateFile(destination, "empty-src", 0, 0, &empty));
  KFileCloseFile(empty);
  ASSERT_TRUE(KFileCloseArchive(destination));
  // The empty file is copied within one archive that is open for writing, so source and
  // destination are the same handle.
  const uint64_t again = Open("dst.kvx", K::kOpenWritable);
  KFileHandle zero = OpenIn(again, "empty-src");
  ASSERT_TRUE(KFileCopyFile(zero, again, "empty-copy", 0x200, 0));
  KFileCloseFile(zero);
  ASSERT_TRUE(KFileCloseArchive(again));
  const uint64_t opened = Open("dst.kvx");
  const Bytes all = Content(50000, 1);
  EXPECT_EQ(ReadBack(opened, "tail"), Bytes(all.begin() + 1000, all.end()));
  KFileHandle copy = OpenIn(opened, "empty-copy");
  EXPECT_EQ(KFileGetFileSize(copy), 0);
  KFileCloseFile(copy);
}

TEST_F(CopyTest, DeleteFileRemovesTheEntry) {
  const uint64_t destination = Destination(16384);
  ASSERT_TRUE(Add(destination, "a", Content(10, 1), 0));
  EXPECT_EQ(KFileDeleteFile(destination, "a", 0), 1);
  // The second delete finds nothing: it returns 0 and sets error 2.
  EXPECT_EQ(KFileDeleteFile(destination, "a", 0), 0);
  EXPECT_EQ(KFileGetLastError(), 2u);
  ASSERT_TRUE(KFileCloseArchive(destination));
  EXPECT_EQ(DecodeFile("dst.kvx").Find("a"), 0xFFFFFFFFu);
}

TEST_F(WriteTest, InPlaceRewriteFitsOrChangesNothing) {
  const uint64_t archive = Create("ip.kvx");
  // Zeros pack into very few bytes, so the file has little room on disk for a rewrite in place.
  Bytes zeros(40000, 0);
  ASSERT_TRUE(Add(archive, "packed", zeros, 0x200));
  ASSERT_TRUE(Add(archive, "plain", Content(100, 1), 0));
  ASSERT_TRUE(KFileCloseArchive(archive));
  const uint64_t writable = Open("ip.kvx", K::kOpenWritable);
  KFileHandle file = nullptr;
  // Here 0x200 is a flag of opening, not the compression flag given to Add. Both files that are
  // rewritten in place are opened with it.
  ASSERT_TRUE(KFileOpenFile(writable, "packed", 0x200, &file));
  Bytes noise(40000);
  // The multiplication spreads the bits of the index, which gives repeatable bytes that do not
  // pack into the little room of the zeros.
  for (size_t i = 0; i < noise.size(); ++i)
    noise[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  EXPECT_FALSE(KFileWriteFileAt(file, noise.data(), 0, 40000));  // would outgrow its space
  // The file still reads as it was.
  Bytes back(40000);
  uint32_t read = 0;
  // The refusal has to come before anything is stored, or the old sectors would already be partly
  // overwritten.
  ASSERT_TRUE(KFileReadFileAt(file, back.data(), 0, 40000, &read));
  EXPECT_EQ(back, zeros);
  const Bytes fewer(30000, 0);
  // 30000 zeros pack into the room of 40000. The rewrite also sets the size: the file is read back
  // with 30000 bytes, without the old end.
  EXPECT_TRUE(KFileWriteFileAt(file, fewer.data(), 0, 30000));
  KFileCloseFile(file);
  ASSERT_TRUE(KFileOpenFile(writable, "plain", 0x200, &file));
  // The temporary contents live until the whole call is done, so passing their pointer is valid.
  EXPECT_TRUE(KFileWriteFileAt(file, Content(60, 2).data(), 0, 60));
  KFileCloseFile(file);
  ASSERT_TRUE(KFileCloseArchive(writable));
  const uint64_t opened = Open("ip.kvx");
  EXPECT_EQ(ReadBack(opened, "packed"), fewer);
  EXPECT_EQ(ReadBack(opened, "plain"), Content(60, 2));
}

}  // namespace

namespace {

// Files are appended to the data one after another, so while one is placed but not committed, a
// second cannot be placed. The test shows both outcomes: the thread that holds the open file is
// refused, and another thread waits.
TEST_F(WriteTest, OneFileIsAppendedAtATime) {
  const uint64_t archive = Create("t.kvx");
  const Bytes first = Content(50000, 1), second = Content(40000, 2), third = Content(30000, 3);
  KFileHandle a = nullptr;
  ASSERT_TRUE(KFileCreateFile(archive, "a", 50000, 0x200, &a));
  // 20000 bytes complete one sector, which is what gives the file its place in the archive. The
  // file stays open with 3616 bytes pending.
  ASSERT_TRUE(KFileWriteFile(a, first.data(), 20000));  // placed; its commit is pending
  // The same thread cannot place a second file in the middle of the first.
  KFileHandle b = nullptr;
  ASSERT_TRUE(KFileCreateFile(archive, "b", 40000, 0x200, &b));
  // The write fails instead of waiting, since this thread is the one that has to finish "a" and
  // would wait for itself. Creating "b" worked because a file gets its place with its first
  // sectors, not at creation.
  EXPECT_FALSE(KFileWriteFile(b, second.data(), 40000));
  KFileCloseFile(b);
  // Another thread creates and writes a file meanwhile: it waits for the first to be committed.
  bool written = false;
  std::thread other([&] {
    KFileHandle c = nullptr;
    written =
        KFileCreateFile(archive, "c", 30000, 0x200, &c) && KFileWriteFile(c, third.data(), 30000);
    KFileCloseFile(c);
  });
  ASSERT_TRUE(KFileWriteFile(a, first.data() + 20000, 30000));
  // Closing commits "a" and lets the other thread go on. The join must come after it: joining
  // earlier could wait for a thread that waits for this close.
  KFileCloseFile(a);
  other.join();
  // The flag is set by the other thread, so it may be read only after the join.
  EXPECT_TRUE(written);
  ASSERT_TRUE(KFileCloseArchive(archive));
  const uint64_t opened = Open("t.kvx");
  EXPECT_EQ(ReadBack(opened, "a"), first);
  EXPECT_EQ(ReadBack(opened, "c"), third);
  // The file whose sectors could not be written did not come to exist.
  KFileHandle missing = nullptr;
  EXPECT_FALSE(KFileOpenFile(opened, "b", 0, &missing));
}

}  // namespace
