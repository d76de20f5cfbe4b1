// The small generic layers: null, core file, base offset, empty and lock.
#include <memory>

#include "archive/Packages/Kavex/LayerRecord.h"
#include "archive/Packages/Kavex/internal/IOStack.h"
#include "core/System/File/File.h"
#include "core/System/Lock/Mutex.h"

namespace System_Kavex {

namespace K = Quillmar::Kavex;

namespace {

// ---- Null layer ----
bool NullFalse(const IOLayerNode*, IORequest*) {
  return false;
}
// Only the physical-span slot of the null layer uses this; Dispatch gives the same true answer for
// that code when it runs off the end of a chain.
bool NullTrue(const IOLayerNode*, IORequest*) {
  return true;
}

// ---- Core-file layer ----
bool CoreOpen(const IOLayerNode*, IORequest* r) {
  K::FileRecord* record = r->record;
  // A second name, when given, is the file opened and the one kept in the record, so CoreReopen
  // goes back to the same file.
  const char* path = r->secondName != nullptr ? r->secondName : r->name;
  if (path == nullptr) return false;
  Quillmar::File::Handle* handle = nullptr;
  if (!Quillmar::File::Open(path, r->openFlags, &handle)) return false;
  record->coreFile = handle;
  record->coreMode = r->openFlags;
  Quillmar::File::FileInfo info;
  const int64_t size = Quillmar::File::GetFileInfo(handle, &info) && info.size >= 0 ? info.size : 0;
  record->fileSize = static_cast<uint64_t>(size);
  record->storedSize = static_cast<uint64_t>(size);
  record->name = path;
  record->position = 0;
  return true;
}
// With no open handle this still answers true, so a close sent after a failed open is not an
// error. The handle is dropped even when Close fails, so it is not closed twice.
bool CoreClose(const IOLayerNode*, IORequest* r) {
  K::FileRecord* record = r->record;
  bool ok = true;
  if (record->coreFile != nullptr) ok = Quillmar::File::Close(record->coreFile);
  record->coreFile = nullptr;
  record->name.clear();
  return ok;
}
bool CoreRead(const IOLayerNode*, IORequest* r) {
  if (r->record->coreFile == nullptr) return false;
  uint32_t n = r->count;
  const bool ok = Quillmar::File::ReadAt(r->record->coreFile, r->buffer, r->offset, &n, 0);
  r->count = ok ? n : 0;
  return ok;
}
bool CoreWrite(const IOLayerNode*, IORequest* r) {
  if (r->record->coreFile == nullptr) return false;
  uint32_t n = r->count;
  const bool ok = Quillmar::File::WriteAt(r->record->coreFile, r->buffer, r->offset, &n, 0);
  r->count = ok ? n : 0;
  return ok;
}
bool CoreFlush(const IOLayerNode*, IORequest* r) {
  return r->record->coreFile != nullptr && Quillmar::File::Flush(r->record->coreFile);
}
// Answers true even when the size is unknown, so callers must look for -1 in the offset as well as
// at the result.
bool CoreGetSize(const IOLayerNode*, IORequest* r) {
  r->offset = -1;  // all bits set: unknown
  if (r->record->coreFile != nullptr) {
    const Quillmar::File::FileInfo* info = Quillmar::File::GetFileSize(r->record->coreFile);
    if (info != nullptr && info->size >= 0) r->offset = info->size;
  }
  return true;
}
bool CoreSetSize(const IOLayerNode*, IORequest* r) {
  return r->record->coreFile != nullptr &&
         Quillmar::File::SetEndOfFile(r->record->coreFile, r->offset, 0);
}
bool CoreSetPosition(const IOLayerNode*, IORequest* r) {
  return r->record->coreFile != nullptr &&
         Quillmar::File::SetPosition(r->record->coreFile, r->offset, 0);
}
bool CoreReopen(const IOLayerNode*, IORequest* r) {
  K::FileRecord* record = r->record;
  // The old handle goes first; if the new open then fails, coreFile stays null and later reads and
  // writes answer false.
  if (record->coreFile != nullptr) Quillmar::File::Close(record->coreFile);
  record->coreFile = nullptr;
  Quillmar::File::Handle* handle = nullptr;
  if (!Quillmar::File::Open(record->name.c_str(), record->coreMode, &handle)) return false;
  record->coreFile = handle;
  return true;
}

// ---- Base-offset layer ----
bool BaseShift(const IOLayerNode* node, IORequest* r) {
  // With a base of 512, a read at 100 goes down as 612. The request keeps the shifted offset on
  // return, and CipherRead above takes its key stream position from it.
  r->offset += r->record->baseOffset;
  return PassOn(node, r);
}
bool BaseGetSize(const IOLayerNode* node, IORequest* r) {
  if (!PassOn(node, r)) return false;
  // The size comes back from below, so the base is taken off after the call: 2048 bytes with a
  // base of 512 give 1536. The unknown size -1 stays as it is.
  if (r->offset >= 0) r->offset -= r->record->baseOffset;
  return true;
}

// ---- Lock layer ----
struct LockState final : K::IOLayerState {
  // Kept in the record and not in the node, because records with the same flags share one stack.
  Quillmar::Lock::RecursiveMutex mutex;
};
bool LockOpen(const IOLayerNode* node, IORequest* r) {
  if (!PassOn(node, r)) return false;
  r->record->layerState[K::kStateLock] = std::make_unique<LockState>();
  return true;
}
// The mutex is not held here, since it is destroyed right after the lower layers close; no other
// thread may still be using the record.
bool LockClose(const IOLayerNode* node, IORequest* r) {
  const bool ok = PassOn(node, r);
  r->record->layerState[K::kStateLock].reset();
  return ok;
}
bool LockPass(const IOLayerNode* node, IORequest* r) {
  LockState* state = LayerState<LockState>(r->record, K::kStateLock);
  if (state == nullptr) return PassOn(node, r);
  std::lock_guard<Quillmar::Lock::RecursiveMutex> hold(state->mutex);
  return PassOn(node, r);
}

constexpr IOLayerNode MakeNull() {
  IOLayerNode n;
  // No slot stays empty, so a request that the layers above do not handle ends here with false.
  for (uint32_t s = 0; s < kIOSlotCount; ++s) n.slots[s] = NullFalse;
  n.slots[SlotOf(kIOPhysicalSpan)] = NullTrue;
  return n;
}

constexpr IOLayerNode MakeCore() {
  IOLayerNode n;
  n.flags = kLayerCoreFile;
  n.slots[SlotOf(kIOOpen)] = CoreOpen;
  n.slots[SlotOf(kIOClose)] = CoreClose;
  n.slots[SlotOf(kIORead)] = CoreRead;
  n.slots[SlotOf(kIOWrite)] = CoreWrite;
  n.slots[SlotOf(kIOFlush)] = CoreFlush;
  n.slots[SlotOf(kIOGetSize)] = CoreGetSize;
  n.slots[SlotOf(kIOSetSize)] = CoreSetSize;
  n.slots[SlotOf(kIOSetPosition)] = CoreSetPosition;
  n.slots[SlotOf(kIOReopen)] = CoreReopen;
  return n;
}

constexpr IOLayerNode MakeBase() {
  IOLayerNode n;
  // No flag of its own: Build adds this layer unless kLayerNoBaseOffset is set.
  n.flags = 0;
  n.slots[SlotOf(kIORead)] = BaseShift;
  n.slots[SlotOf(kIOWrite)] = BaseShift;
  n.slots[SlotOf(kIOSetSize)] = BaseShift;
  n.slots[SlotOf(kIOGetSize)] = BaseGetSize;
  return n;
}

constexpr IOLayerNode MakeLock() {
  IOLayerNode n;
  n.flags = kLayerLock;
  n.slots[SlotOf(kIOOpen)] = LockOpen;
  n.slots[SlotOf(kIOClose)] = LockClose;
  // Request codes are multiples of 4, hence the step. Open and close have their own handlers
  // because they create and destroy the mutex.
  for (uint32_t code = kIORead; code <= kIOReleaseBuffers; code += 4) {
    n.slots[SlotOf(code)] = LockPass;
  }
  return n;
}

constexpr IOLayerNode kNull = MakeNull();
constexpr IOLayerNode kCore = MakeCore();
constexpr IOLayerNode kBase = MakeBase();
constexpr IOLayerNode kEmpty{};
constexpr IOLayerNode kLock = MakeLock();

}  // namespace

const IOLayerNode& NullLayer() {
  return kNull;
}
const IOLayerNode& CoreFileLayer() {
  return kCore;
}
const IOLayerNode& BaseOffsetLayer() {
  return kBase;
}
const IOLayerNode& EmptyLayer() {
  return kEmpty;
}
const IOLayerNode& LockLayer() {
  return kLock;
}

}  // namespace System_Kavex
