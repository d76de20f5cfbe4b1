/*
 * Turns the inputs of a repack element into its output, with one small converter object per type
 * word. MakeConverter picks the object; its Repack then either queues a work order through
 * RunWorkOrder or writes into the target directly. RunWorkOrder resolves the input names before it
 * calls the builder, and may wait for queued jobs afterwards to hold the pipeline within its
 * limits. The result of each step is merged into one status, which decides whether the next step
 * runs.
 */
#include "agent/installer/commands/Converters.h"

#include "agent/installer/archives/KVXFile.h"
#include "agent/installer/commands/RepackInputs.h"
#include "agent/installer/jobs/PatchJobs.h"
#include "agent/installer/run/InstallerEngine.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/TextHelpers.h"
#include "archive/Packages/Kavex/KFile.h"

namespace Installer {

namespace {

// Names the input that was not found; the lookup itself answers with an empty message.
InstallerStatus InputNotFound(InstallerStatus status, const std::string& path) {
  // A lookup that explains its own failure keeps its message; only a silent one gets the text
  // below with the path in it.
  if (!status.Message().empty()) return status;
  return InstallerStatus::ErrorWithDetail(
      LocalizeFormat("{CouldntOpenFile%s} {ContactTechSupport} (Repack::Execute)",
                     ToSlashPath(path)),
      StatusDetail{kDetailFileProblem, {}});
}

// The kinds that queue a work order differ only in their builder and factors.
class WorkOrderConverter final : public Converter {
 public:
  WorkOrderConverter(WorkOrderBuilder builder, int32_t inputs, float disk, float duration,
                     bool baseOptional = false)
      : m_builder(builder),
        m_inputs(inputs),
        m_disk(disk),
        m_duration(duration),
        m_baseOptional(baseOptional) {}

  InstallerStatus Repack(const RepackInputs& inputs, const RepackOutput& output,
                         const RepackSizeInfo& size) override {
    return RunWorkOrder(m_builder, inputs, output, size, m_baseOptional);
  }
  float DiskSpaceFactor() const override { return m_disk; }
  float DurationFactor() const override { return m_duration; }
  // An exact match, on a count that covers slots 0 and 1 only. A patch with a base in slot 0 and
  // patches in slots 1, 2 and 3 therefore still counts as 2.
  bool AcceptsInputCount(int32_t count) const override { return count == m_inputs; }

