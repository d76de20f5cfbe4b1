// Helpers the layer implementations share: typed access to a record's per-layer state.
#pragma once

#include "archive/Packages/Kavex/internal/FileRecord.h"
#include "archive/Packages/Kavex/internal/IOStack.h"

namespace System_Kavex {

template <typename State>
State* LayerState(Quillmar::Kavex::FileRecord* record, Quillmar::Kavex::IOLayerSlot slot) {
  return static_cast<State*>(record->layerState[slot].get());
}

// A request for the layer below with the same record: a read or write of `count` bytes of
// `buffer` at `offset`.
inline bool ReadBelow(const IOLayerNode* node, Quillmar::Kavex::FileRecord* record, void* buffer,
                      int64_t offset, uint32_t* count) {
  IORequest below;
  below.code = kIORead;
  below.record = record;
  below.buffer = buffer;
  below.offset = offset;
  below.count = *count;
  const bool ok = PassOn(node, &below);
  *count = ok ? below.count : 0;
  return ok;
}

inline bool WriteBelow(const IOLayerNode* node, Quillmar::Kavex::FileRecord* record,
                       const void* buffer, int64_t offset, uint32_t count) {
  IORequest below;
  below.code = kIOWrite;
  below.record = record;
  below.buffer = const_cast<void*>(buffer);
  below.offset = offset;
  below.count = count;
  return PassOn(node, &below);
}

}  // namespace System_Kavex
