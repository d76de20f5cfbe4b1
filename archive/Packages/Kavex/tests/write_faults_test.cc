// Faults of the write side that archives made or damaged on purpose show: a change that cannot be
// made leaves the archive as it was, a file the writer answers for reads back, and what a
// crash interrupts is restored whole, whoever opens the archive next.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive/Packages/Kavex/Enumerator.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/internal/ArchiveHandles.h"
#include "archive/Packages/Kavex/internal/ArchiveWriter.h"
#include "archive/Packages/Kavex/tests/FaultyArchiveFile.h"
#include "archive/Packages/Kavex/tests/WriteFixture.h"

namespace {

namespace K = Quillmar::Kavex;
using KavexFixture::Bytes;
using KavexFixture::Content;
using KavexFixture::FaultPlan;
using KavexFixture::FaultyOpener;
using KavexFixture::WriteTest;

class WriteFaultTest : public WriteTest {
 protected:
  // Whether a name can be opened in the archive.
  static bool Has(uint64_t archive, const char* name) {
    KFileHandle file = nullptr;
    const bool found = KFileOpenFile(archive, name, 0, &file);
    KFileCloseFile(file);
    return found;
  }
  static uint64_t Reserved(uint64_t archive) {
    K::ArchivePtrLock held = K::ArchivePtrLock::Acquire(archive);
    return K::WriteStateOf(held.Get()).reservedSpace;
  }
  static size_t Blocks(uint64_t archive) {
    K::ArchivePtrLock held = K::ArchivePtrLock::Acquire(archive);
    return held->tables ? held->tables->blocks.size() : 0;
  }
};

// ---- Copies ----

TEST_F(WriteFaultTest, CopyWhoseSourceFailsMidwayLeavesNoDestination) {
  struct Case {
    const char* what;
    uint32_t destinationSector;  // the source's (fast copy) or another (slow copy)
  };
  for (const Case c : {Case{"fast", 16384}, Case{"slow", 4096}}) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    const Bytes contents = Content(400000, 5);
    const uint64_t made = Create("src.kvx");
    ASSERT_TRUE(Add(made, "big.bin", contents, 0x200, 65536));
    ASSERT_TRUE(KFileCloseArchive(made));
    K::KFileCreateParams settings;
    KFileInitCreateParams(&settings);
    settings.sectorSize = c.destinationSector;
    const uint64_t destination = Create("dst.kvx", &settings);
    ASSERT_TRUE(Add(destination, "kept.bin", Content(3000, 1), 0));

    auto plan = std::make_shared<FaultPlan>();
    FaultyOpener opener(Path("src.kvx"), plan);
    const uint64_t source = Open("src.kvx");
    KFileHandle file = nullptr;
    ASSERT_TRUE(KFileOpenFile(source, "big.bin", 0, &file));
    // The disk gives up in the middle of the file's stored bytes.
    plan->readBudget = KFileGetFileCompressedSize(file) / 2;
    EXPECT_FALSE(KFileCopyFile(file, destination, "copy.bin", 0x200, 0));
    EXPECT_EQ(KFileGetLastError(), 2002u);
    EXPECT_GT(plan->failedReads, 0);
    KFileCloseFile(file);
    EXPECT_FALSE(Has(destination, "copy.bin"));
    ASSERT_TRUE(KFileCloseArchive(destination));
    const uint64_t reopened = Open("dst.kvx");
    EXPECT_FALSE(Has(reopened, "copy.bin"));
    EXPECT_EQ(ReadBack(reopened, "kept.bin"), Content(3000, 1));
    const Bytes list = ReadBack(reopened, "(listfile)");
    EXPECT_EQ(std::string(list.begin(), list.end()), "kept.bin\r\n");
  }
}

// ---- The first change ----

TEST_F(WriteFaultTest, ArchiveThatCannotBeMarkedChangingTakesNoChange) {
  const uint64_t made = Create("m.kvx");
  ASSERT_TRUE(Add(made, "a.bin", Content(5000, 1), 0x200));
  ASSERT_TRUE(KFileCloseArchive(made));
  const Bytes before = Read(Path("m.kvx"));
  auto plan = std::make_shared<FaultPlan>();
  {
    FaultyOpener opener(Path("m.kvx"), plan);
    const uint64_t writable = Open("m.kvx", K::kOpenWritable);
    plan->writeBudget = 0;  // the first write, the cleared magic, fails
    KFileHandle file = nullptr;
    EXPECT_FALSE(KFileCreateFile(writable, "b.bin", 10, 0, &file));
    EXPECT_EQ(file, nullptr);
    EXPECT_FALSE(Exists(Path("m.kvx.writeCacheBackup")));
    ASSERT_TRUE(KFileCloseArchive(writable));
  }
  EXPECT_EQ(Read(Path("m.kvx")), before);
  EXPECT_EQ(ReadBack(Open("m.kvx"), "a.bin"), Content(5000, 1));
}

