// The patch layer (0x200) and the delta layer (0x400) of the archive I/O stack, and the hooks
// through which the archive library reaches them.
//
// A patch file opens with the patch layer on top. Its first read (or its open, with open flag
// 0x2000 on the file or its archive) reads and checks the stored patch header and switches the
// record to the stack with the delta layer in the patch layer's place; the delta layer points the
// record at the patch data behind the header, resolves the chain and serves the patched bytes.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "archive/Packages/Kavex/BlockRecord.h"
#include "archive/Packages/Kavex/ByteOrder.h"
#include "archive/Packages/Kavex/FileHooks.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/LayerRecord.h"
#include "archive/Packages/Util/Patch/DeltaChain.h"
#include "archive/Packages/Util/Patch/internal/DeltaState.h"
#include "archive/Packages/Util/Patch/internal/PatchMetadata.h"

namespace Quillmar::Patch {

namespace K = Quillmar::Kavex;
namespace S = System_Kavex;

namespace {

std::atomic<ApplyFunction> g_apply{&ApplyFromMemory};
std::atomic<DeltaAppliedFunction> g_applied{nullptr};

constexpr uint64_t kSectorLimit = 0x100000000ull;

bool StackHas(const K::FileRecord* record, uint32_t flag) {
  const S::IOLayerNode* stack = K::Fields(record).stack;
  return stack != nullptr && (stack->flags & flag) != 0;
}

// ---- Patch layer ----
// Reads and size questions switch the record to its delta layer first, then go to the record's
// new stack. Until then the record is filled and its handler reads the stored bytes.
bool Switched(const S::IOLayerNode* node, S::IORequest* r) {
  K::FileRecord* record = r->record;
  if (!K::ReadAndInitializeMetadata(record)) return false;
  // Without the delta layer installed the record keeps this stack: the stored bytes are read.
  if (StackHas(record, S::kLayerPatch)) return S::PassOn(node, r);
  return S::DispatchRecord(record, r);
}

// ---- Delta layer ----
// Points the record at the patch data behind the stored header.
bool AdjustHandleBlockEntry(DeltaState* delta, K::FileRecord* record) {
  if (delta->patchSize == 0) {
    K::ReportDetail(K::KFILE_ERROR_INVALID_PARAMETER, K::kArchiveDetailTag, "%s - m_deltaSize is 0",
                    "AdjustHandleBlockEntry");
    return false;
  }
  K::FileRecordFields& fields = K::Fields(record);
  if (fields.storedSize < kStoredHeaderSize) return false;
  delta->originalPosition = fields.dataPosition;
  fields.dataPosition += kStoredHeaderSize;
  fields.storedSize -= kStoredHeaderSize;
  fields.fileSize = delta->patchSize;
  return true;
}

// The patch size of the stored header must fit the bytes stored behind the header (for a patch
// stored as it is) and stay within what a level may hold.
bool PatchSizeFits(const DeltaState* delta, const K::FileRecord* record) {
  const K::FileRecordFields& fields = K::Fields(record);
  const bool plain = (fields.blockFlags & K::Format::kBlockCompressionMask) == 0;
  const uint64_t room =
      fields.storedSize >= kStoredHeaderSize ? fields.storedSize - kStoredHeaderSize : 0;
  if (delta->patchSize > kMaxLevelBytes || (plain && delta->patchSize > room)) {
    K::ReportDetail(K::KFILE_ERROR_FILE_INVALID, K::kArchiveDetailTag,
                    "%s - patch size %u does not fit the %llu bytes stored", "delta_open",
                    delta->patchSize, static_cast<unsigned long long>(room));
    return false;
  }
  return true;
}

// Whether the patch data needs more sectors than the target would.
bool NeedsMoreSectors(const DeltaState* delta, const K::FileRecord* record) {
  K::RecordArchive archive;
  const uint64_t sector = K::GetRecordArchive(record, &archive) ? archive.sectorSize : 0;
  const uint64_t target = delta->targetSize;
  return sector != 0 && target < kSectorLimit && delta->patchSize > target &&
         delta->patchSize >= sector && delta->patchSize / sector > target / sector;
}

bool FailOpen(K::FileRecord* record) {
  K::ReportDetail(K::KFILE_ERROR_PATCH_METADATA, K::kArchiveDetailTag, "%s - error and close",
                  "delta_open");
  S::IORequest close;
  close.code = S::kIOClose;
  S::DispatchRecord(record, &close);
  K::Fields(record).stack = S::GetIOStack(0);
  return false;
}

bool DeltaOpen(const S::IOLayerNode* node, S::IORequest* r) {
  K::FileRecord* record = r->record;
  auto state = std::make_unique<DeltaState>();
  DeltaState* delta = state.get();
  delta->record = record;
  K::FileRecordFields& fields = K::Fields(record);
  delta->targetSize = fields.fileSize;
  fields.layerState[K::kStateDelta] = std::move(state);
  if (r->storedHeader == nullptr) {
    if (!S::PassOn(node, r)) {
      K::ReportDetail(K::KFILE_ERROR_PATCH_METADATA, K::kArchiveDetailTag, "%s - stack open error",
                      "delta_open");
      return FailOpen(record);
    }
    delta->patchSize = static_cast<uint32_t>(std::min<uint64_t>(fields.fileSize, 0xFFFFFFFFu));
    return true;
  }
  const auto* header = static_cast<const uint8_t*>(r->storedHeader);
  delta->patchSize = r->count >= kStoredHeaderSize ? K::Le32(header + 8) : 0;
  if (r->count >= kStoredHeaderSize) std::memcpy(delta->patchMd5, header + 12, 16);
  if (r->count < kStoredHeaderSize || !PatchSizeFits(delta, record) ||
      !AdjustHandleBlockEntry(delta, record)) {
    K::ReportDetail(K::KFILE_ERROR_PATCH_METADATA, K::kArchiveDetailTag,
                    "%s - InitializeDeltaData error", "delta_open");
    return FailOpen(record);
  }
  S::IORequest open = *r;
  open.openFlags |= K::kFileOpenRecordFilled;
  if (NeedsMoreSectors(delta, record)) open.openFlags |= K::kFileOpenNoSectorRoom;
  // The layers below build the I/O handler afresh on the adjusted position.
  K::ResetRecordHandler(record);
  if (!S::PassOn(node, &open)) return FailOpen(record);
  if (RawPatchesMode(record)) return true;
  return CheckChain(delta, false) || FailOpen(record);
}

bool DeltaRead(const S::IOLayerNode* node, S::IORequest* r) {
  K::FileRecord* record = r->record;
  DeltaState* delta = DeltaOf(record);
  if (delta == nullptr) return false;
  if (RawPatchesMode(record)) return S::PassOn(node, r);
  if (!CheckChain(delta, true)) return false;
  if (r->offset < 0) return false;
  const uint64_t offset = static_cast<uint64_t>(r->offset);
  const uint64_t left = offset < delta->targetSize ? delta->targetSize - offset : 0;
  const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(r->count, left));
  r->count = count;
  if (count == 0) return offset <= delta->targetSize;
  auto* buffer = static_cast<uint8_t*>(r->buffer);
  if (!delta->appliedMade && offset == 0 && count == delta->targetSize) {
    if (!PatchIntoBuffer(delta, buffer)) return false;
  } else {
    if (!delta->appliedMade) {
      if (!AllocateLevelBuffer(&delta->applied, delta->targetSize, "target") ||
          !PatchIntoBuffer(delta, delta->applied.data())) {
        delta->applied.clear();
        K::ReportDetail(K::KFILE_ERROR_PATCH_METADATA, K::kArchiveDetailTag,
                        "%s - PatchIntoAppliedBuffer error %lld %d %llu", "Read",
                        static_cast<long long>(offset), static_cast<int>(count),
                        static_cast<unsigned long long>(delta->targetSize));
        return false;
      }
      delta->appliedMade = true;
    }
    std::memcpy(buffer, delta->applied.data() + offset, count);
  }
  K::Fields(record).position = static_cast<int64_t>(offset + count);
  const DeltaAppliedFunction applied = g_applied.load();
  if (applied != nullptr) {
    uint8_t md5s[48];
    std::memcpy(md5s, delta->sourceMd5, 16);
    std::memcpy(md5s + 16, delta->targetMd5, 16);
    std::memcpy(md5s + 32, delta->patchMd5, 16);
    applied(buffer, count, K::Fields(record).name.c_str(), md5s);
  }
  return true;
}

bool DeltaGetSize(const S::IOLayerNode* node, S::IORequest* r) {
  DeltaState* delta = DeltaOf(r->record);
  if (delta == nullptr || RawPatchesMode(r->record)) return S::PassOn(node, r);
  r->offset = static_cast<int64_t>(delta->targetSize);
  return true;
}

bool DeltaClose(const S::IOLayerNode* node, S::IORequest* r) {
  DeltaState* delta = DeltaOf(r->record);
  const bool finished = delta == nullptr || FinishPatchWrite(delta, r->record);
  K::Fields(r->record).layerState[K::kStateDelta].reset();
  const bool closed = S::PassOn(node, r);
  return finished && closed;
}

S::IOLayerNode MakePatchLayer() {
  S::IOLayerNode node;
  node.flags = S::kLayerPatch;
  node.slots[S::SlotOf(S::kIORead)] = &Switched;
  node.slots[S::SlotOf(S::kIOGetSize)] = &Switched;
  return node;
}

S::IOLayerNode MakeDeltaLayer() {
  S::IOLayerNode node;
  node.flags = S::kLayerDelta;
  node.slots[S::SlotOf(S::kIOOpen)] = &DeltaOpen;
  node.slots[S::SlotOf(S::kIOClose)] = &DeltaClose;
  node.slots[S::SlotOf(S::kIORead)] = &DeltaRead;
  node.slots[S::SlotOf(S::kIOWrite)] = &DeltaWrite;
  node.slots[S::SlotOf(S::kIOGetSize)] = &DeltaGetSize;
  return node;
}

const S::IOLayerNode kPatchLayer = MakePatchLayer();
const S::IOLayerNode kDeltaLayer = MakeDeltaLayer();

// ---- Hooks of the archive library ----
bool SwitchToDelta(K::FileRecord* record, const uint8_t* header, uint32_t count) {
  if (!StackHas(record, S::kLayerPatch)) return true;
  K::FileRecordFields& fields = K::Fields(record);
  const uint32_t flags = (fields.stack->flags & ~uint32_t{S::kLayerPatch}) | S::kLayerDelta;
  fields.stack = S::GetIOStack(flags);
  S::IORequest open;
  open.code = S::kIOOpen;
  open.name = fields.name.c_str();
  open.openFlags = fields.openFlags | K::kFileOpenRecordFilled;
  open.storedHeader = header;
  open.count = count;
  return S::DispatchRecord(record, &open);
}

bool DeltaDigests(K::FileRecord* record, uint8_t first[16], uint8_t second[16]) {
  DeltaState* delta = DeltaOf(record);
  if (delta == nullptr) return false;
  std::memcpy(first, delta->sourceMd5, 16);
  std::memcpy(second, delta->targetMd5, 16);
  return true;
}

// Every level's own bytes asked in turn: 1 when all are local, 0 when one is not, -1 when the
// file or a level cannot be resolved.
int32_t IsPatchRangeLocal(uint64_t archive, const char* name) {
  KFileHandle file = nullptr;
  if (KFileOpenFileEx(archive, name, nullptr, 0, &file, nullptr, -1) == 0 || file == nullptr) {
    return -1;
  }
  int32_t answer = 1;
  KFileHandle level = file;
  while (answer == 1 && level != nullptr) {
    K::FileRecord* record = level->record.Get();
    if (!EnsureDelta(record)) {
      answer = -1;
      break;
    }
    if (KFileIsFileLocal(level, true) != 1) answer = 0;
    DeltaState* delta = DeltaOf(record);
    if (delta == nullptr) break;
    if (!CheckChain(delta, false)) answer = -1;
    level = delta->source;
  }
  KFileCloseFile(file);
  return answer;
}

}  // namespace

void InstallDeltaHooks() {
  S::SetIOLayerTable(S::kLayerPatch, &kPatchLayer);
  S::SetIOLayerTable(S::kLayerDelta, &kDeltaLayer);
  K::FileHooks& hooks = K::GetFileHooks();
  hooks.switchToDelta = &SwitchToDelta;
  hooks.deltaDigests = &DeltaDigests;
  hooks.isPatchRangeLocal = &IsPatchRangeLocal;
  hooks.checkWholeFile = &CheckWholeFile;
  InstallPatchMetadataHook();
}

void SetDeltaApplyFunction(ApplyFunction apply) {
  g_apply.store(apply != nullptr ? apply : &ApplyFromMemory);
}

ApplyFunction GetDeltaApplyFunction() {
  return g_apply.load();
}

void SetDeltaAppliedFunction(DeltaAppliedFunction applied) {
  g_applied.store(applied);
}

void ResetDeltaHooksForTesting() {
  SetDeltaApplyFunction(nullptr);
  SetDeltaAppliedFunction(nullptr);
  SetLevelRepairFunction(nullptr);
  SetMismatchReportFunction(nullptr);
  SetMismatchReportStreamingWord(0);
}

}  // namespace Quillmar::Patch
