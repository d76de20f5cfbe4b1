// Repair on demand: archives written by the writer are damaged in their local copy and read
// through KFileReadFile from a streamed storage that fetches a range marked missing again from
// the good bytes (as the streaming layer does); archives used as caches load damaged files again
// from the archives behind them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "archive/Packages/Kavex/ByteOrder.h"
#include "archive/Packages/Kavex/FileHandle.h"
#include "archive/Packages/Kavex/FileHooks.h"
#include "archive/Packages/Kavex/KFileWrite.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/RepairOnDemand.h"
#include "archive/Packages/Kavex/internal/ArchiveHandles.h"
#include "archive/Packages/Kavex/internal/ArchiveRecord.h"
#include "archive/Packages/Kavex/internal/ErrorHandlers.h"
#include "archive/Packages/Kavex/internal/FileRecord.h"
#include "archive/Packages/Kavex/internal/KavexHooks.h"
#include "archive/Packages/Kavex/internal/LibraryState.h"
#include "archive/Packages/Kavex/testing/KavexTestSupport.h"
#include "core/System/Error/Error.h"
#include "core/System/Log/Log.h"

namespace {

namespace K = Quillmar::Kavex;
using KavexFixture::Bytes;

// An archive's streamed storage: the local copy the test damages and the server's good bytes. A
// range marked missing is fetched from the server by the next read that touches it and stored
// in the local copy, the way the streaming layer fills its partial data file.
class StreamedCopy final : public K::IArchiveFile {
 public:
  // The missing map takes its size from m_local, not from the parameter, which has been moved from
  // by then. This relies on m_local being declared before m_missing, since members are initialized
  // in declaration order. All bytes start as present, even the damaged ones.
  StreamedCopy(std::string name, Bytes local, Bytes server)
      : m_name(std::move(name)),
        m_local(std::move(local)),
        m_server(std::move(server)),
        m_missing(m_local.size(), false) {}

  // Serves the local bytes, first replacing each byte marked missing in the range with the
  // server's. Damaged bytes that nobody marked are returned as they are, so a repair has to mark
  // the range and then read it again.
  bool ReadAt(void* buffer, int64_t offset, uint32_t count, uint32_t* done) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    // An offset equal to the size is accepted and gives a successful read of zero bytes.
    if (offset < 0 || static_cast<uint64_t>(offset) > m_local.size()) return false;
    // A read past the end is cut short rather than refused: with 100 local bytes, offset 90 and
    // count 20 give end 100 and a done count of 10.
    const size_t end = std::min<size_t>(m_local.size(), static_cast<size_t>(offset) + count);
    bool fetched = false;
    for (size_t i = static_cast<size_t>(offset); i < end; ++i) {
      if (!m_missing[i]) continue;
      // XOR with a nonzero constant makes every byte from the broken server differ from the good
      // one. The missing flag is cleared all the same, so another attempt needs a new mark.
      m_local[i] = brokenServer ? static_cast<uint8_t>(m_server[i] ^ 0x33) : m_server[i];
      m_missing[i] = false;
      fetched = true;
    }
    // Counts reads that fetched something, not bytes: one read that fills 4096 missing bytes adds
    // one.
    if (fetched) ++fetches;
    std::copy(m_local.begin() + offset, m_local.begin() + static_cast<int64_t>(end),
              static_cast<uint8_t*>(buffer));
    if (done != nullptr) *done = static_cast<uint32_t>(end - static_cast<size_t>(offset));
    return true;
  }
  // Writing is refused, so the local bytes can change only through a mark followed by a read.
  bool WriteAt(const void*, int64_t, uint32_t, uint32_t*) override { return false; }
  int64_t GetSize() override { return static_cast<int64_t>(m_local.size()); }
  bool SetSize(int64_t) override { return false; }
  bool Flush() override { return true; }
  bool ReleaseBuffers() override { return true; }
  bool Reopen() override { return true; }
  void SetBaseOffset(int64_t base) override { m_base = base; }
  int64_t GetBaseOffset() const override { return m_base; }
  const char* Name() const override { return m_name.c_str(); }

