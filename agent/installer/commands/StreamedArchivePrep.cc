// The preparation of a streamed archive: its partial file laid out, its tables retrieved, the old
// archive's local blocks listed, the digest list read; and the two execute sequences.
#include <cstdarg>
#include <filesystem>
#include <memory>

#include "agent/installer/archives/KVXArchive.h"
#include "agent/installer/commands/StreamedArchiveBuild.h"
#include "agent/installer/conflicts/ConflictManager.h"
#include "agent/installer/conflicts/RunHooks.h"
#include "agent/installer/jobs/StreamingKVXTarget.h"
#include "agent/installer/product/ListFiles.h"
#include "agent/installer/progress/InstallerProgress.h"
#include "agent/installer/run/InstallerEngine.h"
#include "agent/installer/run/RunServices.h"
#include "agent/installer/state/Conditions.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/TextHelpers.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Storage/PartialFile.h"
#include "archive/Packages/Storage/PartialFileFormat.h"
#include "archive/Packages/Storage/Preallocate.h"
#include "archive/Packages/Streaming/ChunkSize.h"
#include "archive/Packages/Streaming/ManifestInfo.h"
#include "archive/Packages/Streaming/StreamedStorageFile.h"
#include "archive/Packages/Streaming/StreamingFileLayer.h"
#include "core/System/Error/Error.h"
#include "core/System/File/File.h"
#include "core/System/Log/Log.h"
#include "shared/Codes/AnswerCodes.h"
#include "shared/Primer/ArchivePrimer.h"

namespace Installer {

namespace S = Quillmar::Streaming;
namespace fs = std::filesystem;

namespace {

// Open flags of the archive layer (the values the streamed builds pass).
constexpr uint32_t kOpenTablesOnly = 2048;
constexpr uint32_t kOpenWithTables = 8128;
constexpr uint32_t kModePreallocate = 0x440F;  // create folders, create, preallocate with zeros
constexpr uint32_t kModeExistingReadWrite = 0x1003;
constexpr uint32_t kModeExistingRead = 0x1005;
constexpr uint32_t kTableRetriesBeforeImpediment = 10;
constexpr uint32_t kTableRetryPauseMs = 100;
constexpr int32_t kDiskFull = 28;        // ENOSPC, the core error of a full volume
constexpr int32_t kElevationDeclined = 1;
constexpr int32_t kElevationDone = 3;

// Adapts the primer's printf-style callback to the log, which takes a va_list.
void PrimerLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Quillmar::Log::VPrintf(0, "Vedev", format, args);
  va_end(args);
}

// The item's id, with the item enabled or disabled.
int32_t SetItemEnabled(const std::string& path, bool enabled) {
  Quillmar::Jobs::RefPtr<S::ManifestInfo> manifest = S::GetManifestInfo();
  const int32_t id = manifest->PathTable().GetId(path.c_str());
  manifest->SetFileEnabled(id, enabled);
  return id;
}

InstallerStatus Cancel() {
  return InstallerStatus(kStatusCancelled, "");
}

InstallerStatus FileProblem(const std::string& message, int32_t detail = kDetailFileProblem) {
  return InstallerStatus::ErrorWithDetail(message, StatusDetail{detail, {}});
}

// The size of the file below the streaming layer; -1 when there is none.
int64_t LocalSize(const std::string& path) {
  // The overload with an error code does not throw, so a missing file comes back as -1 and
  // compares as smaller than any item size.
  std::error_code error;
  const uintmax_t size = fs::file_size(path, error);
  return error ? -1 : static_cast<int64_t>(size);
}

}  // namespace

StreamedArchiveBuild::StreamedArchiveBuild(Settings settings, StreamingKVXTarget& target)
    : m_settings(std::move(settings)), m_target(target), m_path(ToSlashPath(m_settings.path)) {}

// A partial file is longer than the archive it holds: the bitfield of present chunks and the
// trailer follow the data. Preallocation reserves this sum, so that they fit as well.
uint64_t StreamedArchiveBuild::PartialFileSize(uint64_t size) {
  return size +
         static_cast<uint64_t>(
             Quillmar::Storage::PartialFileBase::BitfieldBytesOf(size, S::GetChunkSize())) +
         Quillmar::Storage::kTrailerSize;
}

bool StreamedArchiveBuild::Cancelled() {
  return GetRunHooks().IsCancelRequested();
}

