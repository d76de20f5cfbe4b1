// Opening, loading and bookkeeping writes of one-piece partial data files.
#include "archive/Packages/Storage/PartialFile.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/Packages/Storage/PartialFileFormat.h"
#include "archive/Packages/Storage/Preallocate.h"
#include "core/System/File/File.h"
#include "core/System/File/FileError.h"
#include "core/System/File/FileHelpers.h"
#include "core/System/File/Paths.h"
#include "core/System/Hash/MD5.h"
#include "core/System/Memory/Memory.h"
#include "core/System/Thread/Sleep.h"
#include "core/System/Time/Time.h"

namespace Quillmar::Storage {

namespace {

constexpr uint32_t kOpenMode = 0x620F;  // read and write, at the end, preallocation bits
constexpr int32_t kDetailTagPartialFile = 22;
constexpr uint32_t kSaveIntervalMs = 28000;
constexpr int64_t kTailLimit = 64 << 20;

// Widened before the absolute value is taken, so that even -2147483648 gives 2147483648. Load
// compares versions through it, which makes 5 and -5 the same version.
int64_t Magnitude(int32_t value) {
  return std::llabs(static_cast<int64_t>(value));
}

}  // namespace

PartialFile::PartialFile(uint64_t logicalSize, int32_t version, int32_t blockSize,
                         File::Handle* data, bool ownsHandle, const File::StackRef& stack)
    : PartialFileBase(logicalSize, version, blockSize, stack),
      m_lastSave(Quillmar::Time::GetMilliseconds()),
      m_ownsHandle(ownsHandle) {
  m_data = data;
}

// An object over a borrowed handle saves nothing here: its user calls Close first if changed bits
// are to reach the disk.
PartialFile::~PartialFile() {
  if (m_ownsHandle) Close();
}

std::unique_ptr<PartialFile> PartialFile::OpenLocal(const char* path, uint64_t logicalSize,
                                                    int32_t version, File::PreallocateInfo* record,
                                                    int32_t blockSize) {
  File::StackRef local;
  File::GetStackBelowStreaming(local);
  return Open(local, path, logicalSize, version, record, blockSize);
}

// Takes the lock file, then opens and loads the data file, in up to 11 tries with pauses. Not
// getting the lock is no error by itself: Load accepts a file with a matching trailer without it,
// and needs it only where bookkeeping must be written anew.
std::unique_ptr<PartialFile> PartialFile::Open(const File::StackRef& stack, const char* path,
                                               uint64_t logicalSize, int32_t version,
                                               File::PreallocateInfo* record, int32_t blockSize) {
  if (path == nullptr) return nullptr;
  if (blockSize <= 0) blockSize = kDefaultBlockSize;
  // A size the format cannot hold is refused before anything is made: it would preallocate
  // until the disk is full, or write a trailer that claims what no file holds.
  if (!FitsPartialFormat(logicalSize, blockSize)) {
    File::ReportError(File::kErrorInvalid, -1, kDetailTagPartialFile,
                      "Storage::PartialFile::Open - %llu bytes do not fit a partial data file - %s",
                      static_cast<unsigned long long>(logicalSize), path);
    return nullptr;
  }
  if (!File::CreateParentDirectories(path)) return nullptr;
  LockFile lock;
  lock.Acquire((std::string(path) + ".lock").c_str());
  for (uint32_t attempt = 0; attempt < 11; ++attempt) {
    if (record != nullptr && record->status == File::PreallocateInfo::kCanceled) break;
    File::Handle* data = nullptr;
    if (File::OpenOnStack(stack, path, kOpenMode, nullptr, &data)) {
      std::unique_ptr<PartialFile> file(
          new PartialFile(logicalSize, version, blockSize, data, true, stack));
      if (record != nullptr) {
        file->m_prealloc.status = record->status;
        file->m_prealloc.callback = record->callback;
        file->m_prealloc.context = record->context;
        file->m_prealloc.chunkSize = record->chunkSize;
        file->m_prealloc.skip = record->skip;
      }
      file->m_prealloc.targetSize = logicalSize + kTrailerSize;
      // The lock travels with the object while it loads and is taken back after a failed load, so
      // it stays held between tries until Release at the end deletes its file.
      file->m_lock = std::move(lock);
      if (file->m_prealloc.skip != 0) {
        File::FileInfo info;
        if (File::GetFileInfo(data, &info) && info.size2 == 0 && file->m_lock.IsHeld())
          File::HandleFlag(data, 1);
      }
      const LoadResult result = file->Load();
      if (result == LoadResult::kLoaded) {
        file->m_open = true;
        if (file->m_prealloc.skip != 0 && file->m_lock.IsHeld()) file->ReleaseMissingRanges();
        return file;
      }
      if (record != nullptr) record->status = file->m_prealloc.status;
      lock = std::move(file->m_lock);
      File::Close(data);
      file->m_data = nullptr;
      file.reset();
      if (result == LoadResult::kRebuildFailed) break;
    }
    if (record != nullptr && record->status == File::PreallocateInfo::kCanceled) break;
    Quillmar::Thread::Sleep(kOpenRetryDelays[attempt]);
  }
  lock.Release();
  return nullptr;
}

// Settles the state of an opened file in one of three ways: a length equal to the logical size
// means finished data without bookkeeping, a matching trailer brings its bitfield, and everything
// else starts with no block present. The first and third need the lock. After kFailed Open tries
// again, after kRebuildFailed it gives up.
PartialFile::LoadResult PartialFile::Load() {
  if (m_open) return LoadResult::kFailed;
  File::FileInfo info;
  if (!File::GetFileInfo(m_data, &info)) return LoadResult::kFailed;
  if (info.size >= 0 && static_cast<uint64_t>(info.size) == m_logicalSize) {
    // A finished plain file: every block present, bitfield and trailer appended.
    if (!MakeFreshBitfield(m_data->name, true)) return LoadResult::kFailed;
    m_complete.store(true);
    m_allPresent = true;
    return RebuildHeader()
               ? LoadResult::kLoaded
               : (m_rebuildWriteFailed ? LoadResult::kRebuildFailed : LoadResult::kFailed);
  }
  Bitfield* bitfield = nullptr;
  int32_t blockSize = 0;
  uint64_t size = 0;
  int32_t version = 0;
  if (ReadTrailer(m_data, &bitfield, &blockSize, &size, &version) && size == m_logicalSize &&
      Magnitude(version) == Magnitude(m_version)) {
    // The trailer's block size replaces the requested one, since the loaded bits count blocks of
    // that size; m_version keeps the caller's value.
    DestroyBitfieldNow();
    SetBitfield(bitfield);
    SetBlockSize(blockSize);
    DigestBits(m_digest);
    m_complete.store(AreAllBlocksPresent());
    return LoadResult::kLoaded;
  }
  // ReadTrailer can succeed with a size or version that does not match; its bitfield is then still
  // owned here and must go back to the factory.
  if (bitfield != nullptr && GetBitfieldFactory() != nullptr)
    GetBitfieldFactory()->DestroyBitfield(bitfield);
  // Missing, damaged, or of another size or version: every block counts as missing.
  if (!MakeFreshBitfield(m_data->name, false)) return LoadResult::kFailed;
  if (!m_lock.IsHeld()) return LoadResult::kFailed;
  m_prealloc.targetSize = m_logicalSize + kTrailerSize +
                          static_cast<uint64_t>(BitfieldBytesOf(m_logicalSize, m_blockSize));
  if (m_prealloc.skip == 0 && !File::Preallocate(m_data, &m_prealloc)) {
    if (!File::FailedForLackOfRoom()) return LoadResult::kFailed;
    // No room: trying again cannot help. The zeros written are taken back, so the disk is not
    // left full, and the caller learns why.
    File::SetFileSize(m_data, info.size);
    File::ReportError(File::kErrorDiskFull, -1, kDetailTagPartialFile, "%s",
                      "Failed to create data archive - Insufficient disk space");
    return LoadResult::kRebuildFailed;
  }
  if (RebuildHeader()) return LoadResult::kLoaded;
  return m_rebuildWriteFailed ? LoadResult::kRebuildFailed : LoadResult::kFailed;
}

bool PartialFile::RebuildHeader() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return RebuildLocked();
}