 private:
  WorkOrderBuilder m_builder;
  int32_t m_inputs;
  float m_disk;
  float m_duration;
  bool m_baseOptional;
};

// Copies the input's stored block into an archive target as it is; an input on disk, or a target
// that is no archive, gets the passthrough work order instead.
class KavexCopyConverter final : public Converter {
 public:
  InstallerStatus Repack(const RepackInputs& inputs, const RepackOutput& output,
                         const RepackSizeInfo& size) override {
    // Tested before the lookup, because a stored block can only be copied into another archive and
    // RunWorkOrder does its own lookup anyway.
    if (!output.target->IsArchive()) return RunWorkOrder(&BuildPassthroughWorkOrder, inputs, output, size);
    KVXFile found;
    std::string resolved;
    InstallerStatus status =
        LocateFirstInput(inputs.paths[0], inputs.md5s[0], inputs.channels[0], found, &resolved);
    if (status.Code() >= kStatusError) return InputNotFound(status, inputs.paths[0]);
    if (found.GetArchive() == 0) return RunWorkOrder(&BuildPassthroughWorkOrder, inputs, output, size);
    // The first KVXFile only tells which archive holds the input. The copy reads from this second
    // one, opened by the resolved name in exactly that archive.
    KVXFile source;
    status.Merge(source.Open(resolved, inputs.md5s[0], found.GetArchive()));
    if (status.IsFailure()) return status;
    status.Merge(output.target->DoKVXCopy(source, output.destination));
    return status;
  }
  float DurationFactor() const override { return 0.2f; }
};

// Uses WriteBuffer with a null buffer and a count of 0, which opens and closes the output without
// a Write. No inputs are accepted, so Repack has none to look at.
class EmptyFileConverter final : public Converter {
 public:
  InstallerStatus Repack(const RepackInputs& inputs, const RepackOutput& output,
                         const RepackSizeInfo& size) override {
    return WriteBuffer(*output.target, nullptr, 0, output.destination, {}, output.options);
  }
  uint32_t Flags() const override { return 2; }
  bool AcceptsInputCount(int32_t count) const override { return count == 0; }
};

// Tries to create the marker, and if that fails deletes the entry of the same name and tries once
// more. The result of the delete is not checked, because the second attempt decides: only when
// that fails too does the command report a write error naming the archive.
class DeleteMarkerConverter final : public Converter {
 public:
  InstallerStatus Repack(const RepackInputs& inputs, const RepackOutput& output,
                         const RepackSizeInfo& size) override {
    uint64_t archive = 0;
    InstallerStatus status = output.target->GetKVXArchive(&archive);
    if (status.Code() > kStatusWarning) return status;
    const char* name = output.destination.c_str();
    if (KFileCreateFileReplacing(archive, name)) return {};
    KFileDeleteFile(archive, name, 0);
    if (KFileCreateFileReplacing(archive, name)) return {};
    return InstallerStatus::ErrorWithDetail(
        LocalizeFormat("{ErrorWriting%s} {ContactTechSupport} (DeleteMarkerConverter::Repack)",
                       ToSlashPath(ArchiveDisplayName(archive))),
        StatusDetail{kDetailFileProblem, {}});
  }
  uint32_t Flags() const override { return 2; }
  bool AcceptsInputCount(int32_t count) const override { return count == 0; }
};

}  // namespace

InstallerStatus Converter::RunWorkOrder(WorkOrderBuilder builder, const RepackInputs& inputs,
                                        const RepackOutput& output, const RepackSizeInfo& size,
                                        bool baseOptional) {
  // The builders open the inputs by the names found here.
  RepackInputs found = inputs;
  // Stays 0 when input 0 is a file on disk, or when an optional base was not found; the builder
  // receives it in either case.
  uint64_t sourceArchive = 0;
  for (int input = 0; input < 8; ++input) {
    // Slot 0 is looked up even with an empty path, while later empty slots are skipped one by one.
    // A gap does not end the loop: with slots 0, 1 and 3 filled, slot 3 is still resolved.
    if (input > 0 && inputs.paths[input].empty()) continue;
    KVXFile file;
    std::string resolved;
    InstallerStatus status = LocateFirstInput(inputs.paths[input], inputs.md5s[input],
                                              inputs.channels[input], file, &resolved);
    if (status.Code() >= kStatusError && input == 0 && baseOptional) {
      // The resolved name is kept although the lookup failed, so that the patch jobs can name the
      // old file if they turn out to need it.
      found.paths[0] = ToSlashPath(resolved);
      continue;
    }
    if (status.Code() >= kStatusError) return InputNotFound(status, inputs.paths[input]);
    // A name inside an archive stays as the lookup gave it, while a disk path is converted to
    // slashes.
    found.paths[input] = file.GetArchive() != 0 ? resolved : ToSlashPath(resolved);
    if (input == 0) sourceArchive = file.GetArchive();
  }
  const uint32_t flags = output.target->GetFileFlags(output.destination, 1);
  InstallerJobController& controller = GetInstallerJobController();
  InstallerStatus status = builder(sourceArchive, flags, controller, found, output, size);
  // Checked after the builder has run, so the new order counts towards both limits. Passing either
  // one makes this call wait, and a failure reported by that wait becomes part of this command's
  // status. An order that failed to build skips the wait.
  if (status.Code() < kStatusError &&
      (controller.IsAboveHighWater() || controller.IsAbovePatchBudget())) {
    status.Merge(GetInstallerEngine().WaitForJobs(true));
  }
  return status;
}

InstallerStatus Converter::WriteBuffer(RepackTarget& target, const void* bytes, uint32_t count,
                                       const std::string& name, const std::string& source,
                                       const std::string& options) {
  KFileHandle handle = nullptr;
  InstallerStatus status = target.Open(name, source, count, options, 0, &handle);
  if (status.Code() > kStatusWarning) return status;
  if (count != 0) status.Merge(target.Write(handle, bytes, count, -1));
  // Once Open has let the call through, exactly one of Close or Abort ends the handle, even when
  // Write failed. The choice rests on the status before this last step, whose own result is then
  // merged in.
  status.Merge(status.Code() < kStatusWarning ? target.Close(handle) : target.Abort(handle));
  return status;
}

std::unique_ptr<Converter> MakePassthroughConverter() {
  return std::make_unique<WorkOrderConverter>(&BuildPassthroughWorkOrder, 1, 1.0f, 1.0f);
}

// The numbers passed to WorkOrderConverter are input count, disk factor and duration factor, in
// that order: ogg takes 1 input, 1.9 times the disk space and 18 times the duration. Only patch
// sets the last argument, which lets its base file be absent.
std::unique_ptr<Converter> MakeConverter(const std::string& word) {
  if (word == "raw") return MakePassthroughConverter();
  if (word == "kvxcopy") return std::make_unique<KavexCopyConverter>();
  if (word == "copypatch") {
    return std::make_unique<WorkOrderConverter>(&BuildCopyPatchWorkOrder, 1, 1.0f, 1.0f);
  }
  if (word == "patch") {
    return std::make_unique<WorkOrderConverter>(&BuildPatchWorkOrder, 2, 1.0f, 1.5f, true);
  }
  if (word == "ogg") {
    return std::make_unique<WorkOrderConverter>(&BuildOggWorkOrder, 1, 1.9f, 18.0f);
  }
  if (word == "emptyfile") return std::make_unique<EmptyFileConverter>();
  if (word == "deletemarker") return std::make_unique<DeleteMarkerConverter>();
  return nullptr;
}

}  // namespace Installer
