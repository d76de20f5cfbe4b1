// Streamed-file storage: reads cut into local and remote runs, the staging cache, fetch-request
// steps, pending writes through the storage thread, records on the tracker and parallel readers.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "archive/Packages/Streaming/StreamedStorageFile.h"
#include "archive/Packages/Streaming/internal/RequestQueue.h"
#include "archive/Packages/Streaming/tests/StreamedFileTestSupport.h"
#include "archive/Packages/Streaming/tests/StreamingTestSupport.h"
#include "core/Testing/WaitUntil.h"

namespace Quillmar::Streaming::Testing {
namespace {

std::string ReadString(StreamedFile* file, int64_t offset, int64_t count, bool* ok) {
  std::string out(static_cast<size_t>(count), '\0');
  *ok = file->Read(offset, &count, out.data());
  out.resize(static_cast<size_t>(count));
  return out;
}

TEST_F(StreamedFileTest, ReadCutsIntoLocalRunsWholeChunksAndOneUnalignedTail) {
  const int64_t size = 8 * C;
  StreamedFileRef file = MakeFile(1, size);
  MakeLocal(file.Get(), 1, 0, 2 * C);
  bool ok = false;
  // Local [100, 2C), three whole chunks straight into the buffer, then 100 bytes of chunk 5.
  EXPECT_EQ(ReadString(file.Get(), 100, 5 * C, &ok), Pattern(1, 100, 5 * C));
  EXPECT_TRUE(ok);
  EXPECT_EQ(FakeRemote::Get().Take(), (std::vector<Fetch>{{1, 2 * C, static_cast<uint32_t>(3 * C)},
                                                          {1, 5 * C, static_cast<uint32_t>(C)}}));
  EXPECT_TRUE(file->IsRangePresent(0, 6 * C));
  EXPECT_FALSE(file->IsRangePresent(6 * C, 1));
  EXPECT_EQ(Cache().Statistic(StagingCache::kInUse), 0u);

  // Now wholly local: no source and no slot is touched.
  const uint32_t runsBefore = Cache().Statistic(StagingCache::kRunsGiven);
  EXPECT_EQ(ReadString(file.Get(), 0, 6 * C, &ok), Pattern(1, 0, 6 * C));
  EXPECT_TRUE(ok);
  EXPECT_TRUE(FakeRemote::Get().Take().empty());
  EXPECT_EQ(Cache().Statistic(StagingCache::kRunsGiven), runsBefore);
}

TEST_F(StreamedFileTest, ReadBoundsAtTheEndOfTheFile) {
  const int64_t size = 3 * C + 10;
  StreamedFileRef file = MakeFile(2, size);
  char buffer[64];
  int64_t count = 10;
  EXPECT_FALSE(file->Read(size, &count, buffer));
  EXPECT_FALSE(file->Read(size + 5, &count, buffer));
  EXPECT_FALSE(file->Read(0, &count, nullptr));
  bool ok = false;
  // Crossing the end: cut to the 10 bytes of the short last block, fetched as that block.
  EXPECT_EQ(ReadString(file.Get(), 3 * C, 64, &ok), Pattern(2, 3 * C, 10));
  EXPECT_TRUE(ok);
  EXPECT_EQ(FakeRemote::Get().Take(), (std::vector<Fetch>{{2, 3 * C, 10}}));
  EXPECT_TRUE(file->IsRangePresent(3 * C, 10));
}

TEST_F(StreamedFileTest, SmallReadInsideAMissingChunkFetchesTheBlockAndCopiesOnlyItsBytes) {
  StreamedFileRef file = MakeFile(3, 4 * C);
  std::string buffer(120, '#');
  int64_t count = 100;
  ASSERT_TRUE(file->Read(C + 500, &count, buffer.data() + 10));
  EXPECT_EQ(buffer.substr(0, 10), std::string(10, '#'));
  EXPECT_EQ(buffer.substr(10, 100), Pattern(3, C + 500, 100));
  EXPECT_EQ(buffer.substr(110), std::string(10, '#'));
  EXPECT_EQ(FakeRemote::Get().Take(), (std::vector<Fetch>{{3, C, static_cast<uint32_t>(C)}}));
  EXPECT_EQ(Cache().Statistic(StagingCache::kRunsGiven), 1u);
  EXPECT_EQ(Cache().Statistic(StagingCache::kInUse), 0u);
  EXPECT_TRUE(file->IsRangePresent(C, C));
}

TEST_F(StreamedFileTest, WithEverySlotTakenUnalignedReadsFailAndAlignedReadsStillWork) {
  StreamedFileRef file = MakeFile(4, 8 * C);
  const SlotHandle most = Cache().TakeRun(127);
  const SlotHandle last = Cache().TakeRun(1);
  ASSERT_NE(most, 0u);
  ASSERT_NE(last, 0u);
  ClearDetails();
  char buffer[100];
  int64_t count = 100;
  EXPECT_FALSE(file->Read(C + 7, &count, buffer));
  ASSERT_FALSE(DetailTexts().empty());
  EXPECT_EQ(DetailTexts()[0], "FetchData - fail to fetch remote unaligned data: offset " +
                                  std::to_string(C + 7) + " amount 100");
  EXPECT_EQ(Error::GetLastInfo()->code, 104);

  bool ok = false;
  EXPECT_EQ(ReadString(file.Get(), 4 * C, 4 * C, &ok), Pattern(4, 4 * C, 4 * C));
  EXPECT_TRUE(ok);
  // Stored from the caller's buffer.
  EXPECT_TRUE(file->IsRangePresent(4 * C, 4 * C));
  Cache().Release(most);
  Cache().Release(last);
  EXPECT_EQ(Cache().Statistic(StagingCache::kInUse), 0u);
}

TEST_F(StreamedFileTest, FailedFetchesReportTheRunAndStoreNothing) {
  StreamedFileRef file = MakeFile(5, 4 * C);
  FakeRemote::Get().failingFile.store(5);
  struct Case {
    int64_t offset;
    int64_t count;
    const char* kind;
  } cases[] = {{0, 2 * C, "aligned"}, {10, 50, "unaligned"}};
  for (const Case& c : cases) {
    ClearDetails();
    std::string buffer(static_cast<size_t>(c.count), '\0');
    int64_t count = c.count;
    EXPECT_FALSE(file->Read(c.offset, &count, buffer.data()));
    ASSERT_FALSE(DetailTexts().empty());
    EXPECT_EQ(DetailTexts()[0], std::string("FetchData - fail to fetch remote ") + c.kind +
                                    " data: offset " + std::to_string(c.offset) + " amount " +
                                    std::to_string(c.count));
  }
  EXPECT_EQ(file->GetPresentBytes(0, 4 * C), 0u);
  EXPECT_EQ(Cache().Statistic(StagingCache::kInUse), 0u);
}

TEST_F(StreamedFileTest, WithoutPartialFileReadsGoStraightToTheServers) {
  StreamedFileRef file = MakeFile(6, 3 * C, /*withPartial=*/false);
  bool ok = false;
  EXPECT_EQ(ReadString(file.Get(), 5, 300, &ok), Pattern(6, 5, 300));
  EXPECT_TRUE(ok);
  EXPECT_EQ(FakeRemote::Get().Take(), (std::vector<Fetch>{{6, 5, 300}}));
  EXPECT_FALSE(file->IsRangePresent(0, 1));
  EXPECT_EQ(file->GetPresentBytes(0, 3 * C), 0u);
}

TEST_F(StreamedFileTest, StagingCacheRuns) {
  StagingCache cache = Cache();
  // Occupy slots 0-9 and 20-29: free runs are 10-19 and 30-127.
  const SlotHandle a = cache.TakeExact(10);
  EXPECT_EQ(a, MakeSlotHandle(0, 10));
  const SlotHandle hole = cache.TakeExact(10);
  const SlotHandle b = cache.TakeExact(10);
  EXPECT_EQ(b, MakeSlotHandle(20, 10));
  cache.Release(hole);
  EXPECT_EQ(cache.Statistic(StagingCache::kInUse), 20u);

  struct Case {
    const char* what;
    bool exact;
    int32_t count;
    SlotHandle expected;
  } cases[] = {
      {"run that fits the first hole", false, 5, MakeSlotHandle(10, 5)},
      {"run longer than the hole takes the longest", false, 50, MakeSlotHandle(30, 50)},
      {"exact run past the hole", true, 11, MakeSlotHandle(30, 11)},
      {"exact run ending at the last slot", true, 98, MakeSlotHandle(30, 98)},
      {"exact run larger than any free run", true, 99, 0},
      {"more than a handle can name", true, 128, 0},
      {"nothing wanted", false, 0, 0},
  };
  for (const Case& c : cases) {
    const SlotHandle got = c.exact ? cache.TakeExact(c.count) : cache.TakeRun(c.count);
    EXPECT_EQ(got, c.expected) << c.what;
    cache.Release(got);
  }
  // With only the last 3 slots free, a wanted run of 10 gets those 3.
  const SlotHandle refill = cache.TakeExact(10);
  EXPECT_EQ(refill, hole);
  const SlotHandle front = cache.TakeExact(95);
  EXPECT_EQ(cache.TakeRun(10), MakeSlotHandle(125, 3));
  EXPECT_EQ(cache.Statistic(StagingCache::kPeakInUse), 128u);
  cache.Release(MakeSlotHandle(125, 3));
  cache.Release(front);
  cache.Release(refill);
  cache.Release(a);
  cache.Release(b);
  EXPECT_EQ(cache.Statistic(StagingCache::kInUse), 0u);
}

TEST_F(StreamedFileTest, RequestStepsFetchRunsThatFitTheFreeSlots) {
  StreamedFileRef file = MakeFile(7, 10 * C);
  MakeLocal(file.Get(), 7, 4 * C, C);
  // Leave two slots free: each step moves at most two chunks.
  const SlotHandle taken = Cache().TakeRun(126);
  Request request(file.Get(), C / 2, 8 * C, nullptr, 0);
  std::vector<int32_t> steps;
  for (int i = 0; i < 10; ++i) {
    steps.push_back(file->ProcessRequest(request));
    if (steps.back() != kRequestMore) break;
  }
  Cache().Release(taken);
  // Chunks 0-1, 2-3, then 5-6, 7-8 (chunk 4 is local); the plan of the last one is complete.
  EXPECT_EQ(steps, (std::vector<int32_t>{kRequestMore, kRequestMore, kRequestMore, kRequestDone}));
  EXPECT_EQ(FakeRemote::Get().Take(),
            (std::vector<Fetch>{{7, 0, static_cast<uint32_t>(2 * C)},
                                {7, 2 * C, static_cast<uint32_t>(2 * C)},
                                {7, 5 * C, static_cast<uint32_t>(2 * C)},
                                {7, 7 * C, static_cast<uint32_t>(2 * C)}}));
  EXPECT_TRUE(file->IsRangePresent(0, 9 * C));
  // Whole already: done without a fetch.
  EXPECT_EQ(file->ProcessRequest(request), kRequestDone);
  EXPECT_TRUE(FakeRemote::Get().Take().empty());
}

TEST_F(StreamedFileTest, RequestStepsThatCannotWork) {
  StreamedFileRef file = MakeFile(8, 2 * C);
  Request beyond(file.Get(), C, C + 1, nullptr, 0);
  EXPECT_EQ(file->ProcessRequest(beyond), kRequestFailed);
  StreamedFileRef bare = MakeFile(9, 2 * C, /*withPartial=*/false);
  Request noPartial(bare.Get(), 0, C, nullptr, 0);
  EXPECT_EQ(bare->ProcessRequest(noPartial), kRequestFailed);
  FakeRemote::Get().failingFile.store(8);
  Request failing(file.Get(), 0, C, nullptr, 0);
  EXPECT_EQ(file->ProcessRequest(failing), kRequestFailed);
  EXPECT_EQ(Cache().Statistic(StagingCache::kInUse), 0u);
}

// Stages the pattern of [offset, offset + count) in slots, as a fetch would.
SlotHandle Stage(StagingCache cache, int32_t id, int64_t offset, int64_t count) {
  const SlotHandle slots =
      cache.TakeExact(static_cast<int32_t>((count + cache.SlotSize() - 1) / cache.SlotSize()));
  const std::string bytes = Pattern(id, offset, count);
  std::memcpy(cache.Memory(slots), bytes.data(), bytes.size());
  return slots;
}

TEST_F(StreamedFileTest, StagedBlocksAreWrittenBackByTheStorageThreadAndSurviveARestart) {
  const int64_t size = 6 * C;
  {
    StreamedFileRef file = MakeFile(10, size);
    ASSERT_EQ(Thread::StartStreamingStorage(m_tracker.get()), 1);
    Thread::Record* thread = m_tracker->StorageThread();
    ASSERT_NE(thread, nullptr);
    EXPECT_STREQ(thread->Name(), "Streaming Storage Thread");
    EXPECT_EQ(Thread::StartStreamingStorage(m_tracker.get()), 1);
    EXPECT_EQ(m_tracker->StorageThread(), thread);  // started once

    auto* good = new Request(file.Get(), C, 2 * C, nullptr, 0);
    auto* bad = new Request(file.Get(), 100, 10, nullptr, 0);
    for (Request* request : {good, bad}) {
      request->AddRef();  // the pending write's
      request->AddRef();  // ours
    }
    file->QueueWrite(good, Stage(Cache(), 10, C, 2 * C), C, static_cast<uint32_t>(2 * C));
    // Not on a block boundary: the write fails and its request ends cancelled.
    file->QueueWrite(bad, Stage(Cache(), 10, 100, 10), 100, 10);
    EXPECT_EQ(Lock::EventWaitTimeout(60000, &good->event), &good->event);
    EXPECT_EQ(Lock::EventWaitTimeout(60000, &bad->event), &bad->event);
    EXPECT_EQ(good->status.load(), kRequestComplete);
    EXPECT_EQ(bad->status.load(), kRequestCancelled);
    Request::Release(good);
    Request::Release(bad);
    EXPECT_FALSE(file->HasPendingWrites());
    EXPECT_EQ(Cache().Statistic(StagingCache::kInUse), 0u);
    EXPECT_EQ(file->RefCount(), 1);
    file->Flush();
  }
  EXPECT_EQ(m_tracker->Find(10), nullptr);  // the last reference unlinked the record
  m_tracker->Stop();

  // A new tracker and record over the same data file.
  m_tracker = std::make_unique<Storage::StorageTracker>();
  StreamedFileRef again = MakeFile(10, size);
  EXPECT_TRUE(again->IsRangePresent(C, 2 * C));
  EXPECT_FALSE(again->IsRangePresent(0, 1));
  EXPECT_FALSE(again->IsRangePresent(3 * C, 1));
  std::string local(static_cast<size_t>(2 * C), '\0');
  ASSERT_TRUE(again->ReadLocal(local.data(), C, 2 * C));
  EXPECT_EQ(local, Pattern(10, C, 2 * C));
}

TEST_F(StreamedFileTest, FlushWritesEveryPendingWriteWithoutTheThread) {
  m_tracker->SetWriteBackTurnForTesting(nullptr);  // the storage thread writes nothing
  StreamedFileRef file = MakeFile(11, 4 * C);
  for (int64_t chunk = 0; chunk < 4; ++chunk)
    file->QueueWrite(nullptr, Stage(Cache(), 11, chunk * C, C), chunk * C,
                     static_cast<uint32_t>(C));
  EXPECT_FALSE(file->WritePending(0));  // at least one entry per call
  EXPECT_TRUE(file->IsRangePresent(0, C));
  EXPECT_FALSE(file->IsRangePresent(C, C));
  file->Flush();
  EXPECT_TRUE(file->IsWholeFilePresent());
  EXPECT_EQ(file->RefCount(), 1);
  EXPECT_EQ(Cache().Statistic(StagingCache::kInUse), 0u);
}

// The storage thread writes back under the tracker's mutex and then the record's; a flush of
// the same record meanwhile drops the references of what it wrote, which takes the tracker's
// mutex. Both must end, however their steps fall (before, the two could wait on each other).
TEST_F(StreamedFileTest, AFlushWhileTheStorageThreadWritesBackEnds) {
  StreamedFileRef file = MakeFile(12, 4 * C);
  for (int round = 0; round < 200; ++round) {
    ASSERT_TRUE(file->MarkRangeMissing(0, 4 * C));
    for (int64_t chunk = 0; chunk < 4; ++chunk)
      file->QueueWrite(nullptr, Stage(Cache(), 12, chunk * C, C), chunk * C,
                       static_cast<uint32_t>(C));
    ASSERT_TRUE(file->Flush()) << round;
    ASSERT_TRUE(file->IsWholeFilePresent()) << round;
  }
  EXPECT_TRUE(Quillmar::Testing::WaitUntil([&] { return file->RefCount() == 1; }));
  EXPECT_EQ(Cache().Statistic(StagingCache::kInUse), 0u);
}

TEST_F(StreamedFileTest, RecordsOnTheTracker) {
  StreamedFile* made = m_tracker->GetOrCreate(20);
  EXPECT_EQ(m_tracker->GetOrCreate(20), made);
  EXPECT_EQ(m_tracker->Find(20), made);
  EXPECT_EQ(m_tracker->Find(21), nullptr);
  EXPECT_EQ(made->GetChunkSize(), C);
  {
    StreamedFileRef a = MakeFile(20, 4 * C);
    StreamedFileRef b = MakeFile(21, 2 * C);
    StreamedFileRef noPartial = MakeFile(22, 100 * C, /*withPartial=*/false);
    EXPECT_EQ(a.Get(), made);
    MakeLocal(a.Get(), 20, 0, C);
    MakeLocal(b.Get(), 21, 0, 2 * C);
    uint64_t local = 5;
    uint64_t total = 7;
    m_tracker->GetTotals(&local, &total);
    EXPECT_EQ(local, 5 + 3 * C);
    EXPECT_EQ(total, 7 + 6 * C);
    StreamedFileRef copy = a;
    copy = b;  // the new reference first, then the old one dropped
    EXPECT_EQ(a->RefCount(), 1);
    EXPECT_EQ(b->RefCount(), 2);
  }
  EXPECT_TRUE(m_tracker->Records().empty());
}

// A source beside the partial file that, when first asked, stores one chunk of the file the way
// a parallel reader's fetch does: after the partial file found the chunk missing, before the
// plan measures the missing run there.
class StoresWhileAsked final : public Storage::StorageSource {
 public:
  StoresWhileAsked(StreamedFile* file, int32_t id, int64_t offset, int64_t count)
      : StorageSource(kKindCache), m_file(file), m_bytes(Pattern(id, offset, count)),
        m_offset(offset) {}
  bool ReadAt(void*, int64_t, uint32_t) override { return false; }
  bool FindFirstMissing(Storage::ByteRange*) override {
    if (!m_stored) {
      m_stored = true;
      EXPECT_TRUE(m_file->WriteBlocks(m_bytes.data(), m_offset, static_cast<uint32_t>(m_bytes.size())));
    }
    return false;
  }
  bool MeasureMissingRun(Storage::ByteRange*) override { return false; }
  void AlignRequest(Storage::BlockRequest*) override {}