// Needs m_mutex held. Brings the file to its exact length, then writes all bitfield bytes and the
// trailer last. m_rebuildWriteFailed lets Load tell two kinds of failure apart: it stays false
// when the lock is missing or only the flush failed, and becomes true when an earlier step failed.
bool PartialFile::RebuildLocked() {
  m_rebuildWriteFailed = false;
  if (!m_lock.IsHeld() || m_data == nullptr) return false;
  const int64_t blocks = BlockCount();
  const int64_t wanted = static_cast<int64_t>(m_logicalSize) +
                         BitfieldBytesOf(m_logicalSize, m_blockSize) +
                         static_cast<int64_t>(kTrailerSize);
  File::FileInfo info;
  bool ok = File::GetFileInfo(m_data, &info);
  if (ok && info.size != wanted) ok = File::SetEndOfFile(m_data, wanted, 0);
  if (ok && blocks > 0) ok = WriteBitfieldBytes(0, static_cast<int32_t>(blocks - 1));
  if (ok) ok = WriteTrailer(false);
  const bool flushed = File::FlushOnStack(m_stack, m_data);
  if (ok) return flushed;
  m_rebuildWriteFailed = true;
  const int32_t code = File::LastErrorCode();
  if (code == File::kErrorDiskFull)
    File::ReportError(File::kErrorDiskFull, -1, kDetailTagPartialFile, "%s",
                      "Failed to create data archive - Insufficient disk space");
  File::ReportError(code, -1, kDetailTagPartialFile, "%s",
                    "Storage::PartialFile::RebuildHeader - Failed to write to disk");
  return false;
}

