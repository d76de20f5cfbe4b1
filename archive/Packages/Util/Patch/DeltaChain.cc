// The chain operations of the delta layer: loading a level's MD5s from its patch data, opening
// its source, walking the chain and applying it from the plain file upwards.
#include "archive/Packages/Util/Patch/DeltaChain.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "archive/Packages/Kavex/ByteOrder.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/LayerRecord.h"
#include "archive/Packages/Util/Patch/internal/DeltaState.h"
#include "core/System/Hash/MD5.h"
#include "core/System/Log/Log.h"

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
// The file's position (where its next sequential read starts) is the caller's and stays.
bool ReadPatchBytes(K::FileRecord* record, void* buffer, int64_t offset, uint32_t count) {
  const S::IOLayerNode* node = DeltaNodeOf(record);
  const int64_t position = K::Fields(record).position;
  uint32_t done = count;
  const bool ok =
      node != nullptr && S::ReadBelow(node, record, buffer, offset, &done) && done == count;
  K::Fields(record).position = position;
  return ok;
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

// The archive a level's source is searched after: the one the record was opened through, else the
// one it was read from.
uint64_t SearchedArchive(const K::FileRecord* record) {
  K::RecordArchive archive;
  const uint64_t opened = K::Fields(record).archiveHandle;
  if (opened == 0 && K::GetRecordArchive(record, &archive)) return archive.handle;
  return opened;
}

bool OpenSource(DeltaState* delta) {
  if (delta->source != nullptr) return true;
  K::FileRecord* record = delta->record;
  KFileHandle source = nullptr;
  if (KFileOpenFileEx(SearchedArchive(record), K::Fields(record).name.c_str(), delta->sourceMd5,
                      K::kFileOpenSearchAfter, &source, nullptr, -1) == 0 ||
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

// The archive open flags of a cache: writable, and 0x10000.
constexpr uint32_t kCacheArchive = 0x10010;

std::atomic<LevelRepairFunction> g_levelRepair{nullptr};

// Repair of a level's file, the file of `*slot` (a level's source, which a fresh copy may take
// the place of) or, with `slot` null, the holder's own record (which only a repair of its own
// bytes can mend). First the file's stored bytes are fetched again (the level repair function);
// failing that, a file in a cache archive is purged from it and opened again by name and digest
// in the archives searched after the holder's, and the new handle takes the old one's place.
// Every attempt is logged to the repair log.
bool RepairLevel(DeltaState* holder, KFileHandle* slot) {
  if (K::RepairDisabled()) return false;
  K::FileRecord* file = slot != nullptr ? (*slot)->record.Get() : holder->record;
  struct FlushLog {
    ~FlushLog() { Quillmar::Log::Flush(Quillmar::Log::kChannelDefault); }
  } flushLog;
  K::FileRecordFields& fields = K::Fields(file);
  K::RecordArchive owner;
  const bool inArchive = K::GetRecordArchive(file, &owner);
  const DeltaState* own = DeltaOf(file);
  if (own != nullptr && !own->chainComplete) {
    if (!inArchive) {
      Quillmar::Log::RepairPrintf("Repair of %s: failed due to incomplete patch chain.\n",
                                  fields.name.c_str());
    } else {
      Quillmar::Log::RepairPrintf("Repair of %s # %s: failed due to incomplete patch chain.\n",
                                  owner.path, fields.name.c_str());
    }
    return false;
  }
  const LevelRepairFunction refetch = g_levelRepair.load();
  const bool refetched = refetch != nullptr && refetch(file);
  Quillmar::Log::RepairPrintf(
      "Repair of %s: %s, %lld, %lld\n", fields.name.c_str(), refetched ? "success" : "failed",
      static_cast<long long>(fields.dataPosition), static_cast<long long>(fields.storedSize));
  if (refetched) {
    fields.repaired = true;
    return true;
  }
  if (slot == nullptr || !inArchive || (owner.openFlags & kCacheArchive) != kCacheArchive) {
    return false;
  }
  const std::string name = fields.name;
  const bool purged = KFileDeleteFile(owner.handle, name.c_str(), 0) == 1;
  Quillmar::Log::RepairPrintf("Cache Purge of %s: %s\n", name.c_str(),
                              purged ? "success" : "failed");
  if (!purged) return false;
  KFileHandle again = nullptr;
  if (KFileOpenFileEx(SearchedArchive(holder->record), name.c_str(), holder->sourceMd5,
                      K::kFileOpenSearchAfter, &again, nullptr, -1) == 0 ||
      again == nullptr) {
    return false;
  }
  KFileCloseFile(*slot);
  *slot = again;
  K::Fields(again->record.Get()).repaired = true;
  return true;
}

// The whole source of the deepest level, checked against its source MD5; a damaged source is
// repaired once and read again.
bool ReadSource(DeltaState* delta, std::vector<uint8_t>* out) {
  for (int attempt = 0;; ++attempt) {
    const int64_t size = KFileGetFileSize(delta->source);
    if (size < 0 || !AllocateLevelBuffer(out, static_cast<uint64_t>(size), "source")) return false;
    uint32_t done = 0;
    if (KFileReadFileAt(delta->source, out->data(), 0, static_cast<uint32_t>(size), &done) &&
        done == size && Md5Matches(out->data(), out->size(), delta->sourceMd5)) {
      return true;
    }
    K::ReportDetail(K::KFILE_ERROR_FILE_IO_ERROR, K::kArchiveDetailTag, "%s - Read source error %u",
                    "ReadSource", static_cast<unsigned>(size));
    if (attempt > 0 || !RepairLevel(delta, &delta->source)) return false;
  }
}

enum class LevelResult { kApplied, kFailed, kReplaced };

// One level: its patch data (checked by MD5) applied to `source` into `target`, then checked
// against the level's target MD5. Damaged patch data is repaired once: in place (read again), or
// by a fresh copy of the level's file taking its place in `above`'s source (the chain is then
// built again: kReplaced).
LevelResult PatchLevel(DeltaState* delta, DeltaState* above, uint8_t* target,
                       const std::vector<uint8_t>& source) {
  std::vector<uint8_t> patch;
  if (!AllocateLevelBuffer(&patch, delta->patchSize, "patch data")) return LevelResult::kFailed;
  for (int attempt = 0;; ++attempt) {
    const bool ok =
        ReadPatchBytes(delta->record, patch.data(), 0, delta->patchSize) &&
        (IsZero(delta->patchMd5) || Md5Matches(patch.data(), patch.size(), delta->patchMd5));
    if (ok) break;
    K::ReportDetail(K::KFILE_ERROR_FILE_IO_ERROR, K::kArchiveDetailTag,
                    "%s - Read delta error %lld %u", "PatchLevel", 0ll,
                    static_cast<unsigned>(delta->patchSize));
    if (attempt > 0) return LevelResult::kFailed;
    if (above == nullptr) {
      if (!RepairLevel(delta, nullptr)) return LevelResult::kFailed;
    } else {
      KFileHandle before = above->source;
      if (!RepairLevel(above, &above->source)) return LevelResult::kFailed;
      if (above->source != before) return LevelResult::kReplaced;
    }
  }
  K::FileRecord* sourceRecord = SourceRecord(delta);
  const uint32_t crc = sourceRecord != nullptr ? K::Fields(sourceRecord).block.crc32 : 0;
  const uint32_t targetSize = static_cast<uint32_t>(delta->targetSize);
  if (!GetDeltaApplyFunction()(patch.data(), delta->patchSize, target, targetSize, source.data(),
                               static_cast<uint32_t>(source.size()), crc) ||
      !Md5Matches(target, targetSize, delta->targetMd5)) {
    return LevelResult::kFailed;
  }
  return LevelResult::kApplied;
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
  for (const S::IOLayerNode* node = K::Fields(record).stack; node != nullptr; node = node->next) {
    const uint32_t below = node->next != nullptr ? node->next->flags : 0;
    if ((node->flags & S::kLayerDelta) != 0 && (below & S::kLayerDelta) == 0) return node;
  }
  return nullptr;
}

bool RawPatchesMode(const K::FileRecord* record) {
  K::RecordArchive archive;
  return K::GetRecordArchive(record, &archive) &&
         (archive.openFlags & K::kFileOpenCheckPatchMetadata) != 0;
}

bool EnsureDelta(K::FileRecord* record) {
  const S::IOLayerNode* stack = K::Fields(record).stack;
  if (stack == nullptr || (stack->flags & S::kLayerPatch) == 0) return true;
  return K::ReadAndInitializeMetadata(record);
}

void SetLevelRepairFunction(LevelRepairFunction repair) {
  g_levelRepair.store(repair);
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
  // A level whose file was replaced by a fresh copy has a new delta below it: the chain is built
  // and applied again, once.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass > 0 && !CheckChain(delta, true)) return false;
    std::vector<DeltaState*> chain;
    for (DeltaState* level = delta; level != nullptr; level = SourceDelta(level)) {
      chain.push_back(level);
    }
    std::vector<uint8_t> source;
    if (!ReadSource(chain.back(), &source)) return false;
    LevelResult result = LevelResult::kApplied;
    for (size_t k = chain.size(); k-- > 0 && result == LevelResult::kApplied;) {
      std::vector<uint8_t> output;
      uint8_t* target = destination;
      if (k > 0) {
        if (!AllocateLevelBuffer(&output, chain[k]->targetSize, "target")) return false;
        target = output.data();
      }
      result = PatchLevel(chain[k], k > 0 ? chain[k - 1] : nullptr, target, source);
      source.swap(output);
    }
    if (result == LevelResult::kApplied) return true;
    if (result == LevelResult::kFailed) break;
  }
  K::ReportDetail(K::KFILE_ERROR_PATCH_METADATA, K::kArchiveDetailTag, "%s - PatchLevel error",
                  "PatchIntoBuffer");
  return false;
}

}  // namespace Quillmar::Patch
