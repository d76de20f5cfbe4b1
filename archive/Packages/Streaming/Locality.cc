/*
 * Brings byte ranges of archives onto the local disk and reports how much of them is there. A
 * range in a named file is first mapped to its stored span, MD5 entries included, then to a
 * position in the underlying archive file. MakeLocal and MakeLocalAsync turn that position into a
 * request on the current streaming queue; one waits for it, the other reports through a callback.
 * For patch files, MakeRangeLocal repeats this for each level of the chain. An archive file with
 * no streamed file behind it counts as local.
 */
#include "archive/Packages/Streaming/Locality.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <string>
#include <utility>

#include "archive/Packages/Kavex/FileHooks.h"
#include "archive/Packages/Kavex/LayerRecord.h"
#include "archive/Packages/Streaming/StreamingFileLayer.h"
#include "core/System/Lock/Event.h"

namespace K = Quillmar::Kavex;
namespace St = Quillmar::Streaming;

namespace Quillmar::Kavex {

namespace {

std::atomic<StreamedFileResolver> g_resolver{nullptr};
// Length of one wait round, read again for each round of MakeLocal.
std::atomic<uint32_t> g_waitMilliseconds{kMakeLocalWaitMilliseconds};

St::StreamedFileRef StreamedFileOfHandle(IArchiveFile* file);

// The streamed file behind an archive file: the resolver's answer, by default the streamed file
// of the archive file's core handle.
St::StreamedFileRef StreamedFileOf(IArchiveFile* file) {
  const StreamedFileResolver resolver = g_resolver.load();
  if (file == nullptr) return {};
  return resolver != nullptr ? resolver(file) : StreamedFileOfHandle(file);
}

// A range of non-negative offset and length whose end fits 63 bits.
bool IsSaneRange(int64_t offset, int64_t length) {
  // Comparing with the maximum minus offset avoids overflowing offset + length. With offset at the
  // maximum minus 10, length 10 passes and 11 does not.
  return offset >= 0 && length >= 0 && length <= std::numeric_limits<int64_t>::max() - offset;
}

// The request over a range, in the state it has at creation (1 already present, 4 no streamed
// file, else 2), held by one reference of the caller.
St::Request* NewRequest(IArchiveFile* file, int64_t offset, int64_t length,
                        St::CompletionCallback* callback, int32_t priority) {
  St::StreamedFileRef streamed = StreamedFileOf(file);
  auto* request = new St::Request(streamed.Get(), static_cast<uint64_t>(offset),
                                  static_cast<uint64_t>(length), callback, priority);
  request->AddRef();
  // This status only marks that there is nothing to fetch. Both MakeLocal and MakeLocalAsync
  // answer it as local, not as an error.
  if (!streamed) {
    request->status.store(St::kRequestFailedStatus);
  } else if (streamed->IsRangePresent(offset, length)) {
    request->status.store(St::kRequestComplete);
  }
  return request;
}

void SetOutcome(LocalityStatus* status, int32_t outcome) {
  if (status != nullptr) status->outcome = outcome;
}

// The streamed file behind the archive file's core handle (none while streaming is off).
St::StreamedFileRef StreamedFileOfHandle(IArchiveFile* file) {
  St::StreamedFileRef streamed;
  if (file != nullptr) St::GetHandleStreamedFile(streamed, file->StorageHandle());
  return streamed;
}

// Offsets from the hooks count from the archive's start, so the base offset is added to get a
// position in the underlying file. An archive without such a file has nothing to fetch and answers
// true.
bool HookMakeLocal(uint64_t archive, int64_t offset, int64_t count, bool wait) {
  ArchiveFileRef file;
  if (!GetArchiveStorage(archive, &file, nullptr) || !file) return true;
  if (!IsSaneRange(offset, count)) return false;
  const int64_t start = file->GetBaseOffset() + offset;
  return wait ? MakeLocal(file.Get(), start, count, nullptr, 0)
              : MakeLocalAsync(file.Get(), start, count, nullptr, 0);
}

}  // namespace

void SetStreamedFileResolver(StreamedFileResolver resolver) {
  g_resolver.store(resolver);
}

void SetMakeLocalWaitForTesting(uint32_t milliseconds) {
  // Zero restores the default wait.
  g_waitMilliseconds.store(milliseconds != 0 ? milliseconds : kMakeLocalWaitMilliseconds);
}

int64_t GetHandleLocalAmount(IArchiveFile* file, int64_t offset, int64_t length) {
  if (file == nullptr) return -1;
  // A range that cannot be measured still asks the file about an empty one, to tell a file that
  // gives no amounts (-1) from one that does (0 present). The amount functions below count a
  // negative answer as fully present.
  if (!IsSaneRange(offset, length)) return file->GetLocalAmount(0, 0) < 0 ? -1 : 0;
  return file->GetLocalAmount(offset, length);
}

// Blocks until the range is present, the request ends otherwise, or all wait rounds have passed. A
// current queue is required even when the range is already present. The status may be null.
bool MakeLocal(IArchiveFile* file, int64_t offset, int64_t length, LocalityStatus* status,
               int32_t priority) {
  St::IQueue* queue = St::GetCurrentQueue();
  if (queue == nullptr || !IsSaneRange(offset, length)) {
    SetOutcome(status, kLocalityOther);
    return false;
  }
  St::Request* request = NewRequest(file, offset, length, nullptr, priority);
  const int32_t initial = request->status.load();
  if (initial != St::kRequestWaiting) {
    // Present already, or nothing streamed behind the file: local as it is.
    St::Request::Release(request);
    SetOutcome(status, kLocalityDone);
    return true;
  }
  // The reference from NewRequest is kept through the wait, so the event and status stay valid
  // whatever the queue does with its own.
  queue->Push(request);
  bool done = false;
  bool ended = false;
  for (int round = 0; round < kMakeLocalWaitRounds && !done && !ended; ++round) {
    const bool signalled =
        Lock::EventWaitTimeout(g_waitMilliseconds.load(), &request->event) != nullptr;
    const int32_t state = request->status.load();
    // A wake alone is not success: the status must also say complete. Cancelled and given up end
    // the loop early, even if the wait timed out.
    done = signalled && state == St::kRequestComplete;
    ended = state == St::kRequestCancelled || state == St::kRequestGivenUp;
  }
  if (!done && !ended) {
    // All rounds have passed without an end, so the request is marked as no longer wanted and its
    // event is set to wake anything else waiting on it.
    request->cancel.store(1);
    request->status.store(St::kRequestGivenUp);
    Lock::EventSet(&request->event);
  }
  // Copied before the release, which may free the request.
  const int32_t state = request->status.load();
  St::Request::Release(request);
  if (state == St::kRequestComplete) {
    SetOutcome(status, kLocalityDone);
    return true;
  }
  // Pending means the wait ran out while the data could still arrive; other ends are reported as
  // kLocalityOther.
  SetOutcome(status, state == St::kRequestWaiting || state == St::kRequestGivenUp ? kLocalityPending
                                                                                  : kLocalityOther);
  // Abandoned, failed or cancelled (as at shutdown): the range is not local.
  return false;
}

// True means the range was queued or needs no fetch, not that its bytes are present; the callback
// tells when they are. False means there is no queue or the range is invalid, and the callback
// then completes without success.
bool MakeLocalAsync(IArchiveFile* file, int64_t offset, int64_t length,
                    St::CompletionCallback* callback, int32_t priority) {
  // Our own reference keeps the callback from completing before the answer is known.
  if (callback != nullptr) callback->AddRef();
  bool answer = false;
  St::IQueue* queue = St::GetCurrentQueue();
  if (queue != nullptr && IsSaneRange(offset, length)) {
    St::Request* request = NewRequest(file, offset, length, callback, priority);
    if (request->status.load() == St::kRequestWaiting) {
      queue->Push(request);
    } else {
      // Present, or not streamed (always local): done.
      request->status.store(St::kRequestComplete);
    }
    St::Request::Release(request);
    answer = true;
  }
  if (callback != nullptr) {
    // Must come before the release, because that may be the last reference and complete the
    // callback.
    if (!answer) callback->ClearSuccess();
    callback->Release();
  }
  return answer;
}

uint32_t RawChunkSizeOf(uint64_t archive) {
  uint32_t chunk = 0;
  // Zero, also given when the archive is not found, makes Md5TableBytes return 0, so sizes then
  // stay plain.
  return GetArchiveStorage(archive, nullptr, &chunk) ? chunk : 0;
}

uint64_t Md5TableBytes(uint64_t storedSize, uint32_t rawChunkSize) {
  if (rawChunkSize == 0) return 0;
  // One 16-byte entry for each started chunk: 40000 bytes in chunks of 16384 are 2 full chunks and
  // a part, so 3 entries or 48 bytes.
  return (storedSize / rawChunkSize + (storedSize % rawChunkSize != 0 ? 1 : 0)) * 16;
}

// Maps a range of stored bytes to where it lies with the MD5 entries mixed in. With chunks of
// 16384, offset 16384 and length 100 start at 16384 + 16 = 16400 and end at 16484 + 32 = 16516, so
// the count is 116: the data and the second chunk's entry. A range starting at or past the end
// returns false and leaves the outputs unwritten.
bool StoredSpanOfRange(uint64_t storedSize, uint32_t rawChunkSize, int64_t offset, int64_t length,
                       uint64_t* start, uint64_t* count) {
  if (offset < 0 || length < 0 || static_cast<uint64_t>(offset) >= storedSize) return false;
  const uint64_t o = static_cast<uint64_t>(offset);
  // Clips the length to the stored end. The subtraction cannot wrap, as the offset was checked
  // above.
  const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(length), storedSize - o);
  // Each started chunk before a position carries 16 bytes of MD5 entry.
  const uint64_t first = o + Md5TableBytes(o, rawChunkSize);
  const uint64_t end = (o + n) + Md5TableBytes(o + n, rawChunkSize);
  *start = first;
  *count = end - first;
  return true;
}