bool PartialFile::WriteTrailer(bool flush) {
  if (m_data == nullptr) return false;
  PartialHeader header;
  header.logicalSize = m_logicalSize;
  header.version = m_version;
  header.blockSize = static_cast<uint32_t>(m_blockSize);
  uint8_t trailer[kTrailerSize];
  EncodeTrailer(header, trailer);
  const int64_t at =
      static_cast<int64_t>(m_logicalSize) + BitfieldBytesOf(m_logicalSize, m_blockSize);
  const bool ok = WriteData(trailer, at, kTrailerSize);
  if (flush) File::FlushOnStack(m_stack, m_data);
  return ok;
}

// Writes the bitfield bytes that hold the given blocks: blocks 5..17 are bytes 0..2 behind the
// data. Whole bytes go out, so the bits of neighbouring blocks go along with their current values.
// Callers hold m_mutex, so it must not be locked here.
bool PartialFile::WriteBitfieldBytes(int32_t firstBlock, int32_t lastBlock) {
  if (!TakeLockIfStale()) return true;  // another process owns the bookkeeping
  if (m_bitfield == nullptr || firstBlock < 0 || lastBlock < firstBlock) return true;
  const int32_t from = firstBlock / 8;
  const int32_t to = std::min(lastBlock / 8, m_bitfield->byteCount - 1);
  if (to < from) return true;
  std::vector<uint8_t> bytes(static_cast<size_t>(to - from + 1));
  SnapshotBits(from, to, bytes.data());
  const bool ok = WriteData(bytes.data(), static_cast<int64_t>(m_logicalSize) + from,
                            static_cast<uint32_t>(bytes.size()));
  m_lock.Touch();
  return ok;
}

// The order is data, bits, dirty range: a set bit vouches for data already written, and a save
// running between an earlier marking and the setting would store the old bits and clear the range.
// Every block touched is marked whole, so callers must pass whole blocks, the file's last at its
// short length.
bool PartialFile::WriteBlocks(const void* buffer, int64_t offset, uint32_t count) {
  if (!AcceptsBlockWrite(offset, count) || m_data == nullptr) return false;
  // With 16384-byte blocks, an empty write at offset 16384 would give first 1 and last 0, so it
  // ends here.
  if (count == 0) return true;
  if (!WriteData(buffer, offset, count)) return false;
  const int32_t first = static_cast<int32_t>(offset / m_blockSize);
  // The last byte written decides: offset 16384 and count 32768 with 16384-byte blocks end at byte
  // 49151, so blocks 1..2 are marked.
  const int32_t last = static_cast<int32_t>((offset + count - 1) / m_blockSize);
  if (m_bitfield != nullptr) {
    BitfieldSetRange(m_bitfield, static_cast<uint32_t>(first), static_cast<uint32_t>(last));
    MarkDirty(first, last);
  }
  bool due;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const uint32_t elapsed =
        Quillmar::Time::TickDelta(m_lastSave, Quillmar::Time::GetMilliseconds());
    due = elapsed >= kSaveIntervalMs + static_cast<uint32_t>(offset % 4096);
  }
  // Called after m_mutex is let go, because SaveBitfield locks it itself. The result is dropped:
  // after a failure the range stays dirty and m_lastSave old, so a following write tries again.
  if (due) SaveBitfield();
  return true;
}

// One span covers all unsaved changes, with -1 for none: 3..4 and then 90..95 give 3..95, and the
// blocks between are saved again with their current bits.
void PartialFile::MarkDirty(int32_t first, int32_t last) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_dirtyFirst < 0 || m_dirtyFirst > first) m_dirtyFirst = first;
  if (m_dirtyLast < 0 || m_dirtyLast < last) m_dirtyLast = last;
}

