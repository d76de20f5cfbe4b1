// Locality of archive file ranges: archives made by the writer are opened through an archive
// file whose missing byte ranges the test sets; make-local requests go to a fake queue.
#include "archive/Packages/Streaming/Locality.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "archive/Packages/Kavex/FileHooks.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KFileWrite.h"
#include "archive/Packages/Kavex/LayerRecord.h"
#include "archive/Packages/Streaming/tests/LocalityTestSupport.h"
#include "archive/Packages/Streaming/tests/StreamedFileTestSupport.h"

namespace K = Quillmar::Kavex;
namespace St = Quillmar::Streaming;

namespace {

constexpr uint32_t kExists = 0x80000000;
constexpr uint32_t kChunk = 4096;
// Four full chunks of 4096 (16384 bytes) and 3616 bytes in a fifth, which makes five MD5 entries
// of 16 bytes, a table of 80.
constexpr uint32_t kFileSize = 20000;

// Global so that lambdas without captures and HoleyFile can reach it. The reference that keeps it
// alive is m_streamed, and null means that nothing is streamed.
St::StreamedFile* g_streamed = nullptr;

// The archive's file with ranges the test marks missing (presence), and the test's streamed file
// behind it (amounts and marking missing).
class HoleyFile final : public K::IArchiveFile {
 public:
  explicit HoleyFile(K::ArchiveFileRef inner) : m_inner(std::move(inner)) {}
  bool ReadAt(void* b, int64_t o, uint32_t c, uint32_t* d) override {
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
  // Two half-open ranges overlap when each starts before the other ends. With byte 9000 missing,
  // the range 8500 to 9500 is not local, because 8500 < 9001 and 9000 < 9500.
  bool IsRangeLocal(int64_t o, int64_t c) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& [at, n] : m_missing) {
      if (o < at + n && at < o + c) return false;
    }
    return true;
  }
  const char* Name() const override { return m_inner->Name(); }
  // Takes its answer from the streamed file and not from the holes, so presence and amounts can be
  // set up apart from each other. The -1 says that the file is not streamed, which the amount
  // functions count as wholly present.
  int64_t GetLocalAmount(int64_t o, int64_t c) override {
    if (g_streamed == nullptr) return -1;
    return static_cast<int64_t>(g_streamed->GetPresentBytes(o, c));
  }
  // Marks the streamed file and leaves m_missing alone, so IsRangeLocal does not notice the
  // change.
  bool MarkRangeMissing(int64_t o, int64_t c) override {
    return g_streamed != nullptr && g_streamed->MarkRangeMissing(o, c);
  }

  // Holes can only be added. The lock is the one IsRangeLocal takes, as a query may come from
  // another thread.
  void Miss(int64_t at, int64_t n) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_missing.emplace_back(at, n);
  }

 private:
  K::ArchiveFileRef m_inner;
  std::mutex m_mutex;
  std::vector<std::pair<int64_t, int64_t>> m_missing;
};

// The queue: records what is pushed; optionally completes each push at once.
class FakeQueue final : public St::IQueue {
 public:
  // With completeWith set, a request is answered before Push returns. Otherwise it waits in `held`
  // until the test completes it. Either way the queue has its own reference first, so the request
  // outlives a caller that gives up on it.
  void Push(St::Request* r) override {
    pushed.emplace_back(static_cast<int64_t>(r->offset), static_cast<int64_t>(r->length));
    if (completeWith) {
      r->AddRef();
      // Runs before Complete, so bytes that the function writes are present by the time the
      // request is done.
      completeWith(r);
      St::Request::Complete(r, false);
    } else {
      r->AddRef();
      held.push_back(r);
    }
  }
  void Discard(St::Request*) override {}
  void DiscardFailed(St::Request*) override {}
  bool Start(bool) override { return true; }
  // Ends the held requests with true, where the tests pass false for a fetch that arrived.
  // TearDown relies on this so that no request is left open.
  void Clear() override {
    for (St::Request* r : held) St::Request::Complete(r, true);
    held.clear();
  }
  void Pause() override {}
  void Resume() override {}
  void Drain() override {}