// The offset counts from the record's data position and is used without adding MD5 entries. Status
// serves only the waiting form and callback only the other. The early false return leaves both
// untouched.
bool MakeArchiveRangeLocal(FileRecord* record, int64_t offset, int64_t length, bool wait,
                           LocalityStatus* status, St::CompletionCallback* callback,
                           int32_t priority) {
  RecordArchive archive;
  if (record == nullptr || Fields(record).storedSize == 0 || !GetRecordArchive(record, &archive) ||
      archive.file == nullptr || !IsSaneRange(offset, length) || Fields(record).dataPosition < 0) {
    return false;
  }
  const int64_t stored = static_cast<int64_t>(Fields(record).storedSize);
  // Clips to the stored size: with 100 stored, offset 90 and length 20 ask for 10 bytes, and
  // offset 120 asks for none.
  const int64_t n = std::min(length, std::max<int64_t>(stored - offset, 0));
  IArchiveFile* file = archive.file;
  const int64_t at = file->GetBaseOffset() + Fields(record).dataPosition + offset;
  return wait ? MakeLocal(file, at, n, status, priority)
              : MakeLocalAsync(file, at, n, callback, priority);
}

int32_t IsRangeLocal(uint64_t archive, const char* name) {
  // Patch files go to the chain hook, since the top level alone does not show whether the older
  // levels are present. Other files are opened and asked directly, and a name that is null or
  // cannot be opened gives -1.
  const auto chainLocal = GetFileHooks().isPatchRangeLocal;
  BlockRecord block;
  if (name != nullptr && chainLocal != nullptr &&
      KFileGetFileEntry(archive, name, nullptr, 0, nullptr, nullptr, &block) &&
      IsPatchBlock(block)) {
    return chainLocal(archive, name);  // every level of the chain
  }
  KFileHandle file = nullptr;
  if (name == nullptr || KFileOpenFileEx(archive, name, nullptr, 0, &file, nullptr, -1) == 0 ||
      file == nullptr) {
    return -1;
  }
  const int32_t answer = KFileIsFileLocal(file, false);
  KFileCloseFile(file);
  return answer;
}

