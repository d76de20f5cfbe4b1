// The storage tracker of one streaming manifest: the streamed-file records, the staging cache
// that fetched blocks pass through, and the "Streaming Storage Thread" that writes staged blocks
// back into the partial data files.
//
// Created with the manifest and living as long as it. The tracker owns the records' map (not the
// records: they are counted, StreamedFile.h), the thread, its wake event and stop flag, the
// mutex that guards the records, and the staging cache memory. Lock order: the tracker's mutex
// before a record's, before the staging cache's.
// Threads: any thread may look records up under the mutex; Stop and destruction come from the
// owner's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

#include "core/System/Lock/Event.h"
#include "core/System/Lock/Mutex.h"
#include "core/System/Thread/Thread.h"

namespace Quillmar::Streaming {
class StreamedFile;
}

namespace Quillmar::Storage {

// The staging cache: 128 slots of the chunk size each, a use count per slot and five words of
// statistics (highest slot end used, longest run given, runs given, slots in use, peak in use).
struct StagingCache {
  static constexpr int32_t kSlotCount = 128;

  Lock::RecursiveMutex mutex;
  uint8_t* memory = nullptr;     // kSlotCount x slot size bytes
  uint8_t* useCounts = nullptr;  // kSlotCount bytes
  int32_t slotCount = kSlotCount;
  int32_t slotSize = 0;
  uint32_t statistics[5] = {};
};

// A tracker held by a shared pointer (the manifest's) is kept alive by its records as well.
class StorageTracker : public Thread::IStreamingStorageThread,
                       public std::enable_shared_from_this<StorageTracker> {
 public:
  // One turn of write-back: writes the waiting block writes of one streamed file (at most
  // `byteLimit` bytes) and answers true, or answers false when no file has writes waiting.
  // Called on the storage thread under the tracker's mutex. The default turn writes the first
  // record (id order) with writes waiting.
  using WriteBackTurn = bool (*)(StorageTracker* tracker, uint32_t byteLimit);
  static constexpr uint32_t kWriteBackBytesPerTurn = 0x100000;
  static bool WriteBackFirstRecord(StorageTracker* tracker, uint32_t byteLimit);

  // The staging slots take the process-wide chunk size of the moment (ChunkSize.h).
  StorageTracker();
  ~StorageTracker() override;
  StorageTracker(const StorageTracker&) = delete;
  StorageTracker& operator=(const StorageTracker&) = delete;

  // Null: the storage thread writes nothing back.
  void SetWriteBackTurnForTesting(WriteBackTurn turn) { m_turn.store(turn); }
  // Sets the stop flag, wakes the thread and waits for it to end, then (unless static data are
  // being destroyed) empties the process-wide map of half-written block counts.
  void Stop();
  bool IsStopping() const { return m_stop.load() != 0; }
  // Wakes the storage thread (writes were queued).
  void Wake() { Lock::EventSet(&m_event); }

  std::map<int32_t, Streaming::StreamedFile*>& Records() { return m_records; }
  // The record operations, each under the mutex: the id's record (made when missing, not
  // counted), the id's record or null, unlinking a record, and the sums over the records that
  // have a partial file.
  Streaming::StreamedFile* GetOrCreate(int32_t fileId);
  Streaming::StreamedFile* Find(int32_t fileId);
  void Remove(Streaming::StreamedFile* record);
  void GetTotals(uint64_t* localBytes, uint64_t* totalBytes);
  StagingCache& Cache() { return m_cache; }

  // Thread::IStreamingStorageThread
  Lock::RecursiveMutex& StorageMutex() override { return m_mutex; }
  Lock::Event* StorageEvent() override { return &m_event; }
  Thread::Record*& StorageThread() override { return m_thread; }
  uint32_t RunStorageThread() override;

 private:
  std::atomic<int32_t> m_stop{0};
  std::map<int32_t, Streaming::StreamedFile*> m_records;  // guarded by m_mutex
  Lock::Event m_event;
  Lock::RecursiveMutex m_mutex;
  Thread::Record* m_thread = nullptr;  // guarded by m_mutex
  StagingCache m_cache;
  std::atomic<WriteBackTurn> m_turn{&WriteBackFirstRecord};
};

// Whether the process is destroying its static data (the tracker then leaves the process-wide
// map alone).
bool IsDestroyingStaticData();

}  // namespace Quillmar::Storage
