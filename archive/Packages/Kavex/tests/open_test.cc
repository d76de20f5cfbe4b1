// Opening archives: the header search, user data, appended archives, folders, the write-cache
// backup, and damaged input.
#include <sys/stat.h>

#include "archive/Packages/Kavex/internal/ArchiveHandles.h"
#include "archive/Packages/Kavex/internal/KavexHooks.h"
#include "archive/Packages/Kavex/internal/SpecialFiles.h"
#include "archive/Packages/Kavex/internal/TableLoader.h"
#include "archive/Packages/Kavex/tests/FaultyArchiveFile.h"
#include "archive/Packages/Kavex/testing/KavexTestSupport.h"

namespace {

using namespace Quillmar::Kavex;
using KavexFixture::Bytes;

// Every OpenBytes call writes the same t.kvx and leaves its handle open, so the bytes of an
// earlier call are replaced while its record still exists. After a second call, look only at what
// an older record already holds in its fields.
class Open : public KavexTest {
 protected:
  // Opens and answers the record (null on failure); the handle stays open.
  ArchiveRecord* OpenBytes(const Bytes& bytes, uint32_t flags = 0, uint64_t* out = nullptr) {
    const std::string path = Write("t.kvx", bytes);
    uint64_t h = 0;
    if (!KFileOpenArchive(path.c_str(), 0, flags, &h)) return nullptr;
    if (out != nullptr) *out = h;
    // Passing false takes no reference of its own: the record is borrowed from the open handle and
    // nothing has to be released here.
    return GetArchivePtr(h, false);
  }
};

TEST_F(Open, HeaderBehindAStubAtMultiplesOf512Only) {
  // 512 and 1536 (3 * 512) are steps the header search visits; 100 and 1000 are not, so an intact
  // archive there must stay unfound.
  struct Case {
    size_t stub;
    bool found;
  } cases[] = {{0, true}, {512, true}, {1536, true}, {100, false}, {1000, false}};
  for (const Case& c : cases) {
    const Bytes archive = SmallArchive();
    ArchiveRecord* record = OpenBytes(KavexFixture::Concat({KavexFixture::Stub(c.stub), archive}));
    EXPECT_EQ(record != nullptr, c.found) << c.stub;
    if (record != nullptr) {
      // Both values are positions in the whole file, stub included: with a stub of 512 the archive
      // runs from 512 to 512 plus its own size.
      EXPECT_EQ(record->archiveOffset, c.stub);
      EXPECT_EQ(record->endOfArchive, c.stub + archive.size());
      EXPECT_EQ(record->createParams.sectorSize, 4096u);
      EXPECT_EQ(record->checksumFlags, 5u);
      EXPECT_EQ(record->compressionList, (std::vector<uint8_t>{2, 0}));
      // Reads through the archive file now start at the archive base.
      uint8_t magic[4] = {};
      ASSERT_TRUE(record->file->ReadAt(magic, 0, 4, nullptr));
      EXPECT_EQ(magic[3], 0x1A);
    } else {
      EXPECT_EQ(KFileGetLastError(), 108u);
      EXPECT_EQ(std::string(ThreadLastDetailText()),
                "OpenArchive - KFILE_ERROR_NOT_ARCHIVE - " + Path("t.kvx"));
    }
  }
}

TEST_F(Open, UserDataBlockLeadsToTheHeader) {
  // The second argument is where the block says the header lies, counted from the block. The block
  // is then padded to 512 bytes so that the archive really starts there.
  Bytes user = KavexFixture::UserDataBlock({'u', 's', 'e', 'r'}, 512);
  user.resize(512, 0);
  ArchiveRecord* record = OpenBytes(KavexFixture::Concat({user, SmallArchive()}));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->archiveOffset, 512u);
  // The content follows 12 bytes of block header, so the position is 12 and the size covers just
  // the four letters, not the padding.
  EXPECT_EQ(record->userDataPosition, 12u);
  EXPECT_EQ(record->userDataSize, 4u);
}

TEST_F(Open, UserDataBlockPointingAtItselfIsSkipped) {
  // A header offset of 0 leads back to the block itself. Following it would never get anywhere, so
  // the search has to move on to the next step of 512, where the archive is.
  Bytes user = KavexFixture::UserDataBlock({}, 0);
  user.resize(512, 0);
  ArchiveRecord* record = OpenBytes(KavexFixture::Concat({user, SmallArchive()}));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->archiveOffset, 512u);
}

TEST_F(Open, AppendedArchivesFirstOrLast) {
  Bytes first = SmallArchive();
  // The padding puts each following archive on a multiple of 512, the only places searched: the
  // three start at 0, 1024 and 1024 + 512 = 1536.
  first.resize(1024, 0);
  Bytes second = SmallArchive();
  second.resize(512, 0);
  const Bytes third = SmallArchive();
  const Bytes all = KavexFixture::Concat({first, second, third});
  ArchiveRecord* a = OpenBytes(all);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->archiveOffset, 0u);
  ArchiveRecord* b = OpenBytes(all, kOpenLastArchive);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->archiveOffset, 1536u);
}

