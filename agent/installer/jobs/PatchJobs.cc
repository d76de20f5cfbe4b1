/*
 * Turns a file's inputs into jobs that patch it and write the result to the repack target; input 0
 * is the base, inputs 1 to 7 are patches applied in that order. BuildPatchWorkOrder opens the
 * first patch and chooses by its size: a large one is handled as plain contents, a smaller one is
 * read and handed to PatchSetupJob. With those bytes at hand that job knows whether the base is
 * needed, and submits a second work order of reads, patch steps, compression and write. Statuses
 * are merged on the way, and a code above kStatusInformation stops the building.
 */
#include "agent/installer/jobs/PatchJobs.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "agent/installer/archives/KVXFile.h"
#include "agent/installer/conflicts/RunHooks.h"
#include "agent/installer/jobs/Jobs.h"
#include "agent/installer/jobs/OggConverter.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/TextHelpers.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Util/Patch/Patch.h"
#include "archive/Packages/Util/Patch/PatchFormat.h"
#include "core/System/Error/Error.h"

namespace Installer {

namespace {

using Quillmar::Jobs::Job;
using Quillmar::Jobs::JobController;
using Quillmar::Jobs::RefPtr;

// 10 MiB: the buffer of one copy job, and the most it reads and writes at a time.
constexpr uint32_t kCopyPiece = 10485760;

// Used by the builders and by running setup jobs without a lock, so it should be replaced only
// while none of them run.
InputLocator g_locator = LocateInput;
// Stands alone and guards no other data, which is why relaxed loads and stores are enough.
std::atomic<uint32_t> g_inMemoryPatchLimit{kInMemoryPatchLimit};

// The two transform types whose payload needs no base: one holds the file itself, the other an Ogg
// image that ApplyPatchForJob decodes to WAV.
bool PayloadIsResult(uint32_t type) {
  return type == Quillmar::Patch::kTransformCopy || type == Quillmar::Patch::kTransformCopyOther;
}

InstallerStatus PatchError(const std::string& name, const std::string& why) {
  return InstallerStatus::ErrorWithDetail(
      LocalizeFormat("{ErrorApplyingPatch%s} ", ToSlashPath(name)) + FormatString("(%s) ", why) +
          LocalizeFormat("{ContactTechSupport} (ApplyPatchForJob)"),
      StatusDetail{kDetailFileProblem, {}});
}

// With no current repack target nothing is tolerated, and the caller reports an error instead of a
// warning.
bool Tolerated() {
  RepackTarget* target = CurrentRepackTarget();
  return target != nullptr && target->AllowsMissingData();
}

// Opens input `k` where the lookup finds it and adds its read; `*index` becomes the read job.
InstallerStatus AddInputRead(WorkOrder& order, const RepackInputs& inputs, int32_t k,
                             uint64_t archive, uint32_t line, int32_t* index) {
  // Until the read job is added the handle belongs to this function, which closes it if the open
  // reports trouble but still gave one. From AddReadJob on it is no longer closed here.
  KFileHandle handle = nullptr;
  InstallerStatus status = OpenInput(archive, inputs, k, &handle);
  if (status.Code() > kStatusInformation) {
    if (handle != nullptr) KFileCloseFile(handle);
    return status;
  }
  status.Merge(AddReadJob(order, handle, line, index));
  return status;
}

// The patch job for `name`, fed by `previous` (the base or the patch before; -1: an empty base)
// in slot 0 and by `patchRead` (-1: the data given) in slot 1.
InstallerStatus AddPatchStep(WorkOrder& order, int32_t previous, int32_t patchRead,
                             ManagedBuffer* patchData, const std::string& name, uint32_t line,
                             int32_t* index) {
  // PatchJob expects three inputs: the base in slot 0, the patch in slot 1 and its parameters in
  // slot 2. Data already in memory are set directly; the output of another job is connected once
  // this job has its index in the order.
  RefPtr<Job> job(new PatchJob(line));
  RefPtr<PatchJobParams> params(new PatchJobParams(name, 0));
  job->SetInput(2, params.Get());
  if (patchData != nullptr) job->SetInput(1, patchData);
  if (previous == -1) {
    RefPtr<ManagedBuffer> empty(new ManagedBuffer(0));
    // Slot 0 must hold a buffer even without a base, because PatchJob reads its bytes and size
    // unconditionally.
    job->SetInput(0, empty.Get());
  }
  *index = JobController::AddJob(&order, job);
  // Connect answers 0 when it fails; -1 marks a slot that was filled above and needs no
  // connection.
  if ((previous != -1 && JobController::Connect(&order, previous, *index, 0) == 0) ||
      (patchRead != -1 && JobController::Connect(&order, patchRead, *index, 1) == 0)) {
    return InstallFailed("Failed to connect jobs");
  }
  return InstallerStatus();
}

// Adds the read of the base, or leaves `*base` as it is when the first patch carries the whole
// result. The caller starts with -1, which AddPatchStep then takes as an empty base.
InstallerStatus AddBaseFileJobs(const PatchSetupData& setup, WorkOrder& order, int32_t* base,
                                const ManagedBuffer& firstPatch, uint32_t line) {
  if (!PatchNeedsApplying(firstPatch.bytes.data(), firstPatch.Size())) return InstallerStatus();
  uint64_t archive = setup.baseArchive;
  InstallerStatus status;
  // 0 means that no archive was named for the base, so it is looked up like the patches are.
  if (archive == 0) {
    status.Merge(
        g_locator(setup.inputs.paths[0], setup.inputs.md5s[0], setup.inputs.channels[0], &archive));
  }
  if (status.Code() <= kStatusInformation) {
    status.Merge(AddInputRead(order, setup.inputs, 0, archive, line, base));
  }
  return status;
}

}  // namespace

// Finds the archive that holds `path` by trying to open the file in each open archive of the
// channel's search list. A file found nowhere is no error here: `*archive` stays 0, the status is
// good, and the caller's OpenInput decides what follows.
InstallerStatus LocateInput(const std::string& path, const uint8_t md5[16], int32_t channel,
                            uint64_t* archive) {
  *archive = 0;
  InstallerState& state = GetInstallerState();
  // Held over the whole search, because `list` refers to the state's own list and its handles are
  // used in the loop.
  Quillmar::Lock::ScopedRecursiveLock lock(state.RepackLock());
  const std::vector<ArchiveEntry>& list = state.GetArchiveSearchList(channel);
  // From the back, so the last entry wins: if the first and third of three archives hold the file,
  // the third is returned.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (it->handle == 0) continue;
    KVXFile probe;
    if (probe.OpenInStorage(path, md5, it->handle).Code() <= kStatusInformation) {
      *archive = it->handle;
      break;
    }
  }
  return InstallerStatus();
}

