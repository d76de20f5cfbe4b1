// The parts of an installer run that the engine calls but does not hold: the install data set
// with its location checks and path helpers, the install log, the conflict manager, the job
// pipeline and the link to the elevated Vedev. Each is an interface installed for the process
// (the modules that build them install theirs at start-up, tests install fakes); the defaults
// below let the engine run without them, as far as that makes sense:
//
//   data set   none is loaded: the run fails with "No install data set for \"%s\"." (result 1)
//   log        keeps the messages in memory; reports set the progress record's error message
//   conflicts  nothing to create, undo or resolve
//   jobs       the installer state's job controller when one is installed, else no jobs
//   elevated   nothing to keep alive, no shortcut, no elevated file operation
//
// Installed before a run and kept alive while installed; the engine calls them on the thread
// that prepares the run and on its worker thread, one after the other. The log's messages may
// also be appended by job threads: an implementation locks them.
#pragma once

#include <cstdint>
#include <string>

#include "agent/installer/state/Conditions.h"
#include "agent/installer/text/InstallerStatus.h"

namespace Installer {

class KVXArchive;

class IInstallDataSet {
 public:
  virtual ~IInstallDataSet() = default;
  // Loads the install data set for the product code; false when the run cannot go on (the
  // loader has set the error message).
  virtual bool Load(const std::string& productCode) = 0;
  // The end-of-run clean-up; runs after every run, a failed load included.
  virtual void Cleanup() = 0;
  // At the end of the process: deletes what the last clean-up left for the next run's to delete
  // (its temporary data). Never while a run goes on.
  virtual void DeleteLeftovers() {}
  // The run's product rules (null: none).
  virtual IProductSetup* ProductSetup() = 0;
  // Unpacks the install data folder "Unpack" into the temporary data folder.
  virtual InstallerStatus UnpackFolder() = 0;
  // The path on disk of an installer data file; `status` is the caller's and may be raised.
  virtual std::string ResolveFile(const std::string& name, InstallerStatus& status) = 0;
  // Opens the installer's data archives into `archive` (for a script read from them).
  virtual InstallerStatus OpenDataArchives(KVXArchive& archive) = 0;
  // The folder to install into (parameter slot 17), "" when none.
  virtual std::string TargetProductPath() = 0;
  // Settles and checks the install folder (reporting its own errors); false refuses it.
  virtual bool FindInstall(const std::string& folder) = 0;
  // The installed product's folder from the expansion of "{BaseInstallRegistryKey}", cut before
  // the main game bundle, with a trailing backslash; "" when not found.
  virtual std::string BaseInstallFolder() = 0;
  // The status of a free-space check of the folder for `bytes` ("{DiskIsTooFullFor%s}").
  virtual InstallerStatus CheckFreeSpace(const std::string& folder, const std::string& product,
                                         uint64_t bytes) = 0;
  // Deletes what lies below the folder (six levels) with the extension; statuses dropped.
  virtual void DeleteByExtension(const std::string& folder, const std::string& extension) = 0;
  // Empties the run's path map.
  virtual void ResetPathMap() = 0;
};

class IInstallLog {
 public:
  virtual ~IInstallLog() = default;
  virtual void Append(const std::string& text) = 0;
  // "{Warning}: %s" for a warning, "{Error}: %s" for an error, else the message; nothing for an
  // empty message.
  virtual void LogStatusMessage(const InstallerStatus& status) = 0;
  // Write to the message log file and set the progress record's error message.
  virtual void ReportStatus(const InstallerStatus& status) = 0;
  virtual void ReportStatusList(const StatusVector& statuses) = 0;
  // A list as text: its messages, CR LF between them.
  virtual std::string StatusListText(const StatusVector& statuses) = 0;
  // The HTML install log's path, "" when the product has none.
  virtual std::string InstallLogPath() = 0;
  virtual InstallerStatus PrepareHtmlLog(const std::string& path) = 0;
  virtual InstallerStatus WriteHtmlLog(const std::string& path) = 0;
  virtual bool HasMessages() = 0;
  virtual void Clear() = 0;
};

class IConflictManager {
 public:
  virtual ~IConflictManager() = default;
  // Creates the objects of every pass; statuses appended.
  virtual void CreateAll(StatusVector& statuses) = 0;
  // Undoes every object created, from the last pass down.
  virtual void UncreateAll(StatusVector& statuses) = 0;
  // Commits the recorded changes; false when that failed.
  virtual bool ResolveConflicts(StatusVector& statuses) = 0;
  virtual void ReportChanges() = 0;
  // Empties the change tree.
  virtual void Reset() = 0;
};

class IInstallerJobs {
 public:
  virtual ~IInstallerJobs() = default;
  // Creates the worker pools on first use and sets the queue limits.
  virtual void SetupPools(size_t lowLimit, size_t highLimit) = 0;
  // Retires finished jobs; true while any pool still has work.
  virtual bool Update() = 0;
  // The length of the longest job queue.
  virtual size_t LongestQueue() = 0;
  // Returns when every pool is idle.
  virtual void WaitForAll() = 0;
  // The count of the pools' changes (a job finished, a Wake); WaitForChange
  // blocks until it differs from `seen`, at most `timeoutMs`. Default: no count, no wait.
  virtual uint64_t ChangeCount() { return 0; }
  virtual void WaitForChange(uint64_t seen, uint32_t timeoutMs) {}
  // Counts a change and so ends a WaitForChange (any thread: a cancel request).
  virtual void Wake() {}
  // Whether the patched files under way hold more memory than the repack commands let them
  // (InstallerJobController::kPatchBytesBudget). Default: never.
  virtual bool IsAboveMemoryBudget() { return false; }
};

class IElevatedLink {
 public:
  virtual ~IElevatedLink() = default;
  // Keeps the elevated Vedev instance available during a long install.
  virtual void SendKeepAlive() = 0;
  // The desktop shortcut, through the elevated instance when needed; the result is not used.
  virtual void CreateLink(const std::string& target, const std::string& link,
                          const std::string& workingFolder, const std::string& description,
                          const std::string& applicationId) = 0;
  // File operations the Vedev may not do itself (paths in slash form), done by the elevated
  // instance; each blocks until done or refused and answers as the permission repair does
  // (files/PermissionRepair.h: 1 declined, 2 unavailable, 3 done, others failed). Default 0.
  virtual int32_t CreateFolder(const std::string& path) { return 0; }
  virtual int32_t DeleteFolder(const std::string& path) { return 0; }
  virtual int32_t MovePath(const std::string& from, const std::string& to) { return 0; }
  // Reserves `size` bytes for the file at `path` (a streamed archive's partial file, inside the
  // product's folder), made anew with its folders; answers as above.
  virtual int32_t PreallocateFile(const std::string& path, uint64_t size) { return 0; }
  // May replace the data about to be written to the file `destination` (relative to the game
  // folder) when the Vedev knows it as a faulty file with a corrected text; answers whether it
  // did. Default false, both unchanged. Called from the job pools.
  virtual bool CheckWrittenFile(const std::string& destination, const void** data,
                                uint64_t* size) {
    return false;
  }
};

IInstallDataSet& GetInstallDataSet();
IInstallLog& GetInstallLog();
IConflictManager& GetConflictManager();
IInstallerJobs& GetInstallerJobs();
IElevatedLink& GetElevatedLink();

// Each installs its service (null: the default) and answers the previous one.
IInstallDataSet* SetInstallDataSet(IInstallDataSet* service);
IInstallLog* SetInstallLog(IInstallLog* service);
IConflictManager* SetConflictManager(IConflictManager* service);
IInstallerJobs* SetInstallerJobs(IInstallerJobs* service);
IElevatedLink* SetElevatedLink(IElevatedLink* service);

}  // namespace Installer
