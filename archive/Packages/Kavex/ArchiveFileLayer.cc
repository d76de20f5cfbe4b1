// The two bottom layers of file-handle stacks that belong to file handles: the archive-file layer
// (flag 2: a file inside an archive, served by its I/O handler) and the memory-file layer (flag 4:
// a memory buffer), and `kavex_read`, the archive-file layer's read.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "archive/Packages/Kavex/FileHandle.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/LayerRecord.h"
#include "archive/Packages/Kavex/internal/FileRecord.h"
#include "archive/Packages/Kavex/internal/IOHandler.h"
#include "archive/Packages/Kavex/internal/IOStack.h"
#include "archive/Packages/Kavex/internal/RawMD5.h"
#include "core/System/Memory/Memory.h"

namespace Quillmar::Kavex {

namespace S = System_Kavex;

// On entry *count is the amount wanted, on return the amount read, 0 on failure. An offset equal
// to the file size passes the range check; only one beyond it is an error.
bool KavexRead(FileRecord* record, void* buffer, int64_t offset, uint32_t* count) {
  if (offset < 0 || static_cast<uint64_t>(offset) > record->fileSize) {
    ReportDetail(KFILE_ERROR_INVALID_PARAMETER, kArchiveDetailTag,
                 "%s - offset:%lld out of range (0, %llu)", "kavex_read",
                 static_cast<long long>(offset), static_cast<unsigned long long>(record->fileSize));
    *count = 0;
    return false;
  }
  if (!record->handler || record->readEntry == nullptr) {
    *count = 0;
    return false;
  }
  // Set before the read so that the error handler is given the start of the failed range. It moves
  // past the data only on success.
  record->position = offset;
  *count = record->handler->AvailableBytes(offset, *count);
  // Nothing left to read is a success with a count of 0, not an error.
  if (*count == 0) return true;
  // The entry works on a copy, so *count still holds the clamped request when the error handler
  // needs it.
  uint32_t n = *count;
  if (record->readEntry(record->handler.get(), buffer, offset, &n)) {
    *count = n;
    record->position += n;
    return true;
  }
  const bool repaired = record->errorHandler && record->errorHandler->HandleReadKVXFileError(
                                                    record, buffer, record->position, count);
  if (!repaired) {
    ReportDetail(KFILE_ERROR_INVALID_PARAMETER, kArchiveDetailTag,
                 "%s - fail to repair offset %lld amount %d", "kavex_read",
                 static_cast<long long>(record->position), static_cast<int>(*count));
  }
  // A repaired range is read again by the caller; this read stays failed.
  *count = 0;
  return false;
}

namespace {

// ---- Archive-file layer ----
bool FileOpen(const S::IOLayerNode*, S::IORequest* r) {
  FileRecord* record = r->record;
  // A record already filled by the caller needs no block entry; otherwise the entry is required,
  // because the handler is built from what SetFileInfo puts in the record.
  if ((r->openFlags & kFileOpenRecordFilled) == 0) {
    if (r->blockEntry == nullptr) return false;
    SetFileInfo(record, *r->blockEntry, r->blockIndex, r->name);
  }
  return S::BuildIOHandler(record, r->openFlags);
}

bool FileClose(const S::IOLayerNode*, S::IORequest* r) {
  FileRecord* record = r->record;
  // Finish must run while the handler still exists, and its result becomes the result of the
  // close. Both handlers are dropped even when it fails; a record without a handler closes
  // successfully.
  const bool ok = !record->handler || record->handler->Finish();
  record->handler.reset();
  record->errorHandler.reset();
  return ok;
}

bool FileRead(const S::IOLayerNode*, S::IORequest* r) {
  return KavexRead(r->record, r->buffer, r->offset, &r->count);
}

bool FileWrite(const S::IOLayerNode*, S::IORequest* r) {
  FileRecord* record = r->record;
  if (!record->handler || record->writeEntry == nullptr) return false;
  // As in KavexRead, the position marks the start of the range until the write succeeds, and the
  // error handler relies on that.
  record->position = r->offset;
  if (record->writeEntry(record->handler.get(), r->buffer, r->offset, r->count)) {
    record->position += r->count;
    return true;
  }
  if (record->errorHandler) {
    // The handler is only told of the failure; the write is reported as failed whatever it does.
    record->errorHandler->HandleWriteFileError(record, r->buffer, record->position);
  }
  return false;
}

// Finishes the handler but keeps it, unlike FileClose, and fails when there is none.
bool FileFlush(const S::IOLayerNode*, S::IORequest* r) {
  return r->record->handler && r->record->handler->Finish();
}

bool FileGetSize(const S::IOLayerNode*, S::IORequest* r) {
  // The request has no separate size field in use here: the size travels in offset, both in this
  // call and in FileSetSize.
  r->offset = static_cast<int64_t>(r->record->fileSize);
  return true;
}

bool FileSetSize(const S::IOLayerNode*, S::IORequest* r) {
  FileRecord* record = r->record;
  if (r->offset < 0) return false;
  const uint64_t old = record->fileSize;
  record->fileSize = static_cast<uint64_t>(r->offset);
  // The block entry holds its own copy of the size, and the two must stay equal.
  record->block.fileSize = record->fileSize;
  // Only growth involves the handler: going from 100 to 300 bytes calls PrepareWrite, going from
  // 300 to 100 just changes the sizes.
  if (record->fileSize > old && record->handler) return record->handler->PrepareWrite();
  return true;
}

bool FilePhysicalSpan(const S::IOLayerNode*, S::IORequest* r) {
  FileRecord* record = r->record;
  if (!record->handler) return false;
  // Offset and count are both input and output here, and openFlags serves as a plain yes/no
  // argument.
  return record->handler->GetPhysicalAddressSpan(&r->offset, &r->count, r->openFlags != 0);
}

// ---- Memory-file layer ----
// A memory buffer: 32-bit size and data pointer. The caller's buffer (data from the core
// allocator, or null) is grown in place by writes; an owned one is freed at close.
constexpr uint32_t kOwnedBufferSize = 32768;
// Exclusive limit: the largest size is 0xFFFFFFFF, which still fits the buffer's 32-bit size
// field.
constexpr uint64_t kMemoryLimit = 0x100000000ull;

// The buffer pointer refers either to the caller's buffer or to the owned member of this same
// object, so the state must stay at one address; it is therefore kept on the heap behind a
// unique_ptr. Since Resize works through that pointer, owned.data is up to date when the
// destructor frees it.
struct MemoryFileState final : IOLayerState {
  KFileMemoryBuffer* buffer = nullptr;
  KFileMemoryBuffer owned;
  bool ownsBuffer = false;
  ~MemoryFileState() override {
    if (ownsBuffer) Quillmar::Memory::Free(owned.data);
  }
};

MemoryFileState* MemoryOf(FileRecord* record) {
  return S::LayerState<MemoryFileState>(record, kStateCoreFile);
}

// Size and pointer are written only once Realloc has returned a block. The data may move, so
// pointers into the buffer must not be kept across a call.
bool Resize(KFileMemoryBuffer* buffer, uint64_t size) {
  if (size >= kMemoryLimit) return false;
  if (size == buffer->size) return true;
  void* data = Quillmar::Memory::Realloc(buffer->data, static_cast<size_t>(size));
  if (data == nullptr) return false;
  buffer->data = static_cast<uint8_t*>(data);
  // New bytes read as zero: growing from 100 to 150 clears bytes 100 to 149. A write that starts
  // past the end thus leaves a zeroed gap.
  if (size > buffer->size) std::memset(buffer->data + buffer->size, 0, size - buffer->size);
  buffer->size = static_cast<uint32_t>(size);
  return true;
}

bool MemoryOpen(const S::IOLayerNode*, S::IORequest* r) {
  auto state = std::make_unique<MemoryFileState>();
  // At open the request's buffer is a KFileMemoryBuffer descriptor, not raw bytes as in reads and
  // writes. The layer keeps the pointer, so the caller's descriptor must outlive the open file.
  if (r->buffer != nullptr) {
    state->buffer = static_cast<KFileMemoryBuffer*>(r->buffer);
  } else {
    state->owned.data = static_cast<uint8_t*>(
        QM_ALLOC(kOwnedBufferSize, Quillmar::Memory::kZeroFill, "memory file"));
    if (state->owned.data == nullptr) return false;
    state->owned.size = kOwnedBufferSize;
    // Set only after the allocation succeeded, so the destructor never frees a block that was not
    // obtained.
    state->ownsBuffer = true;
    state->buffer = &state->owned;
  }
  // An owned buffer counts as full from the start: the new file reports 32768 zero bytes, not an
  // empty file.
  r->record->fileSize = r->record->storedSize = state->buffer->size;
  r->record->position = 0;
  r->record->layerState[kStateCoreFile] = std::move(state);
  return true;
}

bool MemoryClose(const S::IOLayerNode*, S::IORequest* r) {
  // Destroying the state frees an owned buffer; a caller's buffer keeps its data and its grown
  // size.
  r->record->layerState[kStateCoreFile].reset();
  return true;
}

bool MemoryRead(const S::IOLayerNode*, S::IORequest* r) {
  MemoryFileState* state = MemoryOf(r->record);
  if (state == nullptr) return false;
  const KFileMemoryBuffer* b = state->buffer;
  if (r->offset < 0 || static_cast<uint64_t>(r->offset) >= kMemoryLimit ||
      static_cast<uint64_t>(r->offset) > b->size) {
    r->count = 0;
    return false;
  }
  const uint32_t at = static_cast<uint32_t>(r->offset);
  // Cannot wrap, because the offset was checked against the size above. With 100 bytes held,
  // reading 20 at 90 returns 10, and reading at 100 succeeds with 0.
  r->count = std::min(r->count, b->size - at);
  // An empty buffer may have a null data pointer, which memcpy must not be given even for 0 bytes.
  if (r->count > 0) std::memcpy(r->buffer, b->data + at, r->count);
  return true;
}

bool MemoryWrite(const S::IOLayerNode*, S::IORequest* r) {
  MemoryFileState* state = MemoryOf(r->record);
  if (state == nullptr || r->offset < 0) return false;
  // Added in 64 bits: a non-negative offset plus a 32-bit count cannot wrap, so the limit test
  // below is reliable.
  const uint64_t end = static_cast<uint64_t>(r->offset) + r->count;
  if (end >= kMemoryLimit) return false;
  KFileMemoryBuffer* b = state->buffer;
  // Grows only when the write passes the end. With 100 bytes held, 10 bytes at 120 make the size
  // 130 and leave bytes 100 to 119 zero.
  if (end > b->size && !Resize(b, end)) return false;
  if (r->count > 0) std::memcpy(b->data + r->offset, r->buffer, r->count);
  r->record->fileSize = r->record->storedSize = b->size;
  return true;
}

bool MemoryFlush(const S::IOLayerNode*, S::IORequest*) {
  return true;
}

bool MemoryGetSize(const S::IOLayerNode*, S::IORequest* r) {
  MemoryFileState* state = MemoryOf(r->record);
  if (state == nullptr) return false;
  r->offset = state->buffer->size;
  return true;
}

// Shrinks as well as grows, then copies the resulting size to the record so that both agree.
bool MemorySetSize(const S::IOLayerNode*, S::IORequest* r) {
  MemoryFileState* state = MemoryOf(r->record);
  if (state == nullptr || r->offset < 0 ||
      !Resize(state->buffer, static_cast<uint64_t>(r->offset))) {
    return false;
  }
  r->record->fileSize = r->record->storedSize = state->buffer->size;
  return true;
}

constexpr S::IOLayerNode MakeFileLayer() {
  S::IOLayerNode n;
  n.flags = S::kLayerArchiveFile;
  n.slots[S::SlotOf(S::kIOOpen)] = FileOpen;
  n.slots[S::SlotOf(S::kIOClose)] = FileClose;
  n.slots[S::SlotOf(S::kIORead)] = FileRead;
  n.slots[S::SlotOf(S::kIOWrite)] = FileWrite;
  n.slots[S::SlotOf(S::kIOFlush)] = FileFlush;
  n.slots[S::SlotOf(S::kIOGetSize)] = FileGetSize;
  n.slots[S::SlotOf(S::kIOSetSize)] = FileSetSize;
  n.slots[S::SlotOf(S::kIOPhysicalSpan)] = FilePhysicalSpan;
  return n;
}

// No physical-span slot is filled, so that operation keeps the node's default entry.
constexpr S::IOLayerNode MakeMemoryLayer() {
  S::IOLayerNode n;
  n.flags = S::kLayerMemoryFile;
  n.slots[S::SlotOf(S::kIOOpen)] = MemoryOpen;
  n.slots[S::SlotOf(S::kIOClose)] = MemoryClose;
  n.slots[S::SlotOf(S::kIORead)] = MemoryRead;
  n.slots[S::SlotOf(S::kIOWrite)] = MemoryWrite;
  n.slots[S::SlotOf(S::kIOFlush)] = MemoryFlush;
  n.slots[S::SlotOf(S::kIOGetSize)] = MemoryGetSize;
  n.slots[S::SlotOf(S::kIOSetSize)] = MemorySetSize;
  return n;
}

// Built at compile time, so both tables are complete before any constructor runs, including the
// installer below. SetIOLayerTable is given their addresses, hence the static storage.
constexpr S::IOLayerNode kFileLayer = MakeFileLayer();
constexpr S::IOLayerNode kMemoryLayer = MakeMemoryLayer();

void Install() {
  S::SetIOLayerTable(S::kLayerArchiveFile, &kFileLayer);
  S::SetIOLayerTable(S::kLayerMemoryFile, &kMemoryLayer);
  S::SetIOLayerTable(S::kLayerRawMd5, &RawMd5Layer());
}

// Installed before main, so that no stack with these flags is built without them.
struct Installer {
  // Does not go through the once flag, so a later InstallFileLayers call installs again, with the
  // same tables.
  Installer() { Install(); }
} g_installer;

}  // namespace

void InstallFileLayers() {
  static std::once_flag once;
  std::call_once(once, Install);
}

}  // namespace Quillmar::Kavex
