// The chain operations of the delta layer: loading a level's MD5s from its patch data, opening
// its source, walking the chain and applying it from the plain file upwards.
#include "archive/Packages/Util/Patch/DeltaChain.h"

#include <cstring>
#include <new>
#include <vector>

#include "archive/Packages/Kavex/ArchiveRecord.h"
#include "archive/Packages/Kavex/ByteOrder.h"
#include "archive/Packages/Kavex/IOLayerState.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/SectorTable.h"
#include "archive/Packages/Util/Patch/DeltaState.h"
#include "core/System/Hash/MD5.h"

namespace Quillmar::Patch {

namespace K = Quillmar::Kavex;
namespace S = System_Kavex;

namespace {

constexpr uint32_t kTagPatch = 0x48435450;  // "PTCH"
constexpr uint32_t kTagMd5 = 0x5F35444D;    // "MD5_"

}  // namespace

bool AllocateLevelBuffer(std::vector<uint8_t>* buffer, uint64_t size, const char* what) {
  if (size > kMaxLevelBytes) {
    K::ReportDetail(K::KFILE_ERROR_FILE_INVALID, K::kArchiveDetailTag,
                    "%s - %s of %llu bytes is more than a patch level may hold", "PatchIntoBuffer",
                    what, static_cast<unsigned long long>(size));
    return false;
  }
  try {
    buffer->assign(static_cast<size_t>(size), 0);
  } catch (const std::bad_alloc&) {
    K::ReportDetail(K::KFILE_ERROR_FILE_INVALID, K::kArchiveDetailTag,
                    "%s - no memory for the %s of %llu bytes", "PatchIntoBuffer", what,
                    static_cast<unsigned long long>(size));
    return false;
  }
  return true;
}

namespace {

bool IsZero(const uint8_t md5[16]) {
  for (int i = 0; i < 16; ++i) {
    if (md5[i] != 0) return false;
  }
  return true;
}

bool Md5Matches(const void* bytes, size_t size, const uint8_t expected[16]) {
  uint8_t digest[16];
  Quillmar::Util::MD5(digest, bytes, size);
  return std::memcmp(digest, expected, 16) == 0;
}

// Exactly `count` bytes of the patch data at `offset`, through the layers below the delta layer.
bool ReadPatchBytes(K::FileRecord* record, void* buffer, int64_t offset, uint32_t count) {
  const S::IOLayerNode* node = DeltaNodeOf(record);
  uint32_t done = count;
  return node != nullptr && S::ReadBelow(node, record, buffer, offset, &done) && done == count;
}

// The "MD5_" chunk of the patch data (the chunk search of a patch file), and the target size of
// its "PTCH" chunk on the way.
bool LoadDigests(DeltaState* delta) {
  if (!IsZero(delta->sourceMd5)) return true;
  K::FileRecord* record = delta->record;
  uint32_t at = 0;
  for (;;) {
    uint8_t header[8];
    if (!ReadPatchBytes(record, header, at, 8)) return false;
    const uint32_t tag = K::Le32(header);
    if (tag == kTagMd5) break;
    uint32_t step = K::Le32(header + 4);
    if (tag == kTagPatch) {
      uint8_t sizes[8];
      if (ReadPatchBytes(record, sizes, at + 8, 8)) {
        delta->targetSize = K::Le32(sizes + 4);
        if (delta->targetSize > kMaxLevelBytes) {
          K::ReportDetail(K::KFILE_ERROR_FILE_INVALID, K::kArchiveDetailTag,
                          "%s - target size %llu is more than a patch level may hold",
                          "LoadDigests", static_cast<unsigned long long>(delta->targetSize));
          return false;
        }
      }
      step = 16;
    }
    if (step == 0 || at + static_cast<uint64_t>(step) > 0xFFFFFFFFull) return false;
    at += step;
  }
  uint8_t digests[32];
  if (!ReadPatchBytes(record, digests, at + 8, 32)) return false;
  if (std::memcmp(digests, digests + 16, 16) == 0) return false;
  std::memcpy(delta->sourceMd5, digests, 16);
  std::memcpy(delta->targetMd5, digests + 16, 16);
  return true;
}

bool OpenSource(DeltaState* delta) {
  if (delta->source != nullptr) return true;
  K::FileRecord* record = delta->record;
  uint64_t archive = record->archiveHandle;
  if (archive == 0 && record->archive != nullptr) archive = record->archive->handle;
  KFileHandle source = nullptr;
  if (KFileOpenFileEx(archive, record->name.c_str(), delta->sourceMd5, K::kFileOpenSearchAfter,
                      &source, nullptr, -1) == 0 ||
      source == nullptr) {
    K::ReportDetail(K::KFILE_ERROR_FILE_INVALID, K::kArchiveDetailTag, "%s - fail to open ",
                    "OpenSrcFile");
    return false;
  }
  delta->source = source;
  return true;
}

K::FileRecord* SourceRecord(const DeltaState* delta) {
  return delta->source != nullptr ? delta->source->record.Get() : nullptr;
}

// The level's source as a delta, or null when the source is a plain file.
DeltaState* SourceDelta(const DeltaState* delta) {
  K::FileRecord* source = SourceRecord(delta);
  return source != nullptr ? DeltaOf(source) : nullptr;
}

// Repair of a level's file. Repairing needs the archive cache and the streaming storage, which
// this process does not have: the level stays as it is.
bool RepairLevel(DeltaState* /*delta*/, K::FileRecord* /*file*/) {
  return false;
}

// The whole source of a level, checked against the level's source MD5.
bool ReadSource(DeltaState* delta, std::vector<uint8_t>* out) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int64_t size = KFileGetFileSize(delta->source);
    if (size < 0 || !AllocateLevelBuffer(out, static_cast<uint64_t>(size), "source")) return false;
    bool ok = true;
    {
      uint32_t done = 0;
      ok = KFileReadFileAt(delta->source, out->data(), 0, static_cast<uint32_t>(size), &done) &&
           done == size && Md5Matches(out->data(), out->size(), delta->sourceMd5);
    }
    if (ok) return true;
    K::ReportDetail(K::KFILE_ERROR_FILE_IO_ERROR, K::kArchiveDetailTag, "%s - Read source error %u",
                    "ReadSource", static_cast<unsigned>(size < 0 ? 0 : size));
    if (attempt > 0 || !RepairLevel(delta, SourceRecord(delta))) return false;
  }
  return false;
}