namespace {

// The bytes one level of a chain fetches: its stored bytes and its whole MD5 table.
int64_t LevelBytes(const FileLocator& locator) {
  return static_cast<int64_t>(
      locator.block.storedSize +
      Md5TableBytes(locator.block.storedSize, RawChunkSizeOf(locator.archive)));
}

// Position of the level's data in the underlying file. The locator must have a file.
int64_t LevelStart(const FileLocator& locator) {
  return locator.file->GetBaseOffset() + static_cast<int64_t>(locator.block.dataPosition);
}

// One pending level of an asynchronous chain fetch. Deletes itself once its step completes,
// after queueing the next level (which takes over the caller's callback) or releasing it.
class DeltaCompletionCallback final : public St::CompletionCallback {
 public:
  DeltaCompletionCallback(FileLocator locator, const char* name, St::CompletionCallback* caller,
                          int32_t priority)
      : m_locator(std::move(locator)), m_name(name), m_caller(caller), m_priority(priority) {
    // Held until this step is over, so the caller's callback cannot complete while levels remain.
    if (m_caller != nullptr) m_caller->AddRef();
  }

 protected:
  // Runs when this level's request is done. If another level follows, MakeRangeLocal makes a new
  // object with its own reference to the caller's callback, so the release below does not end the
  // chain early. Each step therefore hands on to the next until the base is reached or a step
  // fails.
  void OnComplete() override {
    bool ok = Succeeded();
    if (ok) {
      const int32_t moved = MoveToNextLevel(&m_locator, m_name.c_str());
      if (moved == 1) {
        ok = MakeRangeLocal(false, m_locator, m_name.c_str(), nullptr, m_caller, m_priority);
      } else {
        // 0 means the level just fetched was the base, so the chain is complete; 2 means the next
        // level could not be found.
        ok = moved == 0;
      }
    }
    if (m_caller != nullptr) {
      // A failure at any level has to be recorded before this step's reference goes, as that may
      // be the last one.
      if (!ok) m_caller->ClearSuccess();
      m_caller->Release();
    }
    // Has to stay last, since the members are used up to this point.
    delete this;
  }