  // Positions beyond the end are ignored, and an empty range counts as local.
  bool IsRangeLocal(int64_t offset, int64_t count) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int64_t i = offset; i < offset + count && i < static_cast<int64_t>(m_missing.size()); ++i)
      if (m_missing[i]) return false;
    return true;
  }
  // Sets flags only; the damaged bytes stay in m_local until the next ReadAt over them. A refused
  // call returns before the counter, so marks holds accepted requests only.
  bool MarkRangeMissing(int64_t offset, int64_t count) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!streamed || offset < 0) return false;
    ++marks;
    for (int64_t i = offset; i < offset + count && i < static_cast<int64_t>(m_missing.size()); ++i)
      m_missing[i] = true;
    return true;
  }
  bool HasStreamedStorage() override { return streamed; }
  bool IsStorageWritable() override { return writable; }

  // Returns a copy made under the lock, so a later fetch does not change what the test compares.
  Bytes Local() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_local;
  }

  // These switches are public so that a test can change them after OpenStreamed returns. The open
  // itself therefore runs with the defaults, and a change governs the calls made after it.
  bool streamed = true;
  bool writable = true;
  bool brokenServer = false;
  int fetches = 0;
  int marks = 0;

 private:
  std::string m_name;
  std::mutex m_mutex;
  Bytes m_local;   // guarded by m_mutex
  Bytes m_server;
  std::vector<bool> m_missing;  // guarded by m_mutex
  int64_t m_base = 0;
};

// Collects what the repair code reports. The hooks are plain function pointers without a context
// argument, so the lists have to be static; they outlive a single test and must be cleared before
// each scenario.
struct Reports {
  static inline std::vector<std::string> repaired, failed, found;
  static void Clear() { repaired.clear(), failed.clear(), found.clear(); }
  static void Found(const char* text, int64_t, uint32_t) { found.push_back(text); }
  // Tag and reason are joined with a bar, so a test can look for a reason alone by searching for
  // the bar and its text, as in "|read_error".
  static void Failed(const char* tag, int64_t, uint32_t, const char* reason) {
    failed.push_back(std::string(tag) + "|" + reason);
  }
  static void Repaired(const char* tag, int64_t, uint32_t) { repaired.push_back(tag); }
};

// Makes the same bytes on every run: a repeating 27-character phrase with 0 to 3 added to each
// character from the top bits of a generator that wraps at 32 bits. The repetition leaves
// something to compress, while the variation keeps the sectors from being identical.
Bytes Content(size_t size) {
  Bytes b(size);
  uint32_t x = 12345;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    b[i] = static_cast<uint8_t>("sectors of a streamed game "[i % 27] + ((x >> 28) & 3));
  }
  return b;
}

constexpr const char* kName = "data\\level.bin";
constexpr uint32_t kRawChunk = 4096;

// The stored place of the test file.
struct Stored {
  // Stays -1 until an archive has been written and its file found again, which lets a test tell an
  // unset place from a real one.
  int64_t position = -1;
  uint64_t size = 0;
};

class RepairTest : public KavexTest {
 protected:
  // The log is reset before its folder is set, so that the repair log lands in this test's own
  // directory, where RepairLog looks for it. The report lists are emptied last, once the hooks
  // point at them.
  void SetUp() override {
    KavexTest::SetUp();
    Quillmar::Log::ResetForTesting();
    Quillmar::Log::SetChannelOption(0, Quillmar::Log::kOptionFolder,
                                    reinterpret_cast<uintptr_t>(m_dir.c_str()));
    K::SetRepairReportHooks(&Reports::Found, &Reports::Failed, &Reports::Repaired);
    Reports::Clear();
    m_content = Content(50000);
  }
  // The archive is closed while the report hooks are still installed, and the base class cleans up
  // last, after everything that uses its directory has been let go.
  void TearDown() override {
    CloseArchive();
    K::SetRepairReportHooks(nullptr, nullptr, nullptr);
    Quillmar::Log::ResetForTesting();
    KavexTest::TearDown();
  }

