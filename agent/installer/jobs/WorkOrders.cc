/*
 * Builds the job chains that carry one file from its source into a repack target and queues them
 * on the controller. The builders for passthrough, Ogg, red mip and migration reads share
 * BuildChain, which opens input 0, adds a read, an optional converter, an optional compress step
 * and a write, and submits the graph last. Block copies go through BuildBlockCopy, which either
 * moves the stored bytes as they are or hands over to a passthrough builder. The steps are linked
 * by one running index, `previous`, that names the job whose output the next step consumes, so
 * they must be added in data order. Large unconverted files leave the chain for BuildParts, which
 * queues many small pieces.
 */
#include "agent/installer/jobs/WorkOrders.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "agent/installer/archives/KVXFile.h"
#include "agent/installer/conflicts/RunHooks.h"
#include "agent/installer/text/Messages.h"
#include "core/System/File/File.h"

namespace Installer {

using Quillmar::Jobs::Job;
using Quillmar::Jobs::JobController;
using Quillmar::Jobs::RefPtr;

// The specific reason goes only to the log; the returned status carries the general localized
// text, so a caller that needs the cause traced must pass a distinct line.
InstallerStatus InstallFailed(const char* logLine) {
  LogInstallerError(logLine);
  return InstallerStatus::Error(LocalizeFormat("{InstallFailed} {ContactTechSupport}"));
}

// `*previous` must already be the index of a job in this order. When the connection is refused the
// new job stays in the graph without its input, so the caller has to drop the order instead of
// submitting it.
InstallerStatus ChainJob(WorkOrder& order, const RefPtr<Job>& job, int32_t slot,
                         int32_t* previous) {
  const int32_t index = JobController::AddJob(&order, job);
  if (JobController::Connect(&order, *previous, index, slot) == 0) {
    return InstallFailed("Failed to connect jobs");
  }
  *previous = index;
  return InstallerStatus();
}

namespace {

// Both jobs of the split form get the same handle object in slot 0; the stored bytes from the read
// then reach the decompress job through slot 1. ChainJob moves `*index` on to the decompress job,
// so the next step sees decoded contents in either form.
InstallerStatus AddSourceRead(WorkOrder& order, KFileHandle source, uint32_t line, int32_t* index,
                              bool migration) {
  RefPtr<HKFileJobData> data(new HKFileJobData(source));
  // A compressed file is decoded on the compute pool: the reader only reads its stored bytes.
  // A migration reads in order with the writes on the write worker and keeps one job.
  if (!migration && KFileGetDecodableStoredSize(source) != 0) {
    RefPtr<Job> read(new ReadJob(line, ReadJob::kStoredBytes));
    read->SetInput(0, data.Get());
    *index = JobController::AddJob(&order, read);
    RefPtr<Job> decompress(new DecompressJob(line));
    decompress->SetInput(0, data.Get());
    return ChainJob(order, decompress, 1, index);
  }
  RefPtr<Job> job(migration ? static_cast<Job*>(new MigrationReadJob(line))
                            : static_cast<Job*>(new ReadJob(line)));
  job->SetInput(0, data.Get());
  *index = JobController::AddJob(&order, job);
  return InstallerStatus();
}

}  // namespace

// A failure here can still leave an open handle in `*out`, as with a file that opens but is too
// large, so callers must close a non-null handle even on error. A file of 4294967295 bytes passes
// and one of 4294967296 fails; part lengths and the targets' open size are 32-bit values.
InstallerStatus OpenInput(uint64_t archive, const RepackInputs& inputs, int32_t input,
                          KFileHandle* out) {
  KVXFile opener;
  uint32_t word = inputs.words[input];
  InstallerStatus status =
      opener.OpenFromArchiveList(inputs.paths[input], inputs.md5s[input], word, archive, 0, out);
  if (status.IsFailure()) return status;
  if (KFileGetFileSize(*out) > static_cast<int64_t>(UINT32_MAX)) {
    status.Merge(
        InstallerStatus::ErrorWithDetail(LocalizeFormat("{File%sIsOver4GB}", inputs.paths[input]),
                                         StatusDetail{kDetailFileProblem, {}}));
  }
  return status;
}

// Leaves the part fields (`parts`, `partOffset`, `held`) at their defaults, which is the form for
// a file written whole. BuildParts fills them in afterwards for each piece.
WriteJobParams WriteParamsFor(const RepackInputs& inputs, const RepackOutput& output,
                              const RepackSizeInfo& size) {
  WriteJobParams params;
  params.destination = output.destination;
  params.source = inputs.paths[0];
  params.options = output.options;
  params.progressWeight = size.progressWeight;
  params.writePosition = size.writePosition;
  params.expectedSize = output.expectedSize;
  params.trailingZeros = output.trailingZeros;
  return params;
}

// Must come after the last job is chained, and only when every step succeeded: until then the
// graph is local to the builder and a failure simply discards it.
InstallerStatus SubmitWorkOrder(WorkOrder& order, InstallerJobController& controller) {
  if (JobController::Assign(&order, &controller) == 0) {
    return InstallFailed("Failed to assign work order");
  }
  return InstallerStatus();
}

namespace {

// The converter BuildChain puts between the read and the compress step. Only kNone allows a file
// to be split, since the converters are given the whole contents.
enum class Convert { kNone, kOgg, kRedMip };

// Parts are never smaller than this, whatever the product's job size limit says.
constexpr uint32_t kSmallestPart = 1u << 20;

// A plain function so that its address can be handed to the controller's wait as the cancel check.
bool CancelRequested() {
  return GetRunHooks().IsCancelRequested();
}

// The part size for a file of `fileSize` bytes unchanged into `output`, or 0 when it goes whole:
// a target that takes files in parts and a file larger than the job size limit, of the size
// expected (a file of another size goes whole, for the write job's warning).
uint32_t PartSizeFor(const RepackOutput& output, int64_t fileSize) {
  if (output.target == nullptr || !output.target->TakesFileInParts()) return 0;
  // With a configured limit of 256 KiB the part size becomes 1 MiB. A file of exactly 1 MiB then
  // still goes whole, and one byte more splits it.
  const uint32_t limit = std::max(GetInstallerState().jobSizeLimit, kSmallestPart);
  if (fileSize <= static_cast<int64_t>(limit)) return 0;
  // The expected size is a signed 32-bit field that also has to hold sizes above 2 GiB. A file of
  // 3000000000 bytes is stored as -1294967296; the cast to unsigned restores the true value before
  // it is widened and compared.
  if (output.expectedSize != -1 &&
      static_cast<int64_t>(static_cast<uint32_t>(output.expectedSize)) != fileSize) {
    return 0;
  }
  return limit;
}

// Where the system may copy the file's bytes itself: they lie plain in an archive on the install
// folder's volume (a file on another volume, a disc, is read by the read jobs, which retry and
// ask for the disc), and nothing is appended to them.
bool CopiesInSystem(KFileHandle source, int64_t fileSize, const RepackOutput& output,
                    const RepackSizeInfo& size, KFilePlainExtent* extent) {
  // The order of the tests matters: `extent` is filled by KFileGetPlainExtent, and the size and
  // volume tests after it read the result. Digests listed for the write position rule the copy out
  // because the write job appends them to the data. The caller may use `extent` only when the
  // answer is true.
  return output.trailingZeros == 0 &&
         GetRunHooks().DigestsAt(static_cast<uint32_t>(size.writePosition)).empty() &&
         KFileGetPlainExtent(source, extent) &&
         extent->size == static_cast<uint64_t>(fileSize) &&
         Quillmar::File::IsOnVolumeOf(extent->storage, GetInstallerState().targetPath.c_str());
}

// A read and a write job of their own for each part, sharing the source's handle (the read pool
// has one worker) and the destination's file; or, where the system copies the bytes, one copy
// job each. After each read part the builder waits while the parts under way hold more than the
// memory budget, so the reading runs at most that far ahead of the writing.
InstallerStatus BuildParts(KFileHandle source, int64_t fileSize, uint32_t partSize,
                           InstallerJobController& controller, const RepackInputs& inputs,
                           const RepackOutput& output, const RepackSizeInfo& size) {
  // Once the handle is wrapped, the builders no longer close it themselves; their own
  // KFileCloseFile calls are all on paths before this step.
  const RefPtr<HKFileJobData> handle(new HKFileJobData(source));
  // Rounds up so that a short tail gets its own part: 2.5 MiB in parts of 1 MiB gives 3, the last
  // of them 0.5 MiB long. `partSize` must not be zero, which BuildChain checks before calling.
  const auto count = static_cast<uint32_t>((fileSize + partSize - 1) / partSize);
  // One object shared by the write or copy jobs of all parts, created with the part count and the
  // total size, so the pieces are known to belong to a single file.
  const RefPtr<FileParts> parts(new FileParts(count, static_cast<uint64_t>(fileSize)));
  KFilePlainExtent extent;
  const bool copies = CopiesInSystem(source, fileSize, output, size, &extent);
  InstallerStatus status;
  // Each part is queued on its own, so when a later one fails the loop stops but the earlier parts
  // are already with the controller.
  for (uint32_t part = 0; part < count && status.Code() <= kStatusInformation; ++part) {
    const uint64_t offset = uint64_t{part} * partSize;
    const uint64_t left = static_cast<uint64_t>(fileSize) - offset;
    const auto length = static_cast<uint32_t>(std::min<uint64_t>(partSize, left));
    // Copy jobs are queued singly, without a graph, and neither reserve patch bytes nor wait for
    // the budget, because the contents do not pass through a read job's buffer.
    if (copies) {
      WriteJobParams params = WriteParamsFor(inputs, output, size);
      params.parts = parts;
      params.partOffset = offset;
      RefPtr<Job> copy(new CopyPartJob(std::move(params), extent, length, size.scriptLine));
      RefPtr<RepackTargetData> target(new RepackTargetData(output.target));
      copy->SetInput(0, target.Get());
      copy->SetInput(1, handle.Get());
      if (!controller.Enqueue(copy)) status.Merge(InstallFailed("Failed to submit job"));
      continue;
    }
    WorkOrder order;
    RefPtr<Job> read(new ReadJob(size.scriptLine, static_cast<int64_t>(offset), length));
    read->SetInput(0, handle.Get());
    int32_t previous = JobController::AddJob(&order, read);
    WriteJobParams params = WriteParamsFor(inputs, output, size);
    params.parts = parts;
    params.partOffset = offset;
    // Reserved before the order is submitted, so that the budget test below already counts this
    // part. The reservation travels with the write job's parameters.
    params.held = controller.ReservePatchBytes(length);
    status.Merge(AddWriteJob(order, output.target, std::move(params), 1, &previous,
                             size.scriptLine));
    if (status.Code() <= kStatusInformation) status.Merge(SubmitWorkOrder(order, controller));
    // The wait has to follow the submission: the amount held falls only as queued parts get done,
    // and this part must be among them. The cancel check is passed in because the wait blocks the
    // thread that builds the orders.
    if (status.Code() <= kStatusInformation && controller.IsAbovePatchBudget()) {
      status.Merge(controller.WaitWhileAbovePatchBudget(&CancelRequested));
    }
  }
  return status;
}

// The common frame: open, read, [convert], [compress], write, assign.
InstallerStatus BuildChain(uint64_t sourceArchive, uint32_t blockFlags,
                           InstallerJobController& controller, const RepackInputs& inputs,
                           const RepackOutput& output, const RepackSizeInfo& size, bool migration,
                           Convert convert) {
  const bool ogg = convert == Convert::kOgg;
  WorkOrder order;
  KFileHandle source = nullptr;
  InstallerStatus status = OpenInput(sourceArchive, inputs, 0, &source);
  if (status.Code() > kStatusInformation) {
    // OpenInput may fail after the file was opened, and no job data owns the handle yet.
    if (source != nullptr) KFileCloseFile(source);
    return status;
  }
  const int64_t fileSize = KFileGetFileSize(source);
  // A migration is never split, as its reads have to stay in order with the writes; zero from here
  // means the file goes through as one chain.
  const uint32_t partSize =
      convert == Convert::kNone && !migration ? PartSizeFor(output, fileSize) : 0;
  if (partSize != 0) {
    return BuildParts(source, fileSize, partSize, controller, inputs, output, size);
  }
  const uint32_t line = size.scriptLine;
  // No job exists yet; the read step sets the first valid index, and later steps are skipped if it
  // fails.
  int32_t previous = -1;
  status.Merge(AddSourceRead(order, source, line, &previous, migration));
  if (ogg && status.Code() <= kStatusInformation) {
    status.Merge(AddOggVorbisToWavJob(order, 0, &previous, line));
  }
  if (convert == Convert::kRedMip && status.Code() <= kStatusInformation) {
    status.Merge(AddRedMipExtractorJob(order, size.size, &previous, line));
  }
  const uint32_t flags = ogg ? (blockFlags | 0x200) : blockFlags;
  if (status.Code() <= kStatusInformation) {
    // Adds nothing for targets that do not store blocks. `previous` then still names the read or
    // the converter, and the write below takes that output directly.
    status.Merge(AddCompressJob(order, output.target, output.destination, size.writePosition,
                                flags, 0, &previous, line));
  }
  if (status.Code() <= kStatusInformation) {
    WriteJobParams params = WriteParamsFor(inputs, output, size);
    if (convert == Convert::kRedMip) params.trailingZeros = 0;
    // Slot 1 receives the data because AddWriteJob puts the target into slot 0.
    status.Merge(AddWriteJob(order, output.target, std::move(params), 1, &previous, line));
  }
  if (status.Code() <= kStatusInformation) status.Merge(SubmitWorkOrder(order, controller));
  return status;
}

}  // namespace

InstallerStatus AddReadJob(WorkOrder& order, KFileHandle source, uint32_t line, int32_t* index) {
  return AddSourceRead(order, source, line, index, false);
}

InstallerStatus AddMigrationReadJob(WorkOrder& order, KFileHandle source, uint32_t line,
                                    int32_t* index) {
  return AddSourceRead(order, source, line, index, true);
}

InstallerStatus AddOggVorbisToWavJob(WorkOrder& order, int32_t slot, int32_t* previous,
                                     uint32_t line) {
  return ChainJob(order, RefPtr<Job>(new OggVorbisToWavJob(line)), slot, previous);
}

InstallerStatus AddRedMipExtractorJob(WorkOrder& order, uint32_t targetSize, int32_t* previous,
                                      uint32_t line) {
  return ChainJob(order, RefPtr<Job>(new RedMipExtractorJob(targetSize, line)), 0, previous);
}

InstallerStatus AddCompressJob(WorkOrder& order, RepackTarget* target,
                               const std::string& destination, int64_t position,
                               uint32_t blockFlags, int32_t slot, int32_t* previous,
                               uint32_t line) {
  // Archive targets compress as they are written (the entry's flags carry the compression); a
  // target that keeps blocks in place is given them encoded.
  if (target == nullptr || !target->StoresBlocks()) return InstallerStatus();
  return ChainJob(order, RefPtr<Job>(new CompressJob(target, destination, position, line)), slot,
                  previous);
}

// Slot 0 is taken by the target, so `slot` must be another one; the builders here pass 1. `params`
// is taken by value and moved into the job, which lets a caller adjust its own copy first.
InstallerStatus AddWriteJob(WorkOrder& order, RepackTarget* target, WriteJobParams params,
                            int32_t slot, int32_t* previous, uint32_t line) {
  RefPtr<Job> job(new WriteJob(std::move(params), line));
  RefPtr<RepackTargetData> data(new RepackTargetData(target));
  job->SetInput(0, data.Get());
  return ChainJob(order, job, slot, previous);
}

InstallerStatus BuildPassthroughWorkOrder(uint64_t sourceArchive, uint32_t blockFlags,
                                          InstallerJobController& controller,
                                          const RepackInputs& inputs, const RepackOutput& output,
                                          const RepackSizeInfo& size) {
  return BuildChain(sourceArchive, blockFlags, controller, inputs, output, size, false,
                    Convert::kNone);
}

namespace {

// A small version file of a migrated archive, which is encoded again rather than copied.
bool IsRewrittenVersionFile(const RepackInputs& inputs, KFileHandle source) {
  const std::string& path = inputs.paths[0];
  constexpr std::string_view kSuffix = ".version";
  // The digest is the expected one from the inputs, not one computed from the file, so an
  // unchecked input (all zeros) does not count as the kept file. The length test must precede the
  // suffix compare, whose start is the path length minus 8: "a.version" has 9 characters and is
  // compared from index 1, while a bare ".version" is turned down. A stored size of 40 bytes
  // qualifies, 41 does not.
  return std::memcmp(inputs.md5s[0], kKeptVersionDigest, sizeof kKeptVersionDigest) != 0 &&
         KFileGetFileCompressedSize(source) < 41 && path.size() > 8 &&
         path.compare(path.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

// The copy of input 0's stored block as it stands, or the fall-back where the block does not
// fit the target's place.
InstallerStatus BuildBlockCopy(uint64_t sourceArchive, uint32_t blockFlags,
                               InstallerJobController& controller, const RepackInputs& inputs,
                               const RepackOutput& output, const RepackSizeInfo& size,
                               bool migration) {
  const WorkOrderBuilder fallBack =
      migration ? &BuildMigrationPassthroughWorkOrder : &BuildPassthroughWorkOrder;
  // Without a write position there is no place in the target's tables to compare the block with.
  // Leaving before the source is opened lets the fall-back open it itself.
  if (output.target == nullptr || !output.target->StoresBlocks() || size.writePosition < 0) {
    return fallBack(sourceArchive, blockFlags, controller, inputs, output, size);
  }
  KFileHandle source = nullptr;
  InstallerStatus status = OpenInput(sourceArchive, inputs, 0, &source);
  if (status.Code() > kStatusInformation) {
    if (source != nullptr) KFileCloseFile(source);
    return status;
  }
  // The version file test comes first, so such a file is encoded again even if its stored block
  // would fit.
  if ((migration && IsRewrittenVersionFile(inputs, source)) ||
      !output.target->StoredBlockFits(output.destination, size.writePosition, source)) {
    // The fall-back opens input 0 again, so this handle has to be closed first or it would be left
    // open.
    KFileCloseFile(source);
    return fallBack(sourceArchive, blockFlags, controller, inputs, output, size);
  }
  WorkOrder order;
  RefPtr<HKFileJobData> data(new HKFileJobData(source));
  RefPtr<Job> copy(migration ? new MigrationStoredBlockJob(output.target, output.destination,
                                                           size.writePosition, size.scriptLine)
                             : new StoredBlockJob(output.target, output.destination,
                                                  size.writePosition, size.scriptLine));
  copy->SetInput(0, data.Get());
  int32_t previous = JobController::AddJob(&order, copy);
  // No compress step stands between the two jobs, since the copied block is already in the
  // target's stored form. The block goes to slot 1, next to the target in slot 0.
  status.Merge(AddWriteJob(order, output.target, WriteParamsFor(inputs, output, size), 1,
                           &previous, size.scriptLine));
  if (status.Code() <= kStatusInformation) status.Merge(SubmitWorkOrder(order, controller));
  return status;
}

}  // namespace

InstallerStatus BuildKavexCopyWorkOrder(uint64_t sourceArchive, uint32_t blockFlags,
                                        InstallerJobController& controller,
                                        const RepackInputs& inputs, const RepackOutput& output,
                                        const RepackSizeInfo& size) {
  return BuildBlockCopy(sourceArchive, blockFlags, controller, inputs, output, size, false);
}

InstallerStatus BuildMigrationCopyWorkOrder(uint64_t sourceArchive, uint32_t blockFlags,
                                            InstallerJobController& controller,
                                            const RepackInputs& inputs, const RepackOutput& output,
                                            const RepackSizeInfo& size) {
  return BuildBlockCopy(sourceArchive, blockFlags, controller, inputs, output, size, true);
}

// Also the fall-back of BuildBlockCopy for migrations, so it must go on accepting the same
// arguments as the copy builder.
InstallerStatus BuildMigrationPassthroughWorkOrder(uint64_t sourceArchive, uint32_t blockFlags,
                                                   InstallerJobController& controller,
                                                   const RepackInputs& inputs,
                                                   const RepackOutput& output,
                                                   const RepackSizeInfo& size) {
  return BuildChain(sourceArchive, blockFlags, controller, inputs, output, size, true,
                    Convert::kNone);
}

InstallerStatus BuildOggWorkOrder(uint64_t sourceArchive, uint32_t blockFlags,
                                  InstallerJobController& controller, const RepackInputs& inputs,
                                  const RepackOutput& output, const RepackSizeInfo& size) {
  return BuildChain(sourceArchive, blockFlags, controller, inputs, output, size, false,
                    Convert::kOgg);
}

InstallerStatus BuildRedMipWorkOrder(uint64_t sourceArchive, uint32_t blockFlags,
                                     InstallerJobController& controller, const RepackInputs& inputs,
                                     const RepackOutput& output, const RepackSizeInfo& size) {
  return BuildChain(sourceArchive, blockFlags, controller, inputs, output, size, false,
                    Convert::kRedMip);
}

// Has the builders' shared signature so that it can be used through a WorkOrderBuilder pointer,
// although it opens no source and builds no graph.
InstallerStatus SubmitZeroWriteJob(uint64_t sourceArchive, uint32_t blockFlags,
                                   InstallerJobController& controller, const RepackInputs& inputs,
                                   const RepackOutput& output, const RepackSizeInfo& size) {
  ZeroWriteJobParams params;
  params.destination = output.destination;
  params.writePosition = size.writePosition;
  // The caller must have set the expected size: the default of -1 would turn into 4294967295
  // bytes. Through the same cast, sizes above 2 GiB held as negative numbers come out right.
  params.size = static_cast<uint32_t>(output.expectedSize);
  params.progressWeight = size.progressWeight;
  RefPtr<Job> job(new ZeroWriteJob(std::move(params), size.scriptLine));
  RefPtr<RepackTargetData> data(new RepackTargetData(output.target));
  job->SetInput(0, data.Get());
  if (!controller.Enqueue(job)) return InstallFailed("Failed to submit job");
  return InstallerStatus();
}

}  // namespace Installer
