// The staging cache of a streaming manifest: 128 slots of the chunk size each, shared by every
// streamed file of the manifest, through which fetched blocks pass on their way into the partial
// data files. The memory, use counts and statistics live in the storage tracker
// (Storage::StagingCache); this class is a view that searches, marks and releases slot runs.
//
// A slot handle is a 14-bit word: bits 0-6 the first slot, bits 7-13 the slot count (1-127);
// 0 means none. Its memory starts at first slot x slot size and is count x slot size long.
//
// Threads: any thread. Every operation holds the cache's mutex only while slots are searched,
// marked or released, never while data move. The cache mutex comes after a streamed file's mutex
// and after the storage tracker's mutex.
#pragma once

#include <cstdint>

#include "archive/Packages/Streaming/internal/StorageTracker.h"

namespace Quillmar::Streaming {

using SlotHandle = uint32_t;

inline constexpr int32_t kMaxSlotRun = 127;

inline SlotHandle MakeSlotHandle(int32_t first, int32_t count) {
  return static_cast<SlotHandle>((first & 0x7F) | ((count & 0x7F) << 7));
}
inline int32_t SlotFirst(SlotHandle handle) {
  return static_cast<int32_t>(handle & 0x7F);
}
inline int32_t SlotCount(SlotHandle handle) {
  return static_cast<int32_t>((handle >> 7) & 0x7F);
}

class StagingCache {
 public:
  // The indices of Storage::StagingCache::statistics.
  enum Statistic { kHighestEnd = 0, kLongestRun = 1, kRunsGiven = 2, kInUse = 3, kPeakInUse = 4 };

  explicit StagingCache(Storage::StagingCache& data) : m_data(data) {}

  // The longest run of free slots up to `wanted` (the first of equal length); its slots get use
  // count 1. 0 when no slot is free or `wanted` is below 1.
  SlotHandle TakeRun(int32_t wanted);
  // The first run of exactly `count` free slots, or 0 (always for more than 127).
  SlotHandle TakeExact(int32_t count);
  // Drops one use of each slot of the handle; 0 does nothing.
  void Release(SlotHandle handle);

  uint8_t* Memory(SlotHandle handle) const;
  int32_t SlotSize() const { return m_data.slotSize; }
  uint32_t Statistic(Statistic which);

 private:
  // The next run of free slots at or after `from`, cut at `limit` slots; false when none.
  bool NextFreeRun(int32_t from, int32_t limit, int32_t* first, int32_t* count) const;
  SlotHandle Mark(int32_t first, int32_t count);

  Storage::StagingCache& m_data;
};

// Releases a slot handle when the scope ends, unless marked kept.
class SlotGuard {
 public:
  SlotGuard(StagingCache cache, SlotHandle handle) : m_cache(cache), m_handle(handle) {}
  ~SlotGuard() {
    if (!m_kept) m_cache.Release(m_handle);
  }
  SlotGuard(const SlotGuard&) = delete;
  SlotGuard& operator=(const SlotGuard&) = delete;

  void Keep() { m_kept = true; }
  SlotHandle Handle() const { return m_handle; }

 private:
  bool m_kept = false;
  StagingCache m_cache;
  SlotHandle m_handle;
};

}  // namespace Quillmar::Streaming