// Turns a failure into success when streaming is optional, since the archive can then still be
// read remotely. During a cancel the status passes unchanged, so that the cancel is not mistaken
// for success.
InstallerStatus StreamedArchiveBuild::Optional(InstallerStatus status) const {
  if (m_settings.streamingOptional && status.IsFailure() && !Cancelled()) return {};
  return status;
}

// ---- Preparation ----

InstallerStatus StreamedArchiveBuild::Preallocate(const std::string& path, int64_t size) {
  if (size <= 0) return {};
  const uint64_t bytes = PartialFileSize(static_cast<uint64_t>(size));
  // The elevated instance reserves space inside the product's folders only.
  const int32_t elevated = GetElevatedLink().PreallocateFile(path, bytes);
  // A refused elevation cancels the whole run, not just this file. Answers other than declined and
  // done fall through to the local attempt.
  if (elevated == kElevationDeclined) {
    GetInstallerEngine().RequestCancel();
    return Cancel();
  }
  if (elevated == kElevationDone) return {};
  // Installed on first use, as a runner may already be there from an earlier call.
  if (Quillmar::File::GetPreallocateRunner() == nullptr) Quillmar::Storage::InstallPreallocator();
  Quillmar::File::PreallocateInfo record;
  Quillmar::File::PreallocateInfo::Init(&record);
  record.targetSize = bytes;
  struct Progress {
    uint64_t total;
    bool web;
  } progress{bytes, m_settings.webInstall};
  // The context points at a local variable, so the callback may run only while OpenEx is working.
  record.context = &progress;
  record.callback = [](uint64_t done, void* context) {
    const auto* p = static_cast<Progress*>(context);
    // Only a web install shows the preallocation as progress. The callback returns true in either
    // case, so the work goes on.
    if (p->web && p->total != 0) {
      ProgressStack::SetFraction(static_cast<float>(static_cast<double>(done) / p->total));
    }
    return true;
  };
  Quillmar::File::Handle* handle = nullptr;
  // Opening with the record does the reserving; the handle itself is not needed and is closed at
  // once.
  if (Quillmar::File::OpenEx(path.c_str(), kModePreallocate, &record, &handle)) {
    Quillmar::File::Close(handle);
    return {};
  }
  // The error is read directly after the failed open, before another call can replace it. A full
  // volume gets its own message and detail.
  if (Quillmar::Error::GetLast() == kDiskFull) {
    return FileProblem(LocalizeFormat("{DiskIsTooFullFor%s}", path), kDetailDiskSpace);
  }
  return FileProblem(LocalizeFormat("{CouldntOpenFile%s} (OpenRepackTarget::Preallocate)", path));
}

// Opens the archive with its tables and hands the handle to the caller, who must close it. There
// is no limit on the tries: the loop ends with an open archive or a cancel, so a missing
// connection shows as an impediment and not as an error.
InstallerStatus StreamedArchiveBuild::RetrieveTables(const std::string& path, uint64_t* archive) {
  *archive = 0;
  if (!Cancelled()) {
    // A missing primer is no failure: the tables are then fetched.
    Quillmar::Kavex::ArchivePrimer primer;
    primer.SetLogCallback(&PrimerLog);
    primer.Extract(ToSlashPath("primers/" + m_settings.container + ".primer").c_str(),
                   path.c_str());
  }
  bool impeded = false;
  for (uint32_t failures = 0;;) {
    if (Cancelled()) return Cancel();
    if (KFileOpenArchive(path.c_str(), 0, kOpenWithTables, archive) && *archive != 0) break;
    // The status only decides the retry: remote tables are waited for.
    if (++failures == kTableRetriesBeforeImpediment) {
      InstallerProgress::SetImpediment(Shared::Codes::kRetrying, "");
      impeded = true;
      GetRunHooks().Wait(kTableRetryPauseMs);
      failures = 0;
    }
  }
  // Cleared only if this call raised it, so that an impediment set elsewhere stays.
  if (impeded) InstallerProgress::ClearImpediment();
  return {};
}

