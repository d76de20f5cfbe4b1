// The storage of one streamed file: its logical size, its local partial data file, the sources
// that can supply its missing bytes (a cache source and the HTTP source of the manifest's
// servers) and a back-pointer to the manifest's storage tracker, which keeps one record per file
// id. Reads are cut into local runs (read from the partial file) and missing runs (fetched,
// stored into the partial file and copied to the caller); fetched blocks pass through the
// manifest's staging cache. The record also serves the fetch requests of the request queue and
// keeps a queue of pending block writes that the "Streaming Storage Thread" writes out.
//
// Ownership: made by StorageTracker::GetOrCreate (uncounted, kept in the tracker's map), shared
// by counted references (StreamedFileRef); the last Release unlinks the record from its tracker
// and deletes it. A record keeps a tracker that is held by a shared pointer (the manifest's)
// alive, so a record referenced after its manifest was dropped still unlinks itself safely; a
// tracker owned otherwise must outlive its records. Each pending write holds a reference, so a
// record lives until its queued writes are out.
//
// Threads: reads of one record run in parallel without a record lock (the partial file keeps its
// presence bits atomic). The record's mutex guards the pending writes. Lock order: the tracker's
// mutex, the record's mutex, the staging cache's mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

#include "archive/Packages/Storage/PartialFileBase.h"
#include "archive/Packages/Storage/StorageSource.h"
#include "archive/Packages/Streaming/internal/StagingCache.h"
#include "archive/Packages/Streaming/internal/StorageTracker.h"
#include "core/System/Lock/Mutex.h"

namespace Quillmar::Streaming {

struct Request;

// A block write waiting for the storage thread. The entry owns one reference of its request
// (when there is one) and keeps its staging slots until written.
struct PendingWrite {
  Request* request = nullptr;
  SlotHandle slots = 0;
  uint64_t offset = 0;
  uint32_t length = 0;
};

// The first missing run of a range, widened to whole blocks of the partial file; `complete`
// when nothing of the range is missing after it.
struct FetchPlan {
  int64_t offset = 0;
  int64_t length = 0;
  int32_t blockCount = 0;
  bool complete = false;
};

// The states of a run of a read.
enum RunState : int32_t { kRunLocal = 1, kRunRemoteAligned = 2, kRunRemoteUnaligned = 3 };

struct ReadRun {
  int64_t offset = 0;
  int64_t length = 0;
  int32_t state = 0;
};

// The next run of a read at `position` with `remaining` bytes left under `plan`, for chunk size
// `chunkSize`. Missing runs at a chunk boundary of at least one chunk are whole chunks (at most
// kMaxAlignedRun bytes); other missing runs end at the next chunk boundary; local runs are at
// most kMaxAlignedRun bytes.
ReadRun Classify(int64_t position, int64_t remaining, const FetchPlan& plan, int32_t chunkSize);
inline constexpr int64_t kMaxAlignedRun = int64_t{1} << 30;

// The answers of ProcessRequest.
enum RequestStep : int32_t { kRequestDone = 0, kRequestMore = 1, kRequestFailed = 2 };

// The byte limits of the write-back.
inline constexpr uint32_t kFlushBytesPerPass = 0xA00000;

// Read-ahead of a read that ends in a missing run at a chunk boundary: up to this many times the
// run, and never a request of more than kReadAheadLimit bytes with the run.
inline constexpr int64_t kReadAheadFactor = 3;
inline constexpr int64_t kReadAheadLimit = 8 << 20;

class StreamedFile {
 public:
  explicit StreamedFile(Storage::StorageTracker* tracker);
  ~StreamedFile();
  StreamedFile(const StreamedFile&) = delete;
  StreamedFile& operator=(const StreamedFile&) = delete;

  int32_t AddRef() { return m_references.fetch_add(1) + 1; }
  // Drops a reference; the last one unlinks the record from its tracker (under the tracker's
  // mutex, so that lookups never hand out a dying record) and deletes it.
  int32_t Release();
  int32_t RefCount() const { return m_references.load(); }

  // ---- Set-up (the streaming layer's open) ----
  void SetSize(uint64_t size) { m_size = size; }
  uint64_t GetSize() const { return m_size; }
  int32_t GetChunkSize() const { return m_chunkSize; }
  // Each replaces (and deletes) what the record had.
  void SetPartialFile(std::unique_ptr<Storage::PartialFileBase> partial) {
    m_partial = std::move(partial);
  }
  void SetCacheSource(std::unique_ptr<Storage::StorageSource> source) {
    m_cacheSource = std::move(source);
  }
  void SetHttpSource(std::unique_ptr<Storage::HttpSource> source) {
    m_httpSource = std::move(source);
  }
  Storage::PartialFileBase* GetPartialFile() const { return m_partial.get(); }
  Storage::HttpSource* GetHttpSource() const { return m_httpSource.get(); }
  Storage::StorageTracker* GetTracker() const { return m_tracker; }

  // ---- Reading and writing ----

