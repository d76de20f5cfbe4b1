// The storage tracker of a streaming manifest: its staging cache, its thread and its stop.
#include "archive/Packages/Streaming/internal/StorageTracker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

#include "archive/Packages/Storage/PartialBlockTracker.h"
#include "core/System/Thread/Thread.h"

namespace Quillmar::Storage {
namespace {

TEST(StorageTrackerTest, StopWithoutThreadClearsTheKeptBlockCounts) {
  {
    PartialBlockTracker tracker(4, 4, 0, "/x/data.lock");
    EXPECT_FALSE(tracker.Add(1, 0, 2));
  }
  EXPECT_EQ(PartialBlockMapEntriesForTesting("/x/data.lock"), 1u);
  {
    // A new tracker of the same key takes the counts over.
    PartialBlockTracker tracker(4, 4, 0, "/x/data.lock");
    EXPECT_TRUE(tracker.Add(1, 2, 2));
    EXPECT_FALSE(tracker.Add(2, 0, 1));
  }
  StorageTracker storage;
  EXPECT_EQ(storage.Cache().slotCount, 128);
  EXPECT_NE(storage.Cache().memory, nullptr);
  storage.Stop();
  EXPECT_TRUE(storage.IsStopping());
  EXPECT_EQ(PartialBlockMapEntriesForTesting("/x/data.lock"), 0u);
}

std::atomic<int> g_turns{0};
bool CountTurn(StorageTracker*, uint32_t limit) {
  EXPECT_EQ(limit, StorageTracker::kWriteBackBytesPerTurn);
  return g_turns.fetch_add(1) % 3 != 2;  // two files' worth, then nothing waiting
}

TEST(StorageTrackerTest, ThreadRunsWriteBackTurnsWhenWokenAndStops) {
  StorageTracker storage;
  storage.SetWriteBackTurnForTesting(&CountTurn);
  ASSERT_EQ(Thread::StartStreamingStorage(&storage), 1);
  EXPECT_EQ(Thread::StartStreamingStorage(&storage), 1);  // started once
  storage.Wake();
  for (int i = 0; i < 2000 && g_turns.load() < 3; ++i) usleep(1000);
  EXPECT_GE(g_turns.load(), 3);
  storage.Stop();
  EXPECT_EQ(storage.StorageThread(), nullptr);
}

}  // namespace
}  // namespace Quillmar::Storage
