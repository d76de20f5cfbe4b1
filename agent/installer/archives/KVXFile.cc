/*
 * Opens one file of an archive, reads its size and bytes, and turns library failures into
 * localized statuses. The opens all come down to OpenFromArchiveList, which hands the file to the
 * caller; Open alone stores it in the object, where the getters and Read use it. m_archive
 * remembers where the file was found, mainly so that a failed read can name the archive and its
 * disk. ReadArchiveFile runs the whole sequence of open, size and read on a local object.
 */
#include "agent/installer/archives/KVXFile.h"

#include <limits>

#include "agent/installer/text/Messages.h"
#include "agent/installer/text/TextHelpers.h"
#include "archive/Packages/Kavex/KFile.h"
#include "core/System/Error/Error.h"

namespace Installer {

namespace {

namespace K = Quillmar::Kavex;

constexpr size_t kNameBufferSize = 1024;

InstallerStatus ArchiveError(int32_t detail, std::string message) {
  return InstallerStatus::ErrorWithDetail(std::move(message), {detail, {}});
}

bool AllZero(const uint8_t md5[16]) {
  for (int i = 0; i < 16; ++i) {
    if (md5[i] != 0) return false;
  }
  return true;
}

}  // namespace

// The placeholders keep messages readable when there is no name, and an empty name from the
// library counts as none.
std::string ArchiveDisplayName(uint64_t archive) {
  if (archive == 0) return "<any>";
  char name[kNameBufferSize] = {};
  if (!KFileGetArchiveName(archive, name, sizeof name) || name[0] == 0) return "<unknown>";
  return name;
}

KVXFile::~KVXFile() {
  Close();
}

InstallerStatus KVXFile::OpenFromArchiveList(const std::string& name, const uint8_t md5[16],
                                             uint32_t& blockIndex, uint64_t& archive,
                                             uint32_t flags, KFileHandle* out,
                                             int64_t expectedStoredSize) {
  *out = nullptr;
  // Only a search without a given archive may fall back to the disk; a named archive must hold the
  // file itself.
  if (archive == 0) flags |= K::kFileOpenLookupDisk;
  // An MD5 of all zeros means any content, so it is passed as no filter instead of as a hash to
  // match.
  const uint8_t* filter = md5 != nullptr && !AllZero(md5) ? md5 : nullptr;
  if (KFileOpenFileEx(archive, name.c_str(), filter, flags, out, &blockIndex,
                      expectedStoredSize) == 0 ||
      *out == nullptr) {
    *out = nullptr;
    return ArchiveError(kDetailFileProblem,
                        LocalizeFormat("{Error%dOpening%sInArchive%s} {ContactTechSupport} "
                                       "(KVXFile::OpenFromArchive)",
                                       KFileGetLastError(), ToSlashPath(name),
                                       ToSlashPath(ArchiveDisplayName(archive))));
  }
  // The caller passed 0 and learns here which archive the search ended in. A given archive is left
  // unchanged.
  if (archive == 0) archive = KFileGetOwnerArchive(*out);
  return {};
}

InstallerStatus KVXFile::OpenFromArchive(const std::string& name, const uint8_t md5[16],
                                         uint64_t& archive, uint32_t flags, KFileHandle* out,
                                         int64_t expectedStoredSize) {
  // A local, because the library writes the block index back and this caller has no use for it.
  uint32_t noHint = 0xFFFFFFFFu;  // the library's "no block index hint"
  return OpenFromArchiveList(name, md5, noHint, archive, flags, out, expectedStoredSize);
}

InstallerStatus KVXFile::OpenAndCheck(const std::string& name, const uint8_t md5[16],
                                      uint64_t& archive, uint32_t flags, KFileHandle* out,
                                      int64_t expectedStoredSize) {
  InstallerStatus status = OpenFromArchive(name, md5, archive, flags, out, expectedStoredSize);
  // Only a file that was really opened has a record to release.
  if (status.IsOk() && *out != nullptr) KFileReleaseFileArchives((*out)->record.Get());
  return status;
}

// `archive` is a copy here, so the owner found by a search with 0 reaches m_archive and not the
// caller, who can ask GetArchive. Closing first means that a failed open leaves the object empty
// rather than on its previous file.
InstallerStatus KVXFile::Open(const std::string& name, const uint8_t md5[16], uint64_t archive,
                              int64_t expectedStoredSize) {
  Close();
  KFileHandle file = nullptr;
  InstallerStatus status = OpenFromArchive(name, md5, archive, 0, &file, expectedStoredSize);
  if (status.Code() >= kStatusError) return status;
  m_file = file;
  m_archive = archive;
  return {};
}

// Stores the archive but no file handle, so reading the file still takes an Open. When the file is
// not there, m_archive keeps its former value.
InstallerStatus KVXFile::OpenInStorage(const std::string& name, const uint8_t md5[16],
                                       uint64_t archive) {
  const uint8_t* filter = md5 != nullptr && !AllZero(md5) ? md5 : nullptr;
  if (KFileFileExistsEx(archive, name.c_str(), filter, 0, nullptr, nullptr, -1) == 0) {
    return ArchiveError(kDetailFileProblem, "");
  }
  m_archive = archive;
  return {};
}

InstallerStatus KVXFile::Close() {
  if (m_file != nullptr) KFileCloseFile(m_file);
  m_file = nullptr;
  m_archive = 0;
  return {};
}

std::string KVXFile::GetName() const {
  if (m_file == nullptr) return {};
  char name[kNameBufferSize] = {};
  KFileGetFileNameCopyTo(m_file, name, sizeof name);
  return name;
}

void KVXFile::GetMD5(uint8_t out[16]) const {
  KFileGetFileMD5(m_file, out);
}

int32_t KVXFile::GetEntryWord() const {
  // The cast keeps the bits: a flags word with the top bit set, such as 0x80000000, comes out
  // negative.
  return static_cast<int32_t>(KFileGetFileFlags(m_file));
}

namespace {

// Shared by both size getters, which pass -1 when no file is open. A size of 4294967295 still
// fits, while 4294967296 is refused. `out` is written only on success.
InstallerStatus CheckSize(int64_t size, const std::string& name, const char* where,
                          uint32_t* out) {
  if (size < 0) {
    return InstallerStatus::Error(LocalizeFormat(
        std::string("{Error%dGettingSizeOf%s} (") + where + ")", KFileGetLastError(), name));
  }
  if (size > std::numeric_limits<uint32_t>::max()) {
    return InstallerStatus::Error(
        LocalizeFormat(std::string("{File%sIsOver4GB} (") + where + ")", name));
  }
  *out = static_cast<uint32_t>(size);
  return {};
}

}  // namespace

InstallerStatus KVXFile::GetFileSize(uint32_t* size) const {
  return CheckSize(m_file != nullptr ? KFileGetFileSizeAlias(m_file) : -1,
                   ToSlashPath(GetName()), "KVXFile::GetFileSize", size);
}

InstallerStatus KVXFile::GetCompressedFileSize(uint32_t* size) const {
  return CheckSize(m_file != nullptr ? KFileGetFileCompressedSize(m_file) : -1,
                   ToSlashPath(GetName()), "KVXFile::GetCompressedFileSize", size);
}

InstallerStatus KVXFile::Read(uint32_t count, void* buffer) {
  uint32_t done = 0;
  // A short read fails as well: 4000 bytes delivered for a count of 5000 is an error, although the
  // buffer may already hold those 4000.
  if (m_file != nullptr && KFileReadFile(m_file, buffer, count, &done) && done == count) {
    return {};
  }
  const std::string archive = ToSlashPath(ArchiveDisplayName(m_archive));
  return InstallerStatus::Error(
      LocalizeFormat("{MediaError%dReading%sin%sonDisk%s} {ContactTechSupport} (KVXFile::Read)",
                     Quillmar::Error::GetLast(), ToSlashPath(GetName()), archive,
                     VolumeNameOfPath(archive)));
}

// The local file closes itself on every return. Each failure path empties `out`, so a caller never
// sees part of a file.
InstallerStatus ReadArchiveFile(const std::string& name, uint64_t archive, ByteBuffer* out) {
  KVXFile file;
  InstallerStatus result = file.Open(name, archive);
  if (result.Code() >= kStatusError) {
    out->clear();
    return result;
  }
  uint32_t size = 0;
  result.Merge(file.GetFileSize(&size));
  if (result.Code() > kStatusWarning) {
    out->clear();
    return result;
  }
  // Sized before the read, which writes straight into the buffer and must fill all of it.
  out->resize(size);
  result.Merge(file.Read(size, out->data()));
  if (result.Code() > kStatusWarning) out->clear();
  return result;
}

}  // namespace Installer
