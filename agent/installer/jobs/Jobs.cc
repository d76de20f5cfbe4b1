/*
 * Does the pipeline's file work, one job at a time: reading or decoding archive files into memory,
 * converting or encoding the bytes, and writing them through a repack target. Jobs take their
 * inputs by slot number and hand a ManagedBuffer on as output, so the slot order must match the
 * chain that was built. A failed read is repeated under ReadRetryPolicy; later steps don't retry.
 * Where the current target allows missing data, many failures become log messages instead of
 * statuses. Large files are written in parts that share one FileParts record.
 */
#include "agent/installer/jobs/Jobs.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "agent/installer/conflicts/RunHooks.h"
#include "agent/installer/jobs/OggConverter.h"
#include "agent/installer/state/Conditions.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/text/TextHelpers.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KFileWrite.h"
#include "core/System/Error/Error.h"
#include "core/System/File/File.h"
#include "core/System/Time/Time.h"

namespace Installer {

namespace {

uint32_t (*g_secondsClock)() = nullptr;
// Atomic because it is set from outside while compute workers may be loading it.
std::atomic<DdsTrimmer> g_trimmer{nullptr};
std::mutex g_zeroMutex;
std::unique_ptr<uint8_t[]> g_zeroBuffer;

uint32_t NowSeconds() {
  return g_secondsClock != nullptr ? g_secondsClock() : Quillmar::Time::GetMonotonicSeconds();
}

// The buffer starts zeroed, so the name is empty when no archive name is written into it.
std::string ArchiveNameOf(KFileHandle file) {
  char name[1024] = {};
  KFileGetArchiveName(KFileGetOwnerArchive(file), name, sizeof(name));
  return name;
}

// With no current repack target a failure is not tolerated.
bool Tolerated() {
  RepackTarget* target = CurrentRepackTarget();
  return target != nullptr && target->AllowsMissingData();
}

}  // namespace

// ---- Reading ----

void ReadRetryPolicy::SetClockForTesting(uint32_t (*seconds)()) {
  g_secondsClock = seconds;
}

// An upgrade, a web install and a discless install each rule the prompt out.
bool DiscPromptAllowed() {
  return !ConditionSet::IsSet("UpgradeInstall") && !GetScriptSymbols().HasSymbol("Web_Install") &&
         !GetScriptSymbols().HasSymbol("Discless_Install");
}

// The symbol's value is split at colons, and fields 1, 2 and 0 go to the hook in that order. An
// empty volume name means no disc was given; only a given disc asks the caller to flush the
// archive.
bool ReadRetryPolicy::PromptForDisc(bool allowed, bool* flush) {
  if (!allowed || !GetScriptSymbols().HasSymbol("MacOS_InstallerData")) return false;
  const std::string value = GetScriptSymbols().Expand("{MacOS_InstallerData}");
  const std::string volume = GetRunHooks().WaitForDisc(
      GetField(value, ':', 1), GetField(value, ':', 2), GetField(value, ':', 0));
  if (volume.empty()) return false;
  *flush = true;
  return true;
}

// Called once after each failed read. The first failure is retried silently; the second is logged
// and starts the clock, unless the run was cancelled or uses streaming. From the third on, a retry
// needs a disc from the prompt, so without one a file is read three times at most.
ReadRetryPolicy::Decision ReadRetryPolicy::Next(const std::string& message, bool discPromptAllowed,
                                                bool* flush) {
  ++m_attempts;
  IRunHooks& hooks = GetRunHooks();
  if (m_attempts == 1) return kRetry;
  if (m_attempts == 2) {
    if (hooks.IsCancelRequested() || hooks.UsesStreaming()) return kGiveUp;
    hooks.AppendMessage(FormatString("Error encountered. Retrying: %s", message));
    m_secondAttemptTime = NowSeconds();
    return kRetry;
  }
  if (m_attempts != 50) {
    if (hooks.IsCancelRequested()) return kGiveUp;
    // With the second failure at second 100, a failure at 160 may still prompt, and one at 161 has
    // timed out.
    if (NowSeconds() - m_secondAttemptTime > 60) return kTimedOut;
  }
  return PromptForDisc(discPromptAllowed, flush) ? kRetry : kGiveUp;
}

namespace {

std::string FileNameOf(KFileHandle file) {
  return KFileGetFileName(file) != nullptr ? KFileGetFileName(file) : std::string();
}

// The end of a read that failed for good, with the thread's last error: the warning of a
// tolerated failure, else the media-error status. The read and the decompress job give the same.
void ReportReadFailure(InstallerJob& job, KFileHandle file, const std::string& name) {
  // Taken first, because later calls on this thread may set another error.
  const int32_t error = static_cast<int32_t>(Quillmar::Error::GetLast());
  if (Tolerated()) {
    job.Warn(FormatString("WARNING: error %d reading %s from disk ", error, ToSlashPath(name)));
    return;
  }
  const std::string archive = ArchiveNameOf(file);
  job.ReportStatus(InstallerStatus::ErrorWithDetail(
      LocalizeFormat("{MediaError%dReading%sonDisk%s} {ContactTechSupport} (ReadJob::Execute)",
                     error, ToSlashPath(name), VolumeNameOfPath(archive.empty() ? name : archive)),
      StatusDetail{kDetailFileProblem, {}}));
}

}  // namespace

// Reads a part, the stored bytes or the whole contents into a new buffer, and repeats the read
// into that same buffer until it succeeds or the policy stops it. The output is set only after a
// full read, so the next job doesn't see a half-filled buffer.
bool ReadJob::Execute() {
  auto* source = static_cast<HKFileJobData*>(GetInput(0));
  const int64_t size = m_part     ? int64_t{m_length}
                       : m_stored ? int64_t{KFileGetDecodableStoredSize(source->handle)}
                                  : KFileGetFileSize(source->handle);
  Quillmar::Jobs::RefPtr<ManagedBuffer> buffer(
      new ManagedBuffer(size > 0 ? static_cast<uint32_t>(size) : 0));
  const std::string name = FileNameOf(source->handle);
  ReadRetryPolicy policy;
  const bool prompt = DiscPromptAllowed();
  bool flush = false;
  for (;;) {
    // Set by the policy after a new disc was given; the flush is done once, before the next try.
    if (flush) {
      KFileFlushArchive(KFileGetOwnerArchive(source->handle));
      flush = false;
    }
    bool read = false;
    if (m_stored) {
      read = KFileReadStoredBytes(source->handle, buffer->Data(), buffer->Size());
    } else {
      // Set again on each try, since a failed read may have moved the pointer.
      KFileSetFilePointer(source->handle, m_offset, 0);
      uint32_t done = 0;
      // A negative size or one above 4294967295 counts as a failed read, although the buffer was
      // made with a cut-down size. An empty file succeeds without a read, and a short read is a
      // failure.
      read = size >= 0 && size <= UINT32_MAX &&
             (buffer->Size() == 0 ||
              (KFileReadFile(source->handle, buffer->Data(), buffer->Size(), &done) &&
               done == buffer->Size()));
    }
    if (read) {
      SetOutput(buffer.Get());
      return true;
    }
    const std::string failure = FormatString(
        "error %d reading %s", static_cast<int32_t>(Quillmar::Error::GetLast()), ToSlashPath(name));
    // Giving up and timing out end the same way here, with the failure report.
    if (policy.Next(failure, prompt, &flush) == ReadRetryPolicy::kRetry) continue;
    ReportReadFailure(*this, source->handle, name);
    return false;
  }
}

// ---- Decompressing ----

// No retry: the stored bytes are in memory, and decoding them again gives the same.
bool DecompressJob::Execute() {
  auto* source = static_cast<HKFileJobData*>(GetInput(0));
  auto* stored = static_cast<ManagedBuffer*>(GetInput(1));
  const int64_t size = KFileGetFileSize(source->handle);
  Quillmar::Jobs::RefPtr<ManagedBuffer> contents(
      new ManagedBuffer(size > 0 && size <= UINT32_MAX ? static_cast<uint32_t>(size) : 0));
  KFileSetFilePointer(source->handle, 0, 0);
  uint32_t done = 0;
  if (size >= 0 && size <= UINT32_MAX &&
      (contents->Size() == 0 ||
       (KFileDecodeStoredBytes(source->handle, stored->Data(), stored->Size(), contents->Data(),
                               contents->Size(), &done) &&
        done == contents->Size()))) {
    SetOutput(contents.Get());
    return true;
  }
  ReportReadFailure(*this, source->handle, FileNameOf(source->handle));
  return false;
}

// ---- Converting ----

bool OggVorbisToWavJob::Execute() {
  auto* input = static_cast<ManagedBuffer*>(GetInput(0));
  Quillmar::Jobs::RefPtr<ManagedBuffer> output(new ManagedBuffer(input->Size()));
  // The converter gets the vector itself and not only its bytes, so the output isn't tied to the
  // input's size it starts with.
  if (!OggConverter::Convert(input->Data(), input->Size(), &output->bytes)) {
    ReportStatus(InstallerStatus::ErrorWithDetail(
        LocalizeFormat("Couldn't decompress Ogg data. {ContactTechSupport} "
                       "(InstallerDecompressOgg)"),
        StatusDetail{kDetailFileProblem, {}}));
    return false;
  }
  SetOutput(output.Get());
  return true;
}

void SetDdsTrimmer(DdsTrimmer trimmer) {
  g_trimmer.store(trimmer);
}

// The output is exactly m_targetSize bytes and starts uninitialised, so a trimmer that answers
// true must have filled all of it. Without a trimmer the job fails like a failed trim: with a log
// message and no status.
bool RedMipExtractorJob::Execute() {
  auto* input = static_cast<ManagedBuffer*>(GetInput(0));
  Quillmar::Jobs::RefPtr<ManagedBuffer> output(new ManagedBuffer(m_targetSize));
  // Loaded once, so the pointer tested for null is the one called.
  const DdsTrimmer trimmer = g_trimmer.load();
  if (trimmer == nullptr || !trimmer(input->Data(), input->Size(), output->Data(), m_targetSize)) {
    GetRunHooks().AppendMessage("Couldn't extract red mip data.");
    return false;
  }
  SetOutput(output.Get());
  return true;
}

// ---- Encoding for a target that keeps blocks in place ----

bool StoredBlockMaker::Finish(const InstallerStatus& status, const std::vector<uint8_t>& block) {
  if (status.Code() > kStatusInformation) {
    if (Tolerated()) {
      Warn(status.Message());
    } else {
      ReportStatus(status);
    }
    return false;
  }
  Quillmar::Jobs::RefPtr<ManagedBuffer> output(new ManagedBuffer(0));
  output->bytes.assign(block.begin(), block.end());
  SetOutput(output.Get());
  return true;
}

// The target does the encoding and is given the destination and position, so the block is made for
// that one place.
bool CompressJob::Execute() {
  auto* contents = static_cast<ManagedBuffer*>(GetInput(0));
  std::vector<uint8_t> encoded;
  return Finish(m_target->EncodeStoredBlock(m_destination, m_position, contents->Data(),
                                            contents->Size(), &encoded),
                encoded);
}

// Passes on a block that is already stored in the source file, so the contents aren't decoded and
// encoded again.
bool StoredBlockJob::Execute() {
  auto* source = static_cast<HKFileJobData*>(GetInput(0));
  std::vector<uint8_t> copied;
  return Finish(m_target->CopyStoredBlock(m_destination, m_position, source->handle, &copied),
                copied);
}

// ---- Writing ----

namespace {

// The failure's status, or the warning of a tolerated one; false.
bool Failed(InstallerJob& job, const InstallerStatus& status) {
  if (Tolerated()) {
    job.Warn(status.Message());
  } else {
    job.ReportStatus(status);
  }
  return false;
}

// The bytes of the data with the digests and the zero bytes that follow it.
uint64_t SizeWithTrailer(uint64_t size, const std::vector<Quillmar::Util::MD5Digest>& digests,
                         uint32_t zeros) {
  return size + 16 * digests.size() + zeros;
}

// Appends the digests and `zeros` zero bytes behind the data (whose whole stays below 4 GiB).
void AppendTrailer(ManagedBuffer* data, const std::vector<Quillmar::Util::MD5Digest>& digests,
                   uint32_t zeros) {
  const uint64_t dataSize = data->Size();
  const uint64_t total = SizeWithTrailer(dataSize, digests, zeros);
  data->Resize(static_cast<uint32_t>(total));
  // Computed after the resize, which may move the buffer. For 100 bytes, 2 digests and 8 zeros,
  // the digests go to offsets 100 to 131 and the zeros to 132 to 139; together they cover all the
  // bytes the resize left uninitialised.
  uint8_t* at = data->Data() + dataSize;
  for (const auto& digest : digests) {
    std::copy(digest.begin(), digest.end(), at);
    at += 16;
  }
  std::fill(at, data->Data() + total, uint8_t{0});
}

// The start of a part's write: nothing after a failed part; the first part written opens the
// file; the part's share of the file's progress. False (reported) when the file did not open.
bool BeginPart(InstallerJob& job, RepackTarget* target, const WriteJobParams& params,
               uint64_t length) {
  // The record is changed without a lock, so the parts of one file must be written one at a time.
  FileParts& parts = *params.parts;
  // Stays silent because the part that failed has already reported.
  if (parts.failed) return false;
  if (!parts.file.IsOpen()) {
    const InstallerStatus opened =
        target->OpenParts(params.destination, params.options, &parts.file);
    if (opened.Code() >= kStatusWarning) {
      parts.failed = true;
      return Failed(job, opened);
    }
  }
  // A part of 25 bytes in a file of 100 with weight 2 advances the progress by 0.5. The size test
  // avoids a division by zero.
  if (params.progressWeight > 0 && parts.size > 0) {
    GetRunHooks().AdvanceProgress(
        params.progressWeight * static_cast<float>(length) / static_cast<float>(parts.size),
        params.expectedSize != -1 ? length : 0);
  }
  return true;
}

// The end of a part's write: a failed one empties and closes the file (no partial file is left
// behind); the last one closes it.
bool EndPart(InstallerJob& job, RepackTarget* target, FileParts& parts, InstallerStatus status) {
  if (status.Code() >= kStatusWarning) {
    parts.failed = true;
    status.Merge(target->AbortParts(&parts.file));
    return Failed(job, status);
  }
  // Counts finished parts and not their offsets, so the file is closed after the last one
  // whichever part that is.
  if (++parts.written == parts.count) {
    // The second handle on the file, opened by CopyPartJob, is closed before the target closes its
    // own. Clearing the pointer keeps the destructor from closing it twice.
    if (parts.storage != nullptr) Quillmar::File::Close(parts.storage);
    parts.storage = nullptr;
    status.Merge(target->CloseParts(&parts.file, parts.size));
    if (status.Code() > kStatusInformation) return Failed(job, status);
  }
  return true;
}

InstallerStatus CopyFailure(const std::string& path) {
  return InstallerStatus::ErrorWithDetail(
      LocalizeFormat("{ErrorWriting%s} {ContactTechSupport} (CopyPartJob::Execute)",
                     ToSlashPath(path)),
      StatusDetail{kDetailWriteFailure, {}});
}

}  // namespace

// Closes the storage when the file never reached its last part, as after a failure.
FileParts::~FileParts() {
  if (storage != nullptr) Quillmar::File::Close(storage);
}

// Writes one part from memory at its own offset in the shared file.
bool WriteJob::WritePart(RepackTarget* target, ManagedBuffer* data) {
  FileParts& parts = *m_params.parts;
  const uint64_t length = data->Size();
  if (!BeginPart(*this, target, m_params, length)) return false;
  InstallerStatus status;
  // The part that reaches the end of the file carries the trailer: with a size of 100, that is a
  // part of 40 bytes at offset 60. It is found by offset, since digests and zeros belong behind
  // the data whatever was written before.
  if (m_params.partOffset + length == parts.size) {
    const auto digests = GetRunHooks().DigestsAt(static_cast<uint32_t>(m_params.writePosition));
    if (SizeWithTrailer(length, digests, m_params.trailingZeros) > UINT32_MAX) {
      status.Merge(InstallerStatus::ErrorWithDetail(
          LocalizeFormat("{File%sIsOver4GB}", m_params.source),
          StatusDetail{kDetailFileProblem, {}}));
    } else {
      AppendTrailer(data, digests, m_params.trailingZeros);
    }
  }
  if (status.Code() < kStatusWarning) {
    // OverwriteAt is given no offset, so the pointer must be moved to the part's place first.
    KFileSetFilePointer(parts.file.Handle(), static_cast<int64_t>(m_params.partOffset), 0);
    status.Merge(InstallerFile::OverwriteAt(parts.file.Handle(), data->Size(), data->Data()));
  }
  return EndPart(*this, target, parts, status);
}

// Copies a part from storage to storage without a buffer between jobs, and adds no digests or
// zeros.
bool CopyPartJob::Execute() {
  RepackTarget* target = static_cast<RepackTargetData*>(GetInput(0))->target;
  FileParts& parts = *m_params.parts;
  if (!BeginPart(*this, target, m_params, m_length)) return false;
  InstallerStatus status;
  // Opened by the first part that needs it and kept for the rest. BeginPart has already opened the
  // file through the target, so a mode that demands an existing file fits.
  if (parts.storage == nullptr &&
      !Quillmar::File::Open(parts.file.Path().c_str(),
                            Quillmar::File::kModeWrite | Quillmar::File::kModeExistingOnly,
                            &parts.storage)) {
    parts.storage = nullptr;
    status = CopyFailure(parts.file.Path());
  }
  if (status.Code() < kStatusWarning &&
      !Quillmar::File::CopyRange(m_extent.storage,
                                 static_cast<int64_t>(m_extent.position + m_params.partOffset),
                                 parts.storage, static_cast<int64_t>(m_params.partOffset),
                                 m_length)) {
    status = CopyFailure(parts.file.Path());
  } else if (status.Code() < kStatusWarning) {
    // The disk takes the part while the next ones are copied: the flush before the commit
    // then waits only for the last of the file.
    Quillmar::File::StartWriteback(parts.storage, static_cast<int64_t>(m_params.partOffset),
                                   static_cast<int64_t>(m_length));
  }
  return EndPart(*this, target, parts, status);
}

// Writes a whole file in one go, or hands over to WritePart when the file comes in parts. The
// sizes are checked before the target is opened, so a mismatch leaves the destination untouched.
bool WriteJob::Execute() {
  auto* target = static_cast<RepackTargetData*>(GetInput(0));
  auto* data = static_cast<ManagedBuffer*>(GetInput(1));
  if (m_params.parts) {
    const bool written = WritePart(target->target, data);
    // Released as soon as the write has ended, whether or not it worked, so that a wait for the
    // patch budget can go on.
    m_params.held = Quillmar::Jobs::RefPtr<Quillmar::Jobs::JobData>();
    return written;
  }
  IRunHooks& hooks = GetRunHooks();
  const uint64_t dataSize = data->Size();
  const auto digests = hooks.DigestsAt(static_cast<uint32_t>(m_params.writePosition));
  const uint64_t total = SizeWithTrailer(dataSize, digests, m_params.trailingZeros);
  // The value -1 means no size is expected. Others are compared as unsigned 32-bit numbers, so
  // -2147483648 stands for 2147483648. The trailer isn't part of the compared size, but it counts
  // towards the 4 GiB limit.
  if ((m_params.expectedSize != -1 &&
       dataSize != static_cast<uint64_t>(static_cast<uint32_t>(m_params.expectedSize))) ||
      total > UINT32_MAX) {
    hooks.AppendMessage(FormatString(
        "WARNING: Write job cancelled dest=%s input=%s. Expected size to be %d bytes but actual "
        "was %d bytes.",
        m_params.destination, m_params.source, m_params.expectedSize, static_cast<int64_t>(total)));
    return true;
  }
  AppendTrailer(data, digests, m_params.trailingZeros);

  // The declared size includes digests and zeros; a ForkTarget counts it as installed when it
  // closes.
  InstallerStatus status = target->OpenFile(m_params.destination, m_params.source,
                                            static_cast<uint32_t>(total), m_params.options, 1024);
  if (status.Code() < kStatusWarning) {
    if (m_params.progressWeight > 0) {
      hooks.AdvanceProgress(
          m_params.progressWeight,
          m_params.expectedSize != -1 ? static_cast<uint32_t>(m_params.expectedSize) : 0);
    }
    // The hook gets the addresses of both variables and may change them, so the write below uses
    // what it leaves there.
    const void* bytes = data->Data();
    uint64_t length = total;
    hooks.CheckWrittenFile(m_params.destination, &bytes, &length);
    status.Merge(target->target->Write(target->handle, bytes, static_cast<uint32_t>(length),
                                       m_params.writePosition));
    // A failed write leaves no partial file behind: the target empties it.
    status.Merge(status.Code() >= kStatusWarning ? target->target->Abort(target->handle)
                                                 : target->target->Close(target->handle));
  }
  m_params.held = Quillmar::Jobs::RefPtr<Quillmar::Jobs::JobData>();
  if (status.Code() <= kStatusInformation) return true;
  return Failed(*this, status);
}

// Made on first use; make_unique fills the array with zeros. The pointer is used outside the lock
// and must not be written through, as all zero writes share the buffer.
const uint8_t* GetSharedZeroBuffer() {
  std::lock_guard<std::mutex> lock(g_zeroMutex);
  if (!g_zeroBuffer) g_zeroBuffer = std::make_unique<uint8_t[]>(kZeroBufferSize);
  return g_zeroBuffer.get();
}

// Earlier pointers to the buffer dangle after this, so no zero write may be running. The next
// request makes a new buffer.
void FreeSharedZeroBuffer() {
  std::lock_guard<std::mutex> lock(g_zeroMutex);
  g_zeroBuffer.reset();
}

// Fills a file or a range with zeros, piece by piece from the shared buffer, so memory use doesn't
// grow with the size. A size of 0 only opens and closes the target.
bool ZeroWriteJob::Execute() {
  auto* target = static_cast<RepackTargetData*>(GetInput(0));
  IRunHooks& hooks = GetRunHooks();
  if (m_params.progressWeight > 0) {
    hooks.AdvanceProgress(m_params.progressWeight, 0);
    if (!m_params.destination.empty()) {
      // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
      // shown.
      hooks.SetProgressMessage(LocalizeFormat(
          "{Installing%s}",
          m_params.destination.substr(m_params.destination.find_last_of("/\\") + 1)));
    }
  }
  const InstallerStatus opened =
      target->OpenFile(m_params.destination, {}, m_params.size, {}, 1024);
  if (opened.Code() >= kStatusWarning) {
    ReportStatus(opened);
    return false;
  }
  const uint8_t* zeros = GetSharedZeroBuffer();
  uint32_t remaining = m_params.size;
  int64_t position = m_params.writePosition;
  bool failed = false;
  while (remaining != 0) {
    // The last piece is the shorter one: a size of two and a half buffers takes three writes.
    const uint32_t chunk = std::min(remaining, kZeroBufferSize);
    const InstallerStatus written = target->target->Write(target->handle, zeros, chunk, position);
    if (written.Code() > kStatusInformation) {
      ReportStatus(written);
      failed = true;
      break;
    }
    // At the current position (-1) every piece follows the one before by itself.
    if (position != -1) position += chunk;
    remaining -= chunk;
  }
  if (failed) {
    target->target->Abort(target->handle);
  } else {
    target->target->Close(target->handle);
  }
  return true;
}

}  // namespace Installer
