// The converters of the repack element: each turns the element's inputs into its output in the
// current repack target. The job-based kinds hand a work order to the job pipeline and return
// as soon as it is queued (draining the pipeline first when a queue is past its high-water
// mark); "emptyfile" and "deletemarker" write into the target at once, after the phase runner
// has drained the pipeline for them (Flags 2).
//
//   word           inputs  disk  duration
//   raw            1       1.0   1.0    the input's contents
//   kvxcopy        1       1.0   0.2    the stored block copied into an archive target as it is
//   copypatch      1       1.0   1.0    a patch applied to an empty file
//   patch          2       1.0   1.5    input 0 with the patches of the next inputs applied
//   ogg            1       1.9   18.0   the WAV image decoded from Ogg Vorbis
//   emptyfile      0       1.0   1.0    a file of 0 bytes
//   deletemarker   0       1.0   1.0    a delete marker in the target archive
//
// Runs on the installer's worker thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "agent/installer/jobs/WorkOrders.h"

namespace Installer {

class Converter {
 public:
  virtual ~Converter() = default;
  virtual InstallerStatus Repack(const RepackInputs& inputs, const RepackOutput& output,
                                 const RepackSizeInfo& size) = 0;
  // The command's flags (FileOperation::Flags).
  virtual uint32_t Flags() const { return 1; }
  virtual float DiskSpaceFactor() const { return 1.0f; }
  virtual float DurationFactor() const { return 1.0f; }
  // Whether the converter works with `count` used inputs (slots 0 and 1 counted).
  virtual bool AcceptsInputCount(int32_t count) const { return count == 1; }

  // Finds every given input, then builds and queues the work order of `builder` for them. With
  // `baseOptional`, input 0 (a patched file's old file) may be missing: the patch jobs then need
  // none (a patch whose data is the new file whole adds a file) or name it in their error.
  static InstallerStatus RunWorkOrder(WorkOrderBuilder builder, const RepackInputs& inputs,
                                      const RepackOutput& output, const RepackSizeInfo& size,
                                      bool baseOptional = false);
  // Open, one Write of `count` bytes (none for 0), then Close, or Abort after a failure.
  static InstallerStatus WriteBuffer(RepackTarget& target, const void* bytes, uint32_t count,
                                     const std::string& name, const std::string& source,
                                     const std::string& options);
};

// The converter of a type word (matched exactly), or null for an unknown word.
std::unique_ptr<Converter> MakeConverter(const std::string& word);
// The converter a repack without type gets.
std::unique_ptr<Converter> MakePassthroughConverter();

}  // namespace Installer