  std::vector<std::pair<int64_t, int64_t>> pushed;
  std::vector<St::Request*> held;
  // A plain function pointer, so only lambdas without captures fit. Those that need the streamed
  // file go through g_streamed.
  void (*completeWith)(St::Request*) = nullptr;
};

using Quillmar::Kavex::Testing::CountingCallback;

class LocalityTest : public St::Testing::StreamedFileTest {
 protected:
  void SetUp() override {
    StreamedFileTest::SetUp();
    K::ResetArchiveLibraryForTesting();
    // Keeps waits short, since in some tests nobody answers. TearDown puts back 0.
    K::SetMakeLocalWaitForTesting(5);
    St::SetCurrentQueue(&m_queue);
  }
  // The file closes before its archive. The held requests are ended while the resolver and the
  // streamed file are still there, and m_streamed lets go of its record before the base class
  // destroys the tracker.
  void TearDown() override {
    if (m_file != nullptr) KFileCloseFile(m_file);
    if (m_archive != 0) KFileCloseArchive(m_archive);
    m_queue.Clear();
    St::SetCurrentQueue(nullptr);
    K::SetStreamedFileResolver(nullptr);
    K::SetMakeLocalWaitForTesting(0);
    g_streamed = nullptr;
    m_streamed.Reset();
    K::ResetArchiveLibraryForTesting();
    StreamedFileTest::TearDown();
  }

  // Writes an archive with one stored file of kFileSize bytes, opens it through a HoleyFile and
  // opens the file; `streamed` puts a streamed file (nothing present) behind the archive file.
  void OpenArchive(uint32_t rawChunk, bool streamed = true, uint32_t createFlags = 0) {
    KFileCreateArchiveParams params;
    KFileInitCreateArchiveParams(&params);
    // Zero gives an archive without an MD5 table, so that a request covers the stored bytes alone.
    params.settings.rawChunkSize = rawChunk;
    uint64_t writer = 0;
    ASSERT_TRUE(KFileCreateArchive(Path("a.kvx").c_str(), &writer, &params));
    std::vector<uint8_t> bytes(kFileSize);
    // Bytes that do not compress: their sectors are stored raw, and so get sector checksums.
    uint32_t seed = 1;
    for (uint8_t& b : bytes) {
      seed = seed * 1103515245u + 12345u;
      // The upper bits of the generator are used; unsigned arithmetic wraps, so the bytes are the
      // same in every run.
      b = static_cast<uint8_t>(seed >> 16);
    }
    KFileHandle out = nullptr;
    ASSERT_TRUE(KFileCreateFile(writer, "data.bin", kFileSize, kExists | createFlags, &out));
    ASSERT_TRUE(KFileWriteFile(out, bytes.data(), kFileSize));
    KFileCloseFile(out);
    ASSERT_TRUE(KFileCloseArchive(writer));

    K::ArchiveFileRef disk;
    ASSERT_TRUE(K::OpenCoreArchiveFile(Path("a.kvx").c_str(), 9, &disk));
    m_holey = new HoleyFile(disk);
    // Holds the new object until the end of this function. From then on the open archive keeps it
    // alive, and m_holey is valid only as long as m_archive is open.
    K::ArchiveFileRef keep(m_holey);
    ASSERT_TRUE(KFileOpenArchiveInternal(m_holey, Path("a.kvx").c_str(), 0, 0x800, &m_archive));
    ASSERT_TRUE(KFileOpenFile(m_archive, "data.bin", 0, &m_file));
    // The position of the stored bytes within the archive file. Holes and pushed ranges use
    // archive positions, so the tests add this to offsets in data.bin.
    m_data = KFileGetFileDataPosition(m_file);
    // Checks that the chunk size came through the written archive, as the expected MD5 spans are
    // computed from it.
    ASSERT_EQ(K::RawChunkSizeOf(m_archive), rawChunk);
    if (streamed) {
      // The streamed file spans the whole archive, MD5 table included, so entries can be fetched
      // and marked missing like any other bytes.
      m_streamed = MakeFile(1, static_cast<uint64_t>(m_holey->GetSize()));
      g_streamed = m_streamed.Get();
      // Gives the same streamed file for every archive file, and reads g_streamed at the time of
      // the call.
      K::SetStreamedFileResolver([](K::IArchiveFile*) { return St::StreamedFileRef(g_streamed); });
    }
  }