TEST_F(Open, LastArchiveKeepsItsOwnUserData) {
  Bytes user = KavexFixture::UserDataBlock({'x'}, 512);
  user.resize(512, 0);
  Bytes first = SmallArchive();
  first.resize(512, 0);
  // The layout is an archive at 0, the user data block at 512 and the archive it points to at 512
  // + 512 = 1024. The user data position counts from the start of the file, not from the archive,
  // hence 512 + 12.
  ArchiveRecord* record =
      OpenBytes(KavexFixture::Concat({first, user, SmallArchive()}), kOpenLastArchive);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->archiveOffset, 1024u);
  EXPECT_EQ(record->userDataPosition, 512u + 12);
}

TEST_F(Open, NoSearchFlagRefusesAHeaderAt512AfterOneRepairOffer) {
  const Bytes bytes = KavexFixture::Concat({KavexFixture::Stub(512), SmallArchive()});
  // A static can be counted up by a lambda without a capture. It is set to 0 by hand because it
  // keeps its value if the test runs again in the same process.
  static int offers;
  offers = 0;
  GetLibraryHooks().repairHeaderArea = [](IArchiveFile*, int64_t, uint32_t) {
    ++offers;
    return false;
  };
  EXPECT_EQ(OpenBytes(bytes, kOpenNoSearch), nullptr);
  EXPECT_EQ(offers, 1);
  EXPECT_EQ(KFileGetLastError(), 108u);
  // With repair disabled the same open must fail without asking the hook, so the count stays at
  // the 1 from the first open.
  SetRepairDisabled(true);
  EXPECT_EQ(OpenBytes(bytes, kOpenNoSearch), nullptr);
  EXPECT_EQ(offers, 1);
  GetLibraryHooks().repairHeaderArea = nullptr;
  // The flag forbids the search, not the open: a header at offset 0 is still accepted.
  EXPECT_NE(OpenBytes(SmallArchive(), kOpenNoSearch), nullptr);
}

TEST_F(Open, VersionTwoHeaderOpensAsVersionOne) {
  KavexFixture::Classic c;
  c.version = 2;
  c.headerSize = 68;
  c.data = {1, 2, 3};
  c.files.push_back({"a", 0, 3, 3, 0x80000000});
  Bytes bytes = c.Build();
  KavexFixture::Put(bytes, 44, 0xFFFFFFFFFFull, 8);  // a stored 64-bit size that is ignored
  ArchiveRecord* record = OpenBytes(bytes);
  ASSERT_NE(record, nullptr);
  // The header is taken down to version 1, so the stored 64-bit size at 44 no longer counts and
  // the size comes out as the number of bytes built.
  EXPECT_EQ(record->header.formatVersion, 1);
  EXPECT_EQ(record->header.archiveSize64, bytes.size());
}

TEST_F(Open, EveryVersionOpensFromTheBuilder) {
  struct Case {
    uint16_t version;
    uint32_t size;
    bool hiBlock;
  } cases[] = {{0, 32, false}, {1, 44, false}, {1, 44, true}, {2, 44, false}, {3, 208, false}};
  for (const Case& c : cases) {
    KavexFixture::Classic classic;
    classic.version = c.version;
    classic.headerSize = c.size;
    classic.hiBlockTable = c.hiBlock;
    classic.data = {9, 9};
    classic.files.push_back({"b", 0, 2, 2, 0x80000000});
    const Bytes bytes = classic.Build();
    ArchiveRecord* record = OpenBytes(bytes);
    ASSERT_NE(record, nullptr) << c.version;
    EXPECT_EQ(record->header.archiveSize64, bytes.size()) << c.version;
    // The hi-block table holds one 16-bit entry per block, so the single file gives 2 bytes.
    EXPECT_EQ(record->header.hiBlockTableSize, c.hiBlock ? 2u : 0u);
  }
}

TEST_F(Open, VersionThreeHeaderWithABadMd5IsNotTakenAsItStands) {
  KavexFixture::Classic c;
  c.version = 3;
  c.headerSize = 208;
  c.files.push_back({"b", 0, 0, 0, 0x80000000});
  Bytes bytes = c.Build();
  // Byte 192 begins the last 16 of the 208 header bytes, where the MD5 is. The fields before it
  // stay right, so nothing but the MD5 check can refuse this header.
  bytes[192] ^= 0x55;
  EXPECT_EQ(OpenBytes(bytes), nullptr);
  EXPECT_EQ(KFileGetLastError(), 108u);
  // The mismatch itself is a detail with code 108 only.
  EXPECT_TRUE(ThreadHasDetail(108, 4));
  // A repair that puts the good bytes back makes the header acceptable.
  GetLibraryHooks().repairHeaderV3 = [](IArchiveFile*, uint8_t* buffer, int64_t, uint32_t) {
    buffer[192] ^= 0x55;
    return true;
  };
  EXPECT_NE(OpenBytes(bytes), nullptr);
  GetLibraryHooks().repairHeaderV3 = nullptr;
}