// m_mutex stays held over the write and the reset. A writer that sets a bit after the snapshot
// waits in MarkDirty and makes the range dirty again afterwards, so its change goes out with the
// next save.
bool PartialFile::SaveBitfield() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_dirtyFirst < 0 || m_dirtyLast < 0) return true;
  if (!WriteBitfieldBytes(m_dirtyFirst, m_dirtyLast)) return false;
  m_dirtyFirst = -1;
  m_dirtyLast = -1;
  m_lastSave = Quillmar::Time::GetMilliseconds();
  return true;
}

void PartialFile::DigestBits(uint8_t out[16]) const {
  if (m_bitfield == nullptr || m_bitfield->byteCount <= 0) {
    Quillmar::Util::MD5(out, "", 0);
    return;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(m_bitfield->byteCount));
  SnapshotBits(0, m_bitfield->byteCount - 1, bytes.data());
  Quillmar::Util::MD5(out, bytes.data(), bytes.size());
}

// Does nothing on an object that is not open, such as one OverHandle made with create. The save
// comes before the handle is closed because it writes through it; a borrowed handle stays open for
// its owner.
void PartialFile::Close() {
  if (!m_open) return;
  // Bits changed by this object are dirty; bits other processes changed in a shared bitfield
  // show in the digest. Both are written: a range marked missing was saved at once, and the
  // blocks fetched again since must reach the disk too, even when the bitfield as a whole is
  // back to what it was at load.
  uint8_t digest[16];
  DigestBits(digest);
  if (std::memcmp(digest, m_digest, sizeof digest) != 0 && BlockCount() > 0) {
    MarkDirty(0, static_cast<int32_t>(BlockCount() - 1));
  }
  SaveBitfield();
  if (m_ownsHandle && m_data != nullptr) {
    File::Close(m_data);
    m_data = nullptr;
  }
  m_open = false;
}

// A null record keeps the present settings. In both cases the target size is computed from this
// file's layout, whatever the record says.
void PartialFile::SetPreallocateInfo(const File::PreallocateInfo* record) {
  if (record != nullptr) m_prealloc = *record;
  m_prealloc.targetSize = m_logicalSize + kTrailerSize;
  if (m_bitfield != nullptr)
    m_prealloc.targetSize += static_cast<uint64_t>(BitfieldBytesOf(m_logicalSize, m_blockSize));
}

void PartialFile::ReleaseMissingRanges() {
  if (m_data == nullptr) return;
  File::FileInfo info;
  if (!File::GetFileInfo(m_data, &info) || (info.size != 0 && info.size > info.size2)) return;
  char folder[1024] = {};
  if (!File::GetWorkingDirectory(folder, sizeof folder)) return;
  folder[3] = '\0';
  uint32_t answer = 0;
  if (!File::VolumeQuery(folder, &answer)) return;
  if (!File::HandleFlag(m_data, 0)) return;
  int64_t offset = 0;
  const int64_t size = static_cast<int64_t>(m_logicalSize);
  while (offset < size) {
    BlockRequest run;
    if (FindMissing(offset, size - offset, &run)) break;
    if (!File::HandleRange(m_data, run.offset, run.length)) break;
    // The search resumes one block past the run, which counts on a run ending at a present block:
    // with 16384-byte blocks, a run from 32768 to 65536 resumes at 81920.
    offset = run.offset + run.length + m_blockSize;
  }
}