// ---- Creating and replacing files ----

// A version-1 archive whose hash table of 4 slots is full and whose "(listfile)" misses one of
// its files, so the table cannot grow: every further name fails to be created.
Bytes FullArchive() {
  KavexFixture::Classic c;
  c.hashCount = 4;
  const std::string list = "a.bin\r\nb.bin\r\n";
  c.data = Content(300, 1);
  c.data.insert(c.data.end(), list.begin(), list.end());
  c.files.push_back({"a.bin", 0, 100, 100, 0x80000000});
  c.files.push_back({"b.bin", 100, 100, 100, 0x80000000});
  c.files.push_back({"unlisted.bin", 200, 100, 100, 0x80000000});
  c.files.push_back({"(listfile)", 300, static_cast<uint32_t>(list.size()),
                     static_cast<uint32_t>(list.size()), 0x80000000});
  return c.Build();
}

TEST_F(WriteFaultTest, FailedCreateLeavesNothingBehind) {
  Write("full.kvx", FullArchive());
  const uint64_t archive = Open("full.kvx", K::kOpenWritable);
  // The first change drops "(listfile)" (it is written anew), which frees one slot.
  ASSERT_TRUE(Add(archive, "c.bin", Content(40, 3), 0));
  const uint64_t reserved = Reserved(archive);
  const size_t blocks = Blocks(archive);
  EXPECT_FALSE(Add(archive, "d.bin", Content(5000, 4), 0));
  EXPECT_EQ(Reserved(archive), reserved);
  EXPECT_EQ(Blocks(archive), blocks);
  EXPECT_FALSE(Has(archive, "d.bin"));
  // With a slot free again the same name is created.
  EXPECT_EQ(KFileDeleteFile(archive, "b.bin", 0), 1);
  ASSERT_TRUE(Add(archive, "d.bin", Content(5000, 4), 0));
  EXPECT_EQ(ReadBack(archive, "d.bin"), Content(5000, 4));
}

TEST_F(WriteFaultTest, ReplacementThatCannotBeMadeKeepsTheOldFile) {
  // A version-0 archive: its data must stay within 32-bit positions.
  KavexFixture::Classic c;
  c.version = 0;
  c.headerSize = 32;
  const std::string list = "a.bin\r\n";
  c.data = Content(100, 1);
  c.data.insert(c.data.end(), list.begin(), list.end());
  c.files.push_back({"a.bin", 0, 100, 100, 0x80000000});
  c.files.push_back({"(listfile)", 100, static_cast<uint32_t>(list.size()),
                     static_cast<uint32_t>(list.size()), 0x80000000});
  Write("v0.kvx", c.Build());
  const uint64_t archive = Open("v0.kvx", K::kOpenWritable);
  KFileHandle file = nullptr;
  EXPECT_FALSE(KFileCreateFile(archive, "a.bin", 0xFFFFFFF0u, kCreateReplace, &file));
  EXPECT_EQ(ReadBack(archive, "a.bin"), Content(100, 1));
  ASSERT_TRUE(Add(archive, "a.bin", Content(70, 9), kCreateReplace));
  EXPECT_EQ(ReadBack(archive, "a.bin"), Content(70, 9));
  ASSERT_TRUE(KFileCloseArchive(archive));
  EXPECT_EQ(ReadBack(Open("v0.kvx"), "a.bin"), Content(70, 9));
}

TEST_F(WriteFaultTest, CompressedFileWithoutWriteChecksumsReadsBack) {
  // 0x400: no CRC-32 or MD5 of the contents while writing; the sectors are still compressed and
  // checked.
  const uint64_t archive = Create("nc.kvx");
  const Bytes bytes = Content(70000, 2);
  ASSERT_TRUE(Add(archive, "f.bin", bytes, 0x200 | 0x400, 5000));
  ASSERT_TRUE(Add(archive, "unit.bin", Content(900, 3), 0x200 | 0x400));
  ASSERT_TRUE(KFileCloseArchive(archive));
  const KavexFixture::Decoded d = DecodeFile("nc.kvx");
  ASSERT_TRUE(d.ok) << d.error;
  const uint32_t index = d.Find("f.bin");
  ASSERT_NE(index, 0xFFFFFFFFu);
  EXPECT_LT(d.blocks[index].storedSize, bytes.size());  // really compressed
  const uint64_t opened = Open("nc.kvx");
  EXPECT_EQ(ReadBack(opened, "f.bin"), bytes);
  EXPECT_EQ(ReadBack(opened, "unit.bin"), Content(900, 3));
}