  // Writes an archive with one compressed, sector-checked file (raw-data MD5s in chunks of
  // kRawChunk with `md5`); answers its bytes, and the file's stored place in m_stored.
  Bytes MakeArchive(bool md5, const std::string& name = "a.kvx", const char* file = kName) {
    // The archive is written, closed and opened again, because the file's final place is taken
    // from the record of the finished archive. Each call overwrites m_stored, so after two calls
    // it describes the second archive.
    KFileCreateArchiveParams params;
    KFileInitCreateArchiveParams(&params);
    params.settings.forceVersion3 = md5 ? 1 : 0;
    // Chunk MD5s go together with the version 3 format here; without them the chunk size is 0 and
    // damage has to be found through the sector checks.
    params.settings.rawChunkSize = md5 ? kRawChunk : 0;
    uint64_t archive = 0;
    EXPECT_TRUE(KFileCreateArchive(Path(name).c_str(), &archive, &params));
    KFileHandle out = nullptr;
    EXPECT_TRUE(KFileCreateFile(archive, file, static_cast<uint32_t>(m_content.size()),
                                kCreateCompressed, &out));
    EXPECT_TRUE(KFileWriteFile(out, m_content.data(), static_cast<uint32_t>(m_content.size())));
    KFileCloseFile(out);
    EXPECT_TRUE(KFileCloseArchive(archive));
    EXPECT_TRUE(KFileOpenArchive(Path(name).c_str(), 0, 0, &archive));
    KFileHandle opened = nullptr;
    EXPECT_TRUE(KFileOpenFile(archive, file, 0, &opened));
    // Position and stored size are copied out before the handle closes, since the record is
    // reached through that handle.
    if (opened != nullptr) m_stored = {opened->record->dataPosition, opened->record->storedSize};
    KFileCloseFile(opened);
    KFileCloseArchive(archive);
    return Read(Path(name));
  }

  // Opens the archive over a streamed copy whose local bytes are `local`.
  StreamedCopy* OpenStreamed(const Bytes& local, const Bytes& good) {
    // A previous archive is closed first, so loops can call this repeatedly. The returned pointer
    // is borrowed from m_copy and must not be used after the next OpenStreamed or CloseArchive.
    CloseArchive();
    m_copy = K::ArchiveFileRef(new StreamedCopy(Path("a.kvx"), local, good));
    // The bytes come from memory, but the path given is that of the archive on disk. DisplayName
    // and the expected report tags are built from this same path.
    EXPECT_TRUE(KFileOpenArchiveInternal(m_copy.Get(), Path("a.kvx").c_str(), 0, 0, &m_archive));
    return static_cast<StreamedCopy*>(m_copy.Get());
  }
  // The archive goes before the test's own reference to its storage. Setting the handle to zero
  // makes a second call harmless, which matters because TearDown calls this again after tests that
  // already did.
  void CloseArchive() {
    if (m_archive != 0) KFileCloseArchive(m_archive);
    m_archive = 0;
    m_copy.Reset();
  }

  // Reads the whole file through KFileReadFile; empty when the read fails.
  Bytes ReadFile(uint64_t archive, const char* name = kName, uint32_t flags = 0) {
    KFileHandle file = nullptr;
    Bytes out(m_content.size());
    uint32_t read = 0;
    // The order matters: the read runs only when the open succeeded, and a read that succeeds but
    // returns fewer bytes also counts as a failure. As m_content is never empty here, an empty
    // result cannot be mistaken for good data.
    if (!KFileOpenFile(archive, name, flags, &file) ||
        !KFileReadFile(file, out.data(), static_cast<uint32_t>(out.size()), &read) ||
        read != out.size()) {
      out.clear();
    }
    KFileCloseFile(file);
    return out;
  }

  std::string RepairLog() const {
    const Bytes log = Read(Path(Quillmar::Log::kRepairLogName));
    return std::string(log.begin(), log.end());
  }
  // Has to match the way the repair code names a file in its log lines and errors: archive path, "
  // # ", file name.
  std::string DisplayName() const { return Path("a.kvx") + " # " + kName; }

  Bytes m_content;
  Stored m_stored;
  K::ArchiveFileRef m_copy;
  uint64_t m_archive = 0;
};

// How the local copy is damaged, given the file's stored place.
struct Damage {
  const char* name;
  bool md5;  // the archive has raw-data MD5s
  // A plain function pointer is enough because the lambdas in the table capture nothing; all they
  // need is passed in.
  void (*apply)(Bytes* disk, const Stored& stored);
};

