// A compressed file read in two steps: its stored bytes read from the archive, then decoded from
// memory by the file's own sector handler pointed at them for the time of the decoding.
#include <algorithm>
#include <cstring>

#include "archive/Packages/Kavex/FileHandle.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/RepairOnDemand.h"
#include "archive/Packages/Kavex/internal/ArchiveRecord.h"
#include "archive/Packages/Kavex/internal/FileRecord.h"
#include "archive/Packages/Kavex/internal/IOHandler.h"
#include "archive/Packages/Kavex/internal/KavexFormat.h"

namespace K = Quillmar::Kavex;
namespace F = Quillmar::Kavex::Format;
namespace S = System_Kavex;

namespace {

// The stored bytes of one file in memory, as the archive's file seen from the file's handler
// (base 0: offsets are those of the stored bytes). Read only; the bytes are the caller's.
class StoredBytesFile final : public K::IArchiveFile {
 public:
  StoredBytesFile(const void* bytes, uint32_t size)
      : m_bytes(static_cast<const uint8_t*>(bytes)), m_size(size) {}

  bool ReadAt(void* buffer, int64_t offset, uint32_t count, uint32_t* done) override {
    if (done != nullptr) *done = 0;
    if (offset < 0 || offset > int64_t{m_size}) return false;
    const uint32_t n = std::min<uint32_t>(count, m_size - static_cast<uint32_t>(offset));
    if (n > 0) std::memcpy(buffer, m_bytes + offset, n);
    if (done != nullptr) *done = n;
    return true;
  }
  bool WriteAt(const void*, int64_t, uint32_t, uint32_t* done) override {
    if (done != nullptr) *done = 0;
    return false;
  }
  int64_t GetSize() override { return m_size; }
  bool SetSize(int64_t) override { return false; }
  bool Flush() override { return true; }
  bool ReleaseBuffers() override { return true; }
  bool Reopen() override { return false; }
  void SetBaseOffset(int64_t) override {}
  int64_t GetBaseOffset() const override { return 0; }
  const char* Name() const override { return ""; }

 private:
  const uint8_t* m_bytes;
  uint32_t m_size;
};

// The file's sector handler when its contents may be decoded apart from its I/O (FileHandle.h).
S::SectorReadHandler* DecodableHandler(KFileHandle file) {
  K::FileRecord* record = file != nullptr ? file->record.Get() : nullptr;
  if (record == nullptr || record->archive == nullptr || !record->archive->file ||
      record->archive->writeState || record->archive->header.rawChunkSize != 0 ||
      K::IsCacheArchive(record->archive->handle)) {
    return nullptr;
  }
  constexpr uint32_t kOtherOpens =
      S::kFileOpenWrite | S::kFileOpenInPlace | S::kFileOpenRaw | S::kFileOpenStandaloneRepair;
  if ((record->blockFlags & F::kBlockCompressionMask) == 0 ||
      (record->blockFlags & (F::kBlockPatchMask | F::kBlockDeleteMarker)) != 0 ||
      record->block.patchBit != 0 || (record->openFlags & kOtherOpens) != 0 ||
      record->dataPosition < 0 || record->storedSize > UINT32_MAX ||
      record->archive->file->HasStreamedStorage()) {
    return nullptr;
  }
  auto* handler = dynamic_cast<S::SectorReadHandler*>(record->handler.get());
  // Only the read handler itself: the write handlers derive from it.
  if (handler == nullptr || typeid(*handler) != typeid(S::SectorReadHandler)) return nullptr;
  return handler->Target().Get() == record->archive->file.Get() ? handler : nullptr;
}

}  // namespace

uint32_t KFileGetDecodableStoredSize(KFileHandle file) {
  return DecodableHandler(file) != nullptr ? static_cast<uint32_t>(file->record->storedSize) : 0;
}

bool KFileReadStoredBytes(KFileHandle file, void* buffer, uint32_t size) {
  S::SectorReadHandler* handler = DecodableHandler(file);
  if (handler == nullptr || size != file->record->storedSize) {
    K::ReportError(K::KFILE_ERROR_INVALID_PARAMETER, "%s - not decodable apart, %u stored bytes",
                   "KFileReadStoredBytes", size);
    return false;
  }
  if (size == 0 || handler->RawRead(buffer, 0, size)) return true;
  K::ReportError(K::KFILE_ERROR_FILE_IO_ERROR, "%s - PerformRead error %lld %u",
                 "KFileReadStoredBytes", static_cast<long long>(file->record->dataPosition), size);
  return false;
}

bool KFileDecodeStoredBytes(KFileHandle file, const void* stored, uint32_t storedSize, void* buffer,
                            uint32_t count, uint32_t* read) {
  if (read != nullptr) *read = 0;
  S::SectorReadHandler* handler = DecodableHandler(file);
  if (handler == nullptr || storedSize != file->record->storedSize) {
    K::ReportError(K::KFILE_ERROR_INVALID_PARAMETER, "%s - not decodable apart, %u stored bytes",
                   "KFileDecodeStoredBytes", storedSize);
    return false;
  }
  const K::ArchiveFileRef archiveFile = handler->Target();
  const int64_t base = handler->Base();
  handler->SetTarget(K::ArchiveFileRef(new StoredBytesFile(stored, storedSize)), 0);
  const bool ok = KFileReadFile(file, buffer, count, read);
  handler->SetTarget(archiveFile, base);
  return ok;
}
