/*
 * Gives pipeline jobs their two ways to end in failure, a status pushed to the installer state's
 * queue or a quiet message in the log, and lets the job data own the files they carry.
 */
#include "agent/installer/jobs/InstallerJob.h"

#include "agent/installer/conflicts/RunHooks.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/Messages.h"

namespace Installer {

InstallerJob::InstallerJob(int32_t inputCount, uint32_t scriptLine)
    : Quillmar::Jobs::Job(inputCount),
      m_statuses(&GetInstallerState().Statuses()),
      m_line(scriptLine) {}

void InstallerJob::ReportStatus(const InstallerStatus& status) {
  m_statuses->Push(status);
  if (status.Code() >= kStatusWarning) {
    GetRunHooks().AppendMessage(
        FormatString("This %s occurred while executing line %u of the file list.",
                     status.Code() >= kStatusError ? "error" : "warning", m_line));
  }
}

// Clearing the target cuts the chain, so no later job waits for this one's output.
void InstallerJob::Warn(const std::string& text) {
  SetTarget(nullptr, 0);
  GetRunHooks().AppendMessage(text);
}

HKFileJobData::~HKFileJobData() {
  if (handle != nullptr) KFileCloseFile(handle);
}

// The handle stays in this record for the Write and the Close or Abort that follow.
InstallerStatus RepackTargetData::OpenFile(const std::string& destination,
                                           const std::string& source, uint32_t size,
                                           const std::string& options, uint32_t flags) {
  return target->Open(destination, source, size, options, flags, &handle);
}

}  // namespace Installer
