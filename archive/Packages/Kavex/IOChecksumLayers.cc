// The content-digest layer (running CRC-32 and MD5 of a file read or written front to back) and
// the verified-write layer (every written unit is read back and compared by Adler-32).
#include <zlib.h>

#include <cstring>
#include <memory>
#include <vector>

#include "archive/Packages/Kavex/FileHooks.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/LayerRecord.h"
#include "archive/Packages/Kavex/internal/ArchiveRecord.h"
#include "archive/Packages/Kavex/internal/IOChecksum.h"
#include "archive/Packages/Kavex/internal/IOHandler.h"
#include "archive/Packages/Kavex/internal/IOStack.h"
#include "core/System/File/File.h"
#include "core/System/Hash/MD5.h"

namespace System_Kavex {

namespace K = Quillmar::Kavex;

// zlib takes and returns the CRC in finished form, so a first call passes 0 and a later call
// passes the previous result; a file fed in pieces then gets the same value as in one call. zlib's
// length is a uInt, so length has to fit in 32 bits.
uint32_t Crc32Of(const void* buffer, size_t length, uint32_t initial) {
  return static_cast<uint32_t>(
      crc32(initial, static_cast<const Bytef*>(buffer), static_cast<uInt>(length)));
}
// The verified-write layer seeds both sides of its comparison with 0, not with zlib's customary
// start value of 1. Two sums can be compared only when they were seeded alike.
uint32_t Adler32Of(const void* buffer, size_t length, uint32_t initial) {
  return static_cast<uint32_t>(
      adler32(initial, static_cast<const Bytef*>(buffer), static_cast<uInt>(length)));
}

namespace {

// ---- Content-digest layer ----
constexpr uint32_t kGapPiece = 1024;

// The digest covers exactly the bytes [0, hashed), so hashed is also the offset of the next byte
// wanted. Both sums depend on byte order, so nothing may be added from any other position.
struct DigestState final : K::IOLayerState {
  uint64_t hashed = 0;
  uint64_t total = 0;
  bool crc = false;
  bool md5 = false;
  uint32_t crcValue = 0;
  Quillmar::Util::MD5Context md5Context;
  bool finished = false;
  // A file under content check (its signature marker set, read while content checks are on):
  // its MD5 goes to the whole-file check, and the archive's entry is left as it is.
  bool contentCheck = false;

  void Update(const uint8_t* bytes, size_t length) {
    if (crc) crcValue = Crc32Of(bytes, length, crcValue);
    if (md5) Quillmar::Util::MD5Update(&md5Context, bytes, length);
    hashed += length;
  }
  // Writes the results into the record's block and into the archive's block table.
  void Finish(K::FileRecord* record) {
    // Set first so that Feed ignores later requests: MD5Final uses up the context, which must not
    // be updated again.
    finished = true;
    if (contentCheck) {
      // The hook gets the running context before MD5Final, together with the byte count. With no
      // hook set, the result is dropped.
      if (const auto check = K::GetFileHooks().checkWholeFile) check(record, &md5Context, hashed);
      return;
    }
    if (!crc && !md5) return;
    if (crc) record->block.crc32 = crcValue;
    if (md5) Quillmar::Util::MD5Final(record->block.md5, &md5Context);
    K::ArchiveRecord* archive = record->archive;
    // The record's block is a separate copy, so the table entry has to be updated too, and only
    // when blockIndex lies inside the table.
    if (archive != nullptr && archive->tables != nullptr &&
        record->blockIndex < archive->tables->blocks.size()) {
      archive->tables->blocks[record->blockIndex] = record->block;
    }
  }
};

// The layers below open first because they answer the size request that follows. The state is
// stored last, so a failed open leaves none behind.
bool DigestOpen(const IOLayerNode* node, IORequest* r) {
  if (!PassOn(node, r)) return false;
  K::FileRecord* record = r->record;
  auto state = std::make_unique<DigestState>();
  // The contents as the layers below give them (a patch file's patched size).
  IORequest size;
  size.code = kIOGetSize;
  size.record = record;
  // total decides when the digest is complete. If the layers below give no usable size, the
  // record's fileSize stands in.
  state->total = PassOn(node, &size) && size.offset >= 0 ? static_cast<uint64_t>(size.offset)
                                                          : record->fileSize;
  const bool reading = (r->openFlags & (kFileOpenWrite | kFileOpenInPlace)) == 0;
  state->contentCheck = reading && record->block.signatureMarker != 0 && K::ContentChecksEnabled();
  const uint32_t checksums = record->archive != nullptr ? record->archive->checksumFlags : 0;
  // Bit 1 selects the CRC and bit 4 the MD5, so flags of 5 give both. A content check drops the
  // CRC and turns the MD5 on whatever the flags say.
  state->crc = (checksums & 1) != 0 && !state->contentCheck;
  state->md5 = (checksums & 4) != 0 || state->contentCheck;
  if (state->md5) Quillmar::Util::MD5Init(&state->md5Context);
  record->layerState[K::kStateDigest] = std::move(state);
  return true;
}

// Hashes what a read or write at [offset, offset + count) adds at the hashed position, after
// filling a small gap in front of it from the layer below.
void Feed(const IOLayerNode* node, K::FileRecord* record, DigestState* state, int64_t offset,
          const uint8_t* bytes, uint32_t count) {
  if (state->finished || offset < 0) return;
  uint64_t start = static_cast<uint64_t>(offset);
  if (start > state->hashed) {
    const uint64_t gap = start - state->hashed;
    // With total 50000 and hashed 10000, a read at 13000 leaves a gap of 3000. That is over 1024
    // but within a tenth of the total (5000), so it is filled in pieces of 1024, 1024 and 952. A
    // longer gap is left alone, and hashing resumes only when a request reaches back to the hashed
    // position.
    if (gap <= kGapPiece || gap <= state->total / 10) {
      uint8_t piece[kGapPiece];
      while (state->hashed < start) {
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kGapPiece, start - state->hashed));
        // A zero count would loop for ever, so it ends the fill like a failure. hashed still
        // matches what was digested, and a later request can carry on from there.
        if (!ReadBelow(node, record, piece, static_cast<int64_t>(state->hashed), &n) || n == 0) {
          return;
        }
        state->Update(piece, n);
      }
    }
  }
  const uint64_t end = start + count;
  // Only the new tail of an overlapping request counts. With hashed 3000, a read of 4096 bytes at
  // 2048 ends at 6144, so the first 952 bytes are skipped and 3144 are added. A request that lies
  // wholly behind hashed adds nothing.
  if (start <= state->hashed && end > state->hashed) {
    state->Update(bytes + (state->hashed - start), static_cast<size_t>(end - state->hashed));
  }
  if (state->hashed >= state->total) state->Finish(record);
}

