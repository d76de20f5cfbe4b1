// The state of one open patch file in its delta layer, kept in the record's delta slot, and the
// chain operations the delta layer runs on it. Internal to the delta layer.
//
// Stored patch file (little-endian): u32 header size (28), u32 0x80000000, u32 patch data size,
// 16 bytes MD5 of the patch data, then the patch data (a patch file of Patch.h).
#pragma once

#include <cstdint>
#include <vector>

#include "archive/Packages/Kavex/FileHandle.h"
#include "archive/Packages/Kavex/LayerRecord.h"
#include "core/System/Hash/MD5.h"

namespace Quillmar::Patch {

inline constexpr uint32_t kStoredHeaderSize = 28;
// The most bytes a level's patch data, its source or its target may have. Each is held whole in
// memory while the chain is applied; a size beyond this is a damaged or hostile field, refused
// before anything is allocated or read.
inline constexpr uint64_t kMaxLevelBytes = uint64_t{1} << 30;

// A buffer of `size` bytes, or false (with a detail naming `what`) when the size passes
// kMaxLevelBytes or memory runs out.
bool AllocateLevelBuffer(std::vector<uint8_t>* buffer, uint64_t size, const char* what);

// Owned by the record's delta slot; used by the record's one caller at a time. Holds the open
// source file (closed with the state).
struct DeltaState final : Kavex::IOLayerState {
  ~DeltaState() override;

  uint32_t patchSize = 0;
  uint64_t targetSize = 0;
  std::vector<uint8_t> applied;  // the whole patched contents, made by the first partial read
  bool appliedMade = false;
  Kavex::FileRecord* record = nullptr;
  KFileHandle source = nullptr;  // null until found
  int64_t originalPosition = 0;
  uint8_t sourceMd5[16] = {};
  uint8_t targetMd5[16] = {};
  uint8_t patchMd5[16] = {};
  bool chainComplete = true;

  // The write side (DeltaWrite.cc).
  bool writeStarted = false;
  bool storedForm = false;       // the writer hands the stored form over itself
  int64_t reservedPosition = -1;  // of the stored header; -1 while none was taken
  uint64_t reservedSize = 0;
  uint64_t written = 0;  // bytes of patch data
  uint32_t sourceSize = 0;
  Quillmar::Util::MD5Context writtenDigest;
};

DeltaState* DeltaOf(Kavex::FileRecord* record);
// The delta layer's node in the record's stack (null when it has none).
const System_Kavex::IOLayerNode* DeltaNodeOf(const Kavex::FileRecord* record);
// Whether the record is read in raw-patches mode (its archive opened with flag 0x2000).
bool RawPatchesMode(const Kavex::FileRecord* record);

// Checks the chain of the record's delta: its MD5s, its source, and with `perLevel` every level
// below. Answers the chain-complete flag.
bool CheckChain(DeltaState* delta, bool perLevel);
// Applies the chain into `destination` (targetSize bytes).
bool PatchIntoBuffer(DeltaState* delta, uint8_t* destination);
// Switches a patch-layer record to its delta layer when it has not been switched yet.
bool EnsureDelta(Kavex::FileRecord* record);

// The delta layer's write, and its part of the close of a patch file that was written.
bool DeltaWrite(const System_Kavex::IOLayerNode* node, System_Kavex::IORequest* request);
bool FinishPatchWrite(DeltaState* delta, Kavex::FileRecord* record);

}  // namespace Quillmar::Patch