// ---- Extended tables over classic ones ----

TEST_F(WriteFaultTest, ExtendedTablesOverAVersionOneArchiveListAndAnswerLikeClassicOnes) {
  const uint64_t archive = Create("v1.kvx");
  const std::vector<std::string> names = {"data\\a.bin", "data\\b.bin", "top.bin"};
  for (size_t i = 0; i < names.size(); ++i) {
    KFileHandle file = nullptr;
    const Bytes bytes = Content(100 + 50 * i, static_cast<uint32_t>(i));
    ASSERT_TRUE(KFileCreateFile(archive, names[i].c_str(), static_cast<uint32_t>(bytes.size()), 0,
                                &file));
    ASSERT_TRUE(KFileSetFileTime(file, 1000 + i));
    ASSERT_TRUE(KFileWriteFile(file, bytes.data(), static_cast<uint32_t>(bytes.size())));
    KFileCloseFile(file);
  }
  ASSERT_TRUE(KFileCloseArchive(archive));
  const uint32_t columns = K::kOpenKeepCrcColumn | K::kOpenKeepTimeColumn;
  for (uint32_t flags : {columns, columns | uint32_t{K::kOpenExtendedTables}}) {
    SCOPED_TRACE(flags);
    const uint64_t opened = Open("v1.kvx", flags);
    K::Enumerator* e = nullptr;
    ASSERT_TRUE(KFileOpenArchiveEnumerator(opened, nullptr, K::kEnumerateFiles | 1, &e));
    std::vector<std::string> listed;
    char buffer[256];
    int code = 0;
    while ((code = KFileEnumerateArchive(e, buffer, sizeof buffer)) == K::kEnumerateFile) {
      listed.push_back(buffer);
    }
    KFileCloseArchiveEnumerator(e);
    EXPECT_EQ(code, K::kEnumerateEnd);
    EXPECT_EQ(listed, names);
    for (size_t i = 0; i < names.size(); ++i) {
      KFileHandle file = nullptr;
      ASSERT_TRUE(KFileOpenFile(opened, names[i].c_str(), 0, &file));
      const Bytes bytes = Content(100 + 50 * i, static_cast<uint32_t>(i));
      EXPECT_EQ(KFileGetFileCRC32(file),
                static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size()))));
      uint64_t time = 0;
      EXPECT_TRUE(KFileGetFileTime(file, &time));
      EXPECT_EQ(time, 1000 + i);
      KFileCloseFile(file);
    }
    KFileCloseArchive(opened);
  }
}

// ---- Sector checksums ----

TEST_F(WriteFaultTest, DamagedLzmaSectorsNeverReadAsOtherBytes) {
  // LZMA has no check of its own: a flipped byte may decode to other bytes of the right length,
  // which only the sector's checksum tells apart.
  K::KFileCreateParams settings;
  KFileInitCreateParams(&settings);
  settings.sectorSize = 4096;
  const uint64_t archive = Create("lzma.kvx", &settings);
  const uint8_t lzma[] = {18, 0};
  ASSERT_TRUE(KFileSetArchiveCompression(archive, 1, lzma));
  const Bytes contents = Content(3 * 4096, 7);
  ASSERT_TRUE(Add(archive, "f.bin", contents, 0x200, 4096));
  ASSERT_TRUE(KFileCloseArchive(archive));
  const KavexFixture::Decoded d = DecodeFile("lzma.kvx");
  ASSERT_TRUE(d.ok) << d.error;
  const uint32_t index = d.Find("f.bin");
  const std::vector<uint32_t> table = KavexFixture::SectorOffsets(d, index);
  ASSERT_EQ(table.size(), 5u);
  const size_t start = static_cast<size_t>(d.base + d.blocks[index].position);
  int wrong = 0, flips = 0;
  // Every third byte of the sectors (the others behave alike; this keeps the test short).
  for (size_t at = start + table[0]; at < start + table[3]; at += 3, ++flips) {
    Bytes damaged = d.file;
    damaged[at] ^= 0x10;
    Write("lzma.kvx", damaged);
    uint64_t opened = 0;
    ASSERT_TRUE(KFileOpenArchive(Path("lzma.kvx").c_str(), 0, 0, &opened));
    const Bytes back = ReadBack(opened, "f.bin");
    if (back != Bytes{0xEE} && back != contents) ++wrong;
    KFileCloseArchive(opened);
  }
  EXPECT_GT(flips, 100);
  EXPECT_EQ(wrong, 0) << "of " << flips << " single-byte flips";
}

}  // namespace