// The outputs are filled only on success. The caller then owns the bitfield, even if it goes on to
// reject the size or version; a null bitfield pointer reads the trailer alone.
bool PartialFile::ReadTrailer(File::Handle* handle, Bitfield** bitfield, int32_t* blockSize,
                              uint64_t* logicalSize, int32_t* version) {
  IBitfieldFactory* factory = GetBitfieldFactory();
  if (factory == nullptr || handle == nullptr) return false;
  File::FileInfo info;
  if (!File::GetFileInfo(handle, &info) || info.size < static_cast<int64_t>(kTrailerSize))
    return false;
  uint8_t bytes[kTrailerSize];
  PartialHeader trailer;
  if (!File::ReadAtExact(handle, bytes, info.size - static_cast<int64_t>(kTrailerSize),
                         kTrailerSize, 0) ||
      !DecodeTrailer(bytes, &trailer) || trailer.blockSize > INT32_MAX)
    return false;
  const uint64_t blocks = BlockCountFor(trailer.logicalSize, trailer.blockSize);
  // 20 blocks take (20 + 7) / 8 = 3 bytes. Below, the logical size is held against the file length
  // before the sum is formed, so the sum cannot wrap; nor can the subtraction, since the length is
  // known to hold a trailer.
  const uint64_t bitBytes = (blocks + 7) / 8;
  // The trailer must describe this very file: data, bitfield and trailer fill it exactly.
  if (blocks > INT32_MAX || trailer.logicalSize > static_cast<uint64_t>(info.size) ||
      trailer.logicalSize + bitBytes != static_cast<uint64_t>(info.size) - kTrailerSize)
    return false;
  if (bitfield != nullptr) {
    Bitfield* bits = factory->CreateBitfield(blocks);
    if (bits == nullptr) return false;
    if (bitBytes != 0 &&
        !File::ReadAtExact(handle, bits->bits, static_cast<int64_t>(trailer.logicalSize),
                           static_cast<uint32_t>(bitBytes), 0)) {
      factory->DestroyBitfield(bits);
      return false;
    }
    // The default factory hands back the same bits; the sharing one may answer a segment other
    // processes already use, and the private copy is then dropped. Null leaves the private bits in
    // use.
    Bitfield* shared = factory->Create(handle->name, blocks, bits);
    if (shared != nullptr && shared != bits) {
      factory->DestroyBitfield(bits);
      bits = shared;
    }
    *bitfield = bits;
  }
  *blockSize = static_cast<int32_t>(trailer.blockSize);
  *logicalSize = trailer.logicalSize;
  *version = trailer.version;
  return true;
}

// Lighter than ReadTrailer: it needs no bitfield factory and does not hold the file length against
// the layout. The version must match with its sign, while Load takes 5 and -5 as equal.
bool PartialFile::CheckTrailer(File::Handle* handle, uint64_t logicalSize, int32_t version) {
  File::FileInfo info;
  if (handle == nullptr || !File::GetFileInfo(handle, &info) ||
      info.size <= static_cast<int64_t>(kTrailerSize))
    return false;
  uint8_t bytes[kTrailerSize];
  PartialHeader trailer;
  return File::ReadAtExact(handle, bytes, info.size - static_cast<int64_t>(kTrailerSize),
                           kTrailerSize, 0) &&
         PeekTrailer(bytes, &trailer) && trailer.logicalSize == logicalSize &&
         trailer.version == version;
}

// Judges the region [start, end) from one read into memory; the cap of 67108864 bytes bounds the
// buffer and keeps the length within 32 bits.
bool PartialFile::IsTailComplete(File::Handle* handle, int64_t start, int64_t end) {
  const int64_t length = end - start;
  if (handle == nullptr || start < 0 || length < static_cast<int64_t>(kTrailerSize) ||
      length > kTailLimit)
    return false;
  std::vector<uint8_t> region(static_cast<size_t>(length));
  if (!File::ReadAtExact(handle, region.data(), start, static_cast<uint32_t>(length), 0))
    return false;
  return IsTailCompleteBytes(region.data(), region.size(), static_cast<uint64_t>(end));
}

bool PartialFile::CheckTrailerRecord(const uint8_t* bytes, uint64_t logicalSize, int32_t version) {
  PartialHeader trailer;
  return bytes != nullptr && DecodeTrailer(bytes, &trailer) && trailer.logicalSize == logicalSize &&
         trailer.version == version;
}

// Works on a handle the caller keeps and must close, and takes no lock file. With create, the
// whole present file counts as data, with version 0 and every block missing; otherwise size,
// version and block size come from the trailer and blockSize is ignored.
std::unique_ptr<PartialFile> PartialFile::OverHandle(File::Handle* handle,
                                                     const File::StackRef& stack, bool create,
                                                     int32_t blockSize) {
  if (handle == nullptr) return nullptr;
  if (create) {
    File::FileInfo info;
    if (!File::GetFileInfo(handle, &info) || info.size < 0) return nullptr;
    std::unique_ptr<PartialFile> file(new PartialFile(static_cast<uint64_t>(info.size), 0,
                                                      blockSize, handle, false, stack));
    if (!file->MakeFreshBitfield(handle->name, false)) return nullptr;
    return file;
  }
  Bitfield* bitfield = nullptr;
  int32_t trailerBlockSize = 0;
  uint64_t size = 0;
  int32_t version = 0;
  if (!ReadTrailer(handle, &bitfield, &trailerBlockSize, &size, &version)) return nullptr;
  std::unique_ptr<PartialFile> file(
      new PartialFile(size, version, trailerBlockSize, handle, false, stack));
  file->SetBitfield(bitfield);
  file->DigestBits(file->m_digest);
  file->m_complete.store(file->AreAllBlocksPresent());
  file->m_open = true;
  return file;
}

}  // namespace Quillmar::Storage