uint32_t InMemoryPatchLimit() { return g_inMemoryPatchLimit.load(std::memory_order_relaxed); }

// Can only lower the limit: 0 restores the default, and a value above the default is cut down to
// it.
void SetInMemoryPatchLimitForTesting(uint32_t bytes) {
  g_inMemoryPatchLimit.store(bytes != 0 ? std::min(bytes, kInMemoryPatchLimit) : kInMemoryPatchLimit,
                             std::memory_order_relaxed);
}

void SetInputLocator(InputLocator locator) {
  g_locator = locator != nullptr ? locator : LocateInput;
}

// False only for a "legacy" patch whose payload is the result. Data that do not parse give true,
// which keeps them on the normal path, where ApplyPatchForJob refuses them as "not a patch".
bool PatchNeedsApplying(const uint8_t* data, uint32_t size) {
  const std::unique_ptr<Quillmar::Patch::Patch> patch = Quillmar::Patch::OpenFromMemory(data, size);
  return patch == nullptr || std::string(patch->GetTypeName()) != "legacy" ||
         !PayloadIsResult(patch->GetTransformType());
}

// Produces the patched file in `result`. A payload that is the result is copied or decoded without
// looking at the base; any other patch checks the base first and then writes into a buffer of its
// target size. `result` is emptied at the start and again after a failed apply, so a failure
// leaves no partial file in it.
InstallerStatus ApplyPatchForJob(const std::string& patchName, const uint8_t* base,
                                 uint32_t baseSize, const uint8_t* patchData, uint32_t patchSize,
                                 JobBytes* result) {
  result->clear();
  const std::unique_ptr<Quillmar::Patch::Patch> patch =
      Quillmar::Patch::OpenFromMemory(patchData, patchSize);
  if (patch == nullptr) return PatchError(patchName, "not a patch");
  const uint32_t type = patch->GetTransformType();
  if (std::string(patch->GetTypeName()) == "legacy" && PayloadIsResult(type)) {
    uint32_t size = 0;
    const uint8_t* payload = patch->GetTransformData(&size);
    // A missing payload is an error only when it should have bytes; with size 0 the result is an
    // empty file.
    if (payload == nullptr && size != 0) return PatchError(patchName, "no payload");
    if (type == Quillmar::Patch::kTransformCopy) {
      result->assign(payload, payload + size);
      return InstallerStatus();
    }
    return InstallerDecompressOgg(payload, size, result);
  }
  std::string why;
  // Checked before the result is sized, so a wrong base costs no allocation and the message
  // carries the patch's own reason.
  if (!patch->VerifySource(base, baseSize, &why)) return PatchError(patchName, why);
  result->resize(patch->GetTargetSize());
  if (!patch->Apply(base, baseSize, result->data(), patch->GetTargetSize())) {
    result->clear();
    return PatchError(patchName, "the patch does not apply");
  }
  return InstallerStatus();
}

