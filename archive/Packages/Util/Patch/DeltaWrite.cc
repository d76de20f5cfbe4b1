// The write side of the delta layer: a patch file written into an archive. The writer hands over
// the patch data (a chunked patch, its "PTCH" and "MD5_" chunks in the first write); the layer
// places it behind room for the 28-byte stored header, and at close writes that header and
// turns the entry into a patch file of the target's size and MD5. A writer that hands over the
// stored form itself (header and patch data, as a copy of stored bytes does) passes through.
#include <algorithm>
#include <cstring>

#include "archive/Packages/Kavex/BlockRecord.h"
#include "archive/Packages/Kavex/ByteOrder.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/LayerRecord.h"
#include "archive/Packages/Util/Patch/Patch.h"
#include "archive/Packages/Util/Patch/PatchFormat.h"
#include "archive/Packages/Util/Patch/internal/DeltaState.h"

namespace Quillmar::Patch {

namespace K = Quillmar::Kavex;
namespace F = Quillmar::Kavex::Format;
namespace S = System_Kavex;

namespace {

constexpr uint32_t kStoredHeaderWord = 0x80000000;

bool Refused(const char* why) {
  K::ReportDetail(K::KFILE_ERROR_FILE_INVALID, K::kArchiveDetailTag, "%s - %s", "delta_write",
                  why);
  return false;
}

// Bytes that begin as a stored patch file does (its header size, 28), however good the rest: a
// patch itself begins with "PTCH" (or, in the old layout, its 16-bit header size 24), never so.
bool IsStoredForm(const uint8_t* bytes, uint32_t count) {
  return count >= 4 && K::Le32(bytes) == kStoredHeaderSize;
}

// The first write: the patch's sizes and MD5s from its chunks, and the place of the file.
bool StartPatchWrite(DeltaState* delta, K::FileRecord* record, const S::IORequest* r) {
  delta->writeStarted = true;
  const auto* bytes = static_cast<const uint8_t*>(r->buffer);
  if (r->offset == 0 && IsStoredForm(bytes, r->count)) {
    delta->storedForm = true;
    return true;
  }
  if (r->offset != 0) return Refused("a patch file is written from its start");
  K::FileRecordFields& fields = K::Fields(record);
  if ((fields.blockFlags & F::kBlockCompressionMask) != 0) {
    return Refused("a patch file is stored as it is, not compressed");
  }
  StreamBuffer view(bytes, r->count);
  uint32_t patchAt = 0, md5At = 0;
  if (!FindChunk(&view, kTagPatch, 0, &patchAt) || !view.EnsureRead(patchAt, kPatchChunkSize) ||
      !FindChunk(&view, kTagMD5, patchAt, &md5At) || !view.EnsureRead(md5At, kMD5ChunkSize)) {
    return Refused("the first write holds no \"PTCH\" and \"MD5_\" chunks");
  }
  delta->sourceSize = K::Le32(bytes + patchAt + kPatchSourceSizeAt);
  delta->targetSize = K::Le32(bytes + patchAt + kPatchTargetSizeAt);
  std::memcpy(delta->sourceMd5, bytes + md5At + kMD5SourceAt, 16);
  std::memcpy(delta->targetMd5, bytes + md5At + kMD5TargetAt, 16);
  if (delta->targetSize > kMaxLevelBytes) return Refused("the target is larger than a level");
  if (fields.dataPosition < 0) {
    // Room for the header and the whole patch data the file was created for (at least the first
    // write), at the end of the archive's data; what is not used goes back at close.
    const uint64_t room = std::max<uint64_t>(fields.fileSize, r->count) + kStoredHeaderSize;
    const uint64_t position = K::AllocateRecordSpace(record, room);
    if (position == K::kNoSpace) return Refused("no room at the end of the archive's data");
    delta->reservedPosition = static_cast<int64_t>(position);
    delta->reservedSize = room;
    fields.dataPosition = static_cast<int64_t>(position + kStoredHeaderSize);
    K::RefreshRecordHandler(record);
  }
  Quillmar::Util::MD5Init(&delta->writtenDigest);
  return true;
}

}  // namespace

bool DeltaWrite(const S::IOLayerNode* node, S::IORequest* r) {
  K::FileRecord* record = r->record;
  DeltaState* delta = DeltaOf(record);
  if (delta == nullptr) return false;
  if (!delta->writeStarted && !StartPatchWrite(delta, record, r)) return false;
  if (delta->storedForm) return S::PassOn(node, r);
  // Front to back: the stored header carries the MD5 of the patch data as written.
  if (r->offset < 0 || static_cast<uint64_t>(r->offset) != delta->written) {
    return Refused("a patch file is written front to back");
  }
  if (!S::PassOn(node, r)) return false;
  Quillmar::Util::MD5Update(&delta->writtenDigest, r->buffer, r->count);
  delta->written += r->count;
  return true;
}

bool FinishPatchWrite(DeltaState* delta, K::FileRecord* record) {
  K::RecordArchive archive;
  if (!delta->writeStarted || delta->storedForm || delta->written == 0 ||
      !K::GetRecordArchive(record, &archive) || archive.file == nullptr ||
      delta->reservedPosition < 0) {
    return true;
  }
  uint8_t header[kStoredHeaderSize];
  K::PutLe32(header, kStoredHeaderSize);
  K::PutLe32(header + 4, kStoredHeaderWord);
  K::PutLe32(header + 8, static_cast<uint32_t>(delta->written));
  Quillmar::Util::MD5Context digest = delta->writtenDigest;
  Quillmar::Util::MD5Final(header + 12, &digest);
  uint32_t done = 0;
  if (!archive.file->WriteAt(header, delta->reservedPosition, sizeof header, &done) ||
      done != sizeof header) {
    return Refused("the stored header cannot be written");
  }
  const uint64_t position = static_cast<uint64_t>(delta->reservedPosition);
  const uint64_t stored = delta->written + kStoredHeaderSize;
  K::FileRecordFields& fields = K::Fields(record);
  fields.dataPosition = delta->reservedPosition;
  K::RefreshRecordHandler(record);
  K::SetRecordWrittenSize(record, delta->written);
  fields.storedSize = stored;
  fields.fileSize = delta->targetSize;
  fields.blockFlags |= F::kBlockPatchFile;
  fields.block.dataPosition = position;
  fields.block.storedSize = stored;
  fields.block.fileSize = delta->targetSize;
  fields.block.flags = fields.blockFlags;
  fields.block.patchBit = 1;
  std::memcpy(fields.block.md5, delta->targetMd5, 16);
  K::SaveRecordBlock(record);
  K::ReleaseRecordSpace(record, position, delta->reservedSize, stored);
  // The raw-data MD5s cover the stored bytes, header and all.
  return K::WriteRecordRawDataMD5s(record, position, stored);
}

}  // namespace Quillmar::Patch
