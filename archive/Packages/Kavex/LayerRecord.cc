/*
 * Gives I/O layers access to an open file's record and its archive without showing them the full
 * types. Most calls check for the archive or handler they need and then forward to the archive's
 * lookup, space or block table code, turning its results into the values the public header
 * defines. GetArchiveStorage starts from an archive handle instead and takes its own hold on the
 * archive.
 */
#include "archive/Packages/Kavex/LayerRecord.h"

#include "archive/Packages/Kavex/KFileWrite.h"
#include "archive/Packages/Kavex/internal/ArchiveHandles.h"
#include "archive/Packages/Kavex/internal/ArchiveRecord.h"
#include "archive/Packages/Kavex/internal/ArchiveWriter.h"
#include "archive/Packages/Kavex/internal/FileRecord.h"
#include "archive/Packages/Kavex/internal/IOHandler.h"
#include "archive/Packages/Kavex/internal/NameLookup.h"

namespace Quillmar::Kavex {

// The conversion to the shared base needs the complete FileRecord type, which the header only
// names, so it is done here.
FileRecordFields& Fields(FileRecord* record) {
  return *record;
}

const FileRecordFields& Fields(const FileRecord* record) {
  return *record;
}

// The file and path handed out are borrowed from the archive and must not be used after it is
// gone.
bool GetRecordArchive(const FileRecord* record, RecordArchive* out) {
  *out = RecordArchive();
  const ArchiveRecord* archive = record != nullptr ? record->archive : nullptr;
  if (archive == nullptr) return false;
  out->handle = archive->handle;
  out->file = archive->file.Get();
  out->path = archive->path.c_str();
  out->openFlags = archive->openFlags;
  out->sectorSize = archive->header.SectorSize();
  out->rawChunkSize = archive->header.rawChunkSize;
  return true;
}

void RefreshRecordHandler(FileRecord* record) {
  if (record->handler) record->handler->RefreshBase();
}

void ResetRecordHandler(FileRecord* record) {
  record->handler.reset();
}

void SetRecordWrittenSize(FileRecord* record, uint64_t size) {
  if (record->handler) record->handler->SetExpectedSize(size);
}

bool GetChecksumTableSpan(const FileRecord* record, int64_t* offset, int64_t* length) {
  if (record == nullptr || (record->blockFlags & Format::kBlockSectorChecksums) == 0) return false;
  const auto* reader = dynamic_cast<const System_Kavex::SectorReadHandler*>(record->handler.get());
  if (reader == nullptr) return false;
  const std::vector<uint32_t>& table = record->sectorOffsets;
  const size_t n = reader->SectorCount();
  // Entry n is where the checksum table starts and entry n + 1 where it ends. With 3 sectors and
  // offsets 20, 100, 200, 300, 312, the span is offset 300, length 12. The comparison also keeps
  // the length above zero.
  if (table.size() < n + 2 || table[n + 1] <= table[n]) return false;
  *offset = table[n];
  *length = int64_t{table[n + 1]} - table[n];
  return true;
}

bool GetRecordSignature(const FileRecord* record, uint8_t md5[16]) {
  return record != nullptr && FindFileSignature(record->archive, record->name.c_str(), md5);
}

void ClearRecordSignatureMarker(FileRecord* record) {
  record->block.signatureMarker = 0;
  // The record's block is a copy, so the archive's own marker has to be cleared separately.
  if (record->archive != nullptr) SetFileFlagByte(record->archive, record->blockIndex, 0);
}

uint64_t AllocateRecordSpace(FileRecord* record, uint64_t size) {
  if (record->archive == nullptr) return kNoSpace;
  const uint64_t position = AllocateSpace(record->archive, size, false, false);
  // Callers know only kNoSpace, so the allocator's own refusal value is translated.
  return position == kUnplaced ? kNoSpace : position;
}

void ReleaseRecordSpace(FileRecord* record, uint64_t position, uint64_t reserved, uint64_t used) {
  if (record->archive != nullptr) ReleaseSpace(record->archive, position, reserved, used, false);
}

void SaveRecordBlock(FileRecord* record) {
  if (record->archive == nullptr) return;
  StoreBlockEntry(record->archive, record->blockIndex, record->block);
}

bool WriteRecordRawDataMD5s(FileRecord* record, uint64_t position, uint64_t size) {
  if (record->archive == nullptr || record->archive->header.rawChunkSize == 0) return true;
  return WriteRawDataMD5s(record->archive, position, size);
}

bool GetArchiveStorage(uint64_t archive, ArchiveFileRef* file, uint32_t* rawChunkSize) {
  ArchivePtrLock base = ArchivePtrLock::Hold(archive);
  // A view is followed through its parent handles to the archive that holds the storage. The depth
  // limit ends the walk even if the parents form a cycle.
  for (int depth = 0; base && base->IsView() && depth < 256; ++depth) {
    base.Retarget(base->parentHandle);
  }
  // A handle that cannot be held, at the start or on the way up, leaves both outputs untouched.
  if (!base) return false;
  if (file != nullptr) *file = base->file;
  if (rawChunkSize != nullptr) *rawChunkSize = base->header.rawChunkSize;
  return true;
}

}  // namespace Quillmar::Kavex
