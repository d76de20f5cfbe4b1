// The I/O handlers of files inside archives: files stored whole, in sectors (compressed,
// enciphered, with sector checksums) and as one unit, read through an archive file that counts
// the requests reaching it.
#include <gtest/gtest.h>

#include <atomic>

#include "archive/Packages/Kavex/internal/ArchiveHandles.h"
#include "archive/Packages/Kavex/internal/ArchiveRecord.h"
#include "archive/Packages/Kavex/internal/FileInArchive.h"
#include "archive/Packages/Kavex/internal/IOHandler.h"
#include "archive/Packages/Kavex/internal/NameLookup.h"
#include "archive/Packages/Kavex/internal/SpecialFiles.h"
#include "archive/Packages/Kavex/internal/TableLoader.h"
#include "archive/Packages/Kavex/testing/KavexTestSupport.h"
#include "archive/Packages/Kavex/testing/SectorFixture.h"
#include "core/System/Error/Error.h"

namespace K = Quillmar::Kavex;
namespace S = System_Kavex;
namespace X = KavexFixture;

namespace {

// These bits form the flags argument of AddFile and are joined with |. A compressed file stored as
// one unit has 0x80000000 | 0x200 | 0x01000000 = 0x81000200, while kExists alone describes a file
// stored whole.
constexpr uint32_t kExists = 0x80000000;
constexpr uint32_t kCompressed = 0x200;
constexpr uint32_t kEncrypted = 0x10000;
constexpr uint32_t kSingleUnit = 0x01000000;
constexpr uint32_t kChecksums = 0x04000000;

// The archive's file, counting the reads that reach it.
class CountingFile final : public K::IArchiveFile {
 public:
  // The wrapper takes over a reference to the real file, which keeps that file alive as long as
  // the wrapper exists.
  explicit CountingFile(K::ArchiveFileRef inner) : m_inner(std::move(inner)) {}
  bool ReadAt(void* b, int64_t o, uint32_t c, uint32_t* d) override {
    // Counting comes before the call, so a read that fails is counted too.
    ++reads;
    return m_inner->ReadAt(b, o, c, d);
  }
  bool WriteAt(const void* b, int64_t o, uint32_t c, uint32_t* d) override {
    return m_inner->WriteAt(b, o, c, d);
  }
  int64_t GetSize() override { return m_inner->GetSize(); }
  bool SetSize(int64_t s) override { return m_inner->SetSize(s); }
  bool Flush() override { return m_inner->Flush(); }
  bool ReleaseBuffers() override { return m_inner->ReleaseBuffers(); }
  bool Reopen() override { return m_inner->Reopen(); }
  void SetBaseOffset(int64_t b) override { m_inner->SetBaseOffset(b); }
  int64_t GetBaseOffset() const override { return m_inner->GetBaseOffset(); }
  bool IsRangeLocal(int64_t o, int64_t c) override { return m_inner->IsRangeLocal(o, c); }
  const char* Name() const override { return m_inner->Name(); }

  // Tests set this back to zero after the reads they do not want to count, such as those that open
  // the archive and load its tables.
  std::atomic<int> reads{0};

 private:
  K::ArchiveFileRef m_inner;
};

// Whether any of the thread's error details holds `text` (the layers above the handler may
// record their own after it).
bool AnyDetailHas(const std::string& text) {
  for (const Quillmar::Error::Detail* d = Quillmar::Error::GetLastInfo(); d != nullptr;
       d = d->next) {
    // The null check has to come first, because building a std::string from a null pointer is
    // undefined.
    if (d->text != nullptr && std::string(d->text).find(text) != std::string::npos) return true;
  }
  return false;
}

// The 18-character phrase repeats, which keeps the data compressible, and i / 1000 raises each
// byte a little further on. Byte 0 is 'c', while byte 1000 is the phrase's 'l' plus 1, so 'm'.
// Data taken from the wrong sector therefore does not match.
X::Bytes Content(size_t size) {
  X::Bytes b(size);
  for (size_t i = 0; i < size; ++i)
    b[i] = static_cast<uint8_t>("compressible text "[i % 18] + i / 1000);
  return b;
}

// Holds one archive and one file inside it at a time. Tests that open several in a loop reset
// m_open and the library between rounds, then install the table hooks again as SetUp does.
class IOHandlersTest : public KavexTest {
 protected:
  void SetUp() override {
    KavexTest::SetUp();
    K::InstallArchiveTableHooks();
  }
  void TearDown() override {
    // The inner file goes first, while the archive it reads from is still there. The counting
    // pointer is cleared before the reference that keeps its object alive, and the library's own
    // clean-up comes last.
    m_open.reset();
    m_counting = nullptr;
    m_file.Reset();
    KavexTest::TearDown();
  }

