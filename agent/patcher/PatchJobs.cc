#include "agent/patcher/PatchJobs.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "agent/service/base/Log.h"
#include "archive/Packages/Kavex/KFile.h"
#include "core/System/File/File.h"
#include "core/System/File/Paths.h"
#include "core/System/Hash/MD5.h"

namespace Vedev {

namespace QF = Quillmar::File;

namespace {

// The file interface's open modes: an existing file for reading; create or truncate for writing.
constexpr uint32_t kOpenExisting = 4101;
constexpr uint32_t kOpenCreate = 1031;
constexpr uint64_t kDigestChunk = 1u << 20;

constexpr const char* kBackupSuffix = ".temp";

using Bytes = std::vector<uint8_t>;

QF::StackRef LocalStack() {
  QF::StackRef stack;
  QF::GetStackBelowStreaming(stack);
  return stack;
}

const char* NameOf(KFileHandle file) {
  const char* name = KFileGetFileName(file);
  return name != nullptr ? name : "";
}

// Closes a file of the file interface when it goes.
struct OpenFile {
  QF::Handle* handle = nullptr;
  ~OpenFile() {
    if (handle != nullptr) QF::Close(handle);
  }
};

// The digest the archive keeps for the file, or, when it keeps none (a file written without its
// digest, such as an empty one), the digest of its contents read now.
Quillmar::Util::MD5Digest ArchiveDigest(KFileHandle file) {
  Quillmar::Util::MD5Digest digest = GetFileDigest(file);
  if (!Quillmar::Util::IsZeroDigest(digest)) return digest;
  const int64_t size = KFileGetFileSize(file);
  if (size < 0 || size > UINT32_MAX) return digest;
  Bytes bytes(static_cast<size_t>(size));
  uint32_t read = 0;
  if (size > 0 && (!KFileReadFileAt(file, bytes.data(), 0, static_cast<uint32_t>(size), &read) ||
                   read != size)) {
    return digest;
  }
  Quillmar::Util::MD5(digest.data(), bytes.data(), bytes.size());
  return digest;
}

}  // namespace

bool ComputeFileMD5(const QF::StackRef& stack, const char* path, uint64_t size,
                    uint8_t digest[16]) {
  OpenFile file;
  if (!QF::OpenOnStack(stack, path, kOpenExisting, nullptr, &file.handle) ||
      file.handle == nullptr) {
    return false;
  }
  std::vector<uint8_t> buffer(static_cast<size_t>(std::max<uint64_t>(1, std::min(size, kDigestChunk))));
  Quillmar::Util::MD5Context context;
  Quillmar::Util::MD5Init(&context);
  for (uint64_t done = 0; done < size;) {
    uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(buffer.size(), size - done));
    const uint32_t wanted = count;
    if (!QF::ReadAt(file.handle, buffer.data(), static_cast<int64_t>(done), &count, 0) ||
        count != wanted) {
      return false;
    }
    Quillmar::Util::MD5Update(&context, buffer.data(), count);
    done += count;
  }
  Quillmar::Util::MD5Final(digest, &context);
  return true;
}

// ---- PatchJob, OggJob ----

bool PatchJob::Run() {
  if (CopyArchiveFileVerified(GetSource(), m_name.c_str(), m_target)) return true;
  LogAndPrint(kLogErrors, "Patch Application - Failed to write '%s' into its cache archive.\n",
              m_name.c_str());
  return false;
}

bool OggJob::Run() {
  uint64_t archive = 0;
  if (!KFileGetFileArchiveHandle(GetSource(), &archive)) return false;
  if (!m_converter) {
    LogAndPrint(kLogErrors, "Patch Application - No sound converter for '%s'.\n",
                m_name.c_str());
    return false;
  }
  return m_converter(GetSource(), m_target, m_name);
}

// ---- ExtractJob ----

