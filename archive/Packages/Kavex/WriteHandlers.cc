// The handlers of uncompressed files being written (front to back, or whole in place) and the
// choice of a write handler.
#include "archive/Packages/Kavex/internal/WriteHandlers.h"

#include <algorithm>

#include "archive/Packages/Kavex/internal/ArchiveHandles.h"
#include "archive/Packages/Kavex/internal/ArchiveRecord.h"
#include "archive/Packages/Kavex/internal/ArchiveWriter.h"
#include "archive/Packages/Kavex/internal/KavexFormat.h"
#include "archive/Packages/Kavex/internal/TableLoader.h"

namespace System_Kavex {

namespace K = Quillmar::Kavex;
namespace F = Quillmar::Kavex::Format;

namespace {

bool HasBlockEntry(const K::FileRecord* record) {
  const K::ArchiveRecord* archive = record->archive;
  return archive != nullptr && archive->tables &&
         record->blockIndex < archive->tables->blocks.size();
}

// The record's own fields into its block copy, and the copy into the archive's table.
void StoreRecordBlock(K::FileRecord* record) {
  record->block.dataPosition = static_cast<uint64_t>(record->dataPosition);
  record->block.storedSize = record->storedSize;
  record->block.fileSize = record->fileSize;
  record->block.flags = record->blockFlags;
  if (HasBlockEntry(record)) K::StoreBlockEntry(record->archive, record->blockIndex, record->block);
}

}  // namespace

// ---- KavexReadWriteHandler ----
bool KavexReadWriteHandler::PlaceWhole() {
  if (m_base >= 0) return true;
  if (!HasBlockEntry(m_record)) return false;
  K::ArchiveRecord* archive = m_record->archive;
  // The entry may have been changed through the archive since the open (a new time).
  K::BlockRecord current;
  if (K::ReadFileAttributes(&current, archive, m_record->blockIndex)) {
    m_record->block.fileTime = current.fileTime;
  }
  StoreRecordBlock(m_record);
  m_allocated = m_record->storedSize != 0 ? m_record->storedSize : m_record->fileSize;
  const uint64_t position = K::AllocateSpace(archive, m_allocated, false, false, this);
  if (position == K::kUnplaced) return false;
  m_base = static_cast<int64_t>(position);
  m_record->dataPosition = m_base;
  StoreRecordBlock(m_record);
  return true;
}

void KavexReadWriteHandler::Complete() {
  m_record->blockFlags |= F::kBlockExists;
  StoreRecordBlock(m_record);
  K::ArchiveRecord* archive = m_record->archive;
  if (!m_completed && m_base >= 0 && HasBlockEntry(m_record) && archive->header.rawChunkSize > 0 &&
      m_record->storedSize > 0) {
    K::WriteRawDataMD5s(archive, static_cast<uint64_t>(m_base), m_record->storedSize);
  }
  m_completed = true;
}

bool KavexReadWriteHandler::Write(const void* buffer, int64_t offset, uint32_t count) {
  if (offset != m_written) return false;
  const uint64_t limit = std::max(m_record->storedSize, m_record->fileSize);
  if (static_cast<uint64_t>(offset) + count > limit) return false;
  if (m_base < 0 && HasBlockEntry(m_record) && !PlaceWhole()) return false;
  if (!RawWrite(buffer, offset, count)) return false;
  m_written += count;
  // A copy of stored bytes (expected size given) ends at its stored size.
  const uint64_t target = m_expected != 0 ? m_expected : m_record->fileSize;
  if (m_written == target) {
    if (m_expected == 0) m_record->storedSize = m_record->fileSize;
    Complete();
  }
  return true;
}

bool KavexReadWriteHandler::Finish() {
  if (!HasBlockEntry(m_record)) return true;
  if (m_written == 0 && m_base < 0) {
    // Never written: an empty file (claiming contents that were never written would hand out
    // whatever lies at its position).
    m_record->dataPosition = 0;
    m_base = 0;
    m_record->storedSize = m_record->fileSize = 0;
    Complete();
    return true;
  }
  const uint64_t target = m_expected != 0 ? m_expected : m_record->fileSize;
  if (m_written == m_record->fileSize || m_written == target) {
    if (!m_completed) Complete();
    return true;
  }
  if (m_base >= 0 && m_allocated != 0) {
    K::ReleaseSpace(m_record->archive, static_cast<uint64_t>(m_base), m_allocated, m_written,
                    false);
  }
  m_record->fileSize = m_record->storedSize = m_written;
  m_completed = false;
  Complete();
  return true;
}

// ---- KavexInPlaceReadWriteHandler ----
bool KavexInPlaceReadWriteHandler::Write(const void* buffer, int64_t offset, uint32_t count) {
  if (offset != 0 || count > m_record->fileSize) return false;
  m_record->storedSize = m_record->fileSize = count;
  if (m_base < 0 && !PlaceWhole()) return false;
  if (!RawWrite(buffer, 0, count)) return false;
  m_written = count;
  m_completed = false;
  Complete();
  return true;
}

// ---- Choice ----
bool BuildWriteHandler(K::FileRecord* record, uint32_t openFlags, bool compressed) {
  K::ArchiveRecord* archive = record->archive;
  if (archive == nullptr || !archive->file) return false;
  record->readEntry = ReadDataTrampoline;
  record->writeEntry = WriteTrampoline;
  const uint32_t sectorSize = archive->header.SectorSize();
  const bool inPlace = (openFlags & kFileOpenInPlace) != 0;
  if (inPlace) {
    // A rewrite changes the file's entry: the archive's tables are written again at close.
    K::ArchivePtrLock held = K::ArchivePtrLock::Acquire(archive->handle);
    if (!held || K::BeginArchiveChanges(archive) <= 0) return false;
  }
  if (compressed) {
    if (inPlace) {
      record->handler =
          std::make_unique<SectorInPlaceReadWriteHandler>(record, archive->file, sectorSize);
    } else {
      record->handler = std::make_unique<SectorReadWriteHandler>(record, archive->file, sectorSize);
    }
  } else if (inPlace) {
    record->handler = std::make_unique<KavexInPlaceReadWriteHandler>(record, archive->file);
  } else {
    record->handler = std::make_unique<KavexReadWriteHandler>(record, archive->file);
  }
  record->errorHandler = MakeErrorHandler(record, openFlags);
  return true;
}

}  // namespace System_Kavex