// ---- The jobs ----

bool PatchSetupJob::Execute() {
  // Slot 0 is the first patch as the read job delivered it, slot 1 the setup data from
  // BuildPatchWorkOrder. The jobs made here go into a work order of their own, submitted at the
  // end, so nothing of it starts if a step fails to build.
  auto* first = static_cast<ManagedBuffer*>(GetInput(0));
  auto* setup = static_cast<PatchSetupData*>(GetInput(1));
  const RepackInputs& inputs = setup->inputs;
  WorkOrder order;
  int32_t base = -1;
  InstallerStatus status = AddBaseFileJobs(*setup, order, &base, *first, GetLine());
  int32_t patch = -1;
  if (status.Code() <= kStatusInformation) {
    // The first patch is already in memory, so it is passed as data with no read job (-1).
    status.Merge(
        AddPatchStep(order, base, -1, first, inputs.paths[setup->current], GetLine(), &patch));
  }
  // Each further patch gets its own read and takes the previous step's output as its base. With
  // current = 1 and only paths 1 and 3 set, the chain is base, patch 1, patch 3.
  for (int32_t k = setup->current + 1; k < 8 && status.Code() <= kStatusInformation; ++k) {
    if (inputs.paths[k].empty()) continue;
    uint64_t archive = 0;
    status.Merge(g_locator(inputs.paths[k], inputs.md5s[k], inputs.channels[k], &archive));
    int32_t read = -1;
    if (status.Code() <= kStatusInformation) {
      status.Merge(AddInputRead(order, inputs, k, archive, GetLine(), &read));
    }
    int32_t next = -1;
    if (status.Code() <= kStatusInformation) {
      status.Merge(AddPatchStep(order, patch, read, nullptr, inputs.paths[k], GetLine(), &next));
      patch = next;
    }
  }
  if (status.Code() <= kStatusInformation) {
    // The target has its say on the flags: an archive target, for one, adds its compression flag
    // unless the file type is stored as it is.
    const uint32_t flags = setup->target->GetFileFlags(setup->destination, 1);
    status.Merge(AddCompressJob(order, setup->target, setup->destination, setup->writePosition,
                                flags, 0, &patch, GetLine()));
  }
  if (status.Code() <= kStatusInformation) {
    WriteJobParams params;
    params.destination = setup->destination;
    params.source = inputs.paths[0];
    params.options = setup->options;
    params.progressWeight = setup->progressWeight;
    params.writePosition = setup->writePosition;
    params.expectedSize = setup->expectedSize;
    params.trailingZeros = setup->trailingZeros;
    params.held = std::move(setup->held);  // the write alone holds it, to its end
    status.Merge(AddWriteJob(order, setup->target, std::move(params), 1, &patch, GetLine()));
  }
  if (status.Code() <= kStatusInformation) {
    return SubmitWorkOrder(order, GetInstallerJobController()).IsOk();
  }
  // The status has no other way out of a running job, so a failure is reported here; the return
  // value says only that the job did not succeed.
  if (status.IsFailure()) ReportStatus(status);
  return false;
}

