// The I/O layer stacks of open file records: each open object's requests (open, read, write,
// size, ...) go to the top layer of its stack, and each layer answers or changes the request and
// passes it to the layer below.
//
// A layer is a table of operation slots (IOLayerNode). A stack is a chain of nodes built from a
// flag word, once per word, by the process-wide IOStackManager; every record opened with that
// word shares it. A request goes to the topmost node that implements its operation; a layer
// passes it on with PassOn, which reaches the next implementing layer below, and may send
// requests of other operations below itself the same way (the cache's write-backs, the verified
// write's read-back). The null layer at the bottom ends every chain (false for everything, true
// for PhysicalSpan).
//
// Layer flags, pushed bottom to top in this order:
//   (null)  always;                    2  archive file (handlers);
//   4  memory file (without 2);        1  core file (without 2 and 4);
//   8000 suppresses the base offset;   400 delta;          8  content digest;
//   40 empty layer;                    20 stream cipher;
//   100 verified write, then IOAlignUnit above it (80 alone pushes nothing);
//   200 patch;                         4000 raw-data MD5;  10 lock.
// The memory-file, delta, patch and raw-data MD5 layers belong to other parts of the library,
// which install their tables with SetIOLayerTable before stacks are built; until then their flags
// push nothing.
//
// Stacks and nodes are never changed once published and live until the process ends; any thread
// may ask for one. Dispatch on a record follows the record's own serialisation (see FileRecord).
#pragma once

#include <cstdint>

#include "archive/Packages/Kavex/internal/FileRecord.h"

namespace System_Kavex {

// Operation codes: the byte offset of the operation's slot in a 13-word layer table.
enum IOOperation : uint32_t {
  kIOOpen = 8,
  kIOClose = 12,
  kIORead = 16,
  kIOWrite = 20,
  kIOFlush = 24,
  kIOGetSize = 28,
  kIOSetSize = 32,
  kIOSetPosition = 36,  // core-file layer only
  kIOReopen = 40,       // core-file layer only
  kIOReleaseBuffers = 44,
  kIOPhysicalSpan = 48,
};
inline constexpr uint32_t kIOSlotCount = 11;
inline constexpr uint32_t SlotOf(uint32_t code) {
  return (code - 8) / 4;
}

// Layer flags of the stack word.
enum IOLayerFlag : uint32_t {
  kLayerCoreFile = 0x1,
  kLayerArchiveFile = 0x2,
  kLayerMemoryFile = 0x4,
  kLayerDigest = 0x8,
  kLayerLock = 0x10,
  kLayerCipher = 0x20,
  kLayerEmpty = 0x40,
  kLayerAlignFlag = 0x80,
  kLayerVerifiedWrite = 0x100,  // also pushes IOAlignUnit above it
  kLayerPatch = 0x200,
  kLayerDelta = 0x400,
  kLayerRawMd5 = 0x4000,
  kLayerNoBaseOffset = 0x8000,
};

// One request, made on the caller's stack and zero-filled.
struct IORequest {
  uint32_t code = 0;
  Quillmar::Kavex::FileRecord* record = nullptr;
  const char* name = nullptr;
  const char* secondName = nullptr;  // opened in preference to name when set
  uint32_t openFlags = 0;            // core-file mode; for PhysicalSpan the locality-test flag
  const uint8_t* key = nullptr;
  uint32_t keyLength = 0;
  const Quillmar::Kavex::BlockRecord* blockEntry = nullptr;
  uint32_t blockIndex = 0;
  void* buffer = nullptr;              // Read and Write
  const void* storedHeader = nullptr;  // Open
  int64_t offset = 0;                  // offset, or the size of GetSize and SetSize
  uint32_t count = 0;                  // in and out
};

struct IOLayerNode;
using IOLayerFunction = bool (*)(const IOLayerNode* node, IORequest* request);

// A layer table (static constant per layer: flag, null next) or a node of a built stack (next =
// the node below; flags = this node's and all below ORed).
struct IOLayerNode {
  uint32_t flags = 0;
  const IOLayerNode* next = nullptr;
  IOLayerFunction slots[kIOSlotCount] = {};
};

// Runs the request at the first node from `node` down that implements its operation.
bool Dispatch(const IOLayerNode* node, IORequest* request);
// Runs the request at the layers below `node`.
inline bool PassOn(const IOLayerNode* node, IORequest* request) {
  return Dispatch(node->next, request);
}
// Sends a request to the record's stack.
bool DispatchRecord(Quillmar::Kavex::FileRecord* record, IORequest* request);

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

// Installs the table of a layer built elsewhere (flags 2, 4, 0x200, 0x400, 0x4000). Call at
// start-up, before stacks with that flag are asked for.
void SetIOLayerTable(uint32_t flag, const IOLayerNode* table);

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