  FakeQueue m_queue;
  HoleyFile* m_holey = nullptr;
  uint64_t m_archive = 0;
  KFileHandle m_file = nullptr;
  int64_t m_data = 0;
  St::StreamedFileRef m_streamed;
};

// ---- The stored span of a byte range ----

TEST(StoredSpanTest, RangesMapToStoredBytesWithTheirMd5Entries) {
  // The span counts 16 bytes for the entry of each chunk begun. Offset 5000 lies inside chunk 1,
  // so the entries of chunks 0 and 1 come before it: start 5000 + 32. A range that starts exactly
  // at 4096 has only one entry before it and counts its own, hence 10 + 16. In the last case the
  // start is 26 and the count 20054, which ends at 20080, the stored size plus the whole table;
  // the length is cut before it can overflow.
  struct Case {
    uint32_t chunk;
    int64_t offset, length;
    bool any;
    uint64_t start, count;
  } cases[] = {
      {0, 0, 100, true, 0, 100},
      {0, 50, 1000000, true, 50, 20000 - 50},  // cut at the stored size
      {4096, 0, 4096, true, 0, 4096 + 16},
      {4096, 4096, 10, true, 4096 + 16, 10 + 16},
      {4096, 5000, 100, true, 5000 + 32, 100},  // inside one chunk: its entry already counted
      {4096, 20000, 1, false, 0, 0},            // at the stored end: nothing
      {4096, -1, 10, false, 0, 0},
      {4096, 10, -1, false, 0, 0},
      {4096, 10, INT64_MAX, true, 10 + 16, 20000 - 10 + 16 * 5 - 16},
  };
  for (const Case& c : cases) {
    uint64_t start = 0;
    uint64_t count = 0;
    const bool any = K::StoredSpanOfRange(20000, c.chunk, c.offset, c.length, &start, &count);
    EXPECT_EQ(any, c.any) << c.offset << "+" << c.length;
    // Start and count mean something only when there is a span, so the zeros in the empty cases
    // are not compared.
    if (any && c.any) {
      EXPECT_EQ(start, c.start) << c.offset << "+" << c.length;
      EXPECT_EQ(count, c.count) << c.offset << "+" << c.length;
    }
  }
  // The number of entries is rounded up: 20000 bytes need five. An exact multiple such as 8192
  // gets two and no extra one, and a chunk size of 0 has no table.
  EXPECT_EQ(K::Md5TableBytes(20000, 4096), 80u);
  EXPECT_EQ(K::Md5TableBytes(8192, 4096), 32u);
  EXPECT_EQ(K::Md5TableBytes(8192, 0), 0u);
}

// ---- Locality tests of open files ----