bool DigestRead(const IOLayerNode* node, IORequest* r) {
  if (!PassOn(node, r)) return false;
  // By now count holds the bytes actually delivered, which may be fewer than were asked for.
  if (auto* state = LayerState<DigestState>(r->record, K::kStateDigest)) {
    Feed(node, r->record, state, r->offset, static_cast<const uint8_t*>(r->buffer), r->count);
  }
  return true;
}

bool DigestWrite(const IOLayerNode* node, IORequest* r) {
  if (!PassOn(node, r)) return false;
  // The write has already succeeded below, so a failed write never enters the digest.
  if (auto* state = LayerState<DigestState>(r->record, K::kStateDigest)) {
    Feed(node, r->record, state, r->offset, static_cast<const uint8_t*>(r->buffer), r->count);
  }
  return true;
}

bool DigestSetSize(const IOLayerNode* node, IORequest* r) {
  if (!PassOn(node, r)) return false;
  if (auto* state = LayerState<DigestState>(r->record, K::kStateDigest)) {
    // This moves only the finishing point; completion is tested at the next read or write.
    state->total = static_cast<uint64_t>(r->offset);
  }
  return true;
}

bool DigestClose(const IOLayerNode* node, IORequest* r) {
  // Results are published only by Finish, so closing before hashed reaches total discards the
  // partial digest.
  r->record->layerState[K::kStateDigest].reset();
  return PassOn(node, r);
}

// ---- Verified-write layer ----
constexpr uint64_t kVerifyUnit = 0x100000;
constexpr uint32_t kReadBackAlignment = 4096;
constexpr uint32_t kStackReadBack = 20480;

// Writes must start on a grid of kVerifyUnit steps counted from start. logicalSize is the end of
// the contents as this layer reports it, and it grows with writes that pass it.
struct VerifiedWriteState final : K::IOLayerState {
  uint64_t start = 0;
  uint64_t logicalSize = 0;
};

bool VerifiedOpen(const IOLayerNode* node, IORequest* r) {
  if (!PassOn(node, r)) return false;
  K::FileRecord* record = r->record;
  int64_t size = -1;
  // The core file is looked at only after the layers below have opened. Without one, or without
  // its size, the open fails, since VerifiedWrite needs the current end to tell a short last unit
  // from a misplaced one.
  if (record->coreFile != nullptr) {
    const Quillmar::File::FileInfo* info = Quillmar::File::GetFileSize(record->coreFile);
    if (info != nullptr) size = info->size;
  }
  if (size < 0) return false;
  auto state = std::make_unique<VerifiedWriteState>();
  state->logicalSize = static_cast<uint64_t>(size);
  record->layerState[K::kStateVerifiedWrite] = std::move(state);
  return true;
}

