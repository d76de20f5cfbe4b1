// Test support of the installer run: commands whose phases answer what a test tells them, and
// fakes of the run's services that record what the engine asked of them.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "agent/installer/archives/KVXArchive.h"
#include "agent/installer/run/RunServices.h"
#include "agent/installer/script/FileOperation.h"
#include "agent/installer/state/Conditions.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/SymbolTable.h"
#include "platform/ServiceSlot.h"

namespace Installer::Testing {

// The install data set of a script on disk (or in the install data archive `archivePath`),
// installing into `installRoot`. Loads only `productCode` when it is set; counts its loads and
// clean-ups and records the extensions it was asked to delete.
class FolderDataSet : public IInstallDataSet {
 public:
  // The call is counted before the product check, so a refused product still adds to `loads` and
  // leaves the tables untouched. The fixed symbols go in first and the test's own `symbols` after
  // them, so a test entry that repeats a fixed name is the later definition.
  bool Load(const std::string& code) override {
    ++loads;
    if (!productCode.empty() && code != productCode) return false;
    GetScriptSymbols().Define("Name", "Quillmar");
    GetScriptSymbols().Define("InstallRoot", installRoot);
    GetScriptSymbols().Define("OriginalInstallPath", installRoot);
    for (const auto& [name, value] : symbols) GetScriptSymbols().Define(name, value);
    for (const auto& [name, value] : productData) GetProductData().Define(name, value);
    GetInstallerState().installPath = installRoot;
    return true;
  }
  // Conditions and tables are global and outlive this object, so a run that sets a condition would
  // otherwise pass it on to the next run in the same process.
  void Cleanup() override {
    ++cleanups;
    ClearConditions();
    ClearInstallerTablesForTesting();
  }
  IProductSetup* ProductSetup() override { return nullptr; }
  InstallerStatus UnpackFolder() override { return {}; }
  // Neither looks at the name nor touches `status`: the path comes back even when no file is
  // there, and the caller finds that out when it reads. A test sends the run to the archive by
  // setting a path that does not exist.
  std::string ResolveFile(const std::string& name, InstallerStatus& status) override {
    return scriptPath;
  }
  // A failed open hands the archive's own error back, which is how the name of a missing archive
  // gets into the run's error message. The caller owns `archive`.
  InstallerStatus OpenDataArchives(KVXArchive& archive) override {
    if (archivePath.empty()) return InstallerStatus::Error("no archives");
    return archive.Open(archivePath, 0, 0);
  }
  std::string TargetProductPath() override { return {}; }
  bool FindInstall(const std::string& folder) override { return true; }
  std::string BaseInstallFolder() override { return {}; }
  // A default status is ok, so disk space never stops a run with this data set.
  InstallerStatus CheckFreeSpace(const std::string&, const std::string&, uint64_t) override {
    return {};
  }
  // The folder is dropped and the order of the calls kept, so a test can compare the whole list of
  // extensions.
  void DeleteByExtension(const std::string&, const std::string& extension) override {
    deleted.push_back(extension);
  }
  void ResetPathMap() override {}

  std::string installRoot;
  std::string scriptPath;
  std::string archivePath;  // the install data archive, when the script is not on disk
  std::string productCode;  // the one product it loads; empty: any
  std::vector<std::pair<std::string, std::string>> symbols;  // script symbols the run defines
  std::vector<std::pair<std::string, std::string>> productData;  // and product data symbols
  int loads = 0;
  int cleanups = 0;
  std::vector<std::string> deleted;
};

// A command whose phases answer the statuses of `answers` (ok when absent) and run `hooks`; it
// appends "Phase:name" to `calls` as each phase runs.
class ScriptedCommand : public FileOperation {
 public:
  // Key of both `answers` and `hooks`, so a test can script each phase of one command separately.
  enum Phase { kValidate, kDiskSpace, kConflictCheck, kPreflight, kExecute, kPostflight };

  // `calls` is borrowed and may be null, which turns recording off. Commands that share one vector
  // show their order relative to each other; the vector must outlive them all.
  ScriptedCommand(std::string name, std::vector<std::string>* calls)
      : FileOperation("Scripted"), m_name(std::move(name)), m_calls(calls) {}

  InstallerStatus Validate() override { return Answer(kValidate, "Validate"); }
  // The fields are handed to the base class here and not in the constructor, so a test can still
  // change `weight` and `space` after the engine has taken the command, up to the disk space
  // phase. They are set even when the phase answers an error.
  InstallerStatus CalculateDiskSpace() override {
    SetWeight(weight);
    SetRequiredSpace(space);
    return Answer(kDiskSpace, "DiskSpace");
  }
  InstallerStatus ConflictCheck() override { return Answer(kConflictCheck, "ConflictCheck"); }
  InstallerStatus Preflight() override { return Answer(kPreflight, "Preflight"); }
  InstallerStatus Execute() override { return Answer(kExecute, "Execute"); }
  InstallerStatus Postflight() override { return Answer(kPostflight, "Postflight"); }
  uint32_t Flags() const override { return flags; }

  std::map<Phase, InstallerStatus> answers;
  std::map<Phase, std::function<void()>> hooks;
  float weight = 1.0f;
  uint64_t space = 0;
  uint32_t flags = 0;

 private:
  // The order matters: the call is recorded first, so a hook finds its own phase at the end of the
  // list; the hook runs before the lookup, so what it changes (a cancel request, a job status,
  // even `answers`) is in place when the phase returns.
  InstallerStatus Answer(Phase phase, const char* label) {
    if (m_calls != nullptr) m_calls->push_back(std::string(label) + ":" + m_name);
    if (auto hook = hooks.find(phase); hook != hooks.end()) hook->second();
    auto found = answers.find(phase);
    return found == answers.end() ? InstallerStatus() : found->second;
  }