// One level: its patch data (checked by MD5) applied to `source` into `target`, then checked
// against the level's target MD5.
bool PatchLevel(DeltaState* delta, uint8_t* target, const std::vector<uint8_t>& source) {
  std::vector<uint8_t> patch;
  if (!AllocateLevelBuffer(&patch, delta->patchSize, "patch data")) return false;
  for (int attempt = 0;; ++attempt) {
    const bool ok =
        ReadPatchBytes(delta->record, patch.data(), 0, delta->patchSize) &&
        (IsZero(delta->patchMd5) || Md5Matches(patch.data(), patch.size(), delta->patchMd5));
    if (ok) break;
    K::ReportDetail(K::KFILE_ERROR_FILE_IO_ERROR, K::kArchiveDetailTag,
                    "%s - Read delta error %lld %u", "PatchLevel", 0ll,
                    static_cast<unsigned>(delta->patchSize));
    if (attempt > 0 || !RepairLevel(delta, delta->record)) return false;
  }
  K::FileRecord* sourceRecord = SourceRecord(delta);
  const uint32_t crc = sourceRecord != nullptr ? sourceRecord->block.crc32 : 0;
  const uint32_t targetSize = static_cast<uint32_t>(delta->targetSize);
  if (!GetDeltaApplyFunction()(patch.data(), delta->patchSize, target, targetSize, source.data(),
                               static_cast<uint32_t>(source.size()), crc)) {
    return false;
  }
  return Md5Matches(target, targetSize, delta->targetMd5);
}

}  // namespace

DeltaState::~DeltaState() {
  KFileCloseFile(source);
}

DeltaState* DeltaOf(K::FileRecord* record) {
  if (DeltaNodeOf(record) == nullptr) return nullptr;
  return S::LayerState<DeltaState>(record, K::kStateDelta);
}

const S::IOLayerNode* DeltaNodeOf(const K::FileRecord* record) {
  for (const S::IOLayerNode* node = record->stack; node != nullptr; node = node->next) {
    const uint32_t below = node->next != nullptr ? node->next->flags : 0;
    if ((node->flags & S::kLayerDelta) != 0 && (below & S::kLayerDelta) == 0) return node;
  }
  return nullptr;
}

bool RawPatchesMode(const K::FileRecord* record) {
  return record->archive != nullptr &&
         (record->archive->openFlags & K::kFileOpenCheckPatchMetadata) != 0;
}

bool EnsureDelta(K::FileRecord* record) {
  if (record->stack == nullptr || (record->stack->flags & S::kLayerPatch) == 0) return true;
  return K::ReadAndInitializeMetadata(record);
}

bool CheckChain(DeltaState* delta, bool perLevel) {
  bool ok = delta->chainComplete && LoadDigests(delta) && OpenSource(delta);
  if (ok && perLevel) {
    // A failing level below closes the top source, so the next check starts over.
    for (DeltaState* level = delta; ok && level != nullptr; level = SourceDelta(level)) {
      K::FileRecord* source = SourceRecord(level);
      ok = source != nullptr && EnsureDelta(source);
      if (ok) {
        DeltaState* below = DeltaOf(source);
        ok = below == nullptr || CheckChain(below, false);
      }
    }
    if (!ok) {
      KFileCloseFile(delta->source);
      delta->source = nullptr;
    }
  }
  if (!ok) delta->chainComplete = false;
  return delta->chainComplete;
}

bool PatchIntoBuffer(DeltaState* delta, uint8_t* destination) {
  std::vector<DeltaState*> chain;
  for (DeltaState* level = delta; level != nullptr; level = SourceDelta(level)) {
    chain.push_back(level);
  }
  std::vector<uint8_t> source;
  if (!ReadSource(chain.back(), &source)) return false;
  for (size_t k = chain.size(); k-- > 0;) {
    DeltaState* level = chain[k];
    std::vector<uint8_t> output;
    uint8_t* target = destination;
    if (k > 0) {
      if (!AllocateLevelBuffer(&output, level->targetSize, "target")) return false;
      target = output.data();
    }
    if (!PatchLevel(level, target, source)) {
      K::ReportDetail(K::KFILE_ERROR_PATCH_METADATA, K::kArchiveDetailTag, "%s - PatchLevel error",
                      "PatchIntoBuffer");
      return false;
    }
    source.swap(output);
  }
  return true;
}

}  // namespace Quillmar::Patch
