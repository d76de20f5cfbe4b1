// Patched files: a base file (input 0 of a repack) and up to seven patches (inputs 1 to 7)
// applied one after the other. The work order only reads the first patch; the set-up job, which
// runs on the thread that pumps the pipeline, then builds the rest of the graph, because whether
// the base is needed at all is known only from the first patch's type. Patch inputs larger than
// 100 MiB are not patched in memory: a copy-patch job streams them into the target as they are,
// and a target that keeps stored blocks at their places has them encoded for their place as the
// file's contents, as any other file.
//
// Tags and pools: 'psup' and 'ptch' the compute pool ('psup' runs on the pumping thread), 'cppt'
// has no route and runs on the read pool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "agent/installer/jobs/InstallerJob.h"
#include "agent/installer/jobs/WorkOrders.h"

namespace Installer {

// Patch inputs up to this size are patched in memory.
inline constexpr uint32_t kInMemoryPatchLimit = 104857600;
// The limit in force: kInMemoryPatchLimit unless a test set a smaller one (0 sets it back).
uint32_t InMemoryPatchLimit();
void SetInMemoryPatchLimitForTesting(uint32_t bytes);

// Where a repack input is found: the archive of its channel that holds it (the newest first), or
// 0 for the disk. The repack command's own lookup replaces the default (SetInputLocator).
using InputLocator = InstallerStatus (*)(const std::string& path, const uint8_t md5[16],
                                         int32_t channel, uint64_t* archive);
InstallerStatus LocateInput(const std::string& path, const uint8_t md5[16], int32_t channel,
                            uint64_t* archive);
void SetInputLocator(InputLocator locator);

// Whether the patch must be applied to a base: false for the old-layout types whose payload is
// the result ("COPY" and "CPOG"), true for every other patch and for bytes that are no patch
// (their apply then fails).
bool PatchNeedsApplying(const uint8_t* data, uint32_t size);
// Applies one patch to the base into `result` ("CPOG" payloads are decoded to WAV).
InstallerStatus ApplyPatchForJob(const std::string& patchName, const uint8_t* base,
                                 uint32_t baseSize, const uint8_t* patch, uint32_t patchSize,
                                 JobBytes* result);

class PatchSetupData : public Quillmar::Jobs::JobData {
 public:
  RepackInputs inputs;
  int32_t current = 1;  // the first patch input, whose data the set-up job receives
  RepackTarget* target = nullptr;
  std::string destination;
  std::string options;
  float progressWeight = 0.0f;
  int64_t writePosition = -1;
  int32_t expectedSize = -1;
  uint32_t trailingZeros = 0;  // zero bytes the write appends (a streamed archive's gap)
  uint64_t baseArchive = 0;  // 0: find the base with the input lookup
  Quillmar::Jobs::RefPtr<Quillmar::Jobs::JobData> held;  // the patch bytes, to the write's end
};

class PatchSetupJob : public InstallerJob {
 public:
  // Input 0: the first patch's data; input 1: the PatchSetupData.
  explicit PatchSetupJob(uint32_t line) : InstallerJob(2, line) { SetRunInline(true); }
  bool Execute() override;
  uint32_t Tag() override { return JobTag("psup"); }
};

class PatchJobParams : public Quillmar::Jobs::JobData {
 public:
  PatchJobParams(std::string name, uint32_t value) : name(std::move(name)), value(value) {}
  std::string name;
  uint32_t value;
};

class PatchJob : public InstallerJob {
 public:
  // Input 0: the base (empty when there is none); 1: the patch; 2: PatchJobParams.
  explicit PatchJob(uint32_t line) : InstallerJob(3, line) {}
  bool Execute() override;
  uint32_t Tag() override { return JobTag("ptch"); }
};

class CopyPatchJob : public InstallerJob {
 public:
  // Input 0: the patch file (HKFileJobData), copied into the destination in 10 MiB pieces;
  // bytes that parse as a patch are refused.
  CopyPatchJob(RepackTarget* target, std::string destination, uint32_t line)
      : InstallerJob(1, line), m_target(target), m_destination(std::move(destination)) {}
  bool Execute() override;
  uint32_t Tag() override { return JobTag("cppt"); }

 private:
  RepackTarget* m_target;
  std::string m_destination;
};

// read of the first patch, then the set-up job (or a copy-patch job for a large one). Only
// input 0 given: ok, nothing to do.
InstallerStatus BuildPatchWorkOrder(uint64_t sourceArchive, uint32_t blockFlags,
                                    InstallerJobController& controller, const RepackInputs& inputs,
                                    const RepackOutput& output, const RepackSizeInfo& size);
// read of input 0, the patch applied to an empty base, write.
InstallerStatus BuildCopyPatchWorkOrder(uint64_t sourceArchive, uint32_t blockFlags,
                                        InstallerJobController& controller,
                                        const RepackInputs& inputs, const RepackOutput& output,
                                        const RepackSizeInfo& size);

}  // namespace Installer
