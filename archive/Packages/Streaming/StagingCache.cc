/*
 * Hands out runs of adjacent staging slots and takes them back; a slot is free while its use count
 * is 0. TakeRun and TakeExact search with NextFreeRun and claim with Mark under one hold of the
 * cache's mutex, so a run found free cannot be taken by another thread in between. The caller
 * turns the handle into an address with Memory and gives it back through Release; handle 0 stands
 * for no slots.
 */
#include "archive/Packages/Streaming/internal/StagingCache.h"

#include <algorithm>

#include "core/System/Lock/Mutex.h"

namespace Quillmar::Streaming {

// Takes no lock, so the caller must hold the mutex. With use counts 1,0,0,0,1, `from` 0 and
// `limit` 2 it gives first 1 and count 2.
bool StagingCache::NextFreeRun(int32_t from, int32_t limit, int32_t* first, int32_t* count) const {
  const int32_t slots = std::min(m_data.slotCount, Storage::StagingCache::kSlotCount);
  int32_t i = from;
  while (i < slots && m_data.useCounts[i] != 0) ++i;
  if (i >= slots) return false;
  int32_t end = i;
  while (end < slots && m_data.useCounts[end] == 0 && end - i < limit) ++end;
  *first = i;
  *count = end - i;
  return true;
}

SlotHandle StagingCache::Mark(int32_t first, int32_t count) {
  for (int32_t i = first; i < first + count; ++i) m_data.useCounts[i] = 1;
  uint32_t* stats = m_data.statistics;
  stats[kHighestEnd] = std::max<uint32_t>(stats[kHighestEnd], first + count);
  stats[kLongestRun] = std::max<uint32_t>(stats[kLongestRun], count);
  stats[kRunsGiven] += 1;
  stats[kInUse] += count;
  stats[kPeakInUse] = std::max(stats[kPeakInUse], stats[kInUse]);
  return MakeSlotHandle(first, count);
}

// May give fewer slots than wanted, so the caller has to read the count from the handle.
SlotHandle StagingCache::TakeRun(int32_t wanted) {
  if (wanted < 1 || m_data.useCounts == nullptr) return 0;
  wanted = std::min(wanted, kMaxSlotRun);
  Lock::ScopedRecursiveLock lock(m_data.mutex);
  int32_t bestFirst = -1;
  int32_t bestCount = 0;
  int32_t from = 0;
  int32_t first = 0;
  int32_t count = 0;
  // Ends once the rest cannot beat the best run: with 10 slots and a best of 4, nothing from slot
  // 6 on can be longer.
  while (from < m_data.slotCount - bestCount && NextFreeRun(from, wanted, &first, &count)) {
    if (count > bestCount) {
      bestFirst = first;
      bestCount = count;
    }
    if (count == wanted) break;
    from = first + count;
  }
  if (bestCount == 0) return 0;
  return Mark(bestFirst, bestCount);
}

SlotHandle StagingCache::TakeExact(int32_t count) {
  if (count < 1 || count > kMaxSlotRun || m_data.useCounts == nullptr) return 0;
  Lock::ScopedRecursiveLock lock(m_data.mutex);
  int32_t from = 0;
  int32_t first = 0;
  int32_t run = 0;
  while (NextFreeRun(from, count, &first, &run)) {
    // All or nothing: shorter runs are skipped.
    if (run == count) return Mark(first, count);
    from = first + run;
  }
  return 0;
}

void StagingCache::Release(SlotHandle handle) {
  if (handle == 0 || m_data.useCounts == nullptr) return;
  Lock::ScopedRecursiveLock lock(m_data.mutex);
  const int32_t first = SlotFirst(handle);
  const int32_t end = std::min(first + SlotCount(handle), m_data.slotCount);
  for (int32_t i = first; i < end; ++i) {
    // Decrementing a count of 0 would wrap it and make a free slot look used.
    if (m_data.useCounts[i] == 0) continue;
    if (--m_data.useCounts[i] == 0 && m_data.statistics[kInUse] > 0) {
      m_data.statistics[kInUse] -= 1;
    }
  }
}

uint8_t* StagingCache::Memory(SlotHandle handle) const {
  if (handle == 0 || m_data.memory == nullptr) return nullptr;
  return m_data.memory + static_cast<size_t>(SlotFirst(handle)) * m_data.slotSize;
}

uint32_t StagingCache::Statistic(enum Statistic which) {
  Lock::ScopedRecursiveLock lock(m_data.mutex);
  return m_data.statistics[which];
}

}  // namespace Quillmar::Streaming
