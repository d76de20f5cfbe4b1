// The base and standalone error handlers, the choice of handler and the bad-sector query.
#include "archive/Packages/Kavex/internal/ErrorHandlers.h"

#include <string>

#include "archive/Packages/Kavex/FileHandle.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/RepairOnDemand.h"
#include "archive/Packages/Kavex/internal/ArchiveRecord.h"
#include "archive/Packages/Kavex/internal/FileRecord.h"
#include "archive/Packages/Kavex/internal/IOHandler.h"

namespace System_Kavex {

namespace K = Quillmar::Kavex;

namespace {

bool Disabled(const char* operation, const K::FileRecord* record) {
  const std::string name = K::RepairDisplayName(record);
  K::SetThreadError(K::KFILE_ERROR_FILE_IO_ERROR);
  K::ReportDetail(K::KFILE_ERROR_FILE_IO_ERROR, K::kArchiveDetailTag,
                  "'%s' error handler disabled for '%s'.", operation, name.c_str());
  return false;
}

}  // namespace

bool KvxErrorHandler::HandleInitSectorTableError(K::FileRecord* record, void*, int64_t, uint32_t) {
  return Disabled("HandleInitSectorTableError", record);
}

bool KvxErrorHandler::HandleReadChecksumError(K::FileRecord* record) {
  return Disabled("HandleReadChecksumError", record);
}

bool KvxErrorHandler::HandleSectorTransformError(K::FileRecord*, uint32_t) {
  return false;
}

bool KvxErrorHandler::HandleReadKVXFileError(K::FileRecord* record, void*, int64_t, uint32_t*) {
  return Disabled("HandleReadKVXFileError", record);
}

bool KvxErrorHandler::HandleWriteFileError(K::FileRecord* record, const void*, int64_t) {
  return Disabled("HandleWriteFileError", record);
}

bool KvxErrorHandler::HandleMD5BlockError(K::FileRecord* record, void*, int64_t, uint32_t,
                                          uint32_t, uint32_t, uint8_t*) {
  return Disabled("HandleMD5BlockError", record);
}

bool KvxErrorHandler::HandleNonStreamableFileError(K::FileRecord* record, void*, int64_t,
                                                   uint32_t) {
  return Disabled("HandleNonStreamableFileError", record);
}

bool KvxErrorHandler::GetBadSectors(std::vector<uint32_t>*) {
  return false;
}

bool KvxStandaloneRepairErrorHandler::HandleSectorTransformError(K::FileRecord*, uint32_t sector) {
  m_badSectors.push_back(sector);
  return m_asked;
}

bool KvxStandaloneRepairErrorHandler::GetBadSectors(std::vector<uint32_t>* out) {
  m_asked = true;
  if (out != nullptr) *out = m_badSectors;
  return true;
}

std::unique_ptr<KvxErrorHandler> MakeErrorHandler(const K::FileRecord* record,
                                                  uint32_t openFlags) {
  if ((openFlags & kFileOpenStandaloneRepair) != 0) {
    return std::make_unique<KvxStandaloneRepairErrorHandler>();
  }
  const K::ArchiveRecord* archive = record != nullptr ? record->archive : nullptr;
  if (archive != nullptr && !K::RepairDisabled() &&
      (archive->header.rawChunkSize > 0 || K::IsCacheArchive(archive->handle))) {
    return std::make_unique<KvxRepairOnDemandErrorHandler>();
  }
  return std::make_unique<KvxErrorHandler>();
}

}  // namespace System_Kavex

bool KFileGetBadSectors(Quillmar::Kavex::FileHandle* file, std::vector<uint32_t>* out) {
  if (out != nullptr) out->clear();
  Quillmar::Kavex::FileRecord* record = file != nullptr ? file->record.Get() : nullptr;
  if (record == nullptr || !record->errorHandler) return false;
  return record->errorHandler->GetBadSectors(out);
}