// The order is relied on elsewhere: other tests take entry 0 as the plain sector damage and entry
// 2 as the MD5 sector damage, so new entries belong at the end. The last entry damages what
// follows the stored data: MD5 digests are 16 bytes long, so offset 20 falls on byte 4 of the
// second one.
const Damage kDamages[] = {
    {"sector", false,
     [](Bytes* d, const Stored& s) {
       // Starts in the middle of the stored data, well behind the sector table at its front, so
       // the table stays readable and only the contents are wrong.
       for (uint64_t i = 0; i < 64; ++i) (*d)[s.position + s.size / 2 + i] ^= 0x5A;
     }},
    {"sector table", false,
     [](Bytes* d, const Stored& s) {
       // Overwrites the start of the sector table, which comes first in the stored data, so the
       // damage is met before any sector can be located.
       for (int i = 0; i < 8; ++i) (*d)[s.position + i] = 0xFF;
     }},
    {"md5 sector", true,
     [](Bytes* d, const Stored& s) { (*d)[s.position + s.size / 2] ^= 0x5A; }},
    {"md5 sector table", true,
     [](Bytes* d, const Stored& s) {
       for (int i = 0; i < 8; ++i) (*d)[s.position + i] = 0xFF;
     }},
    {"md5 table", true, [](Bytes* d, const Stored& s) { (*d)[s.position + s.size + 20] ^= 1; }},
};

// Repair is reached through function pointers, so this compares addresses: a hook left unset or
// set to another handler fails here directly instead of showing up as an unexplained read failure
// in the tests below.
TEST_F(RepairTest, TheLibrarySetUpInstallsTheRepairHooks) {
  K::EnsureLibraryState();
  EXPECT_EQ(K::GetFileHooks().repairFile, &K::RepairFileContents);
  EXPECT_EQ(K::GetLibraryHooks().repairHeaderArea, &K::RepairHeaderArea);
  EXPECT_EQ(K::GetLibraryHooks().repairHeaderV3, &K::HandleKVXHeaderV3Error);
}

// For each kind of damage, a single ReadFile call must return the full contents, with the
// detection, the marking and the second read all happening inside it.
TEST_F(RepairTest, DamagedDataIsFetchedAgainAndTheSameReadSucceeds) {
  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.name);
    Reports::Clear();
    const Bytes good = MakeArchive(damage.md5);
    // The damage functions index from this position, so an unset -1 would write outside the buffer
    // and 0 would hit the archive header.
    ASSERT_GT(m_stored.position, 0);
    Bytes disk = good;
    damage.apply(&disk, m_stored);
    StreamedCopy* copy = OpenStreamed(disk, good);
    EXPECT_EQ(ReadFile(m_archive), m_content);
    EXPECT_GE(copy->fetches, 1);
    EXPECT_EQ(copy->Local(), good) << "the local copy holds the good bytes again";
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(Reports::failed.empty()) << Reports::failed.front();
    const std::string log = RepairLog();
    if (damage.md5) {
      // Only the first found and the last repaired report are compared, which leaves room for
      // further reports in between. The sector branch below demands exactly one of each.
      EXPECT_EQ(Reports::found.front(), "MD5block_corrupted");
      EXPECT_NE(log.find("Detected corruption in " + DisplayName() + " for MD5 block #"),
                std::string::npos)
          << log;
      EXPECT_NE(log.find("Succeeded to mark data (file = " + DisplayName()), std::string::npos);
      EXPECT_NE(log.find("Succeeded to re-read MD5"), std::string::npos) << log;
      EXPECT_EQ(Reports::repaired.back(), "MD5block_repaired");
    } else {
      EXPECT_EQ(Reports::found, std::vector<std::string>{"Section_corrupted"});
      EXPECT_NE(log.find("Detected corruption of " + DisplayName() + " in section"),
                std::string::npos)
          << log;
      EXPECT_NE(log.find("Successfully re-read the bad section"), std::string::npos) << log;
      // The tag names both the archive and the file: "S-A-", the archive path,
      // ";F-data\level.bin;".
      EXPECT_EQ(Reports::repaired,
                std::vector<std::string>{"S-A-" + Path("a.kvx") + ";F-" + kName + ";"});
    }
    // Read again: nothing left to repair.
    copy->fetches = 0;
    EXPECT_EQ(ReadFile(m_archive), m_content);
    EXPECT_EQ(copy->fetches, 0);
    // The log is removed so that the next kind of damage cannot pass on lines written for this
    // one.
    std::remove(Path(Quillmar::Log::kRepairLogName).c_str());
  }
}