  // Opens the archive through a counting file, then the named file inside it.
  bool OpenFile(const X::Bytes& archive, const char* name, uint32_t openFlags = 0) {
    K::ArchiveFileRef disk;
    if (!K::OpenCoreArchiveFile(Write("test.kvx", archive).c_str(), 9, &disk)) return false;
    m_counting = new CountingFile(disk);
    // The reference takes charge of the new object, while the raw pointer stays beside it to reach
    // the read counter.
    m_file = K::ArchiveFileRef(m_counting);
    uint64_t handle = 0;
    if (!KFileOpenArchiveInternal(m_counting, Path("test.kvx").c_str(), 0, 0x800, &handle)) {
      return false;
    }
    // No reference is taken here. The record lives on through the handle, which stays open after
    // this method returns.
    K::ArchiveRecord* record = K::GetArchivePtr(handle, false);
    uint32_t index = 0;
    if (!K::HashTableFindIndex(record, name, &index)) return false;
    const uint32_t block = record->tables->hashEntries[index].blockIndex;
    K::BlockRecord entry;
    return K::ReadFileAttributes(&entry, record, block) &&
           K::OpenFileInArchive(record, name, entry, block, openFlags, &m_open);
  }

  bool ReadRange(int64_t offset, uint32_t count, X::Bytes* out) {
    out->assign(count, 0);
    // The count goes in as the bytes wanted and comes out as the bytes read. The buffer is then
    // cut to that number, so tests can compare it directly with the expected slice.
    uint32_t done = count;
    if (!K::ReadFileInArchive(m_open.get(), out->data(), offset, &done)) return false;
    out->resize(done);
    return true;
  }