 private:
  FileLocator m_locator;
  std::string m_name;
  St::CompletionCallback* m_caller;
  int32_t m_priority;
};

}  // namespace

// Builds the starting point of a chain walk from an open record. The record's own archive handle
// is preferred, and that of its archive fills in when it is 0. Without an archive the file stays
// empty, which KFileMakeRangeLocal takes as local.
FileLocator LocatorOf(const FileRecord& record) {
  const FileRecordFields& fields = Fields(&record);
  FileLocator locator;
  locator.archive = fields.archiveHandle;
  RecordArchive archive;
  if (GetRecordArchive(&record, &archive)) {
    if (locator.archive == 0) locator.archive = archive.handle;
    locator.file = ArchiveFileRef(archive.file);
  }
  locator.block = fields.block;
  // The record's position and size replace those in the block, and a negative position becomes 0
  // before the unsigned conversion.
  locator.block.dataPosition = static_cast<uint64_t>(std::max<int64_t>(fields.dataPosition, 0));
  locator.block.storedSize = fields.storedSize;
  return locator;
}

bool IsPatchBlock(const BlockRecord& block) {
  return block.patchBit != 0 || (block.flags & Format::kBlockPatchFile) != 0;
}

// Steps from a patch to the version it builds on. Returns 1 when moved, 0 when the block is no
// patch and so ends the chain, and 2 when the next level cannot be determined. The locator changes
// only when 1 is returned.
int32_t MoveToNextLevel(FileLocator* locator, const char* name) {
  if (!IsPatchBlock(locator->block)) return 0;
  const auto digests = GetFileHooks().deltaDigests;
  if (name == nullptr || digests == nullptr) return 2;
  KFileHandle level = nullptr;
  if (KFileOpenFileEx(locator->archive, name, nullptr, 0, &level, nullptr, -1) == 0 ||
      level == nullptr) {
    return 2;
  }
  uint8_t source[16] = {};
  uint8_t target[16] = {};
  // Metadata is loaded before the digests are asked for, and both need the record, so the level is
  // closed only afterwards.
  const bool named = ReadAndInitializeMetadata(level->record.Get()) &&
                     digests(level->record.Get(), source, target);
  KFileCloseFile(level);
  if (!named) return 2;
  uint64_t found = 0;
  BlockRecord block;
  // Keyed by the source digest, because the name alone is shared by all levels of the chain.
  if (!KFileGetFileEntry(locator->archive, name, source, kFileOpenSearchAfter, &found, nullptr,
                         &block)) {
    return 2;
  }
  ArchiveFileRef file;
  if (!GetArchiveStorage(found != 0 ? found : locator->archive, &file, nullptr)) return 2;
  // A found value of 0 means the search stayed with the current archive.
  locator->archive = found != 0 ? found : locator->archive;
  locator->file = file;
  locator->block = block;
  return 1;
}

