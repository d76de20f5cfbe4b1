// Raw-data MD5 validation: range classification, reads of every shape against the chunk table,
// damaged chunks with and without repair, and the all-zero entry of a writable file.
#include <cstring>
#include <string>
#include <vector>

#include "archive/Packages/Kavex/KFileWrite.h"
#include "archive/Packages/Kavex/internal/ArchiveRecord.h"
#include "archive/Packages/Kavex/internal/FileRecord.h"
#include "archive/Packages/Kavex/internal/IOHandler.h"
#include "archive/Packages/Kavex/internal/IOStack.h"
#include "archive/Packages/Kavex/internal/RawMD5.h"
#include "archive/Packages/Kavex/internal/SpecialFiles.h"
#include "archive/Packages/Kavex/internal/TableLoader.h"
#include "archive/Packages/Kavex/testing/KavexTestSupport.h"
#include "archive/Packages/Kavex/testing/ReadFixture.h"
#include "core/System/Error/Error.h"

namespace {

namespace K = Quillmar::Kavex;
namespace X = KavexFixture;
using X::Bytes;

// A 10000-byte file has three chunks of this size: 0 to 4095, 4096 to 8191, and a short last one
// of 1808 bytes from 8192. The offsets in the tests below are picked around these borders.
constexpr uint32_t kChunk = 4096;

TEST(RawMd5Classify, RangesOfA10000ByteFile) {
  K::ChunkValidator v;
  v.chunkSize = kChunk;
  v.dataSize = 10000;
  v.chunkCount = 3;
  // Mode 0 is the whole file, 1 a range inside one chunk, 2 a range over several, and -1 a range
  // that leaves the file. For 4000+200 the range ends at 4200, so it has part of chunk 0 and part
  // of chunk 1. A range ending at 10000 has no partial tail, as it takes the short last chunk to
  // its end.
  struct Case {
    int64_t offset;
    uint32_t count;
    int32_t mode;
    bool head, tail, shortLast;
  } cases[] = {
      {0, 10000, 0, false, false, true},  {4096 + 100, 10, 1, true, true, false},
      {0, 4096, 1, false, false, false},  {8192, 1808, 1, false, false, true},
      {4000, 200, 2, true, true, false},  {4096, 5904, 2, false, false, true},
      {-1, 10, -1, false, false, false},  {10001, 1, -1, false, false, false},
      {9999, 2, -1, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(K::ClassifyRange(&v, c.offset, c.count), c.mode) << c.offset << "+" << c.count;
    // A refused range has no meaningful flags, so there is nothing more to compare.
    if (c.mode < 0) continue;
    EXPECT_EQ(v.headPartial, c.head) << c.offset;
    EXPECT_EQ(v.tailPartial, c.tail) << c.offset;
    EXPECT_EQ(v.reachesShortLast, c.shortLast) << c.offset;
  }
}

std::vector<std::string> Details() {
  return X::DetailTexts();
}

// Repairs chunks by copying the good bytes in (or declines), counting the calls.
class ChunkRepairer final : public System_Kavex::KvxErrorHandler {
 public:
  // A null pointer makes a repairer that declines each call but still counts it. Otherwise the
  // good bytes are borrowed and must outlive the repairer.
  explicit ChunkRepairer(const Bytes* good) : m_good(good) {}
  bool HandleMD5BlockError(K::FileRecord*, void* data, int64_t, uint32_t index, uint32_t chunk,
                           uint32_t amount, uint8_t*) override {
    ++calls;
    if (m_good == nullptr) return false;
    // Chunk 1 is copied from byte 4096 of the good bytes. The amount given by the caller is used,
    // not the chunk size, because the last chunk can be shorter. The index is widened first so the
    // product cannot overflow 32 bits.
    std::memcpy(data, m_good->data() + size_t{index} * chunk, amount);
    return true;
  }
  int calls = 0;

 private:
  const Bytes* m_good;
};

class RawMd5 : public KavexTest {
 protected:
  void SetUp() override {
    KavexTest::SetUp();
    K::InstallArchiveTableHooks();
    // Clears error details left on this thread, since the tests look through the list of details.
    Quillmar::Error::SetLastInfoObject(nullptr);
    m_plain = X::Content(10000, 7);
    m_sectored = X::Content(30000, 8);
  }

  // An archive with raw chunk size 4096 holding a plain and a sectored file; `damage` flips a
  // byte of the plain file's stored data.
  uint64_t OpenFixture(int64_t damage = -1) {
    X::Classic c;
    Bytes plain = m_plain;
    X::AddFile(c, "plain.bin", plain, 10000, 0x80000000);
    // The digests are taken from the undamaged content and stored right behind the file, three of
    // 16 bytes. The byte is flipped only afterwards, so the table stays right and the data no
    // longer matches it.
    const Bytes md5s = X::ChunkMd5s(m_plain, kChunk);
    c.data.insert(c.data.end(), md5s.begin(), md5s.end());
    // The plain file is the first thing in the data, so an offset in the file is also its index
    // here; an offset of 10000 or more would hit the MD5 table instead.
    if (damage >= 0) c.data[static_cast<size_t>(damage)] ^= 0x5A;
    X::AddStored(c, "sectors.bin", X::SectorStored(m_sectored, {}), 30000, 0x80000200, kChunk);
    const std::string path = Write("md5.kvx", X::BuildV3(c, kChunk));
    uint64_t handle = 0;
    // ASSERT cannot be used in a function that returns a value, so a failed open is reported here
    // and the handle 0 goes back to the caller.
    EXPECT_TRUE(KFileOpenArchive(path.c_str(), 0, 0, &handle)) << K::ThreadLastDetailText();
    return handle;
  }

  Bytes m_plain;
  Bytes m_sectored;
};

TEST_F(RawMd5, ReadsOfEveryShapeMatch) {
  const uint64_t archive = OpenFixture();
  struct Range {
    // These cover a whole read, reads inside one chunk, and reads over several with a partial
    // first or last chunk. 3000+6000, for example, touches all three chunks and takes only the
    // middle one in full.
    int64_t offset;
    uint32_t count;
  } ranges[] = {{0, 10000},   {4196, 10}, {0, 4096},  {8192, 1808}, {4000, 200},
                {4096, 5904}, {1, 9999},  {9990, 10}, {3000, 6000}};
  KFileHandle file = nullptr;
  ASSERT_TRUE(KFileOpenFile(archive, "plain.bin", 0, &file)) << K::ThreadLastDetailText();
  for (const Range& r : ranges) {
    Bytes buffer(r.count);
    uint32_t n = 0;
    ASSERT_TRUE(KFileReadFileAt(file, buffer.data(), r.offset, r.count, &n))
        << r.offset << " " << ::testing::PrintToString(Details());
    EXPECT_EQ(buffer, Bytes(m_plain.begin() + r.offset, m_plain.begin() + r.offset + r.count));
  }
  KFileCloseFile(file);
  // A sectored file: its stored bytes (offset table, sectors) pass the check.
  ASSERT_TRUE(KFileOpenFile(archive, "sectors.bin", 0, &file));
  // With pieces of 4096 the eighth read gets just 30000 - 7 * 4096 = 1328 bytes. It must still
  // succeed, or the loop would drop those bytes.
  for (uint32_t piece : {30000u, 4096u, 1000u}) {
    Bytes out;
    Bytes buffer(piece);
    uint32_t n = 0;
    // The same handle serves all three piece sizes, so each round has to go back to the start.
    KFileSetFilePointer(file, 0, 0);
    while (KFileReadFile(file, buffer.data(), piece, &n) && n > 0) {
      out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    }
    EXPECT_EQ(out, m_sectored) << piece;
  }
  KFileCloseFile(file);
}

TEST_F(RawMd5, DamagedChunkThatStaysWrongIsTriedThreeTimes) {
  const uint64_t archive = OpenFixture(4096 + 50);  // chunk 1
  KFileHandle file = nullptr;
  ASSERT_TRUE(KFileOpenFile(archive, "plain.bin", 0, &file));
  K::FileRecord* path = nullptr;
  // The error handler belongs to the verified path, so the path has to be opened here to attach
  // one before the first read.
  ASSERT_TRUE(K::OpenMD5VerifiedPath(file->record.Get(), kChunk, 0, &path));
  auto repairer = std::make_unique<ChunkRepairer>(nullptr);
  // Ownership moves to the path below; this plain pointer is for reading the count and is valid
  // while the path keeps the handler.
  ChunkRepairer* seen = repairer.get();
  path->errorHandler = std::move(repairer);
  Bytes buffer(10);
  uint32_t n = 0;
  // Chunk 0 is good.
  EXPECT_TRUE(KFileReadFileAt(file, buffer.data(), 100, 10, &n));
  // Drops the details so far, so that the list compared below comes from the failing read.
  Quillmar::Error::SetLastInfoObject(nullptr);
  // The read takes bytes 4136 to 4145 and the damaged byte is 4146. It must fail all the same,
  // because a chunk is checked as a whole whatever part of it is wanted.
  EXPECT_FALSE(KFileReadFileAt(file, buffer.data(), 4096 + 40, 10, &n));
  EXPECT_EQ(seen->calls, 3);
  const std::vector<std::string> d = Details();
  // Details are listed newest first, so the attempts appear as 3, 2, 1, with the failure of the
  // read itself, at offset 4096 + 40 = 4136, in front of them.
  const std::vector<std::string> expected = {
      "1006 ValidateRead - InitializeMD5Buffer fail 1 4136",
      "1006 ValidateBlock - ValidateBlock fail 1 4096 3 0",
      "1006 ValidateBlock - ValidateBlock fail 1 4096 2 0",
      "1006 ValidateBlock - ValidateBlock fail 1 4096 1 0",
  };
  // Newer details from the layers above come first.
  auto at = std::search(d.begin(), d.end(), expected.begin(), expected.end());
  EXPECT_NE(at, d.end()) << ::testing::PrintToString(d);
  KFileCloseFile(file);
}

TEST_F(RawMd5, RepairedChunkReplacesTheDeliveredBytes) {
  const uint64_t archive = OpenFixture(4096 + 50);
  KFileHandle file = nullptr;
  ASSERT_TRUE(KFileOpenFile(archive, "plain.bin", 0, &file));
  K::FileRecord* path = nullptr;
  ASSERT_TRUE(K::OpenMD5VerifiedPath(file->record.Get(), kChunk, 0, &path));
  auto repairer = std::make_unique<ChunkRepairer>(&m_plain);
  ChunkRepairer* seen = repairer.get();
  path->errorHandler = std::move(repairer);
  // The damaged chunk in the middle of a read that spans chunks, and in a whole read.
  for (uint32_t count : {6000u, 10000u}) {
    const int64_t offset = count == 10000 ? 0 : 2000;
    Bytes buffer(count);
    uint32_t n = 0;
    seen->calls = 0;
    ASSERT_TRUE(KFileReadFileAt(file, buffer.data(), offset, count, &n)) << count;
    // One call is enough because the repaired bytes pass the next check. The count is 1 again for
    // the second read, so the repair went into the delivered data and not into the file.
    EXPECT_EQ(seen->calls, 1);
    EXPECT_EQ(buffer, Bytes(m_plain.begin() + offset, m_plain.begin() + offset + count));
  }
  KFileCloseFile(file);
}

TEST_F(RawMd5, AllZeroEntryCountsOnlyInAWritableFile) {
  const uint64_t archive = OpenFixture();
  KFileHandle file = nullptr;
  ASSERT_TRUE(KFileOpenFile(archive, "plain.bin", 0, &file));
  // The flags 0 open a read-only path and 4 a writable one.
  for (uint32_t flags : {0u, 4u}) {
    K::FileRecord* path = nullptr;
    ASSERT_TRUE(K::OpenMD5VerifiedPath(file->record.Get(), kChunk, flags, &path));
    K::ChunkValidator* v = K::ValidatorOf(path);
    ASSERT_NE(v, nullptr);
    // Replaces the table with zero entries and marks it as loaded, so that it is not read from the
    // file again. The data is good, which leaves the zero entry as the sole reason for a refusal:
    // the writable path takes it as not yet filled in, the read-only path as a mismatch.
    v->md5Table.assign(size_t{v->chunkCount} * 16, 0);
    v->tableLoaded = true;
    Bytes data(m_plain.begin(), m_plain.begin() + kChunk);
    bool repaired = false;
    EXPECT_EQ(K::ValidateBlock(v, data.data(), 0, kChunk, &repaired), flags == 4) << flags;
  }
  KFileCloseFile(file);
}

TEST_F(RawMd5, ChecksumAreaBeyondTheVerifiedDataCannotBeRead) {
  // Two raw sectors (4096 and 100 bytes) whose offset table claims 8 bytes of checksums behind
  // the stored data: the verified path refuses to read past the data.
  X::Classic c;
  // Four offsets take 16 bytes, so the sectors lie at 16 to 4112 and 4112 to 4212, and the last
  // offset claims checksums from 4212 to 4220.
  const Bytes sectors = X::Content(4196, 9);
  X::AddStored(c, "c.bin", X::HandSectors({16, 4112, 4212, 4220}, sectors), 4196, 0x84000200,
               kChunk);
  const std::string path = Write("c.kvx", X::BuildV3(c, kChunk));
  uint64_t archive = 0;
  ASSERT_TRUE(KFileOpenArchive(path.c_str(), 0, 0, &archive)) << K::ThreadLastDetailText();
  KFileHandle file = nullptr;
  ASSERT_TRUE(KFileOpenFile(archive, "c.bin", 0, &file));
  Bytes buffer(4196);
  uint32_t n = 0;
  EXPECT_FALSE(KFileReadFile(file, buffer.data(), 4196, &n));
  const std::vector<std::string> d = Details();
  EXPECT_NE(
      std::find(d.begin(), d.end(), "104 InitializeChecksumTable - fail to read checksum 4212 8"),
      d.end())
      << ::testing::PrintToString(d);
  KFileCloseFile(file);
}

TEST_F(RawMd5, WrittenArchiveReadsBackThroughItsChunkTables) {
  KFileCreateArchiveParams params;
  KFileInitCreateArchiveParams(&params);
  params.settings.formatVersion = 3;
  params.settings.rawChunkSize = kChunk;
  params.userDataSize = 100;
  const std::string path = Path("written.kvx");
  uint64_t archive = 0;
  ASSERT_TRUE(KFileCreateArchive(path.c_str(), &archive, &params)) << K::ThreadLastDetailText();
  const std::vector<std::pair<const char*, uint32_t>> files = {{"plain.bin", 0},
                                                               {"packed.bin", 0x200}};
  for (const auto& [name, flags] : files) {
    KFileHandle file = nullptr;
    ASSERT_TRUE(KFileCreateFile(archive, name, 10000, flags, &file)) << K::ThreadLastDetailText();
    // Two writes of unequal size: the first ends inside chunk 0, and the second finishes that
    // chunk and goes on through the other two, so digests must be carried across calls.
    ASSERT_TRUE(KFileWriteFile(file, m_plain.data(), 3000));
    ASSERT_TRUE(KFileWriteFile(file, m_plain.data() + 3000, 7000));
    KFileCloseFile(file);
  }
  KFileHandle user = nullptr;
  ASSERT_TRUE(KFileCreateArchiveUserData(archive, 100, &user)) << K::ThreadLastDetailText();
  ASSERT_TRUE(KFileWriteFile(user, m_plain.data(), 100));
  KFileCloseFile(user);
  ASSERT_TRUE(KFileCloseArchive(archive));

  ASSERT_TRUE(KFileOpenArchive(path.c_str(), 0, 0, &archive)) << K::ThreadLastDetailText();
  for (const auto& [name, flags] : files) {
    Bytes buffer(10000);
    uint32_t size = 0;
    ASSERT_TRUE(KFileReadFileIntoBuffer(archive, name, buffer.data(), &size, 0, 0))
        << name << ::testing::PrintToString(Details());
    EXPECT_EQ(buffer, m_plain) << name;
  }
  ASSERT_TRUE(KFileOpenArchiveUserData(archive, &user));
  Bytes head(100);
  uint32_t n = 0;
  EXPECT_TRUE(KFileReadFile(user, head.data(), 100, &n)) << ::testing::PrintToString(Details());
  EXPECT_EQ(head, Bytes(m_plain.begin(), m_plain.begin() + 100));
  KFileCloseFile(user);
}

TEST_F(RawMd5, TableSizesExtentsAndLocality) {
  const uint64_t archive = OpenFixture();
  // One digest of 16 bytes per started chunk: 10000 bytes need three, 4096 exactly one, and an
  // empty file none.
  EXPECT_EQ(KFileGetMD5TableSize(archive, 10000), 48u);
  EXPECT_EQ(KFileGetMD5TableSize(archive, 4096), 16u);
  EXPECT_EQ(KFileGetMD5TableSize(archive, 0), 0u);
  // The extent counts the MD5 table behind the data: 10000 + 48.
  EXPECT_EQ(KFileGetBlockExtent(archive, 0), 10048u);
  EXPECT_EQ(KFileGetBlockExtent(archive + 1, 0), 0u);  // unknown handle
  EXPECT_TRUE(KFileIsBlockLocal(archive, 1));
  // The range asked for is far longer than the block and is still accepted.
  EXPECT_TRUE(KFileRequestBlockRange(archive, 0, 0, 1 << 20, true));
}

TEST_F(RawMd5, WritesKeepTheTableRight) {
  // A file whose stored bytes and MD5 table are all zero: written in pieces (the first one
  // leaving a gap) through a writable verified path, then read back through a read-only one.
  X::Classic c;
  X::AddFile(c, "w.bin", Bytes(10000, 0), 10000, 0x80000000);
  // Room for the three digests, which must lie directly behind the file's data.
  c.data.resize(c.data.size() + 3 * 16, 0);
  const std::string path = Write("w.kvx", X::BuildV3(c, kChunk));
  uint64_t archive = 0;
  ASSERT_TRUE(KFileOpenArchive(path.c_str(), 0, 0x10, &archive)) << K::ThreadLastDetailText();
  KFileHandle file = nullptr;
  ASSERT_TRUE(KFileOpenFile(archive, "w.bin", 0, &file));
  K::FileRecord* record = file->record.Get();
  K::FileRecord* writer = nullptr;
  ASSERT_TRUE(K::OpenMD5VerifiedPath(record, kChunk, 4, &writer));
  // The pieces cover all 10000 bytes, but bytes 0 to 9 come last. Chunk 0 is therefore complete
  // only after the fourth write, and its digest must then include bytes written three writes
  // earlier.
  struct Piece {
    uint32_t offset, count;
  } pieces[] = {{10, 3000}, {3010, 5000}, {8010, 1990}, {0, 10}};
  for (const Piece& p : pieces) {
    System_Kavex::IORequest write;
    write.code = System_Kavex::kIOWrite;
    write.buffer = m_plain.data() + p.offset;
    // Requests sent straight to the path use positions in the archive, so the file's data position
    // is added; KFileReadFileAt below counts from the start of the file.
    write.offset = record->dataPosition + p.offset;
    write.count = p.count;
    ASSERT_TRUE(System_Kavex::DispatchRecord(writer, &write)) << p.offset;
  }
  // A fresh read-only path drops the writer, which writes its table at close.
  ASSERT_TRUE(K::OpenMD5VerifiedPath(record, kChunk, 0, nullptr));
  Bytes buffer(10000);
  uint32_t n = 0;
  // A read-only path does not accept a zero entry, so this read succeeds only if all three digests
  // were written and match the data.
  ASSERT_TRUE(KFileReadFileAt(file, buffer.data(), 0, 10000, &n))
      << ::testing::PrintToString(Details());
  EXPECT_EQ(buffer, m_plain);
  KFileCloseFile(file);
}

}  // namespace