// Prepares the file for Build: space first, then registration with the target, then the tables. On
// success the caller owns the archive handle.
InstallerStatus StreamedArchiveBuild::OpenStreamed(uint64_t* archive) {
  *archive = 0;
  std::string path = m_path;
  // An upgrade, or a path that is not a local file, is written to the conflict manager's working
  // path. The manifest is still asked by m_path, because the item is known under the final name.
  if (ConditionSet::IsSet("UpgradeInstall") || !Quillmar::File::IsLocalFile(path.c_str())) {
    path = ToSlashPath(
        ConflictManager::Instance().GetWorkingPath(GetInstallerState().pass, m_settings.path));
  }
  const auto item = S::GetManifestInfo()->FindFileItem(m_path.c_str());
  if (!item) {
    return FileProblem(
        LocalizeFormat("{CouldntOpenFile%s} (OpenRepackTarget::OpenStreamed)", m_path));
  }
  {
    ProgressScope range(0.0f, 0.8f);
    // A missing file has size -1 and is preallocated too. A file that already has the size of the
    // item or more, as after an interrupted run, is taken as it is.
    if (LocalSize(path) < item->size) {
      InstallerStatus status = Preallocate(path, item->size);
      if (status.IsFailure()) return status;
    }
    range.End(true);
  }
  if (Cancelled()) return Cancel();
  // The target has to know the file before the tables are retrieved through it.
  m_target.AddStreamingFile(path, *item);
  ProgressScope range(0.8f, 0.2f);
  InstallerStatus status = RetrieveTables(path, archive);
  range.End(status.Code() < kStatusError);
  return status;
}

// Turns the old partial file into one for the new version, or lays out a new one if that fails.
// CollectLocalBlocks has to run before, because the file is resized and its header rebuilt here.
InstallerStatus StreamedArchiveBuild::OpenMigrated(uint64_t* archive) {
  *archive = 0;
  Quillmar::Jobs::RefPtr<S::ManifestInfo> manifest = S::GetManifestInfo();
  const auto item = manifest->FindFileItem(m_path.c_str());
  if (!item) {
    return FileProblem(
        LocalizeFormat("{CouldntOpenFile%s} (OpenRepackTarget::OpenMigrateKVX)", m_path));
  }
  const int32_t version = item->GetFileVersion();
  m_version = version;
  m_target.SetKVXVersion(version);
  // The negated version marks the partial file unfinished until the target's release writes the
  // version back; the item is disabled while the file is examined below the streaming layer.
  const int32_t id = manifest->PathTable().GetId(m_path.c_str());
  manifest->SetFileVersion(id, -version);
  SetItemEnabled(m_path, false);
  bool usable = false;
  bool created = false;
  Quillmar::File::Handle* handle = nullptr;
  if (Quillmar::File::IsLocalFile(m_path.c_str()) &&
      Quillmar::File::Open(m_path.c_str(), kModeExistingReadWrite, &handle)) {
    const int64_t before = LocalSize(m_path);
    if (before > 0) {
      // A trailer with the negated version comes from a migration that was begun and not finished.
      // It is continued without resizing; any other file is first cut or extended to the size of
      // the item.
      const bool matches =
          Quillmar::Storage::PartialFile::CheckTrailer(handle, static_cast<uint64_t>(item->size),
                                                       -version);
      if (!matches && !Quillmar::File::SetEndOfFile(handle, item->size, 0)) {
        Quillmar::File::Close(handle);
        SetItemEnabled(m_path, true);
        return Quillmar::Error::GetLast() == kDiskFull
                   ? FileProblem(LocalizeFormat("{DiskIsTooFullFor%s}", m_path), kDetailDiskSpace)
                   : FileProblem(LocalizeFormat(
                         "{CouldntOpenFile%s} (OpenRepackTarget::OpenMigrateKVX)", m_path));
      }
      // The storage object ends with this block, before the handle under it is closed.
      if (std::unique_ptr<Quillmar::Storage::PartialFile> storage =
              S::OpenStreamedStorageFile(handle, !matches, true)) {
        // Like the manifest, the file carries the negated version while it is being filled, so
        // Migrate does not take it for finished if the run stops now.
        storage->SetVersion(-version);
        usable = storage->RebuildHeader();
      }
      const int64_t after = LocalSize(m_path);
      // Counts only the growth, since the old bytes were there before: a file that goes from 700
      // to 1000 bytes adds 300. A newly laid out file is counted in full further down.
      if (usable && after > before && ConditionSet::IsSet("UpgradeInstall")) {
        AddInstalledBytes(static_cast<uint64_t>(after - before));
      }
    }
    Quillmar::File::Close(handle);
  }
  SetItemEnabled(m_path, true);
  if (!usable) {
    InstallerStatus status = Preallocate(m_path, item->size);
    if (status.IsFailure()) return status;
    created = true;
  }
  if (Cancelled()) return Cancel();
  InstallerStatus status = RetrieveTables(m_path, archive);
  // Counted after the tables are in, so a failed or cancelled retrieval does not add the size.
  if (status.Code() < kStatusError && created && ConditionSet::IsSet("UpgradeInstall")) {
    AddInstalledBytes(static_cast<uint64_t>(item->size));
  }
  return status;
}