// Each case takes away one thing a repair needs: writable storage, a streamed source or good bytes
// on the server. The read must then fail rather than hand over damaged contents.
TEST_F(RepairTest, StorageThatCannotBeRepairedFailsTheRead) {
  for (const bool md5 : {false, true}) {
    SCOPED_TRACE(md5 ? "md5" : "sectors");
    const Bytes good = MakeArchive(md5);
    Bytes disk = good;
    kDamages[md5 ? 2 : 0].apply(&disk, m_stored);
    struct Case {
      const char* name;
      bool streamed, writable, broken;
      const char* log;
    } cases[] = {
        {"read-only", true, false, false, "Could not repair because the storage file"},
        {"not streamed", false, true, false, nullptr},
        {"server damaged too", true, true, true, nullptr},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Reports::Clear();
      // Every case gets a fresh copy with the original damage, so nothing fetched in one case can
      // help the next.
      StreamedCopy* copy = OpenStreamed(disk, good);
      copy->streamed = c.streamed;
      copy->writable = c.writable;
      copy->brokenServer = c.broken;
      EXPECT_TRUE(ReadFile(m_archive).empty());
      // Only the sector archive must be free of repaired reports; for the MD5 archive such a
      // report is tolerated although the read as a whole fails.
      EXPECT_TRUE(Reports::repaired.empty() || md5);
      if (c.log != nullptr) {
        EXPECT_NE(RepairLog().find(c.log), std::string::npos) << RepairLog();
      }
      if (!c.streamed) {
        EXPECT_EQ(copy->marks, 0);
      }
      if (c.broken && !md5) {
        // Three re-reads of the section fail: reported once.
        EXPECT_EQ(std::count_if(Reports::failed.begin(), Reports::failed.end(),
                                [](const std::string& f) {
                                  return f.find("|read_error") != std::string::npos;
                                }),
                  1);
      }
    }
  }
}

TEST_F(RepairTest, WithRepairDisabledTheReadFailsWithTheDisabledHandlersError) {
  const Bytes good = MakeArchive(true);
  Bytes disk = good;
  kDamages[2].apply(&disk, m_stored);
  // Set before the archive opens, so that no handler gets a chance to repair during the open
  // either.
  K::SetRepairDisabled(true);
  StreamedCopy* copy = OpenStreamed(disk, good);
  // Clears the recorded details first, so the search below finds only what this read added.
  Quillmar::Error::SetLastInfoObject(nullptr);
  EXPECT_TRUE(ReadFile(m_archive).empty());
  EXPECT_EQ(copy->marks, 0);
  // Comparing with the damaged bytes shows that nothing was fetched, not merely that the read
  // failed.
  EXPECT_EQ(copy->Local(), disk);
  const std::string text = "'HandleMD5BlockError' error handler disabled for '" + DisplayName() +
                           "'.";
  bool seen = false;
  // Walks the linked details for the expected text. The text alone is not enough: the detail must
  // also carry the I/O error code, and if several have the text, the last one visited decides.
  for (const Quillmar::Error::Detail* d = Quillmar::Error::GetLastInfo(); d != nullptr;
       d = d->next) {
    if (d->text != nullptr && text == d->text) seen = d->code == K::KFILE_ERROR_FILE_IO_ERROR;
  }
  EXPECT_TRUE(seen) << text;
}