TEST_F(LocalityTest, RangesAreLocalUnlessTheirStoredBytesOrMd5EntriesAreMissing) {
  OpenArchive(kChunk);
  const int64_t table = m_data + kFileSize;  // the MD5 table follows the stored bytes
  EXPECT_TRUE(IsLogicalLocal(m_file, 0, kFileSize));
  // No file at all counts as local, so a caller has nothing to wait for.
  EXPECT_TRUE(IsLogicalLocal(nullptr, 0, 10));
  m_holey->Miss(m_data + 9000, 1);   // in chunk 2
  m_holey->Miss(table + 16 * 4, 1);  // the entry of chunk 4
  // One hole is in the data of chunk 2 (8192 to 12287), the other in the entry of chunk 4 (from
  // 16384). Chunks 0, 1 and 3 therefore stay local. Ranges past the end need no bytes and are
  // local, even where offset plus length would overflow, while negative values are refused.
  struct Case {
    int64_t offset, length;
    bool local;
  } cases[] = {
      {0, 8000, true},
      {8500, 1000, false},                // holds the missing stored byte
      {12288, 4096, true},                // chunk 3 and its entry
      {16384, 100, false},                // chunk 4's entry is missing
      {12288, kFileSize - 12288, false},  // ends at the stored end: the whole table
      {kFileSize, 10, true},              // past the end
      {kFileSize + 100, INT64_MAX, true},
      {-1, 10, false},
      {0, -5, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsLogicalLocal(m_file, c.offset, c.length), c.local) << c.offset << "+" << c.length;
  }
  EXPECT_FALSE(IsLogicalLocal(m_file, 0, kFileSize));  // the whole file
  EXPECT_TRUE(IsLogicalLocalByPath(m_archive, "data.bin", 0, 100));
  EXPECT_FALSE(IsLogicalLocalByPath(m_archive, "no such file", 0, 100));
  // Three answers are possible by name: 1 for local, 0 for something missing and -1 for a name
  // that is not found.
  EXPECT_EQ(K::IsRangeLocal(m_archive, "data.bin"), 0);
  EXPECT_EQ(K::IsRangeLocal(m_archive, "no such file"), -1);
}

TEST_F(LocalityTest, ARangeEndingAtTheStoredEndTakesInTheWholeMd5Table) {
  OpenArchive(kChunk);
  const int64_t table = m_data + kFileSize;
  m_holey->Miss(table, 1);  // the entry of chunk 0, outside the range's own chunks
  // The range ends at 16384, short of the stored end, so it needs only the entry of chunk 3.
  EXPECT_TRUE(IsLogicalLocal(m_file, 12288, 4096));
  EXPECT_FALSE(IsLogicalLocal(m_file, 12288, kFileSize - 12288));
  // The last byte alone reaches the stored end, which is enough to need the whole table, including
  // the missing entry of chunk 0.
  EXPECT_FALSE(IsLogicalLocal(m_file, kFileSize - 1, 1));
}

TEST_F(LocalityTest, NamedFileRangeAmountsCountPresentBytesOfTheStoredSpan) {
  OpenArchive(kChunk);
  // The streamed file holds the first chunk of the partial file only.
  std::vector<uint8_t> block(C, 'x');
  // Block 0 covers the first C bytes of the archive file, headers included, and not the first C
  // bytes of data.bin.
  ASSERT_TRUE(m_streamed->WriteBlocks(block.data(), 0, static_cast<uint32_t>(C)));
  int64_t present = 0;
  int64_t asked = 0;
  // The amounts are added to the two counters and never reset, which is why they start at zero.
  GetArchiveFileRangeAmounts(m_archive, "data.bin", 0, 100, &present, &asked);
  EXPECT_EQ(asked, 116);  // the stored bytes and the MD5 entry of their chunk, in one span
  // The span of 116 bytes starts at m_data, so C - m_data of it can lie in block 0, held between 0
  // and 116.
  const int64_t firstPresent = std::min<int64_t>(116, std::max<int64_t>(0, C - m_data));
  EXPECT_EQ(present, firstPresent);
  GetArchiveFileRangeAmounts(m_archive, "data.bin", kFileSize, 100, &present, &asked);
  GetArchiveFileRangeAmounts(m_archive, "nothing", 0, 100, &present, &asked);
  EXPECT_EQ(asked, 116);  // past the end and unknown names add nothing
  const uint64_t packed = IsArchiveFileRangeComplete(m_archive, "data.bin", 0, 100);
  // The low 32 bits say whether the range is complete and the high 32 bits hold the present bytes:
  // with all 116 present, the value is 116 shifted up by 32, plus 1.
  EXPECT_EQ(packed & 0xFFFFFFFF, firstPresent >= 116 ? 1u : 0u);
  EXPECT_EQ(packed >> 32, static_cast<uint64_t>(firstPresent));
}

