/*
 * Keeps a partly filled data file beside a meta file that records which blocks have arrived. Open
 * sizes the data file, makes sure a matching meta file is there, and hands both handles and the
 * lock to the constructor, which loads the bits. WriteBlocks then writes data, marks the blocks
 * and saves the meta file; Close saves once more and lets everything go. Saves run under m_mutex,
 * and WriteMeta writes the meta file only while the lock file is held.
 */
#include "archive/Packages/Storage/SplitPartialFile.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/Packages/Storage/PartialFile.h"
#include "archive/Packages/Storage/PartialFileFormat.h"
#include "archive/Packages/Storage/Preallocate.h"
#include "core/System/File/File.h"
#include "core/System/File/FileError.h"
#include "core/System/File/FileHelpers.h"
#include "core/System/Memory/Memory.h"
#include "core/System/String/String.h"
#include "core/System/Thread/Sleep.h"

namespace Quillmar::Storage {

namespace {

constexpr uint32_t kDataMode = 0x620F;
constexpr uint32_t kMetaMode = 0x20F;

bool ReadMetaHeader(File::Handle* meta, PartialHeader* header, int64_t* fileSize) {
  File::FileInfo info;
  uint8_t bytes[kMetaHeaderSize];
  if (!File::GetFileInfo(meta, &info) || info.size < static_cast<int64_t>(kMetaHeaderSize))
    return false;
  *fileSize = info.size;
  return File::ReadAtExact(meta, bytes, 0, kMetaHeaderSize, 0) && DecodeMetaHeader(bytes, header);
}

}  // namespace

// The expected length follows from the block size in the file, not the caller's: 100,000 bytes in
// blocks of 16384 make 7 blocks, 1 bitfield byte and a 25-byte file. Versions match by magnitude,
// so 7 accepts -7; they are widened first because the most negative 32-bit value has no positive
// counterpart.
bool SplitPartialFile::IsMetaUsable(File::Handle* meta, uint64_t logicalSize, int32_t version) {
  PartialHeader header;
  int64_t size = 0;
  if (meta == nullptr || !ReadMetaHeader(meta, &header, &size)) return false;
  return header.logicalSize == logicalSize && header.blockSize <= INT32_MAX &&
         std::llabs(static_cast<int64_t>(header.version)) ==
             std::llabs(static_cast<int64_t>(version)) &&
         static_cast<uint64_t>(size) ==
             kMetaHeaderSize + BitfieldBytesFor(logicalSize, header.blockSize);
}

bool SplitPartialFile::WriteMeta(File::Handle* meta, LockFile* lock, uint64_t logicalSize,
                                 int32_t blockSize, int32_t version, const Bitfield* bitfield) {
  // A stale lock is taken over if possible, then IsHeld is asked again. Without the lock nothing
  // is written, yet the answer is true, so Open can still succeed for a user that does not hold
  // it.
  if (lock != nullptr && !lock->IsHeld() && lock->IsStale(kLockStaleSeconds)) lock->Ensure();
  if (lock == nullptr || !lock->IsHeld()) return true;
  PartialHeader header;
  header.logicalSize = logicalSize;
  header.version = version;
  header.blockSize = static_cast<uint32_t>(blockSize);
  const size_t bitBytes = static_cast<size_t>(BitfieldBytesFor(logicalSize, header.blockSize));
  std::vector<uint8_t> bytes(kMetaHeaderSize + bitBytes, 0);
  EncodeMetaHeader(header, bytes.data());
  if (bitfield != nullptr)
    for (size_t i = 0; i < bitBytes && i < static_cast<size_t>(bitfield->byteCount); ++i)
      bytes[kMetaHeaderSize + i] = BitfieldLoadByte(bitfield, static_cast<int32_t>(i));
  const bool wrote =
      File::WriteAtCount(meta, bytes.data(), 0, static_cast<uint32_t>(bytes.size()), 0);
  // Cutting removes the rest of a longer old file, which IsMetaUsable would otherwise refuse for
  // its length.
  const bool cut = File::SetFileSize(meta, static_cast<int64_t>(bytes.size()));
  lock->Touch();
  return wrote && cut;
}

std::unique_ptr<SplitPartialFile> SplitPartialFile::Open(const File::StackRef& stack,
                                                         const char* path, uint64_t logicalSize,
                                                         int32_t version,
                                                         File::PreallocateInfo* record,
                                                         int32_t blockSize) {
  if (blockSize <= 0) blockSize = kDefaultBlockSize;
  if (path == nullptr) return nullptr;
  if (!FitsPartialFormat(logicalSize, blockSize)) {
    File::ReportError(File::kErrorInvalid, -1, 22,
                      "Storage::SplitPartialFile::Open - %llu bytes do not fit a partial data "
                      "file - %s",
                      static_cast<unsigned long long>(logicalSize), path);
    return nullptr;
  }
  const std::string metaPath = std::string(path) + ".meta";
  LockFile lock;
  lock.Acquire((std::string(path) + ".lock").c_str());
  for (uint32_t attempt = 0; attempt < 11; ++attempt) {
    if (record != nullptr && record->status == File::PreallocateInfo::kCanceled) break;
    File::Handle* data = nullptr;
    File::Handle* meta = nullptr;
    if (File::OpenOnStack(stack, path, kDataMode, nullptr, &data)) {
      const bool metaExists =
          File::GetFileTypeOnStack(stack, metaPath.c_str()) != File::kKindMissing;
      File::FileInfo info;
      bool needMeta = !metaExists;
      if (!File::GetFileInfo(data, &info) || static_cast<uint64_t>(info.size) != logicalSize) {
        File::PreallocateInfo prealloc;
        if (record != nullptr) prealloc = *record;
        prealloc.targetSize = logicalSize;
        File::Preallocate(data, &prealloc);
        if (record != nullptr) record->status = prealloc.status;
        File::SetFileSize(data, static_cast<int64_t>(logicalSize));
        // After a size mismatch the old bits no longer describe the data, so a blank bitfield is
        // to replace them.
        needMeta = true;
      }
      if (File::OpenOnStack(stack, metaPath.c_str(), kMetaMode, nullptr, &meta)) {
        bool ok = true;
        if (needMeta || !IsMetaUsable(meta, logicalSize, version)) {
          IBitfieldFactory* factory = GetBitfieldFactory();
          Bitfield* blank = factory != nullptr ? factory->CreateBitfield(BlockCountFor(
                                                     logicalSize, static_cast<uint32_t>(blockSize)))
                                               : nullptr;
          ok = blank != nullptr && WriteMeta(meta, &lock, logicalSize, blockSize, version, blank);
          if (blank != nullptr) factory->DestroyBitfield(blank);
        }
        // The new object takes over both handles and the lock; on failure the handles are closed
        // here and the next attempt opens them afresh, while the lock stays across attempts.
        if (ok)
          return std::unique_ptr<SplitPartialFile>(new SplitPartialFile(
              logicalSize, version, blockSize, data, meta, std::move(lock), stack));
        File::Close(meta);
      }
      File::Close(data);
    }
    if (record != nullptr && record->status == File::PreallocateInfo::kCanceled) break;
    Quillmar::Thread::Sleep(kOpenRetryDelays[attempt]);
  }
  lock.Release();
  return nullptr;
}

SplitPartialFile::SplitPartialFile(uint64_t logicalSize, int32_t version, int32_t blockSize,
                                   File::Handle* data, File::Handle* meta, LockFile&& lock,
                                   const File::StackRef& stack)
    : PartialFileBase(logicalSize, version, blockSize, stack), m_meta(meta) {
  m_data = data;
  m_lock = std::move(lock);
  // The meta file's bits go into a private bitfield first; only a fresh shared segment takes
  // them, an attached one keeps the bits of its other users.
  PartialHeader header;
  int64_t size = 0;
  const bool usable =
      IsMetaUsable(meta, logicalSize, version) && ReadMetaHeader(meta, &header, &size);
  if (usable) {
    // This comes before the bitfield is created, so that its size follows the block size in the
    // meta file and not the caller's.
    SetBlockSize(static_cast<int32_t>(header.blockSize));
    m_version = header.version;
  }
  IBitfieldFactory* factory = GetBitfieldFactory();
  if (factory == nullptr) return;
  Bitfield* bits = factory->CreateBitfield(static_cast<uint64_t>(BlockCount()));
  if (bits == nullptr) return;
  // A failed read may have filled part of the bits, so all are cleared: the blocks then count as
  // missing.
  if (usable && bits->byteCount > 0 &&
      !File::ReadAtExact(meta, bits->bits, kMetaHeaderSize, static_cast<uint32_t>(bits->byteCount),
                         0))
    std::fill(bits->bits, bits->bits + bits->byteCount, 0);
  char name[1024];
  String::Copy(name, meta->name != nullptr ? meta->name : "", sizeof name);
  Bitfield* shared = factory->Create(name, static_cast<uint64_t>(BlockCount()), bits);
  // Null and bits itself both keep the private bitfield in use; a different one replaces it, and
  // the private one is then destroyed.
  if (shared != nullptr && shared != bits) {
    factory->DestroyBitfield(bits);
    bits = shared;
  }
  SetBitfield(bits);
  m_complete.store(IsRangePresent(0, static_cast<int64_t>(m_logicalSize)));
}

SplitPartialFile::~SplitPartialFile() {
  Close();
}

bool SplitPartialFile::WriteBlocks(const void* buffer, int64_t offset, uint32_t count) {
  if (!AcceptsBlockWrite(offset, count) || m_data == nullptr) return false;
  if (count == 0) return true;
  if (!WriteData(buffer, offset, count)) return false;
  if (m_bitfield != nullptr) {
    // Bits are set after the data write succeeded, so a failed write marks nothing. With blocks of
    // 16384, offset 32768 and count 32768 mark blocks 2 to 3; the early return for 0 bytes keeps
    // the last index from falling before the first.
    BitfieldSetRange(m_bitfield, static_cast<uint32_t>(offset / m_blockSize),
                     static_cast<uint32_t>((offset + count - 1) / m_blockSize));
    SaveBitfield();
  }
  return true;
}

bool SplitPartialFile::SaveBitfield() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return SaveLocked();
}

bool SplitPartialFile::SaveLocked() {
  if (m_data == nullptr || m_meta == nullptr) return false;
  m_complete.store(m_complete.load() || BitfieldAllSet(m_bitfield));
  // The data are flushed before the meta file is written, so saved bits do not run ahead of the
  // data they stand for; if the flush fails, the meta file keeps its older bits.
  if (!File::FlushOnStack(m_stack, m_data)) return false;
  return WriteMeta(m_meta, &m_lock, m_logicalSize, m_blockSize, m_version, m_bitfield);
}

void SplitPartialFile::Close() {
  // The save needs the handles, the bitfield and the lock, so it comes before all of them go.
  // Clearing m_data makes a later call, such as the destructor's, skip this part.
  if (m_data != nullptr) {
    SaveBitfield();
    File::Close(m_meta);
    File::Close(m_data);
    m_meta = nullptr;
    m_data = nullptr;
  }
  DestroyBitfieldNow();
  m_lock.Release();
}

}  // namespace Quillmar::Storage