// Fetches every level from start down to the base. The waiting form loops here; the other queues
// only the first level and lets DeltaCompletionCallback queue the rest, one after another.
bool MakeRangeLocal(bool wait, const FileLocator& start, const char* name, LocalityStatus* status,
                    St::CompletionCallback* callback, int32_t priority) {
  FileLocator locator = start;
  if (!wait) {
    if (!locator.file) return true;
    auto* next =
        new DeltaCompletionCallback(locator, name != nullptr ? name : "", callback, priority);
    // The step's reference, dropped by the request when it completes (or here, at once).
    next->AddRef();
    const bool answer = MakeLocalAsync(locator.file.Get(), LevelStart(locator), LevelBytes(locator),
                                       next, priority);
    // If the level was already present, this release can run OnComplete at once and delete the
    // object, so next must not be used after it.
    next->Release();
    // Covers only the first level; a later failure reaches the caller through its callback.
    return answer;
  }
  for (int depth = 0; depth < 256; ++depth) {
    if (locator.file && !MakeLocal(locator.file.Get(), LevelStart(locator), LevelBytes(locator),
                                   status, priority)) {
      return false;
    }
    if (status != nullptr && status->outcome == kLocalityPending) return false;
    const int32_t moved = MoveToNextLevel(&locator, name);
    if (moved != 1) return moved == 0;
  }
  return false;  // a chain this deep loops
}

// Adds to both totals instead of setting them, so a caller can sum several blocks but must start
// them at 0. A block without an underlying file, or whose file gives no amount, counts as fully
// present. Archive 0 adds nothing.
void GetArchiveBlockAmounts(uint64_t archive, const BlockRecord& block, int64_t* present,
                            int64_t* asked) {
  if (archive == 0) return;
  ArchiveFileRef file;
  uint32_t chunk = 0;
  GetArchiveStorage(archive, &file, &chunk);
  const int64_t n = static_cast<int64_t>(block.storedSize + Md5TableBytes(block.storedSize, chunk));
  int64_t here = n;
  if (file) {
    const int64_t at = file->GetBaseOffset() + static_cast<int64_t>(block.dataPosition);
    const int64_t amount = GetHandleLocalAmount(file.Get(), at, n);
    if (amount >= 0) here = amount;
  }
  *present += here;
  *asked += n;
}

// Both hooks share HookMakeLocal and differ only in whether they wait.
void InstallLocalityHooks() {
  FileHooks& hooks = GetFileHooks();
  hooks.makeLocal = [](uint64_t archive, int64_t offset, int64_t count) {
    return HookMakeLocal(archive, offset, count, true);
  };
  hooks.makeLocalAsync = [](uint64_t archive, int64_t offset, int64_t count) {
    return HookMakeLocal(archive, offset, count, false);
  };
}

}  // namespace Quillmar::Kavex

// ---- Byte ranges of named files ----

namespace {

// A named file's block with its archive's underlying file and raw chunk size.
struct NamedFile {
  K::BlockRecord block;
  K::ArchiveFileRef file;
  uint32_t rawChunkSize = 0;
};

bool FindNamedFile(uint64_t archive, const char* name, NamedFile* out) {
  if (name == nullptr) return false;
  uint64_t found = 0;
  if (!KFileGetFileEntry(archive, name, nullptr, 0, &found, nullptr, &out->block)) return false;
  // The entry may lie in another archive than the one asked, so the file and chunk size must come
  // from the archive where it was found.
  return K::GetArchiveStorage(found != 0 ? found : archive, &out->file, &out->rawChunkSize);
}

}  // namespace

