// The I/O layers of the archive library: how a part built on top of the library (the patch
// chains' delta layer, for one) adds a layer to the stacks that open files are read and written
// through, and how any code sends a request down a file's stack.
//
// Each open file record (LayerRecord.h) has a stack of layers. Its requests (open, read, write,
// size, ...) go to the top layer; each layer answers a request, or changes it and passes it to
// the layers below. A layer is a table of operation slots (IOLayerNode). A stack is a chain of
// nodes built from a flag word, once per word, and shared by every record opened with that word;
// the library builds it, pushing the layers of the word's flags bottom to top in this order:
//   (null)  always;                    2  archive file (handlers);
//   4  memory file (without 2);        1  core file (without 2 and 4);
//   8000 suppresses the base offset;   400 delta;          8  content digest;
//   40 empty layer;                    20 stream cipher;
//   100 verified write, then an aligning layer above it (80 alone pushes nothing);
//   200 patch;                         4000 raw-data MD5;  10 lock.
// The memory-file, delta, patch and raw-data MD5 layers are installed from outside the stack
// builder with SetIOLayerTable; until then their flags push nothing.
//
// A request goes to the topmost node that implements its operation; a layer passes it on with
// PassOn, which reaches the next implementing layer below, and may send requests of other
// operations below itself the same way. The null layer at the bottom ends every chain (false for
// everything, true for PhysicalSpan). Layer functions answer true on success and false on
// failure, explained where the layer can by a detail in the calling thread's error chain
// (KavexError.h).
//
// Stacks and installed tables are never changed once published and live until the process ends;
// any thread may ask for a stack. A record takes requests from one thread at a time; with the lock
// layer (10) in its stack any thread may send them, and the layer serialises them.
#pragma once

#include <cstdint>

namespace Quillmar::Kavex {

struct BlockRecord;
struct FileRecord;

// State a layer keeps per record, in the record's slot for that layer (LayerState,
// LayerRecord.h): made by the layer's open, freed by its close or with the record.
struct IOLayerState {
  virtual ~IOLayerState() = default;
};

// The per-layer state slots of a record.
enum IOLayerSlot : uint32_t {
  kStateCoreFile = 0,
  kStateDigest,
  kStateCipher,
  kStateVerifiedWrite,
  kStateAlignUnit,
  kStateLock,
  kStateDelta,
  kStateRawMd5,  // the raw-data MD5 validator of a verified stored-byte path
  kStateCount,
};

}  // namespace Quillmar::Kavex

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
  kIOPhysicalSpan = 48,  // a range of the contents to the stored range that holds it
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
  kLayerVerifiedWrite = 0x100,  // also pushes the aligning layer above it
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

// A layer table (a constant per layer: its flag, next null) or a node of a built stack (next =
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
// Sends a request to the top of the record's stack.
bool DispatchRecord(Quillmar::Kavex::FileRecord* record, IORequest* request);

// A read or write of `count` bytes of `buffer` at `offset`, for the layers below `node`, on the
// same record; a read answers the count done in *count (0 on failure).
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

// The top node of the stack for a flag word: built on first use (with the tables installed by
// then), never null. A record is switched to another stack by setting its `stack`
// (LayerRecord.h) to the answer.
const IOLayerNode* GetIOStack(uint32_t flags);

// Installs the table of a layer built outside the stack builder: flags 4 (memory file), 0x200
// (patch), 0x400 (delta) and 0x4000 (raw-data MD5), and 2 to replace the archive-file layer. The
// table must live until the process ends. Call at start-up, before stacks with that flag are
// asked for: a stack built before keeps what it had.
void SetIOLayerTable(uint32_t flag, const IOLayerNode* table);

}  // namespace System_Kavex
