/*
 * Keeps the map from file id to streamed file record, owns the staging cache's buffers and runs
 * the loop that writes queued blocks out in the background. The loop sleeps on an event and then
 * calls a replaceable step, m_turn, until the step reports no more work; WriteBackFirstRecord has
 * the form of such a step. The recursive mutex guards the map and is held through each step, so
 * lookups, removals and write-back exclude one another.
 */
#include "archive/Packages/Streaming/internal/StorageTracker.h"

#include "archive/Packages/Storage/PartialBlockTracker.h"
#include "archive/Packages/Streaming/ChunkSize.h"
#include "archive/Packages/Streaming/ManifestInfo.h"
#include "archive/Packages/Streaming/StreamedFile.h"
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
  // Zero filled, so that each slot starts out free.
  m_cache.useCounts = static_cast<uint8_t*>(
      QM_ALLOC(StagingCache::kSlotCount, Quillmar::Memory::kZeroFill, "StagingCache uses"));
}

StorageTracker::~StorageTracker() {
  // The thread must be gone before the buffers and the event it uses are freed.
  Stop();
  Quillmar::Memory::Free(m_cache.memory);
  Quillmar::Memory::Free(m_cache.useCounts);
  Lock::EventDestroy(&m_event);
}

void StorageTracker::Stop() {
  Thread::Record* thread = nullptr;
  {
    Lock::ScopedRecursiveLock lock(m_mutex);
    // The flag is set before the event: a thread woken first could still read 0 and go back to
    // sleep.
    m_stop.store(1);
    Lock::EventSet(&m_event);
    thread = m_thread;
    // Cleared under the mutex, so that a second Stop, such as the destructor's, does not join the
    // same thread again.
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
      // Taken anew for each turn, which gives other threads a chance at the map between turns.
      Lock::ScopedRecursiveLock lock(m_mutex);
      if (!turn(this, kWriteBackBytesPerTurn)) break;
    }
  }
  return 0;
}

bool StorageTracker::WriteBackFirstRecord(StorageTracker* tracker, uint32_t byteLimit) {
  Lock::ScopedRecursiveLock lock(tracker->StorageMutex());
  for (const auto& [id, record] : tracker->Records()) {
    if (!record->HasPendingWrites()) continue;
    // WritePending drops the references of the entries it wrote; without this one the record could
    // be deleted while still running.
    Streaming::StreamedFileRef hold(record);
    record->WritePending(byteLimit);
    // Leaves after one record because dropping `hold` may erase it from the map and invalidate the
    // iterator. True asks for another turn, even if this record is now empty.
    return true;
  }
  return false;
}


Streaming::StreamedFile* StorageTracker::GetOrCreate(int32_t fileId) {
  Lock::ScopedRecursiveLock lock(m_mutex);
  // A reference into the map: a new id gets a null entry here, which the next line fills in place.
  Streaming::StreamedFile*& record = m_records[fileId];
  if (record == nullptr) record = new Streaming::StreamedFile(this);
  return record;
}

Streaming::StreamedFile* StorageTracker::Find(int32_t fileId) {
  Lock::ScopedRecursiveLock lock(m_mutex);
  const auto found = m_records.find(fileId);
  return found != m_records.end() ? found->second : nullptr;
}

void StorageTracker::Remove(Streaming::StreamedFile* record) {
  Lock::ScopedRecursiveLock lock(m_mutex);
  // Searched by pointer, since a record does not know its id.
  for (auto it = m_records.begin(); it != m_records.end(); ++it) {
    if (it->second == record) {
      m_records.erase(it);
      return;
    }
  }
}

// Adds to the two values, so the caller must set them first. Records without a partial file count
// in neither.
void StorageTracker::GetTotals(uint64_t* localBytes, uint64_t* totalBytes) {
  Lock::ScopedRecursiveLock lock(m_mutex);
  for (const auto& [id, record] : m_records) {
    const PartialFileBase* partial = record->GetPartialFile();
    if (partial == nullptr) continue;
    *totalBytes += record->GetSize();
    *localBytes += partial->GetLocalSize();
  }
}

}  // namespace Quillmar::Storage

namespace Quillmar::Streaming {

StreamedFileRef GetStreamedFileRef(Storage::StorageTracker* tracker, int32_t fileId) {
  // Held over both lookup and count, or the last Release could delete the record in between.
  // GetOrCreate locks the same mutex again, which works because it is recursive.
  Lock::ScopedRecursiveLock lock(tracker->StorageMutex());
  return StreamedFileRef(tracker->GetOrCreate(fileId));
}

void GetStorageTotals(uint64_t* localBytes, uint64_t* totalBytes) {
  GetManifestInfo()->Tracker().GetTotals(localBytes, totalBytes);
}

}  // namespace Quillmar::Streaming
