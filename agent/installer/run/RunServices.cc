/*
 * Keeps one process-wide slot for each service the engine calls, and a default for each that
 * stands in until a real one is installed. The getters answer the slot's service or its default,
 * so callers need no null check. Most defaults do nothing or give a neutral answer; MemoryLog
 * keeps messages under a lock, and StateJobs forwards to the job controller held by the installer
 * state.
 */
#include "agent/installer/run/RunServices.h"

#include <mutex>
#include <vector>

#include "agent/installer/archives/KVXArchive.h"
#include "agent/installer/progress/InstallerProgress.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/Messages.h"
#include "platform/ServiceSlot.h"

namespace Installer {

namespace {

// Load answers false, which makes RunInstaller skip Start and go straight to Cleanup. The other
// methods give answers that stop nothing, except OpenDataArchives, which reports an error because
// the archive stays unopened.
class NoDataSet final : public IInstallDataSet {
 public:
  bool Load(const std::string& productCode) override {
    InstallerProgress::SetErrorMessage(
        0, FormatString("No install data set for \"%s\". (RunInstaller)", productCode));
    return false;
  }
  void Cleanup() override {}
  IProductSetup* ProductSetup() override { return nullptr; }
  InstallerStatus UnpackFolder() override { return {}; }
  // The caller's status is not raised; the empty path is the only sign that nothing was found.
  std::string ResolveFile(const std::string& name, InstallerStatus& status) override {
    return {};
  }
  InstallerStatus OpenDataArchives(KVXArchive& archive) override {
    return InstallerStatus::Error("No install data archives. (RunInstaller)");
  }
  std::string TargetProductPath() override { return {}; }
  bool FindInstall(const std::string& folder) override { return true; }
  std::string BaseInstallFolder() override { return {}; }
  InstallerStatus CheckFreeSpace(const std::string& folder, const std::string& product,
                                 uint64_t bytes) override {
    return {};
  }
  void DeleteByExtension(const std::string& folder, const std::string& extension) override {}
  void ResetPathMap() override {}
};

// Logged messages and reports take separate ways: Append and LogStatusMessage fill m_messages,
// while the two report methods only set the progress record's error message. m_lock guards every
// access to m_messages, as job threads may append.
class MemoryLog final : public IInstallLog {
 public:
  void Append(const std::string& text) override {
    std::lock_guard<std::mutex> hold(m_lock);
    m_messages.push_back(text);
  }
  // Must not hold m_lock itself: Append takes it, and a std::mutex locked twice by one thread is
  // undefined behaviour. Information and the cancel status are logged without a prefix.
  void LogStatusMessage(const InstallerStatus& status) override {
    if (status.Message().empty()) return;
    if (status.Code() == kStatusWarning) {
      Append(LocalizeFormat("{Warning}: %s", status.Message()));
    } else if (status.Code() == kStatusError) {
      Append(LocalizeFormat("{Error}: %s", status.Message()));
    } else {
      Append(status.Message());
    }
  }
  void ReportStatus(const InstallerStatus& status) override {
    if (status.Message().empty()) return;
    InstallerProgress::SetErrorMessage(0, status.Message());
  }
  // Has no test for empty text, unlike ReportStatus. InstallerEngine.cc passes only lists that
  // hold something.
  void ReportStatusList(const StatusVector& statuses) override {
    InstallerProgress::SetErrorMessage(0, StatusListText(statuses));
  }
  std::string StatusListText(const StatusVector& statuses) override {
    std::string text;
    for (const InstallerStatus& status : statuses) {
      // The break depends on the text so far, not on the position: "a", "b" gives "a", CR LF, "b",
      // while an empty first message adds no leading break.
      if (!text.empty()) text += "\r\n";
      text += status.Message();
    }
    return text;
  }
  // The empty path makes Start skip PrepareHtmlLog and WriteMessageLogFile skip both writing and
  // clearing.
  std::string InstallLogPath() override { return {}; }
  InstallerStatus PrepareHtmlLog(const std::string& path) override { return {}; }
  InstallerStatus WriteHtmlLog(const std::string& path) override { return {}; }
  bool HasMessages() override {
    std::lock_guard<std::mutex> hold(m_lock);
    return !m_messages.empty();
  }
  void Clear() override {
    std::lock_guard<std::mutex> hold(m_lock);
    m_messages.clear();
  }