TEST_F(LocalityTest, AFileThatIsNotStreamedIsWhollyPresent) {
  OpenArchive(0, false);
  int64_t present = 0;
  int64_t asked = 0;
  // Four calls ask for 1000 bytes each, but the unknown name adds nothing, which leaves 3000 in
  // both counters.
  GetIsLogicalLocalAmount(m_file, 100, 1000, &present, &asked);
  GetIsLogicalLocalAmountByPath(m_archive, "data.bin", 100, 1000, &present, &asked);
  GetIsLogicalLocalAmountByPath(m_archive, "nothing", 100, 1000, &present, &asked);
  GetArchiveFileRangeAmounts(m_archive, "data.bin", 100, 1000, &present, &asked);
  EXPECT_EQ(present, 3000);
  EXPECT_EQ(asked, 3000);
  K::LocalityStatus status;
  status.outcome = 7;
  // A file that is not streamed needs no fetch, so even the waiting form succeeds at once and
  // leaves the queue empty.
  EXPECT_TRUE(MakeLogicalLocal(m_file, 0, 100, true, &status, nullptr, 0));
  EXPECT_EQ(status.outcome, K::kLocalityDone);
  EXPECT_TRUE(m_queue.pushed.empty());
}

// ---- Make-local requests ----

TEST_F(LocalityTest, AsyncMakeLocalQueuesMd5EntriesBeforeTheStoredBytes) {
  OpenArchive(kChunk);
  const int64_t table = m_data + kFileSize;
  CountingCallback callback;
  callback.AddRef();
  ASSERT_TRUE(MakeLogicalLocal(m_file, 5000, 100, false, nullptr, &callback, 3));
  // Offset 5000 is in chunk 1, whose entry is the second of the table, at table + 16. Entry and
  // data do not touch in the archive, so they are two requests.
  const std::vector<std::pair<int64_t, int64_t>> expected = {{table + 16, 16},
                                                             {m_data + 5000, 100}};
  EXPECT_EQ(m_queue.pushed, expected);
  EXPECT_EQ(callback.completions, 0);
  // The fetches arrive: the requests complete and the callback fires once, with success.
  std::vector<uint8_t> all(static_cast<size_t>(m_streamed->GetSize()), 'x');
  // The bytes are written before the requests complete, so the completed range really is present.
  ASSERT_TRUE(m_streamed->WriteBlocks(all.data(), 0, static_cast<uint32_t>(all.size())));
  for (St::Request* r : m_queue.held) St::Request::Complete(r, false);
  // Emptied by hand, because TearDown would otherwise complete the same requests again.
  m_queue.held.clear();
  callback.Release();
  EXPECT_EQ(callback.completions, 1);
  EXPECT_TRUE(callback.succeeded);
}

TEST_F(LocalityTest, WaitingMakeLocalReportsDoneAbandonedAndRefused) {
  OpenArchive(0);
  // Completed by the worker: done.
  m_queue.completeWith = [](St::Request* r) {
    std::vector<uint8_t> all(static_cast<size_t>(g_streamed->GetSize()), 'x');
    g_streamed->WriteBlocks(all.data(), 0, static_cast<uint32_t>(all.size()));
    (void)r;
  };
  K::LocalityStatus status;
  EXPECT_TRUE(MakeLogicalLocal(m_file, 0, kFileSize, true, &status, nullptr, 0));
  EXPECT_EQ(status.outcome, K::kLocalityDone);
  // One request is enough, as this archive has no MD5 table to fetch first.
  EXPECT_EQ(m_queue.pushed.size(), 1u);
  EXPECT_EQ(m_queue.pushed[0], std::make_pair(m_data, int64_t{kFileSize}));

  // Already present now: done without a push.
  EXPECT_TRUE(K::MakeLocal(m_holey, m_data, 10, &status, 0));
  // The count has not moved: the bytes written for the first request also cover this range.
  EXPECT_EQ(m_queue.pushed.size(), 1u);
}

