/*
 * Runs write-back on a storage thread that sleeps on an event. Once woken, it calls the current
 * turn function until that returns false, is null or a stop is requested. Stop sets the flag,
 * wakes the thread and joins it, which the destructor needs before it frees the staging cache and
 * the event.
 */
#include "archive/Packages/Storage/StorageTracker.h"

#include "archive/Packages/Storage/ChunkSize.h"
#include "archive/Packages/Storage/PartialBlockTracker.h"
#include "core/System/Memory/Memory.h"

namespace Quillmar::Storage {

namespace {

std::atomic<bool> g_destroyingStatics{false};

// Destroyed with the static data of the process: from then on nobody touches the map.
struct StaticsWatch {
  ~StaticsWatch() { g_destroyingStatics.store(true); }
} g_staticsWatch;

}  // namespace

bool IsDestroyingStaticData() {
  return g_destroyingStatics.load();
}

StorageTracker::StorageTracker() {
  Lock::EventCreate(&m_event);
  m_cache.slotSize = Quillmar::Streaming::GetChunkSize();
  m_cache.memory = static_cast<uint8_t*>(QM_ALLOC(
      static_cast<size_t>(StagingCache::kSlotCount) * m_cache.slotSize, 0, "StagingCache memory"));
  m_cache.useCounts = static_cast<uint8_t*>(
      QM_ALLOC(StagingCache::kSlotCount, Quillmar::Memory::kZeroFill, "StagingCache uses"));
}

StorageTracker::~StorageTracker() {
  Stop();
  Quillmar::Memory::Free(m_cache.memory);
  Quillmar::Memory::Free(m_cache.useCounts);
  Lock::EventDestroy(&m_event);
}

void StorageTracker::Stop() {
  Thread::Record* thread = nullptr;
  {
    Lock::ScopedRecursiveLock lock(m_mutex);
    m_stop.store(1);
    Lock::EventSet(&m_event);
    thread = m_thread;
    // Cleared under the mutex, so a later Stop, such as the destructor's after an explicit one,
    // finds null and does not join twice.
    m_thread = nullptr;
  }
  // Joined outside the mutex: the thread takes it to look for work.
  if (thread != nullptr) {
    Thread::Join(thread);
    Thread::Release(thread);
  }
  if (!IsDestroyingStaticData()) ClearPartialBlockMap();
}

uint32_t StorageTracker::RunStorageThread() {
  while (m_stop.load() == 0) {
    Lock::EventWait(&m_event);
    while (m_stop.load() == 0) {
      WriteBackTurn turn = m_turn.load();
      if (turn == nullptr) break;
      // Held for one turn only; the gap between turns lets Stop take the mutex while work remains.
      Lock::ScopedRecursiveLock lock(m_mutex);
      if (!turn(this, kWriteBackBytesPerTurn)) break;
    }
  }
  return 0;
}

}  // namespace Quillmar::Storage
