// Running a prepatch archive's command list (the rules are in Prepatch.h).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/Signature.h"
#include "core/System/File/File.h"
#include "core/System/File/Paths.h"
#include "core/System/File/Replace.h"
#include "core/System/Process/Process.h"
#include "shared/Prepatch/Prepatch.h"

namespace Sleet {
namespace {

// The archive and the list loaded from it, closed and freed on every way out.
class OpenPrepatch {
 public:
  OpenPrepatch() = default;
  ~OpenPrepatch() {
    if (m_list != nullptr) KFileUnloadFile(m_list);
    if (m_archive != 0) KFileCloseArchive(m_archive);
  }
  OpenPrepatch(const OpenPrepatch&) = delete;
  OpenPrepatch& operator=(const OpenPrepatch&) = delete;

  bool Open(const char* path) { return KFileOpenArchive(path, 0, 0, &m_archive); }
  bool Verify(const PrepatchOptions& options) const {
    uint32_t status = Quillmar::Kavex::kSignatureNotVerified;
    KFileAuthenticateArchiveEx(m_archive, &status, Data(options.modulus),
                               static_cast<uint32_t>(options.modulus.size()),
                               Data(options.exponent),
                               static_cast<uint32_t>(options.exponent.size()),
                               kPrepatchSignatureTag);
    return status >= Quillmar::Kavex::kSignatureValid;
  }
  bool LoadList() {
    return KFileLoadFile(m_archive, kPrepatchListName, &m_list, &m_listSize, 0, 0);
  }

  uint64_t Archive() const { return m_archive; }
  const char* List() const { return static_cast<const char*>(m_list); }
  uint32_t ListSize() const { return m_listSize; }

 private:
  static const uint8_t* Data(const std::vector<uint8_t>& bytes) {
    return bytes.empty() ? nullptr : bytes.data();
  }

  uint64_t m_archive = 0;
  void* m_list = nullptr;
  uint32_t m_listSize = 0;
};

// A file loaded from the archive, freed with the object.
class LoadedFile {
 public:
  LoadedFile(uint64_t archive, const char* name)
      : m_loaded(KFileLoadFile(archive, name, &m_bytes, &m_size, 0, 0)) {}
  ~LoadedFile() {
    if (m_bytes != nullptr) KFileUnloadFile(m_bytes);
  }
  LoadedFile(const LoadedFile&) = delete;
  LoadedFile& operator=(const LoadedFile&) = delete;

  bool Loaded() const { return m_loaded; }
  const void* Bytes() const { return m_bytes; }
  uint32_t Size() const { return m_size; }

 private:
  void* m_bytes = nullptr;
  uint32_t m_size = 0;
  bool m_loaded;
};

class Runner {
 public:
  Runner(PrepatchResult& result, uint64_t archive) : m_result(result), m_archive(archive) {}

  // False when the line failed; the status and message are then in the result.
  bool Run(const PrepatchCommand& command) {
    uint32_t skip = 0;
    int32_t failure = kPrepatchRunning;
    switch (command.kind) {
      case PrepatchCommandKind::kExtract:
        skip = kSkipExtract;
        failure = kPrepatchExtractFailed;
        break;
      case PrepatchCommandKind::kExecute:
        skip = kSkipExecute;
        failure = kPrepatchExecuteFailed;
        break;
      case PrepatchCommandKind::kDelete:
        skip = kSkipDelete;
        failure = kPrepatchDeleteFailed;
        break;
    }
    if ((m_result.skipFlags & skip) != 0) return true;
    std::string target;
    if (!Target(command.argument, failure, &target)) return false;
    switch (command.kind) {
      case PrepatchCommandKind::kExtract:
        return Extract(command.argument, target);
      case PrepatchCommandKind::kExecute:
        return Execute(target);
      case PrepatchCommandKind::kDelete:
        return Delete(target);
    }
    return true;
  }

 private:
  bool Fail(int32_t status, const std::string& message) {
    m_result.status = status;
    m_result.message = message;
    return false;
  }

  // The argument's path in the archive's folder, or a failure of the line.
  bool Target(const std::string& argument, int32_t failure, std::string* target) {
    if (argument.empty()) return Fail(failure, std::string());
    if (!IsConfinedArgument(argument) ||
        m_result.folder.size() + 1 + argument.size() >= kMaxPrepatchPath) {
      return Fail(failure, argument);
    }
    char joined[kMaxPrepatchPath];
    Quillmar::File::PathJoin(joined, sizeof joined, m_result.folder.c_str(), argument.c_str());
    *target = joined;
    return true;
  }

  bool Extract(const std::string& name, std::string target) {
    LoadedFile content(m_archive, name.c_str());
    if (!content.Loaded()) return Fail(kPrepatchExtractFailed, m_result.archivePath);
    for (char& c : target) {
      if (c == '\\') c = '/';
    }
    // The new file replaces an old one only once it is whole: a failed write keeps the old.
    if (!Quillmar::File::CreateParentDirectories(target.c_str()) ||
        !Quillmar::File::Replace(target.c_str(), content.Bytes(), content.Size())) {
      return Fail(kPrepatchExtractFailed, target);
    }
    return true;
  }

  bool Execute(const std::string& target) {
    if (!Quillmar::Process::LaunchWithArguments(target.c_str(), nullptr, 0, false, nullptr)) {
      return Fail(kPrepatchExecuteFailed, target);
    }
    return true;
  }

  bool Delete(const std::string& target) {
    if (Quillmar::File::GetFileType(target.c_str()) == Quillmar::File::kKindMissing) return true;
    if (!Quillmar::File::Delete(target.c_str())) return Fail(kPrepatchDeleteFailed, target);
    return true;
  }

  PrepatchResult& m_result;
  const uint64_t m_archive;
};

std::string FolderOf(const std::string& path) {
  const size_t last = path.find_last_of("/\\");
  if (last == std::string::npos) return std::string();
  return path.substr(0, std::min(last + 1, kMaxPrepatchPath - 1));
}

}  // namespace

PrepatchResult RunPrepatchList(const char* archivePath, uint32_t skipFlags,
                               const PrepatchOptions& options) {
  PrepatchResult result;
  result.archivePath = archivePath != nullptr ? archivePath : "";
  result.skipFlags = skipFlags;

  OpenPrepatch prepatch;
  if (!prepatch.Open(result.archivePath.c_str())) {
    result.status = kPrepatchCannotOpen;
    result.message = result.archivePath;
    return result;
  }
  if (!prepatch.Verify(options)) {
    result.status = kPrepatchNotVerified;
    result.message = result.archivePath;
    return result;
  }
  result.folder = FolderOf(result.archivePath);
  if (!prepatch.LoadList()) {
    result.status = kPrepatchNoList;
    result.message = result.archivePath;
    return result;
  }

  Runner runner(result, prepatch.Archive());
  for (const PrepatchCommand& command : ParsePrepatchList(prepatch.List(), prepatch.ListSize())) {
    if (!runner.Run(command)) return result;
  }
  result.status = kPrepatchDone;
  result.message.clear();
  return result;
}

}  // namespace Sleet
