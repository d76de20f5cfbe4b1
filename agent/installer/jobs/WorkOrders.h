// Work orders: the job graph that moves one file from its source into the current repack
// target. A builder opens the source, chains the jobs (a read at the head, the converters, a
// write at the end) and hands the graph to the installer's controller; it returns as soon as the
// graph is queued, and the file is processed later on the pools. Failures while building come
// back as the builder's status (nothing of a failed work order is queued); failures while
// running arrive through the status queue.
//
// Builders run on the installer's worker thread.
#pragma once

#include <cstdint>
#include <string>

#include "agent/installer/jobs/InstallerJobController.h"
#include "agent/installer/jobs/Jobs.h"
#include "agent/installer/jobs/RepackTarget.h"
#include "core/System/Jobs/JobController.h"

namespace Installer {

using WorkOrder = Quillmar::Jobs::JobGraph;

// The inputs of a repack: up to eight files (input 0 the source; the others patches), each with
// its archive channel, expected MD5 (all zeros: any) and a lookup word.
struct RepackInputs {
  std::string paths[8];
  int32_t channels[8] = {};
  uint8_t md5s[8][16] = {};
  uint32_t words[8] = {};
};

struct RepackOutput {
  int32_t expectedSize = -1;  // -1: unchecked
  uint32_t trailingZeros = 0;
  RepackTarget* target = nullptr;
  std::string destination;
  std::string options;
};

struct RepackSizeInfo {
  uint32_t size = 0xFFFFFFFF;  // the size hint; all bits: not given
  uint32_t scriptLine = 0;
  float progressWeight = 0.0f;
  int64_t writePosition = -1;  // -1: at the current position
  uint64_t baseArchive = 0;
};

// The shared form of every builder. `sourceArchive` holds input 0 (0: the disk or any open
// archive); `blockFlags` are the target's flags for the destination.
using WorkOrderBuilder = InstallerStatus (*)(uint64_t sourceArchive, uint32_t blockFlags,
                                             InstallerJobController& controller,
                                             const RepackInputs& inputs, const RepackOutput& output,
                                             const RepackSizeInfo& size);

// read [decompress], write (the "raw" converter). A file larger than the job size limit into a
// target that takes files in parts goes as parts of that size, each its own read and write, the
// builder waiting while the parts under way hold more than the controller's memory budget.
InstallerStatus BuildPassthroughWorkOrder(uint64_t sourceArchive, uint32_t blockFlags,
                                          InstallerJobController& controller,
                                          const RepackInputs& inputs, const RepackOutput& output,
                                          const RepackSizeInfo& size);
// The stored block of input 0 copied as it stands (the "kvxcopy" converter's work order), for a
// target that keeps blocks in place and a write position: one job reads the source's stored bytes
// and checks them without decoding them, then the write. Where the source's block does not agree
// with the target's for the place (RepackTarget::StoredBlockFits), and for any other target, the
// passthrough work order with the same arguments.
InstallerStatus BuildKavexCopyWorkOrder(uint64_t sourceArchive, uint32_t blockFlags,
                                        InstallerJobController& controller,
                                        const RepackInputs& inputs, const RepackOutput& output,
                                        const RepackSizeInfo& size);
// The migration of input 0 out of an archive being rebuilt: as BuildKavexCopyWorkOrder, the
// source read on the write pool in order with the writes, and the fall-back is
// BuildMigrationPassthroughWorkOrder. A small version file (a name of more than 8 characters
// ending in ".version", under 41 stored bytes) is always encoded again, unless its MD5 is
// kKeptVersionDigest.
InstallerStatus BuildMigrationCopyWorkOrder(uint64_t sourceArchive, uint32_t blockFlags,
                                            InstallerJobController& controller,
                                            const RepackInputs& inputs, const RepackOutput& output,
                                            const RepackSizeInfo& size);
// The MD5 of the one version file that a migration copies as it stands: the empty one.
inline constexpr uint8_t kKeptVersionDigest[16] = {0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04,
                                                   0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e};
// The passthrough work order reading on the write pool in order with the writes (an archive
// being rebuilt).
InstallerStatus BuildMigrationPassthroughWorkOrder(uint64_t sourceArchive, uint32_t blockFlags,
                                                   InstallerJobController& controller,
                                                   const RepackInputs& inputs,
                                                   const RepackOutput& output,
                                                   const RepackSizeInfo& size);
// read, Ogg Vorbis to WAV, write (the "ogg" converter).
InstallerStatus BuildOggWorkOrder(uint64_t sourceArchive, uint32_t blockFlags,
                                  InstallerJobController& controller, const RepackInputs& inputs,
                                  const RepackOutput& output, const RepackSizeInfo& size);
// read, DDS mip trimming to size.size bytes, write (no trailing zeros).
InstallerStatus BuildRedMipWorkOrder(uint64_t sourceArchive, uint32_t blockFlags,
                                     InstallerJobController& controller, const RepackInputs& inputs,
                                     const RepackOutput& output, const RepackSizeInfo& size);
// One zero-write job of output.expectedSize bytes.
InstallerStatus SubmitZeroWriteJob(uint64_t sourceArchive, uint32_t blockFlags,
                                   InstallerJobController& controller, const RepackInputs& inputs,
                                   const RepackOutput& output, const RepackSizeInfo& size);

// ---- The job-adding operations the builders assemble graphs from ----
// Each adds its job with its fixed data; those with `previous` connect the previous job's output
// to the given slot of the new job and then make `previous` the new job's index. A refused
// connection writes "Failed to connect jobs" to the installer error log and answers the error
// "{InstallFailed} {ContactTechSupport}" (detail 111), `previous` unchanged.

// The read of `source`'s contents: a read job, or for a file the archive library decodes apart
// from its I/O a read of its stored bytes and a decompress job; `*index` is the job whose output
// holds the contents.
InstallerStatus AddReadJob(WorkOrder& order, KFileHandle source, uint32_t line, int32_t* index);
InstallerStatus AddMigrationReadJob(WorkOrder& order, KFileHandle source, uint32_t line,
                                    int32_t* index);
InstallerStatus AddOggVorbisToWavJob(WorkOrder& order, int32_t slot, int32_t* previous,
                                     uint32_t line);
InstallerStatus AddRedMipExtractorJob(WorkOrder& order, uint32_t targetSize, int32_t* previous,
                                      uint32_t line);
// The compression step in front of the write: for a target that keeps blocks in place (a
// streamed archive), a compress job that encodes the contents into the stored block of
// `destination` at `position`; nothing for the others (an archive target compresses as the data
// are written into the entry it opens with the compression flag).
InstallerStatus AddCompressJob(WorkOrder& order, RepackTarget* target,
                               const std::string& destination, int64_t position,
                               uint32_t blockFlags, int32_t slot, int32_t* previous, uint32_t line);
InstallerStatus AddWriteJob(WorkOrder& order, RepackTarget* target, WriteJobParams params,
                            int32_t slot, int32_t* previous, uint32_t line);

// ---- Steps the builders share ----
// Writes `logLine` to the installer error log; answers "{InstallFailed} {ContactTechSupport}".
InstallerStatus InstallFailed(const char* logLine);
// Adds the job and connects `*previous` to its slot (see above).
InstallerStatus ChainJob(WorkOrder& order, const Quillmar::Jobs::RefPtr<Quillmar::Jobs::Job>& job,
                         int32_t slot, int32_t* previous);
// Opens input `input` in `archive` (0: the disk and the open archives) for reading its contents.
InstallerStatus OpenInput(uint64_t archive, const RepackInputs& inputs, int32_t input,
                          KFileHandle* out);
WriteJobParams WriteParamsFor(const RepackInputs& inputs, const RepackOutput& output,
                              const RepackSizeInfo& size);
// Assigns the graph to the controller ("Failed to assign work order" when refused).
InstallerStatus SubmitWorkOrder(WorkOrder& order, InstallerJobController& controller);

}  // namespace Installer
