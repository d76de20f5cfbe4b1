// The installer's jobs and the data that travels between them.
//
// Every piece of file work of the pipeline is an InstallerJob: a core job with up to four input
// slots and one output, a four-character tag that routes it to its pool, and the line of the
// install script whose command built it. A job that fails either reports a status (the install
// stops when the engine drains it) or, when the failure is tolerated, stops quietly: its chain
// is cut and one line goes to the run's message log.
//
// Job data are counted (the core's JobData): a buffer built on a compute thread is freed on the
// write thread by the last job that holds it.
#pragma once

#include <cstdint>
#include <string>

#include "agent/installer/jobs/InstallerJobController.h"
#include "agent/installer/jobs/JobBytes.h"
#include "agent/installer/jobs/RepackTarget.h"
#include "agent/installer/text/InstallerStatus.h"
#include "archive/Packages/Kavex/FileHandle.h"
#include "core/System/Jobs/Job.h"

namespace Installer {

class InstallerJob : public Quillmar::Jobs::Job {
 public:
  // Reports into the installer state's status queue.
  InstallerJob(int32_t inputCount, uint32_t scriptLine);

  // Does the job's work; true when it produced its output.
  virtual bool Execute() = 0;
  virtual uint32_t Tag() = 0;

  uint32_t GetLine() const { return m_line; }
  // Pushes the status for the engine (codes of 2 and more also note the script line in the
  // message log).
  void ReportStatus(const InstallerStatus& status);
  // The quiet stop of a tolerated failure: nothing further of the chain runs, the text goes to
  // the message log, no status is pushed. The caller then returns false.
  void Warn(const std::string& text);

  using Quillmar::Jobs::Job::Execute;

 private:
  bool Run() final { return Execute(); }
  uint32_t GetPoolKey() final { return Tag(); }

  StatusQueue* m_statuses;
  uint32_t m_line;
};

// Bytes in memory, with an optional hold on the archive file record they came from. A new
// buffer's bytes, and those a Resize adds, are not zeroed: whoever sizes it fills them.
class ManagedBuffer : public Quillmar::Jobs::JobData {
 public:
  explicit ManagedBuffer(uint32_t size = 0) : bytes(size) {}

  uint32_t Size() const { return static_cast<uint32_t>(bytes.size()); }
  uint8_t* Data() { return bytes.data(); }
  // Keeps the first min(old, new) bytes; the bytes it adds are the caller's to fill.
  void Resize(uint32_t size) { bytes.resize(size); }

  JobBytes bytes;
};

// One open archive-library file, closed with the record.
class HKFileJobData : public Quillmar::Jobs::JobData {
 public:
  explicit HKFileJobData(KFileHandle handle = nullptr) : handle(handle) {}
  ~HKFileJobData() override;

  KFileHandle handle;
};

// The repack target a write goes to, and the file its Open answered.
class RepackTargetData : public Quillmar::Jobs::JobData {
 public:
  explicit RepackTargetData(RepackTarget* target) : target(target) {}

  // The target's Open with the file kept here.
  InstallerStatus OpenFile(const std::string& destination, const std::string& source, uint32_t size,
                           const std::string& options, uint32_t flags);

  RepackTarget* target;
  KFileHandle handle = nullptr;
};

}  // namespace Installer