// Fills m_localBlocks with the place, stored size and digest of each block whose bytes are on
// disk. Plan compares the new tables with it and keeps what is unchanged at the same offset.
// Without an item or an old file the list stays empty and the call still succeeds.
InstallerStatus StreamedArchiveBuild::CollectLocalBlocks() {
  Quillmar::Jobs::RefPtr<S::ManifestInfo> manifest = S::GetManifestInfo();
  if (!manifest->FindFileItem(m_path.c_str())) return {};
  // The old archive as its partial file holds it, below the streaming layer.
  SetItemEnabled(m_path, false);
  Quillmar::File::Handle* handle = nullptr;
  if (!Quillmar::File::Open(m_path.c_str(), kModeExistingRead, &handle)) {
    SetItemEnabled(m_path, true);
    return {};
  }
  std::unique_ptr<Quillmar::Storage::PartialFile> storage =
      S::OpenStreamedStorageFile(handle, false, false);
  uint64_t archive = 0;
  InstallerStatus status;
  if (storage && KFileOpenArchive(m_path.c_str(), 0, kOpenTablesOnly | Quillmar::Kavex::kOpenNoSearch,
                                  &archive)) {
    const uint32_t blocks = KFileGetBlockCount(archive);
    for (uint32_t index = 0; index < blocks; ++index) {
      if (Cancelled()) {
        // Leaves the loop rather than the function, so the archive, storage and handle are closed
        // and the item is enabled again.
        status = Cancel();
        break;
      }
      uint64_t position = 0;
      LocalBlock block;
      uint32_t flags = 0;
      // A block qualifies if it is stored, has a digest to compare and lies wholly in chunks the
      // bitfield marks as present. A block that is only partly there is left out.
      if (!KFileGetBlockPlace(archive, index, &position, &block.storedSize, &flags,
                              block.md5.data()) ||
          !IsStoredBlock(flags, block.storedSize) || block.md5 == Digest{} ||
          !storage->IsRangePresent(static_cast<int64_t>(position),
                                   static_cast<int64_t>(block.storedSize))) {
        continue;
      }
      m_localBlocks[position] = block;
    }
    KFileCloseArchive(archive);
  }
  // Released before the handle it was opened on is closed.
  storage.reset();
  Quillmar::File::Close(handle);
  SetItemEnabled(m_path, true);
  return status;
}

InstallerStatus StreamedArchiveBuild::ReadDigestList(uint64_t archive) {
  const fs::path file(m_path);
  // For "data/base.kvx" the list is "base-md5.lst", looked for inside the archive.
  const std::string name = file.stem().string() + "-md5.lst";
  InstallerStatus status = ReadMD5List(archive, name);
  // The list is read in either case; with optional streaming only its status is dropped.
  return m_settings.streamingOptional ? InstallerStatus() : status;
}

// ---- The execute sequences ----