bool PatchJob::Execute() {
  auto* base = static_cast<ManagedBuffer*>(GetInput(0));
  auto* patch = static_cast<ManagedBuffer*>(GetInput(1));
  auto* params = static_cast<PatchJobParams*>(GetInput(2));
  // A fresh buffer, so neither the base nor the patch is changed. It becomes the output only on
  // success, and the next patch step finds it in its slot 0.
  RefPtr<ManagedBuffer> result(new ManagedBuffer(0));
  const InstallerStatus status =
      ApplyPatchForJob(params->name, base->bytes.data(), base->Size(), patch->bytes.data(),
                       patch->Size(), &result->bytes);
  if (status.IsFailure()) {
    ReportStatus(status);
    return false;
  }
  SetOutput(result.Get());
  return true;
}

// Streams an input too large for memory straight into the target, piece by piece, past the
// compress and write jobs. Once the target file is open, each way out either closes it, at the end
// of the input, or aborts it.
bool CopyPatchJob::Execute() {
  auto* source = static_cast<HKFileJobData*>(GetInput(0));
  const std::string name =
      KFileGetFileName(source->handle) != nullptr ? KFileGetFileName(source->handle) : "";
  const int64_t size = KFileGetFileSize(source->handle);
  KFileHandle handle = nullptr;
  InstallerStatus opened =
      m_target->Open(m_destination, {}, static_cast<uint32_t>(size), {}, 0, &handle);
  // Ends the job for a target failure: a warning if the target allows missing data, an error
  // otherwise. It does not touch the target's handle, so an open file has to be aborted before the
  // call.
  auto stop = [&](const InstallerStatus& status) {
    if (Tolerated()) {
      Warn(status.Message());
    } else {
      ReportStatus(status);
    }
    return false;
  };
  if (opened.Code() >= kStatusWarning) return stop(opened);

  std::vector<uint8_t> piece(kCopyPiece);
  ReadRetryPolicy policy;
  ReadRetryPolicy::Decision decision = ReadRetryPolicy::kRetry;
  bool flush = false;
  bool firstPiece = true;
  for (;;) {
    // Set by the retry policy when the source archive should be flushed before the next try;
    // cleared so that one request flushes once.
    if (flush) {
      KFileFlushArchive(KFileGetOwnerArchive(source->handle));
      flush = false;
    }
    uint32_t read = 0;
    // A failed read that still delivered bytes is treated as data; only one with nothing goes to
    // the policy, which says whether to try again.
    if (!KFileReadFile(source->handle, piece.data(), kCopyPiece, &read) && read == 0) {
      decision = policy.Next(FormatString("error reading %s", ToSlashPath(name)), true, &flush);
      if (decision == ReadRetryPolicy::kRetry) continue;
      break;
    }
    // A successful read of no bytes is the end of the input, and the only way this job succeeds.
    if (read == 0) {
      m_target->Close(handle);
      return true;
    }
    // Only the first piece is tested, as a patch is recognised from its start. Input on this path
    // is copied as the file's contents, so a real patch must not get through: it would be
    // installed in place of the file it makes.
    if (firstPiece) {
      firstPiece = false;
      const auto patch = Quillmar::Patch::OpenFromMemory(piece.data(), read);
      if (patch != nullptr) {
        ReportStatus(InstallerStatus(
            kStatusError, LocalizeFormat("{ErrorApplyingPatch%s} ", m_destination) +
                              LocalizeFormat("(Unknown patch type: %d.) {ContactTechSupport} "
                                             "(CopyPatchJob::Execute)",
                                             patch->GetTransformType())));
        m_target->Abort(handle);
        return false;
      }
    }
    const InstallerStatus written = m_target->Write(handle, piece.data(), read, -1);
    if (written.Code() >= kStatusWarning) {
      m_target->Abort(handle);
      return stop(written);
    }
  }
  // Reached only when the policy gave up on reading; the incomplete target file is dropped before
  // anything is reported.
  m_target->Abort(handle);
  const int32_t error = static_cast<int32_t>(Quillmar::Error::GetLast());
  // Only a timeout can pass as a warning, and only where missing data are allowed; any other read
  // failure is an error.
  if (decision == ReadRetryPolicy::kTimedOut && Tolerated()) {
    Warn(FormatString("WARNING: error %d reading %s from disk ", error, ToSlashPath(name)));
    return false;
  }
  // Zeroed so that it is a valid, empty string if no name is written; the message names the volume
  // the source archive lies on.
  char archive[1024] = {};
  KFileGetArchiveName(KFileGetOwnerArchive(source->handle), archive, sizeof(archive));
  ReportStatus(InstallerStatus::ErrorWithDetail(
      LocalizeFormat("{MediaError%dReading%sonDisk%s} {ContactTechSupport} "
                     "(CopyPatchJob::Execute)",
                     error, ToSlashPath(name), VolumeNameOfPath(archive)),
      StatusDetail{kDetailFileProblem, {}}));
  return false;
}