// Reads [offset, offset + length) back from below and compares its Adler-32 with `expected`.
bool ReadBackMatches(const IOLayerNode* node, K::FileRecord* record, int64_t offset,
                     uint32_t length, uint32_t expected) {
  alignas(kReadBackAlignment) uint8_t stackBuffer[kStackReadBack];
  std::vector<uint8_t> heap;
  uint8_t* buffer = stackBuffer;
  // Up to 16385 bytes fit the stack buffer (16385 + 4095 = 20480). Longer ranges, full 1 MiB units
  // among them, go to the heap.
  if (length + kReadBackAlignment - 1 > kStackReadBack) {
    heap.resize(length + kReadBackAlignment);
    const uintptr_t p = reinterpret_cast<uintptr_t>(heap.data());
    // The vector has 4096 spare bytes for this shift. An address 16 past a boundary moves on by
    // 4080; the outer remainder turns a shift of 4096 into 0 for an address already aligned.
    buffer = heap.data() + ((kReadBackAlignment - p % kReadBackAlignment) % kReadBackAlignment);
  }
  uint32_t n = length;
  if (!ReadBelow(node, record, buffer, offset, &n) || n != length) return false;
  return Adler32Of(buffer, length, 0) == expected;
}

// A write that ends before logicalSize must consist of whole units; one that reaches or passes the
// end may finish with a short unit. At offset 0x100000, a count of 0x180000 is refused when the
// size is 0x400000 but accepted when it is 0x280000.
bool VerifiedWrite(const IOLayerNode* node, IORequest* r) {
  auto* state = LayerState<VerifiedWriteState>(r->record, K::kStateVerifiedWrite);
  if (state == nullptr) return PassOn(node, r);
  if (r->offset < 0 || static_cast<uint64_t>(r->offset) < state->start) return false;
  const uint64_t offset = static_cast<uint64_t>(r->offset);
  if ((offset - state->start) % kVerifyUnit != 0) return false;
  const uint64_t end = offset + r->count;
  if (end < state->logicalSize) {
    if (r->count % kVerifyUnit != 0) return false;
  } else {
    state->logicalSize = end;
  }
  if (!PassOn(node, r)) return false;
  const uint8_t* bytes = static_cast<const uint8_t*>(r->buffer);
  // The whole request is written before any unit is read back. The sums come from the caller's
  // buffer, so the layers below must leave it unchanged and undo on reading whatever they did on
  // writing. A count of 0x180000 is checked as 0x100000 and then 0x80000.
  for (uint64_t done = 0; done < r->count; done += kVerifyUnit) {
    const uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(kVerifyUnit, r->count - done));
    const uint32_t expected = Adler32Of(bytes + done, length, 0);
    if (!ReadBackMatches(node, r->record, static_cast<int64_t>(offset + done), length, expected)) {
      return false;
    }
  }
  return true;
}

bool VerifiedGetSize(const IOLayerNode* node, IORequest* r) {
  auto* state = LayerState<VerifiedWriteState>(r->record, K::kStateVerifiedWrite);
  if (state == nullptr) return PassOn(node, r);
  // Answered from the state without asking below, so it follows the writes and size changes seen
  // by this layer.
  r->offset = static_cast<int64_t>(state->logicalSize);
  return true;
}

bool VerifiedSetSize(const IOLayerNode* node, IORequest* r) {
  if (auto* state = LayerState<VerifiedWriteState>(r->record, K::kStateVerifiedWrite)) {
    state->logicalSize = static_cast<uint64_t>(r->offset);
  }
  return PassOn(node, r);
}

bool VerifiedClose(const IOLayerNode* node, IORequest* r) {
  r->record->layerState[K::kStateVerifiedWrite].reset();
  return PassOn(node, r);
}

bool PassThrough(const IOLayerNode* node, IORequest* r) {
  return PassOn(node, r);
}

// Slots left null are skipped by Dispatch, so a size or flush request goes straight to the layers
// below.
constexpr IOLayerNode MakeDigest() {
  IOLayerNode n;
  n.flags = kLayerDigest;
  n.slots[SlotOf(kIOOpen)] = DigestOpen;
  n.slots[SlotOf(kIOClose)] = DigestClose;
  n.slots[SlotOf(kIORead)] = DigestRead;
  n.slots[SlotOf(kIOWrite)] = DigestWrite;
  n.slots[SlotOf(kIOSetSize)] = DigestSetSize;
  return n;
}

constexpr IOLayerNode MakeVerified() {
  IOLayerNode n;
  n.flags = kLayerVerifiedWrite;
  n.slots[SlotOf(kIOOpen)] = VerifiedOpen;
  n.slots[SlotOf(kIOClose)] = VerifiedClose;
  n.slots[SlotOf(kIOWrite)] = VerifiedWrite;
  n.slots[SlotOf(kIOFlush)] = PassThrough;
  n.slots[SlotOf(kIOGetSize)] = VerifiedGetSize;
  n.slots[SlotOf(kIOSetSize)] = VerifiedSetSize;
  return n;
}

// These are constant tables whose next is null. The layer functions rely on the node they are
// given, which must be one from a built stack, to reach the layers below.
constexpr IOLayerNode kDigest = MakeDigest();
constexpr IOLayerNode kVerified = MakeVerified();

}  // namespace

const IOLayerNode& DigestLayer() {
  return kDigest;
}
const IOLayerNode& VerifiedWriteLayer() {
  return kVerified;
}

}  // namespace System_Kavex