InstallerStatus StreamedArchiveBuild::Build() {
  S::SetWriteEnabled(true);
  InstallerProgress::SetProgressMessageForFile(m_path, "{Installing%s}");
  SetItemEnabled(m_path, true);
  // A web install ends after the open, so that step takes the whole bar. Otherwise the open takes
  // 0.01, the digest list and the plan 0.05 each, and the writing the 0.89 that remain.
  const float r0 = m_settings.webInstall ? 1.0f : 0.01f;
  uint64_t archive = 0;
  InstallerStatus status;
  {
    ProgressScope range(0.0f, r0);
    status = OpenStreamed(&archive);
    range.End(status.Code() < kStatusError);
  }
  // Asked before the failure check, so that a cancel does not reach Optional and is reported as
  // such.
  if (status.Code() == kStatusCancelled || Cancelled()) {
    if (archive != 0) KFileCloseArchive(archive);
    return Cancel();
  }
  // A web install stops here with the space reserved and the tables in place; the contents are
  // left to streaming.
  if (status.IsFailure() || m_settings.webInstall) {
    if (archive != 0) KFileCloseArchive(archive);
    return Optional(status);
  }
  {
    ProgressScope range(r0, 0.05f);
    status.Merge(ReadDigestList(archive));
    range.End(status.Code() < kStatusError);
  }
  if (status.IsFailure()) {
    KFileCloseArchive(archive);
    return Optional(status);
  }
  GetRunHooks().AppendMessage(" ");
  GetRunHooks().AppendMessage(FormatString("Installing streamkvx %s", m_path));
  {
    ProgressScope range(r0 + 0.05f, 0.05f);
    status.Merge(Plan(archive));
    range.End(status.Code() < kStatusError);
  }
  if (status.IsFailure()) return Optional(status);
  // Share scales each job by this value, so it must be set before WritePhase submits the first
  // one.
  m_writeShare = 1.0f - (r0 + 0.10f);
  ProgressScope range(r0 + 0.10f, m_writeShare);
  status.Merge(WritePhase());
  range.End(status.Code() < kStatusError);
  return Optional(status);
}

// Brings an installed streamed archive to the new version within its own file. Old blocks are
// listed first, then the file is converted, planned against that list and filled.
InstallerStatus StreamedArchiveBuild::Migrate() {
  S::SetWriteEnabled(true);
  // A handle still open on this path for reuse would stand in the way of changing the file below
  // it.
  GetInstallerState().CloseReuseArchive(m_path);
  SetItemEnabled(m_path, true);
  const auto item = S::GetManifestInfo()->FindFileItem(m_path.c_str());
  if (!item) return Optional(FileProblem(LocalizeFormat(
      "{CouldntOpenFile%s} (OpenRepackTarget::OpenMigrateKVX)", m_path)));
  // A migration already done leaves the trailer of the new version.
  {
    Quillmar::File::Handle* handle = nullptr;
    SetItemEnabled(m_path, false);
    bool done = false;
    if (Quillmar::File::IsLocalFile(m_path.c_str()) &&
        Quillmar::File::Open(m_path.c_str(), kModeExistingRead, &handle)) {
      // Just the positive version counts as done. A file left in the middle of a migration carries
      // the negated one, does not match, and is worked on again.
      done = Quillmar::Storage::PartialFile::CheckTrailer(
          handle, static_cast<uint64_t>(item->size), item->GetFileVersion());
      Quillmar::File::Close(handle);
    }
    SetItemEnabled(m_path, true);
    if (done) return {};
  }
  InstallerProgress::SetProgressMessageForFile(m_path, "{Installing%s}");
  GetRunHooks().AppendMessage(" ");
  GetRunHooks().AppendMessage(FormatString("Installing streamkvx %s", m_path));
  InstallerStatus status;
  uint64_t archive = 0;
  const auto step = [&](float start, float length, auto&& work) {
    // A warning already skips the remaining steps here, while the other checks in this class
    // mostly stop at an error.
    if (status.Code() >= kStatusWarning) return;
    ProgressScope range(start, length);
    status.Merge(work());
    range.End(status.Code() < kStatusError);
  };
  step(0.0f, 0.05f, [&] { return CollectLocalBlocks(); });
  step(0.05f, 0.01f, [&] { return OpenMigrated(&archive); });
  // Stays zero if the open failed or was skipped, and there is then nothing to plan, fill or
  // close.
  if (archive != 0) {
    step(0.06f, 0.05f, [&] { return ReadDigestList(archive); });
    // Plan closes the archive itself. If the step would be skipped because of the status, it has
    // to be closed in the other branch.
    if (status.Code() < kStatusWarning) {
      step(0.11f, 0.05f, [&] { return Plan(archive); });
    } else {
      KFileCloseArchive(archive);
    }
    m_writeShare = 0.84f;
    step(0.16f, 0.84f, [&] {
      // The kept blocks are marked first because WalkBlocks clears the plan they are found in.
      InstallerStatus written = MarkKeptBlocks();
      if (written.Code() < kStatusError) written.Merge(WalkBlocks());
      return written;
    });
  }
  if (status.Code() == kStatusCancelled || Cancelled()) return Cancel();
  return Optional(status);
}

}  // namespace Installer
