// The signature index of an archive: per file name, the MD5 its contents must have, kept for the
// content check of the file's I/O stack. Names are told apart by a 64-bit key of the lower-cased
// name, so names that differ only in letter case share one entry.
#include <cctype>
#include <cstring>
#include <string>

#include "archive/Packages/Kavex/KFileWrite.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/internal/ArchiveHandles.h"
#include "archive/Packages/Kavex/internal/ArchiveWriter.h"
#include "archive/Packages/Kavex/internal/KavexFormat.h"
#include "archive/Packages/Kavex/internal/NameLookup.h"
#include "core/System/Hash/Jenkins.h"

namespace Quillmar::Kavex {

namespace {

uint64_t SignatureKey(const char* name) {
  std::string lowered(name, strnlen(name, Format::kHetNameMaxLength));
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  uint32_t primary = 2, secondary = 1;
  Quillmar::Util::HashLittle2(lowered.data(), lowered.size(), &primary, &secondary);
  return (primary + (uint64_t{secondary} << 32)) | 0x3F;
}

}  // namespace

bool FindFileSignature(ArchiveRecord* archive, const char* name, uint8_t out[16]) {
  if (archive == nullptr || out == nullptr || name == nullptr || !archive->writeState) {
    return false;
  }
  const auto& index = archive->writeState->signatures;
  auto it = index.find(SignatureKey(name));
  if (it == index.end()) return false;
  std::memcpy(out, it->second.data(), 16);
  return true;
}

}  // namespace Quillmar::Kavex

bool SetFileSignature(const char* path, const uint8_t md5[16]) {
  namespace K = Quillmar::Kavex;
  if (path == nullptr || md5 == nullptr) return false;
  uint64_t owner = 0;
  K::ArchiveRecord* record = nullptr;
  uint32_t index = 0xFFFFFFFF;
  const int result =
      K::GetFileBlockEntry(0, path, nullptr, 0, &owner, &record, &index, nullptr, -1);
  if (result != K::kFoundInArchive || record == nullptr) {
    K::ReportDetail(0, K::kArchiveDetailTag, "%s - GetFileBlockEntry returns %d",
                    "SetFileSignature", result);
    if (record != nullptr) K::ReleaseArchive(record);
    return false;
  }
  {
    K::ArchivePtrLock lock = K::ArchivePtrLock::Acquire(record->handle);
    Quillmar::Util::MD5Digest value;
    std::memcpy(value.data(), md5, 16);
    K::WriteStateOf(record).signatures[K::SignatureKey(path)] = value;
    K::SetFileFlagByte(record, index, 1);
  }
  K::ReleaseArchive(record);
  return true;
}
