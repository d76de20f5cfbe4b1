/*
 * Wraps one archive-library handle to a file on disk and turns the library's failures into
 * localized statuses with a detail code. An object holds one file at a time: Open or Create fills
 * the handle and path together, the reads, writes and size calls need them, and Close or the
 * destructor gives them up. Create can have permissions repaired when the first attempt fails. The
 * Finder calls work on a path through the platform's store and need no open file. ReadWholeFile
 * combines open, size, read and close for callers that want the bytes.
 */
#include "agent/installer/files/InstallerFile.h"

#include <algorithm>
#include <limits>

#include "agent/installer/files/PermissionRepair.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/RunControl.h"
#include "agent/installer/text/TextHelpers.h"
#include "archive/Packages/Kavex/KFileWrite.h"
#include "core/System/Error/Error.h"
#include "core/System/File/File.h"
#include "core/System/File/Paths.h"
#include "platform/FinderInfo.h"
#include "shared/Codes/AnswerCodes.h"

namespace Installer {

namespace {

namespace K = Quillmar::Kavex;
namespace P = Quillmar::Platform;

// Disk files through the archive library: looked up by their path only, writable first.
constexpr uint32_t kOpenReadWrite = K::kFileOpenLookupDisk | K::kFileOpenForWriting |
                                    K::kFileOpenLookupStopAtDisk;  // 13
constexpr uint32_t kOpenReadOnly = K::kFileOpenLookupDisk | K::kFileOpenLookupStopAtDisk;  // 9
// KFileOpenIOFileEx: create, or empty an existing file.
constexpr uint32_t kCreateMode = 1;

// The first length that a uint32_t cannot hold: 4294967296 bytes.
constexpr int64_t kFourGiB = int64_t{1} << 32;

InstallerStatus FileError(int32_t detail, std::string message) {
  return InstallerStatus::ErrorWithDetail(std::move(message), {detail, {}});
}

InstallerStatus NotOpen(const char* where) {
  return FileError(kDetailFileProblem,
                   LocalizeFormat(std::string("{CouldntOpenFile} {ContactTechSupport} (") + where +
                                  ")"));
}

}  // namespace

// The status of this close is lost, so a caller that must know of a failed close calls Close
// itself first.
InstallerFile::~InstallerFile() {
  Close();
}

// Names both the path asked for and the one still held, which shows which earlier file was not
// closed.
InstallerStatus InstallerFile::AlreadyOpen(const std::string& path, const char* where) const {
  return FileError(kDetailScriptOrArchive,
                   LocalizeFormat(std::string("{File%sAlreadyOpenedAs%s} {ContactTechSupport} (") +
                                      where + ")",
                                  path, m_path));
}

// Tries to open for reading and writing, then for reading only, so a write-protected file can
// still be read. The caller is not told which of the two it got.
InstallerStatus InstallerFile::Open(const std::string& path) {
  const std::string slash = ToSlashPath(path);
  if (IsOpen()) return AlreadyOpen(slash, "InstallerFile::Open");
  KFileHandle handle = nullptr;
  if (!KFileOpenFile(0, slash.c_str(), kOpenReadWrite, &handle) || handle == nullptr) {
    // Cleared so that the second attempt is judged by its own result and not by a value left from
    // the first.
    handle = nullptr;
    if (!KFileOpenFile(0, slash.c_str(), kOpenReadOnly, &handle) || handle == nullptr) {
      return FileError(kDetailFileProblem,
                       LocalizeFormat("{CouldntOpenFile%s} {ContactTechSupport} "
                                      "(InstallerFile::Open)",
                                      slash));
    }
  }
  // The members change only after success, so a failed Open leaves the object closed and ready for
  // another try.
  m_handle = handle;
  m_path = slash;
  return {};
}

InstallerStatus InstallerFile::OpenRF(const std::string& path) {
  // Checked before Open does the same, so the message carries the path as the caller gave it, not
  // the resource fork's path.
  if (IsOpen()) return AlreadyOpen(path, "InstallerFile::OpenRF");
  return Open(P::ResourceForkPath(ToSlashPath(path)));
}

// Reports failure without a message, because Create may still repair the permissions and try
// again.
bool InstallerFile::CreateHandle(const std::string& slashPath) {
  KFileHandle handle = nullptr;
  if (!KFileOpenIOFileEx(slashPath.c_str(), kCreateMode, &handle) || handle == nullptr) {
    return false;
  }
  m_handle = handle;
  m_path = slashPath;
  return true;
}

// Returns false only when the run must stop, with the status for the caller in `refusal`. True
// does not mean the file is open: after any other answer the caller has to ask IsOpen.
bool InstallerFile::RepairAnswer(int32_t answer, const char* unavailableText,
                                 InstallerStatus* refusal, const std::string& slashPath) {
  switch (answer) {
    case kRepairDeclined:
      // Both refusals cancel the whole run, since later files would meet the same obstacle. A
      // declined request ends as cancelled, an unavailable one as an error.
      GetRunControl().RequestCancel();
      GetRunControl().SetErrorMessage(Shared::Codes::kElevationCanceled, "");
      *refusal = InstallerStatus::Cancelled("Elevation canceled");
      return false;
    case kRepairUnavailable:
      GetRunControl().RequestCancel();
      GetRunControl().SetErrorMessage(Shared::Codes::kSecondLogonDisabled, "");
      *refusal = InstallerStatus(kStatusError, unavailableText);
      return false;
    case kRepairDone:
      // The result is not needed here: if this attempt fails too, the object stays closed and
      // Create goes on to its next step.
      CreateHandle(slashPath);
      return true;
    default:
      return true;
  }
}

// Makes up to three attempts: directly, after repairing an existing file, and after repairing its
// parent folder. Each repair is asked for only while the file is still not open.
InstallerStatus InstallerFile::Create(const std::string& path) {
  const std::string slash = ToSlashPath(path);
  if (IsOpen()) return AlreadyOpen(slash, "InstallerFile::Create");
  if (CreateHandle(slash)) return {};
  InstallerStatus refusal;
  // Only an existing file has permissions of its own to repair; for a new one the question is
  // skipped and the parent folder comes next.
  if (Quillmar::File::IsFile(slash.c_str()) &&
      !RepairAnswer(GetPermissionRepair().FixFilePermissions(slash), "SecondLogon disabled",
                    &refusal, slash)) {
    return refusal;
  }
  if (!IsOpen()) {
    char folder[2048] = {};
    Quillmar::File::SplitPath(slash.c_str(), folder, sizeof folder, nullptr, 0);
    // A folder that does not exist cannot be repaired, so that case falls through to the error at
    // the end.
    if (folder[0] != 0 && Quillmar::File::IsDirectory(folder) &&
        !RepairAnswer(GetPermissionRepair().FixParentFolderPermissions(slash),
                      "SecondLogon Disabled", &refusal, slash)) {
      return refusal;
    }
  }
  if (IsOpen()) return {};
  return FileError(kDetailFileProblem,
                   LocalizeFormat("{CouldntCreateFile%s} {ContactTechSupport} "
                                  "(InstallerFile::Create)",
                                  slash));
}

InstallerStatus InstallerFile::CreateRF(const std::string& path) {
  if (IsOpen()) return AlreadyOpen(path, "InstallerFile::CreateRF");
  return Create(P::ResourceForkPath(ToSlashPath(path)));
}

InstallerStatus InstallerFile::Read(uint32_t size, void* buffer) {
  if (!IsOpen()) return NotOpen("InstallerFile::Read");
  uint32_t done = 0;
  // A short read counts as a failure even if the library reports success: asking for 100 bytes at
  // 40 before the end gives an error. The buffer may then be partly filled.
  if (!KFileReadFile(m_handle, buffer, size, &done) || done != size) {
    return InstallerStatus::ErrorWithDetail(
        LocalizeFormat("{MediaError%dReading%sonDisk%s} {ContactTechSupport} "
                       "(InstallerFile::Read)",
                       Quillmar::Error::GetLast(), m_path, VolumeNameOfPath(m_path)),
        {kDetailReadFailure, m_path});
  }
  return {};
}

InstallerStatus InstallerFile::Overwrite(uint32_t size, const void* buffer) {
  if (!IsOpen()) return NotOpen("InstallerFile::Overwrite");
  return OverwriteAt(m_handle, size, buffer);
}

// Works from the handle alone and uses no member, so the file name for the message has to come
// from the library, which may have none.
InstallerStatus InstallerFile::OverwriteAt(KFileHandle handle, uint32_t size,
                                           const void* buffer) {
  if (KFileWriteFile(handle, buffer, size)) return {};
  const char* name = KFileGetFileName(handle);
  return FileError(kDetailWriteFailure,
                   LocalizeFormat("{ErrorWriting%s} {ContactTechSupport} (InstallerFile::Overwrite)",
                                  ToSlashPath(name != nullptr ? name : "")));
}

// Leaves *size untouched on an error. At 4 GiB or more it returns a warning and the largest
// uint32_t, 4294967295, which is also the true size of a file one byte below the limit, so the
// caller must look at the status to tell them apart.
InstallerStatus InstallerFile::GetFileSize(uint32_t* size) {
  if (!IsOpen()) return NotOpen("InstallerFile::GetFileSize");
  const int64_t length = KFileGetFileSize(m_handle);
  if (length < 0) {
    return FileError(kDetailFileProblem,
                     LocalizeFormat("{Error%dGettingSizeOf%s} {ContactTechSupport} "
                                    "(InstallerFile::GetFileSize)",
                                    Quillmar::Error::GetLast(), m_path));
  }
  if (length >= kFourGiB) {
    *size = std::numeric_limits<uint32_t>::max();
    return InstallerStatus::Warning(LocalizeFormat(
        "{File%sIsOver4GB} {ContactTechSupport} (InstallerFile::GetFileSize)", m_path));
  }
  *size = static_cast<uint32_t>(length);
  return {};
}

InstallerStatus InstallerFile::Resize(uint32_t size) {
  if (!IsOpen()) return NotOpen("InstallerFile::Resize");
  auto failure = [&](StatusDetail detail) {
    return InstallerStatus::ErrorWithDetail(
        LocalizeFormat("{Error%dCreating%sWith%dBytes} {ContactTechSupport} "
                       "(InstallerFile::Resize)",
                       Quillmar::Error::GetLast(), m_path, size),
        std::move(detail));
  };
  // A failed change of size is reported as lack of disk space, with the missing bytes as text in
  // the detail. For a size of 1000 with 400 bytes free that is "600"; with enough free it is "0".
  // The comparison comes first because the subtraction is meant for free < size only.
  if (!KFileSetFileSize(m_handle, size)) {
    const uint64_t free = Quillmar::File::GetFreeSpace(m_path.c_str());
    const int64_t missing =
        free >= size ? 0 : static_cast<int64_t>(size) - static_cast<int64_t>(free);
    return failure({kDetailDiskSpace, std::to_string(missing)});
  }
  // Asks for the length again, so a handle whose size can no longer be read is not taken as
  // resized.
  const int64_t length = KFileGetFileSize(m_handle);
  if (length < 0 || length >= kFourGiB) return failure({kDetailFileProblem, {}});
  return {};
}

// Closing an object that holds nothing succeeds, so Close can be called twice, and the destructor
// can follow it.
InstallerStatus InstallerFile::Close() {
  InstallerStatus result;
  if (IsOpen()) {
    if (!KFileCloseFile(m_handle)) {
      result.Merge(FileError(kDetailScriptOrArchive,
                             LocalizeFormat("{Error%dClosing%s} {ContactTechSupport} "
                                            "(InstallerFile::Close)",
                                            Quillmar::Error::GetLast(), m_path)));
    }
  }
  // Dropped even after a failed close, so the handle is not closed a second time. The path is
  // cleared only now because the message above needs it.
  m_handle = nullptr;
  m_path.clear();
  return result;
}

namespace {

// The three steps of a Finder information change or read, with the failure each step gives.
struct FinderSteps {
  // Method name put into the messages.
  const char* where;
  int32_t code;      // of the failures after the empty path
  int32_t detail;    // of the reference and read failures
  // The empty path is a caller's mistake and is always an error, whatever `code` says.
  int32_t emptyDetail;
};

// The suffix marks the step inside the brackets: a failed Locate for the flags ends in
// "(InstallerFile::SetFinderFlags/FSPathMakeRef)", while read and write failures add nothing.
InstallerStatus FinderFailure(const FinderSteps& steps, int32_t detail, const char* key,
                              const char* suffix, int error, const std::string& path) {
  return InstallerStatus(
      steps.code,
      LocalizeFormat(std::string(key) + " {ContactTechSupport} (" + steps.where + suffix + ")",
                     error, path),
      {detail, {}});
}

// Reads the information, lets `change` edit it (null: a read only) and writes it back.
template <class Change>
InstallerStatus ChangeFinderInfo(const std::string& path, const FinderSteps& steps,
                                 P::FinderInfo* info, Change change) {
  if (path.empty()) {
    return InstallerStatus::ErrorWithDetail(
        LocalizeFormat(std::string("{CouldntOpenFile} {ContactTechSupport} (") + steps.where +
                       ")"),
        {steps.emptyDetail, {}});
  }
  const std::string slash = ToSlashPath(path);
  P::FinderInfoStore& store = P::GetFinderInfoStore();
  if (const int error = store.Locate(slash); error != 0) {
    return FinderFailure(steps, steps.detail, "{Error%dReading%s}", "/FSPathMakeRef", error,
                         slash);
  }
  // Read before any change, so that the write puts back the fields `change` does not touch:
  // setting the flags keeps the type and creator.
  if (const int error = store.Read(slash, info); error != 0) {
    return FinderFailure(steps, steps.detail, "{Error%dReading%s}", "", error, slash);
  }
  // False from `change` ends the call as a success without writing; `info` then holds what was
  // read.
  if (!change(info)) return {};
  if (const int error = store.Write(slash, *info); error != 0) {
    // Only callers whose failures are errors get the write detail; for those that merely warn it
    // is kDetailNone.
    return FinderFailure(steps, steps.code == kStatusError ? kDetailWriteFailure : kDetailNone,
                         "{Error%dWriting%s}", "", error, slash);
  }
  return {};
}

}  // namespace

InstallerStatus InstallerFile::SetFinderFlags(const std::string& path, uint16_t flags) {
  const FinderSteps steps{"InstallerFile::SetFinderFlags", kStatusError, kDetailFileProblem,
                          kDetailFileProblem};
  P::FinderInfo info;
  return ChangeFinderInfo(path, steps, &info, [flags](P::FinderInfo* i) {
    i->flags = flags;
    return true;
  });
}

// Failures after the empty path are only warnings, so a file that cannot take its codes does not
// fail the install by itself.
InstallerStatus InstallerFile::SetTypeAndCreator(const std::string& path, TypeAndCreator codes) {
  const FinderSteps steps{"InstallerFile::SetTypeAndCreator", kStatusWarning, kDetailNone,
                          kDetailWriteFailure};
  P::FinderInfo info;
  return ChangeFinderInfo(path, steps, &info, [codes](P::FinderInfo* i) {
    i->type = codes.type;
    i->creator = codes.creator;
    return true;
  });
}

InstallerStatus InstallerFile::GetTypeAndCreator(const std::string& path, TypeAndCreator* out) {
  const FinderSteps steps{"InstallerFile::GetTypeAndCreator", kStatusWarning, kDetailNone,
                          kDetailFileProblem};
  P::FinderInfo info;
  InstallerStatus status =
      ChangeFinderInfo(path, steps, &info, [](P::FinderInfo*) { return false; });
  // `out` keeps its old value unless the read succeeded.
  if (status.IsOk()) *out = {info.type, info.creator};
  return status;
}

std::string InstallerFile::DisplayPath(const std::string& text) {
  return text.empty() ? "<unknown>" : text;
}

// Empties `out` when the open, size or read fails, so partial contents are not mistaken for the
// file. The early returns leave the closing to the destructor of `file`.
InstallerStatus ReadWholeFile(const std::string& path, ByteBuffer* out) {
  InstallerFile file;
  InstallerStatus result = file.Open(path);
  if (result.Code() >= kStatusError) {
    out->clear();
    return result;
  }
  uint32_t size = 0;
  // Kept apart from `result` because the next check lets a warning pass, and here the warning
  // means that `size` is not the real length.
  const InstallerStatus sizeStatus = file.GetFileSize(&size);
  result.Merge(sizeStatus);
  if (result.Code() >= kStatusError) {
    out->clear();
    return result;
  }
  if (sizeStatus.Code() == kStatusWarning) {
    // The file is 4 GiB or more: no buffer of the installer holds it.
    out->clear();
    // Raised from a warning to an error with the same text, since the caller asked for the whole
    // file.
    return InstallerStatus::ErrorWithDetail(sizeStatus.Message(), {kDetailFileProblem, {}});
  }
  out->resize(size);
  result.Merge(file.Read(size, out->data()));
  if (result.Code() >= kStatusError) out->clear();
  // Merged after the buffer check, so a failed close is reported while the bytes that were read
  // stay in `out`.
  result.Merge(file.Close());
  return result;
}

}  // namespace Installer