  std::string m_name;
  // Not owned; null when the test wants no record.
  std::vector<std::string>* m_calls;
};

// Log lines and reported statuses go to separate lists under one lock, since a run logs from more
// than one thread. Tests read the lists directly, without the lock, once the phase has returned.
class RecordingLog : public IInstallLog {
 public:
  void Append(const std::string& text) override {
    std::lock_guard<std::mutex> hold(lock);
    messages.push_back(text);
  }
  // Code and message are joined by a space: code 4 with "<InstallCanceled>" becomes "4
  // <InstallCanceled>". A status without text leaves no line. The lock is left to Append, because
  // a std::mutex cannot be taken twice by one thread.
  void LogStatusMessage(const InstallerStatus& status) override {
    if (!status.Message().empty()) Append(std::to_string(status.Code()) + " " + status.Message());
  }
  void ReportStatus(const InstallerStatus& status) override {
    std::lock_guard<std::mutex> hold(lock);
    reported.push_back(status.Message());
  }
  // A whole list makes one entry. StatusListText may run under the lock because it reads no
  // member.
  void ReportStatusList(const StatusVector& statuses) override {
    std::lock_guard<std::mutex> hold(lock);
    reported.push_back(StatusListText(statuses));
  }
  // "a" and "b" give "a|b". The bar depends on the text so far, so an empty first message adds
  // none.
  std::string StatusListText(const StatusVector& statuses) override {
    std::string text;
    for (const InstallerStatus& status : statuses) {
      if (!text.empty()) text += "|";
      text += status.Message();
    }
    return text;
  }
  std::string InstallLogPath() override { return logPath; }
  InstallerStatus PrepareHtmlLog(const std::string& path) override {
    ++prepared;
    return {};
  }
  InstallerStatus WriteHtmlLog(const std::string& path) override {
    ++written;
    return {};
  }
  bool HasMessages() override {
    std::lock_guard<std::mutex> hold(lock);
    return !messages.empty();
  }
  void Clear() override {
    std::lock_guard<std::mutex> hold(lock);
    messages.clear();
  }

  std::mutex lock;
  std::vector<std::string> messages;
  std::vector<std::string> reported;
  std::string logPath;
  int prepared = 0;
  int written = 0;
};

class RecordingConflicts : public IConflictManager {
 public:
  // The default `createStatus` is ok and adds nothing; an error set by the test is listed at each
  // call.
  void CreateAll(StatusVector& statuses) override {
    ++created;
    if (!createStatus.IsOk()) statuses.push_back(createStatus);
  }
  void UncreateAll(StatusVector& statuses) override { ++uncreated; }
  // With `resolves` false the commit fails without adding a status, so the error text must come
  // from the caller. The hook runs inside the commit, before the answer is given.
  bool ResolveConflicts(StatusVector& statuses) override {
    ++resolved;
    if (onResolve) onResolve();
    return resolves;
  }
  void ReportChanges() override {}
  void Reset() override { ++resets; }

  int created = 0;
  int uncreated = 0;
  int resolved = 0;
  int resets = 0;
  bool resolves = true;
  InstallerStatus createStatus;
  std::function<void()> onResolve;
};

// Jobs that stay busy for `busyRounds` updates and then report `finalStatus` through the
// installer state's status queue.
class CountedJobs : public IInstallerJobs {
 public:
  void SetupPools(size_t lowLimit, size_t highLimit) override { ++setups; }
  // With `busyRounds` 3 the calls answer true, true, false, and the third runs `pushOnFinish`.
  // With `stayBusy` the third answers true as well and the fourth false, so the status is queued
  // while the jobs still look busy. The hook runs once, since a count of 0 returns at the top.
  bool Update() override {
    if (busyRounds == 0) return false;
    if (--busyRounds == 0 && pushOnFinish) pushOnFinish();
    return busyRounds > 0 || stayBusy;
  }
  size_t LongestQueue() override { return queue; }
  void WaitForAll() override { ++waits; }

  int busyRounds = 0;
  bool stayBusy = false;
  size_t queue = 0;
  int setups = 0;
  int waits = 0;
  std::function<void()> pushOnFinish;
};

class CountingElevatedLink : public IElevatedLink {
 public:
  void SendKeepAlive() override { ++keepAlives; }
  // The five arguments are joined by bars in their order, so one string search can check several
  // neighbours at once.
  void CreateLink(const std::string& target, const std::string& link,
                  const std::string& workingFolder, const std::string& description,
                  const std::string& applicationId) override {
    links.push_back(target + "|" + link + "|" + workingFolder + "|" + description + "|" +
                    applicationId);
  }
  // Atomic because a test polls it from a command while another thread sends; `links` is read
  // after the run has returned.
  std::atomic<int> keepAlives{0};
  std::vector<std::string> links;
};

using ScopedLog = Quillmar::Platform::ScopedServiceForTesting<IInstallLog, &SetInstallLog>;
using ScopedConflicts =
    Quillmar::Platform::ScopedServiceForTesting<IConflictManager, &SetConflictManager>;
using ScopedJobs = Quillmar::Platform::ScopedServiceForTesting<IInstallerJobs, &SetInstallerJobs>;
using ScopedElevatedLink =
    Quillmar::Platform::ScopedServiceForTesting<IElevatedLink, &SetElevatedLink>;
using ScopedDataSet =
    Quillmar::Platform::ScopedServiceForTesting<IInstallDataSet, &SetInstallDataSet>;

}  // namespace Installer::Testing
