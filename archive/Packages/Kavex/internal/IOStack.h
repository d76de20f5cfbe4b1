// The stack builder of the I/O layers (IOLayer.h, which describes the layers and their order):
// the process-wide cache of built stacks, and the tables of the generic layers it pushes.
//
// Stacks and nodes are never changed once published and live until the process ends; any thread
// may ask for one.
#pragma once

#include <cstdint>

#include "archive/Packages/Kavex/IOLayer.h"
#include "archive/Packages/Kavex/internal/FileRecord.h"

namespace System_Kavex {

// The process-wide cache of built stacks.
class IOStackManager {
 public:
  static IOStackManager& Get();
  // The top node of the stack for a flag word; built on first use, never null.
  const IOLayerNode* GetStack(uint32_t flags);
  // How many stacks were ever put into the list (for tests of concurrent building).
  uint32_t StackCountForTesting() const;

 private:
  IOStackManager() = default;
};

// The generic layers' tables (IOLayers.cc, IOAlignUnit.cc), for stack building.
const IOLayerNode& NullLayer();
const IOLayerNode& CoreFileLayer();
const IOLayerNode& BaseOffsetLayer();
const IOLayerNode& DigestLayer();
const IOLayerNode& EmptyLayer();
const IOLayerNode& CipherLayer();
const IOLayerNode& VerifiedWriteLayer();
const IOLayerNode& AlignUnitLayer();
const IOLayerNode& LockLayer();
const IOLayerNode& ArchiveFileLayer();

}  // namespace System_Kavex