TEST_F(RepairTest, DamagedTablesAreFetchedAgainWhenTheArchiveOpens) {
  const Bytes good = MakeArchive(true);
  K::ArchiveHeader header;
  // The table offsets are decoded from the good bytes, so they do not depend on the copy being
  // damaged.
  K::DecodeArchiveHeader(good.data(), &header);
  Bytes disk = good;
  // One flipped bit in each table is enough, and hitting both shows that the block table and the
  // hash table are each recovered.
  disk[header.BlockTableOffset() + 3] ^= 0x40;
  disk[header.HashTableOffset() + 5] ^= 0x40;
  StreamedCopy* copy = OpenStreamed(disk, good);
  EXPECT_EQ(ReadFile(m_archive), m_content);
  EXPECT_EQ(copy->Local(), good);
  const std::string log = RepairLog();
  EXPECT_NE(log.find("Detected Kavex B/H table error"), std::string::npos) << log;
  EXPECT_NE(log.find("Successfully re-read and verify the bad section"), std::string::npos) << log;

  // Without streamed storage the tables stay damaged: no file can be read.
  OpenStreamed(disk, good)->streamed = false;
  EXPECT_TRUE(ReadFile(m_archive).empty());
}

// The header's MD5 (bytes 192-207) no longer matches.
void DamageHeader(Bytes* bytes) {
  // Changes eight of the sixteen digest bytes. The header fields themselves stay correct, so only
  // the digest comparison can notice the damage.
  for (int64_t i = 192; i < 200; ++i) (*bytes)[i] ^= 0xA5;
}

TEST_F(RepairTest, DamagedVersion3HeaderIsFetchedAgain) {
  const Bytes good = MakeArchive(true);
  Bytes disk = good;
  DamageHeader(&disk);
  StreamedCopy* copy = OpenStreamed(disk, good);
  // The header is needed to open at all, so a valid handle already shows that it was repaired
  // during the open.
  ASSERT_NE(m_archive, 0u);
  EXPECT_EQ(ReadFile(m_archive), m_content);
  EXPECT_EQ(copy->Local(), good);
  EXPECT_NE(RepairLog().find("Successfully re-read and verify the bad kvx header"),
            std::string::npos);
  // A range too short for a version-3 header is refused without a fetch.
  uint8_t buffer[208] = {};
  copy->marks = 0;
  // 207 is one byte less than the 208 a version-3 header takes. The storage is still streamed and
  // would accept a mark, so a count of zero shows that the length alone caused the refusal.
  EXPECT_FALSE(K::HandleKVXHeaderV3Error(copy, buffer, 0, 207));
  EXPECT_EQ(copy->marks, 0);
}

// The source and the cache hold the same file, damaged only in the cache. A cache drops its bad
// entry and reads the file from the source, except for the WAV, which is dropped without a reload.
// An archive not marked as a cache keeps the entry and the read fails.
TEST_F(RepairTest, CachedFilesAreLoadedAgainFromBehindTheCacheBeforeTheyAreDeleted) {
  struct Case {
    const char* name;
    bool cache;
    bool readBack;
    bool deleted;
  } cases[] = {
      {"data\\level.bin", true, true, true},
      {"voice\\HELLO.WAV", true, false, true},
      {"data\\level.bin", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.cache ? " cache" : " no cache"));
    MakeArchive(false, "source.kvx", c.name);
    // Must come after the source archive is made: m_stored then describes the cache archive, which
    // is the one damaged next.
    Bytes cached = MakeArchive(false, "cache.kvx", c.name);
    kDamages[0].apply(&cached, m_stored);
    Write("cache.kvx", cached);
    uint64_t source = 0;
    uint64_t cache = 0;
    // Opened writable because the damaged entry is to be deleted from this archive.
    ASSERT_TRUE(KFileOpenArchive(Path("cache.kvx").c_str(), 2, K::kOpenWritable, &cache));
    ASSERT_TRUE(KFileOpenArchive(Path("source.kvx").c_str(), 1, 0, &source));
    K::SetCacheArchive(cache, c.cache);
    EXPECT_EQ(ReadFile(cache, c.name), c.readBack ? m_content : Bytes{});
    // Existence is checked after the read, as the deletion is a side effect of reading the damaged
    // file.
    EXPECT_EQ(KFileFileExists(cache, c.name, 0, 0) == 0, c.deleted);
    EXPECT_EQ(ReadFile(source, c.name), m_content) << "the source stays";
    K::SetCacheArchive(cache, false);
    KFileCloseArchive(cache);
    KFileCloseArchive(source);
  }
  // Checked after the loop, since the log is not removed between cases and collects the lines of
  // all of them.
  EXPECT_NE(RepairLog().find("Deleted and skipped reloading cached WAV file voice\\HELLO.WAV"),
            std::string::npos)
      << RepairLog();
  EXPECT_NE(RepairLog().find("Successfully reloaded data\\level.bin"), std::string::npos);
}