TEST_F(Open, MissingFoldersAndUnreadableFiles) {
  // The odd start value shows that a failed open sets the handle to 0 instead of leaving it as it
  // was.
  uint64_t h = 5;
  EXPECT_FALSE(KFileOpenArchive(Path("missing.kvx").c_str(), 0, 0, &h));
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(KFileGetLastError(), 2u);
  EXPECT_EQ(std::string(ThreadLastDetailText()),
            "KFileOpenArchive - KFILE_ERROR_FILE_NOT_FOUND - " + Path("missing.kvx"));

  ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
  ASSERT_TRUE(KFileOpenArchive(Path("folder").c_str(), 2, 0, &h));
  ArchiveRecord* folder = GetArchivePtr(h, false);
  ASSERT_NE(folder, nullptr);
  EXPECT_TRUE(folder->IsFolder());
  // The base folder is kept with backslashes and one at the end, so a path like /tmp/x/folder is
  // expected as \tmp\x\folder\.
  std::string expected = Path("folder") + "\\";
  for (char& ch : expected) {
    if (ch == '/') ch = '\\';
  }
  EXPECT_EQ(folder->baseFolder, expected);
  // Starts as true so that the false below must come from the call.
  bool hasFile = true;
  KFileArchiveHasIOFile(h, &hasFile);
  EXPECT_FALSE(hasFile);
  // A view of a folder archive is the sub-folder opened as an archive.
  ASSERT_EQ(mkdir(Path("folder/sub").c_str(), 0755), 0);
  uint64_t view = 0;
  ASSERT_TRUE(KFileOpenArchiveView(h, "sub", 0, &view));
  EXPECT_TRUE(GetArchivePtr(view, false)->IsFolder());
}

TEST_F(Open, ReadingTablesAtOpenNeedsTheTableReader) {
  // Without a table reader an open that asks for the tables must fail as a whole, and its
  // half-built record must leave the list of open archives.
  GetLibraryHooks().loadTables = nullptr;
  EXPECT_EQ(OpenBytes(SmallArchive(), kOpenReadTables), nullptr);
  EXPECT_EQ(KFileGetLastError(), 2200u);
  EXPECT_EQ(std::string(ThreadLastDetailText()),
            "OpenArchive - INIT TABLE ERROR - " + Path("t.kvx"));
  uint64_t list[2];
  EXPECT_EQ(ListOpenArchives(list, 2), 0u);  // the failed record is gone
  GetLibraryHooks().loadTables = [](ArchiveRecord* a) {
    a->tables = std::make_unique<ArchiveTables>();
    a->tables->loaded = true;
    return true;
  };
  ArchiveRecord* record = OpenBytes(SmallArchive(), kOpenReadTables | kOpenLocalOnly);
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(record->tables->loaded);
  // The local-only flag is accepted by the open but not kept in the record's flags.
  EXPECT_EQ(record->openFlags & kOpenLocalOnly, 0u);
  // The hooks belong to the library, not to this test, so the real table reader is put back for
  // whatever runs next.
  InstallArchiveTableHooks();
}

TEST_F(Open, TablesAreReadWithoutAnySetUpOfTheCaller) {
  ArchiveRecord* record = OpenBytes(SmallArchive(), kOpenReadTables);
  ASSERT_NE(record, nullptr);
  ASSERT_NE(record->tables, nullptr);
  EXPECT_TRUE(record->tables->loaded);
}

TEST_F(Open, TruncatedAndDamagedHeadersNeverOpen) {
  const Bytes good = SmallArchive();
  // Cut inside the header or before the block table: refused. Cut inside the tables: the
  // header alone cannot tell (the table reader does), but nothing points past the file.
  const uint64_t blockOffset = 44 + 5 + 16 * 16;
  // The first cut gives an empty file, which must fail with 108 like the others. From 305 on an
  // open may succeed, as the table's offset then no longer exceeds the file's size.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    Bytes bytes(good.begin(), good.begin() + static_cast<long>(cut));
    ArchiveRecord* record = OpenBytes(bytes);
    if (cut < blockOffset) {
      EXPECT_EQ(record, nullptr) << cut;
      EXPECT_EQ(KFileGetLastError(), 108u) << cut;
    } else if (record != nullptr) {
      EXPECT_LE(record->header.BlockTableOffset(), cut) << cut;
    }
  }
  for (size_t at = 0; at < 44; ++at) {
    Bytes bytes = good;
    // Turns over all eight bits of one header byte at a time, which makes sizes and offsets very
    // large as well as slightly wrong.
    bytes[at] ^= 0xFF;
    ArchiveRecord* record = OpenBytes(bytes);
    // Whatever a damaged field says, an accepted header stays within the file.
    if (record != nullptr) {
      EXPECT_LE(record->header.HashTableOffset(), bytes.size()) << at;
      EXPECT_LE(record->header.BlockTableOffset(), bytes.size()) << at;
    }
  }
}