// Offset and length are in stored bytes, without MD5 entries. An unknown name or a negative value
// returns false; a range starting past the end needs no fetch and returns true. This handles only
// the named block, not the older levels of a patch.
bool KFileMakeFileRangeLocal(uint64_t archive, const char* name, int64_t offset, int64_t length,
                             bool wait, K::LocalityStatus* status, St::CompletionCallback* callback,
                             int32_t priority) {
  NamedFile named;
  if (!FindNamedFile(archive, name, &named)) return false;
  uint64_t start = 0;
  uint64_t count = 0;
  if (offset < 0 || length < 0) return false;
  if (!K::StoredSpanOfRange(named.block.storedSize, named.rawChunkSize, offset, length, &start,
                            &count)) {
    if (!wait && callback != nullptr) {
      // No request will be made, so taking and dropping a reference lets a callback that nobody
      // else holds complete now.
      callback->AddRef();
      callback->Release();
    }
    return true;
  }
  if (!named.file) return true;  // a folder archive: plain files are local
  const int64_t at =
      named.file->GetBaseOffset() + static_cast<int64_t>(named.block.dataPosition + start);
  return wait ? K::MakeLocal(named.file.Get(), at, static_cast<int64_t>(count), status, priority)
              : K::MakeLocalAsync(named.file.Get(), at, static_cast<int64_t>(count), callback,
                                  priority);
}

// Adds to the totals like GetArchiveBlockAmounts, but for part of a file. An unknown name or a
// range past the end leaves them unchanged.
void GetArchiveFileRangeAmounts(uint64_t archive, const char* name, int64_t offset, int64_t length,
                                int64_t* present, int64_t* asked) {
  NamedFile named;
  uint64_t start = 0;
  uint64_t count = 0;
  if (!FindNamedFile(archive, name, &named) ||
      !K::StoredSpanOfRange(named.block.storedSize, named.rawChunkSize, offset, length, &start,
                            &count)) {
    return;
  }
  const int64_t n = static_cast<int64_t>(count);
  int64_t here = n;
  if (named.file) {
    const int64_t at =
        named.file->GetBaseOffset() + static_cast<int64_t>(named.block.dataPosition + start);
    const int64_t amount = K::GetHandleLocalAmount(named.file.Get(), at, n);
    if (amount >= 0) here = amount;
  }
  *present += here;
  *asked += n;
}

void K::MarkArchiveFileMissing(uint64_t archive, const char* name) {
  NamedFile named;
  if (!FindNamedFile(archive, name, &named) || !named.file) return;
  // The MD5 entries are marked along with the data, so the range matches what a fetch of the whole
  // file asks for.
  const uint64_t n =
      named.block.storedSize + K::Md5TableBytes(named.block.storedSize, named.rawChunkSize);
  named.file->MarkRangeMissing(
      named.file->GetBaseOffset() + static_cast<int64_t>(named.block.dataPosition),
      static_cast<int64_t>(n));
}

// Works on the whole file and its patch chain, not on a part. The record's name is passed on
// because the older levels are looked up by it. An empty file, or one without an underlying file,
// is local already.
bool KFileMakeRangeLocal(KFileHandle file, bool wait, K::LocalityStatus* status,
                         St::CompletionCallback* callback, int32_t priority) {
  K::FileRecord* record = file != nullptr ? file->record.Get() : nullptr;
  if (record == nullptr) return false;
  const K::FileLocator locator = K::LocatorOf(*record);
  if (!locator.file || locator.block.storedSize == 0) return true;
  return K::MakeRangeLocal(wait, locator, K::Fields(record).name.c_str(), status, callback,
                           priority);
}

// Packs two answers: bit 0 says complete, and the upper half holds the low 32 bits of the present
// byte count. With 100 of 116 bytes present the result is 100 shifted left by 32, with bit 0
// clear. When nothing was measured, 0 of 0 counts as complete and the result is 1.
uint64_t IsArchiveFileRangeComplete(uint64_t archive, const char* name, int64_t offset,
                                    int64_t length) {
  int64_t present = 0;
  int64_t asked = 0;
  GetArchiveFileRangeAmounts(archive, name, offset, length, &present, &asked);
  const uint64_t low = present >= asked ? 1 : 0;
  return low | (static_cast<uint64_t>(static_cast<uint32_t>(present)) << 32);
}