 private:
  StreamedFile* m_file;
  std::string m_bytes;
  int64_t m_offset;
  bool m_stored = false;
};

TEST_F(StreamedFileTest, AChunkStoredByAnotherReaderWhileTheReadIsPlannedLeavesTheRestToFetch) {
  struct Case {
    const char* what;
    int64_t offset;
    bool request;  // a fetch-request step instead of a read
  } cases[] = {{"read from a chunk's start", 0, false},
               {"read from inside a chunk", 100, false},
               {"request step", 0, true}};
  int32_t id = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t count = 3 * C;
    StreamedFileRef file = MakeFile(++id, 4 * C);
    file->SetCacheSource(std::make_unique<StoresWhileAsked>(file.Get(), id, 0, C));
    if (c.request) {
      Request request(file.Get(), c.offset, count, nullptr, 0);
      int32_t step = kRequestMore;
      for (int i = 0; i < 4 && step == kRequestMore; ++i) step = file->ProcessRequest(request);
      EXPECT_EQ(step, kRequestDone);
    } else {
      bool ok = false;
      EXPECT_TRUE(ReadString(file.Get(), c.offset, count, &ok) == Pattern(id, c.offset, count));
      EXPECT_TRUE(ok);
    }
    // The chunks behind the stored one were fetched, not taken for local.
    EXPECT_TRUE(file->IsRangePresent(c.offset, count));
    FakeRemote::Get().Take();
  }
  EXPECT_EQ(Cache().Statistic(StagingCache::kInUse), 0u);
}

TEST_F(StreamedFileTest, ParallelReadersOfOneFileGetTheirBytesAndLoseNoBlock) {
  const int64_t size = 64 * C + 123;
  StreamedFileRef file = MakeFile(30, size);
  std::mutex mutex;
  std::vector<std::string> wrong;  // guarded by mutex
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      // Overlapping ranges of every shape: whole chunks, pieces inside a chunk, the tail.
      for (int64_t at = t * 97; at < size; at += 3 * C + 1111 * (t + 1)) {
        const int64_t count = std::min<int64_t>(C * (t + 1) + 17, size - at);
        bool ok = false;
        const std::string got = ReadString(file.Get(), at, count, &ok);
        const std::string want = Pattern(30, at, count);
        if (got == want && ok) continue;
        const auto differ = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
        std::lock_guard<std::mutex> lock(mutex);
        wrong.push_back("reader " + std::to_string(t) + " at " + std::to_string(at) + " count " +
                        std::to_string(count) + " got " + std::to_string(got.size()) +
                        (ok ? " ok" : " failed") + " first difference at " +
                        std::to_string(at + (differ.first - got.begin())));
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  std::string report;
  for (const std::string& line : wrong) report += line + "\n";
  EXPECT_TRUE(wrong.empty()) << report;
  bool ok = false;
  EXPECT_EQ(ReadString(file.Get(), 0, size, &ok), Pattern(30, 0, size));
  EXPECT_TRUE(file->IsWholeFilePresent());
  EXPECT_EQ(Cache().Statistic(StagingCache::kInUse), 0u);
}


TEST_F(StreamedFileTest, AReadEndingInAMissingRunTakesTheMissingChunksBehindItAlong) {
  const int64_t size = 10 * C;
  StreamedFileRef file = MakeFile(5, size);
  MakeLocal(file.Get(), 5, 6 * C, C);  // a local chunk the read-ahead stops at
  bool ok = false;
  // One chunk asked for: the request takes kReadAheadFactor chunks behind it along.
  EXPECT_EQ(ReadString(file.Get(), 0, C, &ok), Pattern(5, 0, C));
  EXPECT_TRUE(ok);
  EXPECT_EQ(FakeRemote::Get().Take(),
            (std::vector<Fetch>{{5, 0, static_cast<uint32_t>((1 + kReadAheadFactor) * C)}}));
  EXPECT_TRUE(file->IsRangePresent(0, (1 + kReadAheadFactor) * C));
  EXPECT_EQ(ReadString(file.Get(), C, 3 * C, &ok), Pattern(5, C, 3 * C));
  EXPECT_TRUE(FakeRemote::Get().Take().empty()) << "already fetched";
  // Behind this one only two chunks are missing before the local one.
  EXPECT_EQ(ReadString(file.Get(), 4 * C, C / 2 * 2, &ok), Pattern(5, 4 * C, C));
  EXPECT_EQ(FakeRemote::Get().Take(), (std::vector<Fetch>{{5, 4 * C, static_cast<uint32_t>(2 * C)}}));
  // A read whose missing run is followed by more of the read fetches only what it asks.
  EXPECT_EQ(ReadString(file.Get(), 7 * C, C + 10, &ok), Pattern(5, 7 * C, C + 10));
  EXPECT_EQ(FakeRemote::Get().Take(),
            (std::vector<Fetch>{{5, 7 * C, static_cast<uint32_t>(C)},
                                {5, 8 * C, static_cast<uint32_t>(C)}}));
}

// The installer lays out a streamed file itself: bookkeeping over its own handle, which it keeps.
TEST_F(StreamedFileTest, InstallerStorageOverItsOwnHandle) {
  const std::string path = Path("laid-out");
  File::Handle* handle = nullptr;
  ASSERT_TRUE(File::Open(path.c_str(), File::kModeRead | File::kModeWrite, &handle));
  const std::string data(3 * C + 5, 'd');
  uint32_t count = static_cast<uint32_t>(data.size());
  ASSERT_TRUE(File::WriteAt(handle, data.data(), 0, &count, 0));
  EXPECT_EQ(OpenStreamedStorageFile(handle, false, false), nullptr);  // no trailer yet
  {
    std::unique_ptr<Storage::PartialFile> made = OpenStreamedStorageFile(handle, true, true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetLogicalSize(), data.size());
    EXPECT_EQ(made->GetBlockSize(), C);
    EXPECT_FALSE(made->IsRangePresent(0, 1));
    EXPECT_TRUE(Exists("laid-out.lock"));
    made->MarkRangePresent(0, static_cast<int32_t>(C));
    ASSERT_TRUE(made->RebuildHeader());
  }
  EXPECT_FALSE(Exists("laid-out.lock"));
  // The handle is still the caller's: the bookkeeping written through it reads back.
  std::unique_ptr<Storage::PartialFile> again = OpenStreamedStorageFile(handle, false, false);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->IsRangePresent(0, C));
  EXPECT_FALSE(again->IsRangePresent(C, 1));
  again.reset();
  EXPECT_TRUE(File::Close(handle));
}

}  // namespace
}  // namespace Quillmar::Streaming::Testing