TEST_F(LocalityTest, WaitNobodyAnswersIsAbandonedWithTheCancelFlagSet) {
  OpenArchive(0);
  K::LocalityStatus status;
  // The fake queue only holds the request, so the short wait runs out. The outcome stays pending,
  // which sets this apart from a refusal.
  EXPECT_FALSE(K::MakeLocal(m_holey, m_data, 100, &status, 0)) << "an abandoned wait is no success";
  EXPECT_EQ(status.outcome, K::kLocalityPending);
  ASSERT_EQ(m_queue.held.size(), 1u);
  // The request can still be read after MakeLocal has returned because the queue holds its own
  // reference. The cancel flag tells the worker that nobody waits any more.
  EXPECT_EQ(m_queue.held[0]->cancel.load(), 1);
  EXPECT_EQ(m_queue.held[0]->status.load(), St::kRequestGivenUp);
}

TEST_F(LocalityTest, ClearingTheQueueWakesAWaitingMakeLocalWithFalse) {
  OpenArchive(0);
  // So long that only Clear can end the wait; a timeout cannot pass for the expected wake-up.
  K::SetMakeLocalWaitForTesting(60000);  // a round no test waits out
  St::BasicQueue queue;
  // Paused, so the request stays in the queue until Clear finds it there.
  ASSERT_TRUE(queue.Start(/*paused=*/true));
  St::SetCurrentQueue(&queue);
  K::LocalityStatus status;
  // Starts as true, so that the false checked below must come from MakeLocal.
  bool answer = true;
  std::thread waiter([&] { answer = K::MakeLocal(m_holey, m_data, 100, &status, 0); });
  while (queue.SizeForTesting() == 0) std::this_thread::yield();
  queue.Clear();  // what streaming shutdown does
  // Joining first makes it sound to read `answer` and `status`, which the other thread writes.
  waiter.join();
  EXPECT_FALSE(answer);
  EXPECT_EQ(status.outcome, K::kLocalityOther);
  // The local queue is about to go out of scope, so the current queue must not point to it any
  // longer.
  St::SetCurrentQueue(&m_queue);
}

TEST_F(LocalityTest, HostileRangesAndMissingQueueAreRefused) {
  OpenArchive(0);
  K::LocalityStatus status;
  CountingCallback callback;
  callback.AddRef();
  // A negative offset, and below it an end beyond INT64_MAX, are refused before anything reaches
  // the queue.
  EXPECT_FALSE(K::MakeLocalAsync(m_holey, -1, 10, &callback, 0));
  EXPECT_FALSE(K::MakeLocal(m_holey, INT64_MAX - 5, 10, &status, 0));
  EXPECT_EQ(status.outcome, K::kLocalityOther);
  EXPECT_FALSE(KFileMakeFileRangeLocal(m_archive, "data.bin", -1, 10, true, &status, nullptr, 0));
  EXPECT_FALSE(KFileMakeFileRangeLocal(m_archive, "nothing", 0, 10, true, &status, nullptr, 0));
  // Past the end: nothing to fetch.
  EXPECT_TRUE(KFileMakeFileRangeLocal(m_archive, "data.bin", kFileSize, INT64_MAX, false, nullptr,
                                      &callback, 0));
  EXPECT_TRUE(m_queue.pushed.empty());
  St::SetCurrentQueue(nullptr);
  // A valid range of a streamed file, but with no current queue there is nobody to fetch it, so
  // the call fails at once.
  EXPECT_FALSE(K::MakeLocal(m_holey, m_data, 10, &status, 0));
  callback.Release();
  // Two calls were given this callback, yet it completes once, when the test drops the last
  // reference. The refused call makes it a failure, and the later call that had nothing to fetch
  // does not change that.
  EXPECT_EQ(callback.completions, 1);
  EXPECT_FALSE(callback.succeeded);
}