  // Reads `*count` bytes at `offset` (cut at the file's end; `*count` gets the cut count) into
  // the buffer, fetching what is missing. False for a null buffer, an offset at or past the end,
  // or a failed run (code 104, area 4, "FetchData - ..."); the buffer may then hold part.
  bool Read(int64_t offset, int64_t* count, void* buffer);
  // The partial file's WriteBlocks; false without a partial file.
  bool WriteBlocks(const void* buffer, int64_t offset, uint32_t count);
  // The first missing run of the range; answers plan->complete. Without a partial file the
  // plan is the whole range, not complete.
  bool Plan(int64_t offset, int64_t length, FetchPlan* plan);
  // One step of a fetch request: kRequestDone when its range is whole, kRequestMore when a
  // further step is needed, kRequestFailed for a range past the end, a record without partial
  // file, or a fetch or store that failed.
  int32_t ProcessRequest(const Request& request);

  // Queues a block write of the staged slots (whose ownership passes to the queue) and of the
  // request's reference (null allowed), then wakes the storage thread.
  void QueueWrite(Request* request, SlotHandle slots, uint64_t offset, uint32_t length);
  // Writes pending writes until more than `byteLimit` bytes were written; completes each
  // entry's request (cancelled when its write failed). True when none are left. The caller
  // holds a reference (the written entries drop theirs).
  bool WritePending(uint32_t byteLimit);
  bool HasPendingWrites();
  // Writes every pending write (10 MiB per pass), then saves the partial file's bitfield and
  // flushes its data to disk. The caller holds a reference. False when a save or flush failed.
  bool Flush();

  // ---- Thin forms on the partial file and the HTTP source (0 or false without them) ----
  bool IsWholeFilePresent() const;
  bool IsRangePresent(int64_t offset, int64_t length) const;
  bool ReadLocal(void* buffer, int64_t offset, int64_t count) const;
  bool IsVersion(int32_t version) const;
  bool IsSameFile(const char* path, uint64_t size, int32_t version) const;
  uint64_t GetPresentBytes(int64_t offset, int64_t length) const;
  bool MarkRangeMissing(int64_t offset, int64_t length);
  bool ReadRemote(const Storage::ByteRange& range, void* buffer) const;

 private:
  StagingCache Cache() const { return StagingCache(m_tracker->Cache()); }
  // `atReadEnd`: the run ends where the read does (read-ahead may widen its request).
  bool FetchAligned(void* buffer, const ReadRun& run, bool atReadEnd);
  // The missing bytes right behind the run that its request takes along (0 for none).
  int64_t ReadAheadAfter(const ReadRun& run) const;
  bool FetchUnaligned(void* buffer, const ReadRun& run);
  // Fetches the plan's run into staging slots kept for the caller; the plan shrinks (and is no
  // longer complete) when fewer slots were free than it needs.
  bool FetchRun(FetchPlan* plan, SlotHandle* slots);
  bool Deliver(SlotHandle slots, int64_t offset, uint32_t length);

  uint64_t m_size = 0;
  int32_t m_chunkSize;
  std::atomic<int32_t> m_references{0};
  std::unique_ptr<Storage::PartialFileBase> m_partial;
  std::unique_ptr<Storage::StorageSource> m_cacheSource;
  std::unique_ptr<Storage::HttpSource> m_httpSource;
  std::deque<PendingWrite> m_pending;  // guarded by m_mutex
  Storage::StorageTracker* m_tracker;
  std::shared_ptr<Storage::StorageTracker> m_trackerHold;  // empty unless the tracker is shared
  Lock::RecursiveMutex m_mutex;
};

// A counted reference of a streamed file. Copying adds a reference (the new one before the old
// is dropped); Reset drops the held one.
class StreamedFileRef {
 public:
  StreamedFileRef() = default;
  explicit StreamedFileRef(StreamedFile* file) : m_file(file) {
    if (m_file != nullptr) m_file->AddRef();
  }
  StreamedFileRef(const StreamedFileRef& other) : StreamedFileRef(other.m_file) {}
  StreamedFileRef(StreamedFileRef&& other) noexcept : m_file(other.m_file) {
    other.m_file = nullptr;
  }
  StreamedFileRef& operator=(const StreamedFileRef& other) {
    if (other.m_file != nullptr) other.m_file->AddRef();
    StreamedFile* old = m_file;
    m_file = other.m_file;
    if (old != nullptr) old->Release();
    return *this;
  }
  StreamedFileRef& operator=(StreamedFileRef&& other) noexcept {
    if (this != &other) {
      Reset();
      m_file = other.m_file;
      other.m_file = nullptr;
    }
    return *this;
  }
  ~StreamedFileRef() { Reset(); }

  void Reset() {
    StreamedFile* old = m_file;
    m_file = nullptr;
    if (old != nullptr) old->Release();
  }
  StreamedFile* Get() const { return m_file; }
  StreamedFile* operator->() const { return m_file; }
  explicit operator bool() const { return m_file != nullptr; }

 private:
  StreamedFile* m_file = nullptr;
};

// The record of the id on the tracker as a counted reference (made when missing); the
// reference is taken under the tracker's mutex.
StreamedFileRef GetStreamedFileRef(Storage::StorageTracker* tracker, int32_t fileId);

// StorageTracker::GetTotals on the current manifest.
void GetStorageTotals(uint64_t* localBytes, uint64_t* totalBytes);

}  // namespace Quillmar::Streaming