// ---- Write-cache backup ----

class Backup : public KavexTest {
 protected:
  // An archive whose header and tail were overwritten by an interrupted write, and the backup
  // of the old bytes.
  void Prepare(bool goodMd5) {
    m_original = SmallArchive();
    Bytes damaged = m_original;
    for (size_t i = 0; i < 44; ++i) damaged[i] = 0xEE;
    // The file is now 300 bytes too long. Since the tests compare the whole file with the
    // original, a restore has to cut it back to its old length besides writing the saved bytes.
    damaged.resize(damaged.size() + 300, 0xEE);  // a half-written tail
    m_path = Write("b.kvx", damaged);
    // The backup holds two ranges, the 44 header bytes at 0 and the last 40 bytes. What lies
    // between was not changed and is not in the backup, so a restore must leave it alone.
    const size_t tail = m_original.size() - 40;
    m_backup =
        Write("b.kvx.writeCacheBackup",
              KavexFixture::Backup(
                  0, Bytes(m_original.begin(), m_original.begin() + 44), tail,
                  Bytes(m_original.begin() + static_cast<long>(tail), m_original.end()), goodMd5));
  }
  Bytes m_original;
  std::string m_path, m_backup;
};

TEST_F(Backup, AWholeBackupIsAppliedThenDeleted) {
  Prepare(true);
  uint64_t h = 0;
  ASSERT_TRUE(KFileOpenArchive(m_path.c_str(), 0, kOpenWritable, &h));
  EXPECT_EQ(Read(m_path), m_original);
  EXPECT_FALSE(Exists(m_backup));
}

TEST_F(Backup, ABackupWithAWrongMd5IsDeletedWithoutBeingApplied) {
  Prepare(false);
  const Bytes before = Read(m_path);
  uint64_t h = 0;
  EXPECT_FALSE(KFileOpenArchive(m_path.c_str(), 0, kOpenWritable, &h));  // opens as it is: damaged
  EXPECT_EQ(Read(m_path), before);
  EXPECT_FALSE(Exists(m_backup));
}

TEST_F(Backup, ABackupOfTheWrongSizeIsDeletedWithoutBeingApplied) {
  Prepare(true);
  Bytes backup = Read(m_backup);
  // The MD5 in the backup is still the good one; the one extra byte at the end makes the length
  // wrong, and that alone must be enough to reject it.
  backup.push_back(0);
  Write("b.kvx.writeCacheBackup", backup);
  const Bytes before = Read(m_path);
  uint64_t h = 0;
  KFileOpenArchive(m_path.c_str(), 0, kOpenWritable, &h);
  EXPECT_EQ(Read(m_path), before);
  EXPECT_FALSE(Exists(m_backup));
}

TEST_F(Backup, AReadOnlyOpenRestoresToo) {
  Prepare(true);
  uint64_t h = 0;
  // No writable flag is passed, yet the restore has to write to the archive file before the header
  // can be read.
  ASSERT_TRUE(KFileOpenArchive(m_path.c_str(), 0, 0, &h));
  EXPECT_EQ(Read(m_path), m_original);
  EXPECT_FALSE(Exists(m_backup));
}

TEST_F(Backup, AFailedRestoreKeepsTheBackupAndRefusesTheOpen) {
  Prepare(true);
  const Bytes before = Read(m_path);
  // The plan is shared with the opener, so changing the budget later also affects the opens that
  // follow.
  auto plan = std::make_shared<KavexFixture::FaultPlan>();
  KavexFixture::FaultyOpener opener(m_path, plan);
  plan->writeBudget = 0;  // the archive file takes no write
  uint64_t h = 0;
  EXPECT_FALSE(KFileOpenArchive(m_path.c_str(), 0, 0, &h));
  EXPECT_EQ(KFileGetLastError(), 2012u);
  EXPECT_EQ(Read(m_path), before);
  // The backup is the only copy of the old header, so it may be deleted only after the restore has
  // succeeded.
  ASSERT_TRUE(Exists(m_backup));
  // The next open that can write restores it.
  plan->writeBudget = -1;
  ASSERT_TRUE(KFileOpenArchive(m_path.c_str(), 0, 0, &h));
  EXPECT_EQ(Read(m_path), m_original);
  EXPECT_FALSE(Exists(m_backup));
}

}  // namespace