// ---- The builders ----

InstallerStatus BuildPatchWorkOrder(uint64_t sourceArchive, uint32_t blockFlags,
                                    InstallerJobController& controller, const RepackInputs& inputs,
                                    const RepackOutput& output, const RepackSizeInfo& size) {
  // Slot 0 is the base, so the search for a patch starts at 1. If slots 1 to 7 are all empty,
  // nothing is queued and the status is good.
  int32_t first = 1;
  while (first < 8 && inputs.paths[first].empty()) ++first;
  if (first == 8) return InstallerStatus();
  uint64_t archive = 0;
  InstallerStatus status =
      g_locator(inputs.paths[first], inputs.md5s[first], inputs.channels[first], &archive);
  KFileHandle handle = nullptr;
  if (status.Code() <= kStatusInformation) status.Merge(OpenInput(archive, inputs, first, &handle));
  if (status.Code() > kStatusInformation) {
    // No job has the handle yet, so it has to be closed here.
    if (handle != nullptr) KFileCloseFile(handle);
    return status;
  }
  const int64_t patchSize = KFileGetFileSize(handle);
  if (patchSize > static_cast<int64_t>(InMemoryPatchLimit()) && output.target != nullptr &&
      output.target->StoresBlocks()) {
    // A patch input this large is the file's contents (the copy-patch job copies it as it
    // stands). A target that keeps stored blocks at their places takes no plain bytes: the
    // contents are read and encoded for the file's place, as any other file's. The target
    // encodes only contents whose digest is the file's, so a patch that is not the file leaves
    // the file to streaming.
    KFileCloseFile(handle);
    // The patch's path, digest, channel and word move to slot 0 with the other slots empty, so the
    // pass-through builder sees an ordinary file with no patches.
    RepackInputs contents;
    contents.paths[0] = inputs.paths[first];
    std::memcpy(contents.md5s[0], inputs.md5s[first], sizeof contents.md5s[0]);
    contents.channels[0] = inputs.channels[first];
    contents.words[0] = inputs.words[first];
    return BuildPassthroughWorkOrder(archive, blockFlags, controller, contents, output, size);
  }
  // Above the limit the single copy job takes the open handle and is queued directly, with no work
  // order around it. A patch exactly at the limit still goes through memory.
  if (patchSize > static_cast<int64_t>(InMemoryPatchLimit())) {
    RefPtr<Job> copy(new CopyPatchJob(output.target, output.destination, size.scriptLine));
    RefPtr<HKFileJobData> data(new HKFileJobData(handle));
    copy->SetInput(0, data.Get());
    if (!controller.Enqueue(copy)) return InstallFailed("Failed to assign work order");
    return status;
  }
  // Carries all that PatchSetupJob needs after this function has returned, which is why inputs and
  // output are copied into it.
  RefPtr<PatchSetupData> setup(new PatchSetupData);
  setup->inputs = inputs;
  setup->current = first;
  setup->target = output.target;
  setup->destination = output.destination;
  setup->options = output.options;
  setup->progressWeight = size.progressWeight;
  setup->writePosition = size.writePosition;
  setup->expectedSize = output.expectedSize;
  setup->trailingZeros = output.trailingZeros;
  // If both archives are 0, the setup job looks the base up itself.
  setup->baseArchive = size.baseArchive != 0 ? size.baseArchive : sourceArchive;
  // The patch, the base and the result are in memory at once; a file of unknown size is taken
  // to be about as large as its patch.
  const int64_t result = output.expectedSize >= 0 ? output.expectedSize : patchSize;
  // The result's size also stands in for the base's. A 4 MB patch for a 30 MB file reserves 4 + 2
  // * 30 = 64 MB; with the size unknown (negative) it is 4 + 2 * 4 = 12 MB.
  setup->held = controller.ReservePatchBytes(patchSize + 2 * result);
  WorkOrder order;
  int32_t previous = -1;
  status.Merge(AddReadJob(order, handle, size.scriptLine, &previous));
  // Only the read and the setup job are queued now. Whether the base must be read depends on the
  // first patch's type, which is known once its bytes have arrived.
  RefPtr<Job> job(new PatchSetupJob(size.scriptLine));
  job->SetInput(1, setup.Get());
  status.Merge(ChainJob(order, job, 0, &previous));
  // Both additions are merged into one status, so a failure of either keeps the order from being
  // submitted.
  if (status.Code() <= kStatusInformation) status.Merge(SubmitWorkOrder(order, controller));
  return status;
}

