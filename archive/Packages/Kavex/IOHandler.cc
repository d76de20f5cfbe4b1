/*
 * Serves opens, reads, writes and size queries on files inside an archive, as the layer that hands
 * requests to a per-record handler. Opening runs BuildIOHandler, which picks the handler from the
 * block's compression flags and the open flags and sets the record's read and write entries. Reads
 * are clamped by the handler's AvailableBytes and then go through readEntry, while writes go
 * through writeEntry unclamped. Handlers turn file offsets into archive offsets by adding m_base,
 * a copy of the record's dataPosition. Closing calls Finish before the handler is freed, so open
 * must come first and close last.
 */
#include "archive/Packages/Kavex/internal/IOHandler.h"

#include <algorithm>

#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/internal/ArchiveRecord.h"
#include "archive/Packages/Kavex/internal/IOStack.h"
#include "archive/Packages/Kavex/internal/KavexFormat.h"
#include "archive/Packages/Kavex/internal/WriteHandlers.h"

namespace Quillmar::Kavex {
// Destroying the handlers a record owns needs their complete types, which the includes above
// supply.
FileRecord::FileRecord() = default;
FileRecord::~FileRecord() = default;
}  // namespace Quillmar::Kavex

namespace System_Kavex {

namespace K = Quillmar::Kavex;
namespace F = Quillmar::Kavex::Format;

// The record keeps plain function pointers, so a handler can change how the next read is done by
// replacing readEntry; these functions lead back to its methods.
bool ReadDataTrampoline(IOHandler* handler, void* buffer, int64_t offset, uint32_t* count) {
  return handler->ReadData(buffer, offset, count);
}
bool InitializeAndReadTrampoline(IOHandler* handler, void* buffer, int64_t offset,
                                 uint32_t* count) {
  return handler->InitializeAndRead(buffer, offset, count);
}
bool WriteTrampoline(IOHandler* handler, const void* buffer, int64_t offset, uint32_t count) {
  return handler->Write(buffer, offset, count);
}

// ---- IOHandler ----
IOHandler::IOHandler(K::FileRecord* record, K::ArchiveFileRef file)
    : m_record(record), m_file(std::move(file)), m_base(record->dataPosition) {}

IOHandler::~IOHandler() = default;

// All or nothing: a short transfer counts as failure, unlike in IOHandler::ReadData, which accepts
// one and reports its length.
bool IOHandler::RawRead(void* buffer, int64_t offset, uint32_t count) {
  if (!m_file) return false;
  uint32_t done = 0;
  return m_file->ReadAt(buffer, m_base + offset, count, &done) && done == count;
}

bool IOHandler::RawWrite(const void* buffer, int64_t offset, uint32_t count) {
  if (!m_file) return false;
  uint32_t done = 0;
  return m_file->WriteAt(buffer, m_base + offset, count, &done) && done == count;
}

bool IOHandler::HasStreamedStorage() const {
  return m_file && m_file->HasStreamedStorage();
}

bool IOHandler::ReadData(void* buffer, int64_t offset, uint32_t* count) {
  if (!m_file) return false;
  uint32_t done = 0;
  const bool ok = m_file->ReadAt(buffer, m_base + offset, *count, &done);
  *count = ok ? done : 0;
  return ok;
}

// The entry is replaced before the read, so later reads go directly to ReadData even if this one
// fails.
bool IOHandler::InitializeAndRead(void* buffer, int64_t offset, uint32_t* count) {
  m_record->readEntry = ReadDataTrampoline;
  return ReadData(buffer, offset, count);
}

// A start past the end is moved to fileSize with a count of 0, and the answer is still true. With
// 1000 bytes available in all, offset 900 and count 300 give 900 and 100, while offset 1500 gives
// 1000 and 0.
bool IOHandler::GetPhysicalAddressSpan(int64_t* offset, uint32_t* count, bool) {
  const uint32_t available = AvailableBytes(*offset, *count);
  if (*offset > static_cast<int64_t>(m_record->fileSize)) {
    *offset = static_cast<int64_t>(m_record->fileSize);
  }
  *count = available;
  return true;
}

bool IOHandler::Write(const void* buffer, int64_t offset, uint32_t count) {
  return RawWrite(buffer, offset, count);
}

// FileClose returns this result; a handler with work left at close overrides it.
bool IOHandler::Finish() {
  return true;
}

namespace {
// The remainder is found by subtraction after the range test, so offset plus count is never formed
// and cannot overflow. Size 1000, offset 900 and count 300 give 100; a negative offset, or one at
// or past the end, gives 0.
uint32_t ClampTo(uint64_t size, int64_t offset, uint32_t count) {
  if (offset < 0 || static_cast<uint64_t>(offset) >= size) return 0;
  return static_cast<uint32_t>(std::min<uint64_t>(count, size - static_cast<uint64_t>(offset)));
}
}  // namespace

uint32_t IOHandler::AvailableBytes(int64_t offset, uint32_t count) {
  return ClampTo(m_record->fileSize, offset, count);
}

// m_base is a copy made at construction, so this has to be called after the record's dataPosition
// changes, or transfers keep using the old place.
void IOHandler::RefreshBase() {
  m_base = m_record->dataPosition;
}

bool IOHandler::PrepareWrite() {
  return true;
}

void IOHandler::SetExpectedSize(uint64_t) {}

// From here on transfers use the given file and base. A later RefreshBase would put the record's
// dataPosition back as the base.
void IOHandler::SetTarget(K::ArchiveFileRef file, int64_t base) {
  m_file = std::move(file);
  m_base = base;
}

// ---- KavexReadHandler ----
bool KavexReadHandler::ReadData(void* buffer, int64_t offset, uint32_t* count) {
  // On success *count stays as requested, because RawRead succeeds only in full.
  if (RawRead(buffer, offset, *count)) return true;
  K::ReportError(K::KFILE_ERROR_FILE_IO_ERROR, "%s - PerformRead error %lld %d", "ReadData",
                 static_cast<long long>(offset), static_cast<int>(*count));
  // Streamed storage, or a record without an error handler, fails at once. Otherwise the error
  // handler gets the same range and its answer becomes the result of the read.
  if (HasStreamedStorage() || !m_record->errorHandler) return false;
  return m_record->errorHandler->HandleNonStreamableFileError(m_record, buffer, offset, *count);
}

// This handler delivers the bytes as stored, so the limit is storedSize. For a compressed file
// opened raw, with 400 stored bytes and a fileSize of 1000, a read of 200 at 300 gets 100.
uint32_t KavexReadHandler::AvailableBytes(int64_t offset, uint32_t count) {
  return ClampTo(m_record->storedSize, offset, count);
}

// ---- Choice of handler ----
bool BuildIOHandler(K::FileRecord* record, uint32_t openFlags) {
  K::ArchiveRecord* archive = record->archive;
  if (archive == nullptr || !archive->file) return false;
  const bool compressed =
      (record->blockFlags & F::kBlockCompressionMask) != 0 && (openFlags & kFileOpenRaw) == 0;
  const bool writing =
      (openFlags & kFileOpenWrite) != 0 && (archive->openFlags & K::kOpenWritable) != 0;
  // An in-place open takes the write path whatever the archive's mode. A plain write open does so
  // only if the archive itself was opened writable; otherwise it falls through to the read
  // handlers.
  if ((openFlags & kFileOpenInPlace) != 0 || writing) {
    return BuildWriteHandler(record, openFlags, compressed);
  }
  // The entries are set before the handler is constructed, so one that installs its own entry
  // while being constructed is not overwritten.
  record->readEntry = ReadDataTrampoline;
  record->writeEntry = WriteTrampoline;
  if (compressed) {
    record->handler =
        std::make_unique<SectorReadHandler>(record, archive->file, archive->header.SectorSize());
  } else {
    record->handler = std::make_unique<KavexReadHandler>(record, archive->file);
  }
  record->errorHandler = MakeErrorHandler(record, openFlags);
  return true;
}

// ---- The archive file layer (flag 2) ----
namespace {

bool FileOpen(const IOLayerNode*, IORequest* r) {
  return BuildIOHandler(r->record, r->openFlags);
}
bool FileClose(const IOLayerNode*, IORequest* r) {
  K::FileRecord* record = r->record;
  // The result of Finish is kept and the handlers are freed even when it fails. A record with no
  // handler closes successfully.
  const bool ok = !record->handler || record->handler->Finish();
  record->handler.reset();
  record->errorHandler.reset();
  return ok;
}
bool FileRead(const IOLayerNode*, IORequest* r) {
  K::FileRecord* record = r->record;
  if (!record->handler || record->readEntry == nullptr) return false;
  r->count = record->handler->AvailableBytes(r->offset, r->count);
  // Reading at or past the end is a success with a count of 0, and the handler's read is not
  // called.
  if (r->count == 0) return true;
  return record->readEntry(record->handler.get(), r->buffer, r->offset, &r->count);
}
bool FileWrite(const IOLayerNode*, IORequest* r) {
  K::FileRecord* record = r->record;
  if (!record->handler || record->writeEntry == nullptr) return false;
  return record->writeEntry(record->handler.get(), r->buffer, r->offset, r->count);
}
bool FileGetSize(const IOLayerNode*, IORequest* r) {
  r->offset = static_cast<int64_t>(r->record->fileSize);
  return true;
}
bool FilePhysicalSpan(const IOLayerNode*, IORequest* r) {
  K::FileRecord* record = r->record;
  if (!record->handler) return false;
  return record->handler->GetPhysicalAddressSpan(&r->offset, &r->count, r->openFlags != 0);
}

// There are no flush or set-size slots, so those requests fall through to the null layer and
// answer false.
constexpr IOLayerNode MakeFileLayer() {
  IOLayerNode n;
  n.flags = kLayerArchiveFile;
  n.slots[SlotOf(kIOOpen)] = FileOpen;
  n.slots[SlotOf(kIOClose)] = FileClose;
  n.slots[SlotOf(kIORead)] = FileRead;
  n.slots[SlotOf(kIOWrite)] = FileWrite;
  n.slots[SlotOf(kIOGetSize)] = FileGetSize;
  n.slots[SlotOf(kIOPhysicalSpan)] = FilePhysicalSpan;
  return n;
}
constexpr IOLayerNode kFileLayer = MakeFileLayer();

}  // namespace

const IOLayerNode& ArchiveFileLayer() {
  return kFileLayer;
}

}  // namespace System_Kavex
