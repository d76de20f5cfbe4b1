// Storage sources and the storage tracker's thread.
#include <atomic>
#include <cstring>

#include "archive/Packages/Storage/PartialBlockTracker.h"
#include "archive/Packages/Storage/StorageSource.h"
#include "archive/Packages/Storage/StorageTracker.h"
#include "archive/Packages/Storage/tests/StorageTestSupport.h"

namespace Quillmar::Storage::Testing {
namespace {

// A cache source has no bytes of its own to give and reports no missing range. The request comes
// back unaligned.
TEST(StorageSourceTest, CacheSourceSuppliesAndFindsNothing) {
  CacheSource cache;
  EXPECT_EQ(cache.GetKind(), StorageSource::kKindCache);
  char buffer[4];
  EXPECT_FALSE(cache.ReadAt(buffer, 0, 4));
  ByteRange range{0, 100};
  EXPECT_FALSE(cache.FindFirstMissing(&range));
  EXPECT_FALSE(cache.MeasureMissingRun(&range));
  BlockRequest request{3, 5, 0};
  cache.AlignRequest(&request);
  EXPECT_EQ(request.offset, 3);
  EXPECT_EQ(request.length, 5);
}

// The fill value joins id and offset, which lets the test check both from a single byte.
bool FillWithId(const HttpSource& source, void* buffer, int64_t offset, uint32_t count) {
  std::memset(buffer, source.FileId() + static_cast<int>(offset), count);
  return true;
}

// Reads fail while no fetch is installed, succeed inside the 100 bytes, and fail for 98 to 102
// although the fetch would return true. The fetch is cleared at the end because it outlives the
// source.
TEST(StorageSourceTest, HttpSourceReadsThroughTheInstalledFetch) {
  HttpSource source(7, 100);
  EXPECT_EQ(source.GetKind(), StorageSource::kKindHttp);
  char buffer[4] = {};
  SetHttpRangeFetch(nullptr);
  EXPECT_FALSE(source.ReadAt(buffer, 0, 4));
  SetHttpRangeFetch(&FillWithId);
  EXPECT_TRUE(source.ReadAt(buffer, 1, 4));
  EXPECT_EQ(buffer[0], 8);
  EXPECT_FALSE(source.ReadAt(buffer, 98, 4));  // past the file's size
  SetHttpRangeFetch(nullptr);
}

// Partial counts are kept under the lock path and outlive the tracker that made them. No thread is
// started here, so Stop itself has to drop them.
TEST(StorageTrackerTest, StopWithoutThreadClearsTheKeptBlockCounts) {
  {
    PartialBlockTracker tracker(4, 4, 0, "/x/data.lock");
    // Block 1 has 2 of its 4 bytes, so it is not complete yet.
    EXPECT_FALSE(tracker.Add(1, 0, 2));
  }
  EXPECT_EQ(PartialBlockMapEntriesForTesting("/x/data.lock"), 1u);
  {
    // A new tracker of the same key takes the counts over.
    PartialBlockTracker tracker(4, 4, 0, "/x/data.lock");
    // Bytes 2 and 3 complete block 1 only if the first tracker's 2 bytes were carried over.
    EXPECT_TRUE(tracker.Add(1, 2, 2));
    // One byte of block 2 leaves a partial count behind for Stop to clear.
    EXPECT_FALSE(tracker.Add(2, 0, 1));
  }
  StorageTracker storage;
  EXPECT_EQ(storage.Cache().slotCount, 128);
  EXPECT_NE(storage.Cache().memory, nullptr);
  storage.Stop();
  EXPECT_TRUE(storage.IsStopping());
  EXPECT_EQ(PartialBlockMapEntriesForTesting("/x/data.lock"), 0u);
}

// Atomic because the storage thread counts while the test thread polls.
std::atomic<int> g_turns{0};
// Returns true for turns 0 and 1 and false for turn 2, then repeats.
bool CountTurn(StorageTracker*, uint32_t limit) {
  EXPECT_EQ(limit, StorageTracker::kWriteBackBytesPerTurn);
  return g_turns.fetch_add(1) % 3 != 2;  // two files' worth, then nothing waiting
}

TEST(StorageTrackerTest, ThreadRunsWriteBackTurnsWhenWokenAndStops) {
  StorageTracker storage;
  storage.SetWriteBackTurn(&CountTurn);
  ASSERT_EQ(Thread::StartStreamingStorage(&storage), 1);
  EXPECT_EQ(Thread::StartStreamingStorage(&storage), 1);  // started once
  storage.Wake();
  // Polls for about two seconds at most and leaves as soon as three turns have run, so a thread
  // that never wakes fails the check below and does not hang the test.
  for (int i = 0; i < 2000 && g_turns.load() < 3; ++i) usleep(1000);
  EXPECT_GE(g_turns.load(), 3);
  storage.Stop();
  EXPECT_EQ(storage.StorageThread(), nullptr);
}

}  // namespace
}  // namespace Quillmar::Storage::Testing