TEST_F(RepairTest, StandaloneReadsListTheSectorsTheySkipOnlyToACallerWhoAsks) {
  const Bytes good = MakeArchive(false);
  Bytes disk = good;
  // Damage the stored bytes of two sectors (the sector offsets are read from the good copy).
  KFileHandle probe = nullptr;
  OpenStreamed(good, good);
  ASSERT_TRUE(KFileOpenFile(m_archive, kName, 0, &probe));
  Bytes scratch(m_content.size());
  uint32_t read = 0;
  // A read of 100 bytes is enough to have the sector offsets loaded into the record; they are
  // copied before the handle closes.
  ASSERT_TRUE(KFileReadFile(probe, scratch.data(), 100, &read));
  const std::vector<uint32_t> table = probe->record->sectorOffsets;
  KFileCloseFile(probe);
  // Four offsets guarantee that sectors 0 and 2 both have a start and a following offset in the
  // table.
  ASSERT_GE(table.size(), 4u);
  // The offsets count from the file's stored position, so sector 2 is hit at position + table[2] +
  // 2, a byte inside its stored data.
  for (uint32_t sector : {0u, 2u}) disk[m_stored.position + table[sector] + 2] ^= 0xFF;

  for (const bool ask : {false, true}) {
    SCOPED_TRACE(ask ? "asked" : "not asked");
    // With streaming off nothing can be fetched again, so both damaged sectors stay bad for the
    // whole iteration.
    OpenStreamed(disk, good)->streamed = false;
    KFileHandle file = nullptr;
    ASSERT_TRUE(KFileOpenFile(m_archive, kName, K::kFileOpenRepairStandalone, &file));
    std::vector<uint32_t> bad;
    // Calling this before the read is how a caller asks for the list. It succeeds although nothing
    // has been read yet, and it changes how the read below treats a bad sector.
    if (ask) {
      EXPECT_TRUE(KFileGetBadSectors(file, &bad));
    }
    Bytes out(m_content.size());
    const bool ok = KFileReadFile(file, out.data(), static_cast<uint32_t>(out.size()), &read);
    // The same damage gives success or failure depending only on whether the caller asked first.
    EXPECT_EQ(ok, ask);
    EXPECT_TRUE(KFileGetBadSectors(file, &bad));
    // Unasked, the read stops at the first (once per attempt); asked, it goes on and lists both.
    if (ask) {
      EXPECT_EQ(bad, (std::vector<uint32_t>{0, 2}));
    } else {
      EXPECT_FALSE(bad.empty());
      // Every entry has to be sector 0, however many attempts were recorded; sector 2 must not
      // appear because the read never got that far.
      EXPECT_EQ(std::count(bad.begin(), bad.end(), 0u), static_cast<int64_t>(bad.size()));
    }
    if (ask) {
      // Sectors hold 16384 bytes of contents, so this range is sector 1, the good one between the
      // two bad ones. The bad sector 0 before it must come back as zeros instead of damaged data.
      EXPECT_TRUE(std::equal(out.begin() + 16384, out.begin() + 32768, m_content.begin() + 16384));
      EXPECT_EQ(std::count(out.begin(), out.begin() + 16384, 0), 16384);
    }
    KFileCloseFile(file);
  }
  // Other handlers list nothing.
  KFileHandle plain = nullptr;
  ASSERT_TRUE(KFileOpenFile(m_archive, kName, 0, &plain));
  // Starts with a value in it to show that the refused call still empties the list.
  std::vector<uint32_t> bad{7};
  EXPECT_FALSE(KFileGetBadSectors(plain, &bad));
  EXPECT_TRUE(bad.empty());
  KFileCloseFile(plain);
}

}  // namespace
