/*
 * Serves reads of a file that is only partly on disk, fetching the gaps over HTTP and storing them
 * for later reads. Read loops over Plan, which finds the next missing run, and Classify, which
 * cuts the next piece; each piece then comes from the partial file, FetchAligned or
 * FetchUnaligned. ProcessRequest uses the same plan to fill a range without a caller's buffer, one
 * FetchRun and Deliver per call. Blocks staged elsewhere enter through QueueWrite and are stored
 * by WritePending, which the storage thread or Flush drives.
 */
#include "archive/Packages/Streaming/StreamedFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "archive/Packages/Streaming/ChunkSize.h"
#include "archive/Packages/Streaming/ManifestInfo.h"
#include "archive/Packages/Streaming/internal/RequestQueue.h"
#include "core/System/Error/Error.h"
#include "core/System/Thread/Thread.h"
#include "core/System/Time/RateMeter.h"

namespace Quillmar::Streaming {

namespace {

constexpr int32_t kFetchErrorCode = 104;
constexpr const char* kFetchData = "FetchData";

// Records the failed run in the error info and answers false, so that Read can return the call
// directly.
bool FailRun(const char* format, const ReadRun& run) {
  Error::SetLastInfoFormat(kFetchErrorCode, Error::kAreaArchive, format, kFetchData,
                           static_cast<long long>(run.offset), static_cast<long long>(run.length));
  return false;
}

}  // namespace

// Example with chunk size 100, a plan of 250 to 550 and a read of 0 to 600: local 0 to 250,
// unaligned 250 to 300 up to the chunk boundary, aligned 300 to 500 as two whole chunks, unaligned
// 500 to 550. At 550 the plan is used up and Read makes a new one for the rest.
ReadRun Classify(int64_t position, int64_t remaining, const FetchPlan& plan, int32_t chunkSize) {
  ReadRun run{position, 0, kRunLocal};
  // Local runs are cut too: a partial-file read moves at most 32 bits of count.
  if (position < plan.offset) {
    run.length = std::min({remaining, plan.offset - position, kMaxAlignedRun});
    return run;
  }
  // An empty plan at this very position means that nothing is missing from here on, so the
  // remainder is local.
  if (position == plan.offset && plan.length == 0) {
    run.length = std::min(remaining, kMaxAlignedRun);
    return run;
  }
  run.length = std::min(remaining, plan.offset + plan.length - position);
  if (position % chunkSize == 0 && run.length >= chunkSize) {
    run.state = kRunRemoteAligned;
    run.length = std::min(run.length, kMaxAlignedRun);
    // Trimmed after the cap, because the cap itself need not be a multiple of the chunk size.
    run.length -= run.length % chunkSize;
  } else {
    run.state = kRunRemoteUnaligned;
    // Stopping at the chunk boundary lets the next run start aligned.
    run.length = std::min<int64_t>(run.length, chunkSize - position % chunkSize);
  }
  return run;
}

// For a tracker that no shared pointer owns, weak_from_this().lock() gives an empty pointer
// instead of throwing.
StreamedFile::StreamedFile(Storage::StorageTracker* tracker)
    : m_chunkSize(Streaming::GetChunkSize()),
      m_tracker(tracker),
      m_trackerHold(tracker != nullptr ? tracker->weak_from_this().lock() : nullptr) {}

// Entries still queued are not written: their slots go back to the cache and their requests are
// completed as cancelled. The tracker is tested because Cache() dereferences it.
StreamedFile::~StreamedFile() {
  Lock::ScopedRecursiveLock lock(m_mutex);
  for (const PendingWrite& write : m_pending) {
    if (m_tracker != nullptr) Cache().Release(write.slots);
    if (write.request != nullptr) Request::Complete(write.request, true);
  }
  m_pending.clear();
}

int32_t StreamedFile::Release() {
  // Without a tracker there is no map to unlink from, so the atomic count alone decides.
  if (m_tracker == nullptr) {
    const int32_t now = m_references.fetch_sub(1) - 1;
    if (now == 0) delete this;
    return now;
  }
  // The tracker this record keeps alive goes after the lock (it may be the last holder).
  std::shared_ptr<Storage::StorageTracker> keep;
  // Under the tracker's mutex, so that GetStreamedFileRef never hands out a dying record.
  Lock::ScopedRecursiveLock lock(m_tracker->StorageMutex());
  const int32_t now = m_references.fetch_sub(1) - 1;
  if (now == 0) {
    m_tracker->Remove(this);
    // Moved out before the delete: otherwise destroying the record could destroy the tracker,
    // along with the mutex that `lock` still holds.
    keep = std::move(m_trackerHold);
    delete this;
  }
  return now;
}

// ---- Reading ----

bool StreamedFile::Read(int64_t offset, int64_t* count, void* buffer) {
  if (buffer == nullptr || count == nullptr || offset < 0 || *count < 0 ||
      static_cast<uint64_t>(offset) >= m_size)
    return false;
  if (static_cast<uint64_t>(offset + *count) > m_size || offset + *count < offset)
    *count = static_cast<int64_t>(m_size) - offset;
  // Without a partial file there is nothing to plan against or store into: the whole read is one
  // HTTP request, whose length must fit 32 bits.
  if (!m_partial) {
    return m_httpSource && *count <= UINT32_MAX &&
           m_httpSource->ReadAt(buffer, offset, static_cast<uint32_t>(*count));
  }
  uint8_t* out = static_cast<uint8_t*>(buffer);
  int64_t position = offset;
  int64_t remaining = *count;
  int64_t done = 0;
  FetchPlan plan{offset, 0, 0, false};
  bool planned = false;
  while (remaining > 0) {
    // One plan covers the local bytes ahead of a gap and the gap itself. Once the position has
    // passed its end, the rest of the read is planned anew, which finds the next gap.
    if (!planned || position >= plan.offset + plan.length) {
      Plan(position, remaining, &plan);
      planned = true;
    }
    const ReadRun run = Classify(position, remaining, plan, m_chunkSize);
    switch (run.state) {
      case kRunLocal:
        if (!m_partial->ReadAt(out + done, run.offset, static_cast<uint32_t>(run.length)))
          return FailRun("%s - fail to fetch local data: offset %lld amount %lld", run);
        break;
      case kRunRemoteAligned:
        // The last argument is true only for the run that finishes the read; an earlier run never
        // reads ahead.
        if (!FetchAligned(out + done, run, run.offset + run.length == offset + *count))
          return FailRun("%s - fail to fetch remote aligned data: offset %lld amount %lld", run);
        break;
      case kRunRemoteUnaligned:
        if (!FetchUnaligned(out + done, run))
          return FailRun("%s - fail to fetch remote unaligned data: offset %lld amount %lld", run);
        break;
      default:
        Error::SetLastInfoFormat(kFetchErrorCode, Error::kAreaArchive, "%s - invalid chunk state",
                                 kFetchData);
        return false;
    }
    position += run.length;
    done += run.length;
    remaining -= run.length;
  }
  return true;
}

bool StreamedFile::Plan(int64_t offset, int64_t length, FetchPlan* plan) {
  *plan = FetchPlan{offset, length, 0, false};
  if (!m_partial) return false;
  Storage::StorageSource* sources[2] = {m_partial.get(), m_cacheSource.get()};
  Storage::ByteRange range{offset, length};
  const int64_t end = offset + length;
  for (;;) {
    // Each source may move the start past bytes it holds; ask again until nobody moves it.
    bool missing = false;
    // If one source holds bytes 0 to 99 and the other 100 to 199, the first round moves the start
    // to 100 and then 200, and a second round confirms that nobody moves it further. `missing` is
    // reset each round, so it reflects the final start only.
    for (bool moved = true; moved;) {
      moved = false;
      missing = false;
      for (Storage::StorageSource* source : sources) {
        if (source == nullptr) continue;
        const int64_t before = range.offset;
        // The call stands left of the ||, so it is made even when an earlier source has already
        // reported a gap; swapped, this source would be skipped.
        missing = source->FindFirstMissing(&range) || missing;
        moved = moved || range.offset != before;
      }
    }
    if (!missing) {
      // Length 0 is how the callers learn that nothing is missing.
      range.length = 0;
      break;
    }
    // Each source may shorten the range in turn, so what remains is missing from all of them.
    for (Storage::StorageSource* source : sources) {
      if (source != nullptr) source->MeasureMissingRun(&range);
    }
    if (range.length > 0) break;
    // Another reader stored the block found missing before its run was measured: an empty run
    // here would pass for "nothing missing" and the rest of the range for local. Search on.
    range.length = end - range.offset;
  }
  // Widening to whole blocks can move the start before the first missing byte and the end past the
  // range asked for.
  Storage::BlockRequest request{range.offset, range.length, 0};
  m_partial->AlignRequest(&request);
  plan->offset = request.offset;
  plan->length = request.length;
  plan->blockCount = request.blockCount;
  // Nothing missing counts as complete too: the range is whole.
  plan->complete = plan->length == 0 || plan->offset + plan->length >= offset + length;
  // False is not a failure: for a range of 0 to 1000 and a plan of 300 to 600 it says that more
  // may be missing behind the plan.
  return plan->complete;
}

int64_t StreamedFile::ReadAheadAfter(const ReadRun& run) const {
  const int64_t end = run.offset + run.length;
  // A run of 1 MiB allows up to 3 MiB more and a run of 4 MiB up to 4 MiB, both less near the
  // file's end. At 8 MiB or above the room is zero or negative, which the next test turns into no
  // read-ahead.
  const int64_t room = std::min<int64_t>(
      {run.length * kReadAheadFactor, kReadAheadLimit - run.length,
       static_cast<int64_t>(m_size) - end});
  // A remainder shorter than a chunk is not read ahead, even when it would reach the file's end.
  if (room < m_chunkSize) return 0;
  Storage::ByteRange missing{end, room};
  // Only bytes missing directly behind the run count; the first block already present ends the
  // read-ahead.
  if (!m_partial->MeasureMissingRun(&missing)) return 0;
  const int64_t ahead = std::min(missing.length, room);
  // Whole chunks, or up to the file's end.
  return end + ahead == static_cast<int64_t>(m_size) ? ahead : ahead - ahead % m_chunkSize;
}

bool StreamedFile::FetchAligned(void* buffer, const ReadRun& run, bool atReadEnd) {
  if (!m_httpSource) return false;
  const uint32_t length = static_cast<uint32_t>(run.length);
  // A read that ends in a missing run at a chunk boundary is likely followed by the next one:
  // the missing bytes behind it come in the same request, stored but not copied to the caller.
  const int64_t ahead = atReadEnd ? ReadAheadAfter(run) : 0;
  if (ahead > 0) {
    // One buffer per thread, so parallel reads do not share it. It only grows, and kReadAheadLimit
    // bounds it because the run and its read-ahead together stay within that limit.
    thread_local std::vector<uint8_t> scratch;
    const size_t total = static_cast<size_t>(run.length + ahead);
    if (scratch.size() < total) scratch.resize(total);
    if (m_httpSource->ReadAt(scratch.data(), run.offset, static_cast<uint32_t>(total))) {
      std::memcpy(buffer, scratch.data(), length);
      Util::RateMeter::Process().AddBytes(total);
      m_partial->WriteBlocks(scratch.data(), run.offset, static_cast<uint32_t>(total));
      return true;
    }
    // The wider request failed: the run alone is tried.
  }
  // Reached without read-ahead or after the wider request failed; here the bytes go straight into
  // the caller's buffer.
  if (!m_httpSource->ReadAt(buffer, run.offset, length)) return false;
  StagingCache cache = Cache();
  // Rounds up: a run of 250 bytes with slots of 100 needs 3.
  const int64_t slotsNeeded = (run.length + cache.SlotSize() - 1) / cache.SlotSize();
  // Staging is optional here. If the run needs more slots than one handle can cover, or no free
  // run is long enough, the handle is 0 and the blocks are stored from the caller's buffer.
  SlotGuard slots(
      cache, slotsNeeded <= kMaxSlotRun ? cache.TakeExact(static_cast<int32_t>(slotsNeeded)) : 0);
  if (slots.Handle() != 0) {
    std::memcpy(cache.Memory(slots.Handle()), buffer, length);
    m_partial->WriteBlocks(cache.Memory(slots.Handle()), run.offset, length);
  } else {
    m_partial->WriteBlocks(buffer, run.offset, length);
  }
  // A failed store leaves the blocks missing: they are fetched again next time.
  return true;
}

// Fetches whole blocks around the run, since the partial file stores blocks, and copies out only
// the part asked for. With blocks of 100, a run of 250 to 300 becomes a request for 200 to 300,
// and the copy starts 50 bytes into the slot.
bool StreamedFile::FetchUnaligned(void* buffer, const ReadRun& run) {
  if (!m_httpSource) return false;
  Storage::BlockRequest request{run.offset, run.length, 0};
  m_partial->AlignRequest(&request);
  StagingCache cache = Cache();
  // The widened request must fit one slot and must not start after the run, or the copy below
  // would begin before the slot's memory.
  if (request.length > cache.SlotSize() || request.offset > run.offset) return false;
  SlotGuard slot(cache, cache.TakeRun(1));
  // Unlike in FetchAligned, a slot is required: with none free the read fails.
  if (slot.Handle() == 0) return false;
  uint8_t* memory = cache.Memory(slot.Handle());
  const uint32_t length = static_cast<uint32_t>(request.length);
  if (!m_httpSource->ReadAt(memory, request.offset, length)) return false;
  std::memcpy(buffer, memory + (run.offset - request.offset), static_cast<size_t>(run.length));
  // The answer is not used, because the caller already has its bytes whether or not the store
  // succeeds.
  Deliver(slot.Handle(), request.offset, length);
  return true;
}

bool StreamedFile::Deliver(SlotHandle slots, int64_t offset, uint32_t length) {
  // Counted before the store, so bytes that were fetched but not stored are in the rate too.
  Util::RateMeter::Process().AddBytes(length);
  return m_partial && m_partial->WriteBlocks(Cache().Memory(slots), offset, length);
}

int32_t StreamedFile::ProcessRequest(const Request& request) {
  // The second comparison catches an offset and length whose sum wrapped around and would look
  // small.
  if (!m_partial || request.offset + request.length > m_size ||
      request.offset + request.length < request.offset)
    return kRequestFailed;
  FetchPlan plan;
  Plan(static_cast<int64_t>(request.offset), static_cast<int64_t>(request.length), &plan);
  if (plan.length != 0) {
    SlotHandle handle = 0;
    if (!FetchRun(&plan, &handle)) return kRequestFailed;
    // Guarded only now: FetchRun gives its slots back itself when it fails, so there is a handle
    // to look after only on success.
    SlotGuard slots(Cache(), handle);
    if (!Deliver(handle, plan.offset, static_cast<uint32_t>(plan.length))) return kRequestFailed;
  }
  // Read from the plan rather than from Plan's answer, because FetchRun clears it when it has to
  // shrink the run.
  return plan.complete ? kRequestDone : kRequestMore;
}

// Example with slots of 256 KiB: a plan of 1 MiB wants 4 slots. If the longest free run is 2, the
// room is 512 KiB, the plan is cut to that and marked incomplete, and the request's next step
// plans the rest.
bool StreamedFile::FetchRun(FetchPlan* plan, SlotHandle* slots) {
  if (!m_httpSource) return false;
  StagingCache cache = Cache();
  const int64_t slotSize = cache.SlotSize();
  const int64_t wanted = std::min<int64_t>((plan->length + slotSize - 1) / slotSize, kMaxSlotRun);
  const SlotHandle handle = cache.TakeRun(static_cast<int32_t>(wanted));
  if (handle == 0) return false;
  const int64_t room = SlotCount(handle) * slotSize;
  if (room < plan->length) {
    // Fewer slots than the run needs: fetch whole blocks that fit, the next step does the rest.
    const int64_t blockSize = m_partial->GetBlockSize();
    plan->length = room - room % blockSize;
    plan->complete = false;
    // Not even one whole block fits the slots that were free.
    if (plan->length == 0) {
      cache.Release(handle);
      return false;
    }
  }
  if (!m_httpSource->ReadAt(cache.Memory(handle), plan->offset,
                            static_cast<uint32_t>(plan->length))) {
    cache.Release(handle);
    return false;
  }
  *slots = handle;
  return true;
}

bool StreamedFile::WriteBlocks(const void* buffer, int64_t offset, uint32_t count) {
  return m_partial && m_partial->WriteBlocks(buffer, offset, count);
}

// ---- Pending writes ----

void StreamedFile::QueueWrite(Request* request, SlotHandle slots, uint64_t offset,
                              uint32_t length) {
  // Counted before the entry is visible: the storage thread may write it, and drop this reference,
  // as soon as it is in the queue.
  AddRef();  // dropped when the entry has been written
  {
    Lock::ScopedRecursiveLock lock(m_mutex);
    m_pending.push_back(PendingWrite{request, slots, offset, length});
  }
  // Comes after the push, so the woken thread finds the entry, and after the record's mutex is
  // released.
  if (m_tracker != nullptr) Thread::WakeStreamingStorage(m_tracker);
}

bool StreamedFile::WritePending(uint32_t byteLimit) {
  int32_t written = 0;
  bool empty = false;
  {
    Lock::ScopedRecursiveLock lock(m_mutex);
    uint64_t bytes = 0;
    StagingCache cache = Cache();
    // The limit is tested before each entry, so at least one is written and the sum may pass the
    // limit by part of an entry. With a limit of 10 and entries of 6, 6 and 6, two are written.
    while (!m_pending.empty() && bytes <= byteLimit) {
      // A copy, because its length is still read after pop_front has destroyed the entry.
      const PendingWrite write = m_pending.front();
      const bool ok =
          m_partial && m_partial->WriteBlocks(cache.Memory(write.slots),
                                              static_cast<int64_t>(write.offset), write.length);
      // A failed write is not tried again: the entry leaves the queue and its request is completed
      // as cancelled.
      if (write.request != nullptr) Request::Complete(write.request, !ok);
      cache.Release(write.slots);
      m_pending.pop_front();
      bytes += write.length;
      ++written;
    }
    empty = m_pending.empty();
  }
  // The references of the written entries; the caller holds one of its own.
  for (int32_t i = 0; i < written; ++i) Release();
  return empty;
}

// Only a snapshot: another thread may add or write entries as soon as the lock is gone.
bool StreamedFile::HasPendingWrites() {
  Lock::ScopedRecursiveLock lock(m_mutex);
  return !m_pending.empty();
}

bool StreamedFile::Flush() {
  // Not under the record's mutex: WritePending drops the written entries' references, which
  // takes the tracker's mutex, and the storage thread takes the tracker's mutex before this
  // one. Entries queued meanwhile may be written by either thread; each is written once.
  while (!WritePending(kFlushBytesPerPass)) {
  }
  // Keeps WritePending from storing blocks during the flush. A record without a partial file has
  // nothing to save and answers true.
  Lock::ScopedRecursiveLock lock(m_mutex);
  return !m_partial || m_partial->FlushToDisk();
}

// ---- Thin forms ----

bool StreamedFile::IsWholeFilePresent() const {
  return m_partial && m_partial->IsRangePresent(0, static_cast<int64_t>(m_size));
}
bool StreamedFile::IsRangePresent(int64_t offset, int64_t length) const {
  return m_partial && m_partial->IsRangePresent(offset, length);
}
bool StreamedFile::ReadLocal(void* buffer, int64_t offset, int64_t count) const {
  // The range test comes before the cast: a count of 2^32 + 10 would otherwise be cut to 10 and
  // pass for a full read.
  return m_partial && count >= 0 && count <= UINT32_MAX &&
         m_partial->ReadAt(buffer, offset, static_cast<uint32_t>(count));
}
bool StreamedFile::IsVersion(int32_t version) const {
  return m_partial && m_partial->IsVersion(version);
}
bool StreamedFile::IsSameFile(const char* path, uint64_t size, int32_t version) const {
  return m_partial && m_partial->IsSameFile(path, size, version);
}
uint64_t StreamedFile::GetPresentBytes(int64_t offset, int64_t length) const {
  return m_partial ? m_partial->GetPresentBytes(offset, length) : 0;
}
bool StreamedFile::MarkRangeMissing(int64_t offset, int64_t length) {
  return m_partial && m_partial->MarkRangeMissing(offset, length);
}
// Goes only to the HTTP source and stores nothing, so the bytes stay missing in the partial file.
bool StreamedFile::ReadRemote(const Storage::ByteRange& range, void* buffer) const {
  return m_httpSource && range.length >= 0 && range.length <= UINT32_MAX &&
         m_httpSource->ReadAt(buffer, range.offset, static_cast<uint32_t>(range.length));
}

}  // namespace Quillmar::Streaming