TEST_F(LocalityTest, InstalledHooksFetchBlockRangesThroughTheQueue) {
  OpenArchive(0);
  K::InstallLocalityHooks();
  // The block is named by its index and the range counts from the start of its stored bytes, so
  // offset 0 becomes m_data in the pushed request.
  EXPECT_TRUE(
      KFileRequestBlockRange(m_archive, K::Fields(m_file->record.Get()).blockIndex, 0, 100, false));
  ASSERT_EQ(m_queue.pushed.size(), 1u);
  EXPECT_EQ(m_queue.pushed[0], std::make_pair(m_data, int64_t{100}));
  // The hooks are shared by the whole process, so they are taken out again before the next test.
  K::GetFileHooks().makeLocal = nullptr;
  K::GetFileHooks().makeLocalAsync = nullptr;
}

}  // namespace

namespace {

// ---- Whole files and by-name bookkeeping ----

TEST_F(LocalityTest, MakeRangeLocalFetchesTheStoredBytesWithTheWholeMd5Table) {
  OpenArchive(kChunk);
  const int64_t whole = kFileSize + 16 * 5;  // 20000 bytes in five chunks of 4096
  // A missing file is refused here, although the locality query treats it as local.
  EXPECT_FALSE(KFileMakeRangeLocal(nullptr, true, nullptr, nullptr, 0));

  // Waiting: one request over stored bytes and table, answered by the worker.
  m_queue.completeWith = [](St::Request*) {
    std::vector<uint8_t> all(static_cast<size_t>(g_streamed->GetSize()), 'x');
    g_streamed->WriteBlocks(all.data(), 0, static_cast<uint32_t>(all.size()));
  };
  K::LocalityStatus status;
  status.outcome = 7;
  EXPECT_TRUE(KFileMakeRangeLocal(m_file, true, &status, nullptr, 0));
  EXPECT_EQ(status.outcome, K::kLocalityDone);
  ASSERT_EQ(m_queue.pushed.size(), 1u);
  // The table follows the stored bytes directly, so the whole file is one request of 20080 bytes,
  // where a partial range takes two.
  EXPECT_EQ(m_queue.pushed[0], std::make_pair(m_data, whole));

  std::vector<uint8_t> all(static_cast<size_t>(m_streamed->GetSize()), 'x');
  // Marked missing again, then fetched without waiting: the callback completes once the level
  // is done, with success.
  K::MarkArchiveFileMissing(m_archive, "data.bin");
  EXPECT_FALSE(m_streamed->IsRangePresent(m_data, 1));
  // The last byte of the span lies in the MD5 table, which shows that the table was marked missing
  // along with the data.
  EXPECT_FALSE(m_streamed->IsRangePresent(m_data + whole - 1, 1));
  // Back to holding requests, so that the test decides when the fetch arrives.
  m_queue.completeWith = nullptr;
  CountingCallback callback;
  callback.AddRef();
  EXPECT_TRUE(KFileMakeRangeLocal(m_file, false, nullptr, &callback, 2));
  ASSERT_EQ(m_queue.pushed.size(), 2u);
  EXPECT_EQ(m_queue.pushed[1], std::make_pair(m_data, whole));
  // Released before the fetch arrives: the callback is now kept by the pending work alone and must
  // not have completed yet.
  callback.Release();
  EXPECT_EQ(callback.completions, 0);
  ASSERT_TRUE(m_streamed->WriteBlocks(all.data(), 0, static_cast<uint32_t>(all.size())));
  for (St::Request* r : m_queue.held) St::Request::Complete(r, false);
  m_queue.held.clear();
  EXPECT_EQ(callback.completions, 1);
  EXPECT_TRUE(callback.succeeded);
}

TEST_F(LocalityTest, BlockAmountsCountTheStoredBytesAndTheirTable) {
  OpenArchive(kChunk);
  const K::BlockRecord block = K::Fields(m_file->record.Get()).block;
  const int64_t whole = kFileSize + 16 * 5;
  int64_t present = 0;
  int64_t asked = 0;
  // The counters run on through the test. Each call adds 20080 to `asked`, and to `present` only
  // what is there at that moment.
  K::GetArchiveBlockAmounts(m_archive, block, &present, &asked);
  EXPECT_EQ(present, 0);
  EXPECT_EQ(asked, whole);
  std::vector<uint8_t> all(static_cast<size_t>(m_streamed->GetSize()), 'x');
  ASSERT_TRUE(m_streamed->WriteBlocks(all.data(), 0, static_cast<uint32_t>(all.size())));
  K::GetArchiveBlockAmounts(m_archive, block, &present, &asked);
  EXPECT_EQ(present, whole);
  EXPECT_EQ(asked, 2 * whole);
  // Missing once more: nothing of it is present.
  K::MarkArchiveFileMissing(m_archive, "data.bin");
  K::MarkArchiveFileMissing(m_archive, "nothing");
  K::GetArchiveBlockAmounts(m_archive, block, &present, &asked);
  // Still the amount of the second call: after being marked missing, the block added nothing.
  EXPECT_EQ(present, whole);
  // Not streamed: every asked byte is present.
  K::SetStreamedFileResolver(nullptr);
  // Clearing the resolver is not enough, as HoleyFile reads this pointer directly.
  g_streamed = nullptr;
  K::GetArchiveBlockAmounts(m_archive, block, &present, &asked);
  EXPECT_EQ(present, 2 * whole);
  EXPECT_EQ(asked, 4 * whole);
}

TEST_F(LocalityTest, SectorChecksumTableIsLocalWithTheMd5EntriesThatCoverIt) {
  // The compressed flag makes the writer cut the file into sectors, and the bytes that do not
  // compress give those sectors their checksums. No streamed file is needed, since this query goes
  // by the holes.
  OpenArchive(kChunk, false, kCreateCompressed);
  EXPECT_TRUE(IsSectorChecksumRangeLocal(nullptr));
  std::vector<uint8_t> buffer(100);
  uint32_t read = 0;
  ASSERT_TRUE(KFileReadFile(m_file, buffer.data(), 100, &read));
  K::FileRecord* record = m_file->record.Get();
  int64_t begin = 0;
  int64_t length = 0;
  ASSERT_TRUE(K::GetChecksumTableSpan(record, &begin, &length)) << "the file has a checksum table";
  ASSERT_GT(length, 0);
  EXPECT_TRUE(IsSectorChecksumRangeLocal(m_file));

  // The MD5 entry of the chunk that holds the table missing: not local.
  const int64_t entry =
      m_data + static_cast<int64_t>(K::Fields(record).storedSize) + 16 * (begin / kChunk);
  // Only the entry is marked missing, while the checksum table's own bytes stay local. The entry's
  // index is the table's start divided by the chunk size, and it is found from the stored size in
  // the record, not from kFileSize, because the sectors and their tables change the stored length.
  m_holey->Miss(entry, 1);
  EXPECT_FALSE(IsSectorChecksumRangeLocal(m_file));
  // Without a checksum table every file is local.
  K::Fields(record).blockFlags &= ~uint32_t{K::Format::kBlockSectorChecksums};
  EXPECT_TRUE(IsSectorChecksumRangeLocal(m_file));
}

TEST_F(LocalityTest, InstalledResolverFindsNothingStreamedWhileStreamingIsOff) {
  OpenArchive(0, false);
  K::InstallLocalityHooks();
  // The -1 means "not streamed", not "no bytes present", which is why the make-local call below
  // succeeds without a request.
  EXPECT_EQ(K::GetHandleLocalAmount(m_holey, m_data, 100), -1);
  K::LocalityStatus status;
  EXPECT_TRUE(K::MakeLocal(m_holey, m_data, 100, &status, 0));
  EXPECT_EQ(status.outcome, K::kLocalityDone);
  EXPECT_TRUE(m_queue.pushed.empty());
  K::GetFileHooks().makeLocal = nullptr;
  K::GetFileHooks().makeLocalAsync = nullptr;
}

}  // namespace