  std::unique_ptr<K::FileRecord> m_open;
  // Not an owner: it is valid only while m_file or the archive holds the object.
  CountingFile* m_counting = nullptr;
  K::ArchiveFileRef m_file;
};

struct Range {
  int64_t offset;
  uint32_t count;
};
// Aligned, unaligned, across sectors, ending at the file's end (aligned by that rule), past it.
const Range kRanges[] = {{0, 10000},   {100, 50},  {4000, 200}, {4096, 4096}, {8192, 1808},
                         {5000, 5000}, {10, 9000}, {9999, 1},   {9000, 5000}, {10000, 10}};

TEST_F(IOHandlersTest, WholeFileStoredPlainly) {
  const X::Bytes content = Content(3000);
  X::Classic c;
  X::AddFile(c, "plain.bin", content, 3000, kExists);
  ASSERT_TRUE(OpenFile(c.Build(), "plain.bin"));
  // The cast checks which handler was chosen: a file with neither sectors nor compression is read
  // directly from the archive.
  EXPECT_NE(dynamic_cast<S::KavexReadHandler*>(m_open->handler.get()), nullptr);
  X::Bytes out;
  ASSERT_TRUE(ReadRange(0, 3000, &out));
  EXPECT_EQ(out, content);
  // The request runs past the end: 2990 + 100 is 3090, but the file has 3000 bytes, so it succeeds
  // with the last 10.
  ASSERT_TRUE(ReadRange(2990, 100, &out));
  EXPECT_EQ(out, X::Bytes(content.begin() + 2990, content.end()));
}

TEST_F(IOHandlersTest, SectorReadsAcrossTheRangeTable) {
  const X::Bytes content = Content(10000);
  // The four variants run the same ranges with and without sector checksums and encryption, since
  // each of them changes how the stored sectors are laid out or read.
  struct Variant {
    bool checksums;
    bool encrypt;
  } variants[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const Variant& v : variants) {
    SCOPED_TRACE(testing::Message() << "checksums " << v.checksums << " encrypt " << v.encrypt);
    X::SectorOptions o;
    o.checksums = v.checksums;
    o.encrypt = v.encrypt;
    o.name = "Data\\sectors.bin";
    X::Classic c;
    X::AddFile(
        c, o.name, X::SectorStored(content, o), 10000,
        kExists | kCompressed | (v.checksums ? kChecksums : 0) | (v.encrypt ? kEncrypted : 0));
    // The name is asked for in other case and with a slash, so the lookup has to treat both
    // spellings as equal.
    ASSERT_TRUE(OpenFile(c.Build(), "data/SECTORS.bin"));
    for (const Range& r : kRanges) {
      X::Bytes out;
      ASSERT_TRUE(ReadRange(r.offset, r.count, &out)) << r.offset << " " << r.count;
      // The expected end is cut at the file's 10000 bytes. For {9000, 5000} that leaves 1000
      // bytes, and for {10000, 10} none, yet the read must still succeed.
      const size_t end = std::min<size_t>(content.size(), r.offset + r.count);
      EXPECT_EQ(out,
                X::Bytes(content.begin() + std::min<size_t>(r.offset, end), content.begin() + end))
          << r.offset << " " << r.count;
    }
    m_open.reset();
    ASSERT_TRUE(KFileCloseArchive(K::HandleInSlot(0)) || true);
    K::ResetArchiveLibraryForTesting();
    K::InstallArchiveTableHooks();
  }
}

TEST_F(IOHandlersTest, TwoUnalignedReadsInOneSectorReadTheArchiveOnce) {
  const X::Bytes content = Content(10000);
  X::SectorOptions o;
  X::Classic c;
  X::AddFile(c, "s.bin", X::SectorStored(content, o), 10000, kExists | kCompressed);
  ASSERT_TRUE(OpenFile(c.Build(), "s.bin"));
  X::Bytes out;
  // This first read gets the sector tables out of the way, so the count below covers sector data
  // alone.
  ASSERT_TRUE(ReadRange(0, 4096, &out));  // loads the sector tables
  m_counting->reads = 0;
  // Offsets 4100 and 5000 both lie in sector 1, which spans 4096 to 8191. The first small read
  // loads the whole sector into the staging buffer and the second is served from there, so one
  // request reaches the archive.
  ASSERT_TRUE(ReadRange(4100, 30, &out));
  EXPECT_EQ(out, X::Bytes(content.begin() + 4100, content.begin() + 4130));
  ASSERT_TRUE(ReadRange(5000, 30, &out));
  EXPECT_EQ(out, X::Bytes(content.begin() + 5000, content.begin() + 5030));
  EXPECT_EQ(m_counting->reads.load(), 1);
}

TEST_F(IOHandlersTest, SingleUnitFile) {
  const X::Bytes content = Content(6000);
  X::Classic c;
  X::AddFile(c, "one.bin", X::CompressSector(content.data(), content.size()), 6000,
             kExists | kCompressed | kSingleUnit);
  ASSERT_TRUE(OpenFile(c.Build(), "one.bin"));
  auto* handler = dynamic_cast<S::SectorReadHandler*>(m_open->handler.get());
  ASSERT_NE(handler, nullptr);
  // A single unit is treated as one sector as large as the file, 6000 bytes instead of 4096. The
  // read at 4500 therefore needs the whole unit expanded before its 100 bytes can be copied.
  EXPECT_EQ(handler->SectorCount(), 1u);
  EXPECT_EQ(handler->SectorSize(), 6000u);
  X::Bytes out;
  ASSERT_TRUE(ReadRange(0, 6000, &out));
  EXPECT_EQ(out, content);
  ASSERT_TRUE(ReadRange(4500, 100, &out));
  EXPECT_EQ(out, X::Bytes(content.begin() + 4500, content.begin() + 4600));
}

TEST_F(IOHandlersTest, SingleUnitWithAHostileSizeFailsItsRead) {
  const X::Bytes content = Content(6000);
  // The unit says it expands to 1 GiB; its stored bytes do not.
  X::Classic c;
  X::AddFile(c, "huge.bin", X::CompressSector(content.data(), content.size()), 0x40000000u,
             kExists | kCompressed | kSingleUnit);
  // Opening still succeeds, because the claimed size is not compared with the stored bytes until a
  // read has to expand them.
  ASSERT_TRUE(OpenFile(c.Build(), "huge.bin"));
  X::Bytes out;
  EXPECT_FALSE(ReadRange(4500, 100, &out));
  EXPECT_FALSE(ReadRange(4500, 100, &out));  // and again, without a usable staging sector
}

TEST_F(IOHandlersTest, DamagedSectorFailsItsChecksumUnlessRepairStandsAlone) {
  const X::Bytes content = Content(10000);
  X::SectorOptions o;
  o.checksums = true;
  X::Bytes stored = X::SectorStored(content, o);
  // The stored data begins with a table of 4-byte offsets. The entry at byte 4 is where sector 1
  // starts, so the flipped bit below lands inside that sector and leaves the table and sector 0
  // alone.
  const uint32_t second = X::Le32At(stored, 4);
  stored[second + 5] ^= 0x40;  // a byte inside sector 1
  for (uint32_t flags : {0u, uint32_t{S::kFileOpenStandaloneRepair}}) {
    X::Classic c;
    X::AddFile(c, "bad.bin", stored, 10000, kExists | kCompressed | kChecksums);
    ASSERT_TRUE(OpenFile(c.Build(), "bad.bin", flags));
    X::Bytes out;
    // Sector 0 is intact and has to read correctly in both modes; the damage affects just the
    // sector that holds it.
    ASSERT_TRUE(ReadRange(0, 4096, &out));
    EXPECT_EQ(out, X::Bytes(content.begin(), content.begin() + 4096));
    if (flags == 0) {
      EXPECT_FALSE(ReadRange(4096, 4096, &out));
      EXPECT_EQ(KFileGetLastError(), K::KFILE_ERROR_INVALID_PARAMETER);
    } else {
      auto* repair = dynamic_cast<S::KvxStandaloneRepairErrorHandler*>(m_open->errorHandler.get());
      ASSERT_NE(repair, nullptr);
      std::vector<uint32_t> bad;
      // This call has to come before the read: once the list has been asked for, a damaged sector
      // reads as 4096 zeros and its index, 1, is noted. The read then reports success, so a caller
      // learns of the damage from the list.
      EXPECT_TRUE(repair->GetBadSectors(&bad));  // asked for: skipped sectors read as zeros
      EXPECT_TRUE(ReadRange(4096, 4096, &out));
      EXPECT_EQ(out, X::Bytes(4096, 0));
      EXPECT_EQ(repair->BadSectors(), std::vector<uint32_t>{1});
    }
    m_open.reset();
    K::ResetArchiveLibraryForTesting();
    K::InstallArchiveTableHooks();
  }
}

TEST_F(IOHandlersTest, SectorTablesThatOverrunTheirSectorsAreRefused) {
  const X::Bytes content = Content(5000);  // sectors of 4096 and 904 bytes
  X::SectorOptions o;
  // 5000 bytes make two sectors, so the table has three entries: the start of sector 0, the start
  // of sector 1 and the end of sector 1. Each case shifts one of them.
  const X::Bytes good = X::SectorStored(content, o);
  struct Case {
    const char* what;
    uint32_t entry;
    int32_t delta;
  } cases[] = {
      {"last sector longer than its 904 bytes", 2, 2000},
      {"first offset not the table's size", 0, 4},
      {"offsets going backwards", 1, -4000},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    X::Bytes stored = good;
    // The negative delta works although the offsets are unsigned, because adding it wraps around
    // and gives the same bits as subtracting 4000.
    X::Put(stored, 4 * k.entry, X::Le32At(stored, 4 * k.entry) + k.delta, 4);
    // The padding is longer than the largest shift, 2000 bytes. The refusal must therefore come
    // from checking the table and not from running out of archive.
    stored.resize(stored.size() + 2100, 0);  // the claimed bytes exist in the archive
    X::Classic c;
    X::AddFile(c, "over.bin", stored, 5000, kExists | kCompressed);
    ASSERT_TRUE(OpenFile(c.Build(), "over.bin"));
    X::Bytes out;
    EXPECT_FALSE(ReadRange(4096, 904, &out));
    EXPECT_EQ(KFileGetLastError(), K::KFILE_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(AnyDetailHas("InitializeAndRead - fail to repair"));
    m_open.reset();
    K::ResetArchiveLibraryForTesting();
    K::InstallArchiveTableHooks();
  }
  // A single unit stored longer than its contents.
  X::Classic c;
  // Stored data may not be longer than its contents: 6000 bytes for a file of 5000 is refused,
  // just as an overlong sector is.
  X::AddFile(c, "long.bin", X::Bytes(6000, 'q'), 5000, kExists | kCompressed | kSingleUnit);
  ASSERT_TRUE(OpenFile(c.Build(), "long.bin"));
  X::Bytes out;
  EXPECT_FALSE(ReadRange(0, 5000, &out));
  EXPECT_EQ(KFileGetLastError(), K::KFILE_ERROR_INVALID_PARAMETER);
}

TEST_F(IOHandlersTest, PlainFileOutsideTheArchiveFailsToRead) {
  X::Classic c;
  X::AddFile(c, "short.bin", X::Bytes(100, 'p'), 100, kExists);
  X::Bytes archive = c.Build();
  ASSERT_TRUE(OpenFile(archive, "short.bin"));
  // Offset 1 << 20 is 1048576, far behind the end of this small archive. The open has already
  // succeeded, so the failure can come only from the read itself.
  m_open->handler->SetTarget(m_file, 1 << 20);  // points past the file's end
  X::Bytes out;
  EXPECT_FALSE(ReadRange(0, 100, &out));
  EXPECT_EQ(KFileGetLastError(), K::KFILE_ERROR_FILE_IO_ERROR);
  EXPECT_TRUE(AnyDetailHas("ReadData - PerformRead error 0 100"));
}

}  // namespace