 private:
  std::mutex m_lock;
  std::vector<std::string> m_messages;
};

class NoConflicts final : public IConflictManager {
 public:
  void CreateAll(StatusVector& statuses) override {}
  void UncreateAll(StatusVector& statuses) override {}
  // Answers true because false would mean that the commit failed.
  bool ResolveConflicts(StatusVector& statuses) override { return true; }
  void ReportChanges() override {}
  void Reset() override {}
};

// The installer state's job controller, when its maker has installed one.
class StateJobs final : public IInstallerJobs {
 public:
  void SetupPools(size_t lowLimit, size_t highLimit) override {}
  // The controller is looked up on each call and never kept, so one installed or removed between
  // calls is noticed. With none there is no work, and false lets a drain end.
  bool Update() override {
    Quillmar::Jobs::JobController* jobs = GetInstallerState().JobController();
    return jobs != nullptr && jobs->Update();
  }
  size_t LongestQueue() override {
    Quillmar::Jobs::JobController* jobs = GetInstallerState().JobController();
    // 0 lies below kJobQueueLow (25), so without a controller no queue counts as long.
    return jobs == nullptr ? 0 : jobs->GetTotalPending();
  }
  void WaitForAll() override {
    if (Quillmar::Jobs::JobController* jobs = GetInstallerState().JobController()) {
      jobs->WaitForAll();
    }
  }
  // Read the count before looking at the pools and pass it to WaitForChange: a change in between
  // makes the two differ, so the wait ends at once and no wake-up is lost.
  uint64_t ChangeCount() override {
    Quillmar::Jobs::JobController* jobs = GetInstallerState().JobController();
    return jobs == nullptr ? 0 : jobs->ChangeCount();
  }
  // Without a controller this returns at once, so a caller cannot rely on it for pacing.
  void WaitForChange(uint64_t seen, uint32_t timeoutMs) override {
    if (Quillmar::Jobs::JobController* jobs = GetInstallerState().JobController()) {
      jobs->WaitForChange(seen, timeoutMs);
    }
  }
  void Wake() override {
    if (Quillmar::Jobs::JobController* jobs = GetInstallerState().JobController()) jobs->Wake();
  }
};

// Overrides only what the interface leaves pure; the file operations keep its defaults, answering
// 0, and CheckWrittenFile answers false.
class NoElevatedLink final : public IElevatedLink {
 public:
  void SendKeepAlive() override {}
  void CreateLink(const std::string& target, const std::string& link,
                  const std::string& workingFolder, const std::string& description,
                  const std::string& applicationId) override {}
};

Quillmar::Platform::ServiceSlot<IInstallDataSet> g_dataSet;
Quillmar::Platform::ServiceSlot<IInstallLog> g_log;
Quillmar::Platform::ServiceSlot<IConflictManager> g_conflicts;
Quillmar::Platform::ServiceSlot<IInstallerJobs> g_jobs;
Quillmar::Platform::ServiceSlot<IElevatedLink> g_elevated;

}  // namespace

// Start, Run and RunInstaller hold on to this reference while they work, so the data set must not
// be replaced during a run.
IInstallDataSet& GetInstallDataSet() {
  return g_dataSet.GetOrSystem<NoDataSet>();
}
IInstallLog& GetInstallLog() {
  return g_log.GetOrSystem<MemoryLog>();
}
IConflictManager& GetConflictManager() {
  return g_conflicts.GetOrSystem<NoConflicts>();
}
// Reached from any thread through RequestCancel and RequestStop, not just from the run's own two.
IInstallerJobs& GetInstallerJobs() {
  return g_jobs.GetOrSystem<StateJobs>();
}
IElevatedLink& GetElevatedLink() {
  return g_elevated.GetOrSystem<NoElevatedLink>();
}

// Handing the answer of a setter back to it later restores the earlier service, as a test does
// after using a fake.
IInstallDataSet* SetInstallDataSet(IInstallDataSet* service) {
  return g_dataSet.Install(service);
}
IInstallLog* SetInstallLog(IInstallLog* service) {
  return g_log.Install(service);
}
IConflictManager* SetConflictManager(IConflictManager* service) {
  return g_conflicts.Install(service);
}
IInstallerJobs* SetInstallerJobs(IInstallerJobs* service) {
  return g_jobs.Install(service);
}
IElevatedLink* SetElevatedLink(IElevatedLink* service) {
  return g_elevated.Install(service);
}

}  // namespace Installer