bool ExtractJob::NeedsUpdate() {
  const QF::StackRef stack = LocalStack();
  QF::FileInfo info;
  if (!QF::GetFileInfoOnStack(stack, m_name.c_str(), &info)) return true;
  const int64_t size = KFileGetFileSize(GetSource());
  if (size < 0 || info.size != size) return true;
  Quillmar::Util::MD5Digest loose{};
  if (!ComputeFileMD5(stack, m_name.c_str(), static_cast<uint64_t>(size), loose.data())) {
    return true;
  }
  return !(loose == ArchiveDigest(GetSource()));
}

bool ExtractJob::Extract() {
  const QF::StackRef stack = LocalStack();
  const char* path = m_name.c_str();
  m_backupPath = m_name + kBackupSuffix;
  if (QF::GetFileTypeOnStack(stack, path) != QF::kKindMissing &&
      !QF::Move(path, m_backupPath.c_str())) {
    LogAndPrint(kLogErrors, "Failed to back up '%s' as '%s'.\n", path, m_backupPath.c_str());
  }
  bool ok = false;
  bool created = false;
  {
    const int64_t size = KFileGetFileSize(GetSource());
    OpenFile output;
    // A new loose file may live in a folder the install does not have yet.
    QF::CreateParentDirectories(path);
    created = size >= 0 && size <= UINT32_MAX && QF::Open(path, kOpenCreate, &output.handle) &&
              output.handle != nullptr;
    if (!created) {
      LogAndPrint(kLogErrors, "Failed to create output file '%s'.\n", path);
    } else {
      const uint32_t count = static_cast<uint32_t>(size);
      std::vector<uint8_t> buffer(count);
      uint32_t read = 0;
      bool good = count == 0 || (KFileReadFileAt(GetSource(), buffer.data(), 0, count, &read) &&
                                 read == count);
      if (!good) {
        LogAndPrint(kLogErrors, "Failed to read archive file '%s'.\n", NameOf(GetSource()));
      } else {
        Quillmar::Util::MD5Digest digest{};
        Quillmar::Util::MD5(digest.data(), buffer.data(), count);
        const Quillmar::Util::MD5Digest kept = GetFileDigest(GetSource());
        if (!Quillmar::Util::IsZeroDigest(kept) && digest != kept) {
          LogAndPrint(kLogErrors, "MD5 Mismatch while reading archive file '%s'.\n",
                      NameOf(GetSource()));
          good = false;
        }
      }
      if (good) {
        uint32_t written = count;
        ok = count == 0 ||
             (QF::WriteAt(output.handle, buffer.data(), 0, &written, 0) && written == count);
        ok = ok && QF::Flush(output.handle);
        if (!ok) LogAndPrint(kLogErrors, "Failed to write output file '%s'.\n", path);
      }
    }
  }
  const char* backup = m_backupPath.c_str();
  const uint32_t backupKind = QF::GetFileTypeOnStack(stack, backup);
  if (ok) {
    if (backupKind == QF::kKindFile && !QF::Delete(backup)) {
      LogAndPrint(kLogErrors, "Failed to cleanup backup file '%s'.\n", backup);
    } else if (backupKind == QF::kKindFolder && !QF::RemoveDirectoryTree(backup, false)) {
      LogAndPrint(kLogErrors, "Failed to cleanup backup folder '%s'.\n", backup);
    }
    return true;
  }
  // Revert: the half-written file goes, the old one comes back.
  if (created) QF::Delete(path);
  if (backupKind != QF::kKindMissing && !QF::Move(backup, path)) {
    LogAndPrint(kLogErrors, "Failed to revert backup file '%s'.\n", backup);
  }
  return false;
}

bool ExtractJob::Run() {
  if (!NeedsUpdate()) return true;
  if (!Extract()) return false;
  return !m_action || m_action();
}

// ---- DeleteJob ----

bool DeleteJob::Run() {
  const QF::StackRef stack = LocalStack();
  if (QF::GetFileTypeOnStack(stack, m_path.c_str()) != QF::kKindFile) return true;
  if (QF::Delete(m_path.c_str())) return true;
  if (QF::GetFileTypeOnStack(stack, m_path.c_str()) == QF::kKindMissing) return true;
  LogAndPrint(kLogErrors, "Failed to delete file '%s'\n", m_path.c_str());
  return false;
}

}  // namespace Vedev
