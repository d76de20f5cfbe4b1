// The error handlers of open files: what a file's read and write path asks when its data is
// damaged or a read of its storage fails.
//
// Every open file record owns one (FileRecord::errorHandler), chosen with its I/O handler
// (MakeErrorHandler). The base handler repairs nothing: each of its operations records error 104
// ("'<operation>' error handler disabled for '<file>'.") on the calling thread and declines. The
// repair-on-demand handler (archives with raw-data MD5s, while repair is not disabled) throws a
// damaged range away in the streamed storage behind the archive, so that the streaming layer
// fetches it again, and reads it again (RepairOnDemand.h). The standalone-repair handler (open
// flag 0x800) skips sectors that fail to decode and lists them.
//
// Handlers are called on the record's reading thread and keep no state between calls, except the
// standalone handler's list, which grows while reads go on and is emptied only with the handler.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace Quillmar::Kavex {
struct FileRecord;
}  // namespace Quillmar::Kavex

namespace System_Kavex {

class KvxErrorHandler {
 public:
  KvxErrorHandler() = default;
  virtual ~KvxErrorHandler() = default;
  KvxErrorHandler(const KvxErrorHandler&) = delete;
  KvxErrorHandler& operator=(const KvxErrorHandler&) = delete;

  // The raw read of a sector offset table failed (streamed storage): true when `table` now holds
  // the `length` bytes at stored offset `offset`.
  virtual bool HandleInitSectorTableError(Quillmar::Kavex::FileRecord* record, void* table,
                                          int64_t offset, uint32_t length);
  virtual bool HandleReadChecksumError(Quillmar::Kavex::FileRecord* record);
  // True: the sector is skipped (its bytes read as zeros) and the read goes on.
  virtual bool HandleSectorTransformError(Quillmar::Kavex::FileRecord* record, uint32_t sector);
  // A read of the archive-file layer failed at `offset` (the file's position): true when
  // `buffer` now holds the `*count` bytes.
  virtual bool HandleReadKVXFileError(Quillmar::Kavex::FileRecord* record, void* buffer,
                                      int64_t offset, uint32_t* count);
  virtual bool HandleWriteFileError(Quillmar::Kavex::FileRecord* record, const void* buffer,
                                    int64_t offset);
  // Raw-data chunk `index` (`amount` bytes in `data`, chunks of `chunkSize`) does not match its
  // MD5 entry `md5` (the entries lie at `md5Offset` of the file's data): true when `data` and
  // `md5` were read again.
  virtual bool HandleMD5BlockError(Quillmar::Kavex::FileRecord* record, void* data,
                                   int64_t md5Offset, uint32_t index, uint32_t chunkSize,
                                   uint32_t amount, uint8_t* md5);
  // A read of a file whose archive has no streamed storage failed: true when `buffer` now holds
  // the `count` bytes at `offset` of the contents.
  virtual bool HandleNonStreamableFileError(Quillmar::Kavex::FileRecord* record, void* buffer,
                                            int64_t offset, uint32_t count);
  // The sectors skipped so far, in order; false for every handler but the standalone one.
  // Asking arms the handler: from then on reads that skip sectors succeed.
  virtual bool GetBadSectors(std::vector<uint32_t>* out);
};

// Repairs on demand: sector offset tables, MD5 chunks and, for files of cache archives, the whole
// file loaded again from the archives behind the cache.
class KvxRepairOnDemandErrorHandler final : public KvxErrorHandler {
 public:
  bool HandleInitSectorTableError(Quillmar::Kavex::FileRecord* record, void* table, int64_t offset,
                                  uint32_t length) override;
  bool HandleMD5BlockError(Quillmar::Kavex::FileRecord* record, void* data, int64_t md5Offset,
                           uint32_t index, uint32_t chunkSize, uint32_t amount,
                           uint8_t* md5) override;
  bool HandleNonStreamableFileError(Quillmar::Kavex::FileRecord* record, void* buffer,
                                    int64_t offset, uint32_t count) override;
};

// Open flag 0x800: sectors that fail to decode are listed, and skipped once the caller has asked
// for the list (GetBadSectors); until then such a sector fails the read like any other, so that
// a caller who does not look at the list never takes zeros for data.
class KvxStandaloneRepairErrorHandler final : public KvxErrorHandler {
 public:
  bool HandleSectorTransformError(Quillmar::Kavex::FileRecord* record, uint32_t sector) override;
  bool GetBadSectors(std::vector<uint32_t>* out) override;
  const std::vector<uint32_t>& BadSectors() const { return m_badSectors; }

 private:
  std::vector<uint32_t> m_badSectors;
  bool m_asked = false;
};

// The handler of a file of an archive: open flag 0x800 the standalone one; else, while repair is
// not disabled, the repair-on-demand one when the archive has raw-data MD5s or is a cache
// archive; else the base one.
std::unique_ptr<KvxErrorHandler> MakeErrorHandler(const Quillmar::Kavex::FileRecord* record,
                                                  uint32_t openFlags);

}  // namespace System_Kavex

// The bad-sector query of an open file: true only for a file opened with the standalone-repair
// flag (0x800), whose handler then lists the sectors that failed to decode. Asking before reading
// lets such reads skip them and succeed; until somebody asks, such a read fails.
namespace Quillmar::Kavex {
struct FileHandle;
}  // namespace Quillmar::Kavex
bool KFileGetBadSectors(Quillmar::Kavex::FileHandle* file, std::vector<uint32_t>* out);