// For a file whose own input 0 is a patch that needs no base: the read feeds the patch slot and
// the base is empty. The chain is known in advance, so it is built and submitted in one order with
// no setup job.
InstallerStatus BuildCopyPatchWorkOrder(uint64_t sourceArchive, uint32_t blockFlags,
                                        InstallerJobController& controller,
                                        const RepackInputs& inputs, const RepackOutput& output,
                                        const RepackSizeInfo& size) {
  WorkOrder order;
  int32_t previous = -1;
  InstallerStatus status =
      AddInputRead(order, inputs, 0, sourceArchive, size.scriptLine, &previous);
  int32_t patch = -1;
  if (status.Code() <= kStatusInformation) {
    status.Merge(
        AddPatchStep(order, -1, previous, nullptr, inputs.paths[0], size.scriptLine, &patch));
  }
  if (status.Code() <= kStatusInformation) {
    // Uses the caller's block flags as they are, where PatchSetupJob asks the target for them.
    status.Merge(AddCompressJob(order, output.target, output.destination, size.writePosition,
                                blockFlags, 0, &patch, size.scriptLine));
  }
  if (status.Code() <= kStatusInformation) {
    status.Merge(AddWriteJob(order, output.target, WriteParamsFor(inputs, output, size), 1, &patch,
                             size.scriptLine));
  }
  if (status.Code() <= kStatusInformation) status.Merge(SubmitWorkOrder(order, controller));
  return status;
}

}  // namespace Installer
