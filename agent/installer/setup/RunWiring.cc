/*
 * Adapts the set-up's free functions and singletons to the three interfaces through which the run
 * and the set-up helpers call. The classes hold no state and forward each call, adding fixed
 * arguments or small conversions where the interface carries less than the function takes. Data
 * and log calls go from the run into the set-up, while the hooks go the other way, from the set-up
 * into the engine and the progress record. InstallSetupRunServices places the three process-wide
 * objects in their slots.
 */
#include "agent/installer/setup/RunWiring.h"

#include "agent/installer/progress/InstallerProgress.h"
#include "agent/installer/run/InstallPhases.h"
#include "agent/installer/run/InstallerEngine.h"
#include "agent/installer/run/RunServices.h"
#include "agent/installer/setup/InstallChecks.h"
#include "agent/installer/setup/InstallDataSet.h"
#include "agent/installer/setup/InstallLog.h"
#include "agent/installer/setup/InstallerData.h"
#include "agent/installer/setup/InstallerPaths.h"
#include "agent/installer/setup/PathHelpers.h"
#include "agent/installer/setup/ProductRules.h"
#include "agent/installer/setup/SetupHooks.h"
#include "agent/installer/setup/SystemChecks.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/text/TextHelpers.h"

namespace Installer {
namespace {

// The depth handed to the free DeleteByExtension, because the interface's method gives its callers
// no parameter for it.
constexpr int kCleanDepth = 6;

class DataSet final : public IInstallDataSet {
 public:
  bool Load(const std::string& productCode) override { return LoadInstallerTome(productCode); }
  void Cleanup() override { CleanupInstallerRun(); }
  void DeleteLeftovers() override { DeleteTemporaryPaths(); }
  IProductSetup* ProductSetup() override { return &GetProductRules(); }
  InstallerStatus UnpackFolder() override { return ExtractInstallCDFolder("Unpack", 3, 0); }
  std::string ResolveFile(const std::string& name, InstallerStatus& status) override {
    return ResolveUIFile(name, status);
  }
  // The archive object belongs to the caller, who has to check the status before reading through
  // it. The UI data index calls the same function with modes 1 and 2.
  InstallerStatus OpenDataArchives(KVXArchive& archive) override {
    return UnpackInstallerData(archive, 3, 0);
  }
  std::string TargetProductPath() override { return GetTargetProductPath(); }
  bool FindInstall(const std::string& folder) override {
    // The qualifier is needed: inside the class the plain name finds this member, which takes one
    // argument. The empty subfolder makes the given folder itself the install folder.
    return Installer::FindInstall(folder, "");
  }
  std::string BaseInstallFolder() override {
    // The product data expand the symbol to a key, the key is looked up under the machine root,
    // and the path found then passes through StripMainGameBundle.
    std::string folder = StripMainGameBundle(FindProductInstallPath(
        GetProductData().Expand("{BaseInstallRegistryKey}"), kRegistryMachine));
    // An empty result stays empty, so that a caller can tell "no install" from a folder; a
    // separator added regardless would turn it into "\".
    if (!folder.empty()) EnsureTrailingChar(folder, '\\');
    return folder;
  }
  InstallerStatus CheckFreeSpace(const std::string& folder, const std::string& product,
                                 uint64_t bytes) override {
    // The message is fixed here, so the caller gives only folder, product and size. FindInstall in
    // the system checks calls the same function with another message.
    return Installer::CheckFreeSpace(folder, product, "{DiskIsTooFullFor%s}", bytes);
  }
  void DeleteByExtension(const std::string& folder, const std::string& extension) override {
    Installer::DeleteByExtension(folder, extension, kCleanDepth);
  }
  void ResetPathMap() override { GetPathMap().Reset(); }
};

class Log final : public IInstallLog {
 public:
  void Append(const std::string& text) override { MessageLog::Instance().Append(text); }
  void LogStatusMessage(const InstallerStatus& status) override {
    // Without the qualifier this would call the member again and recurse without end; the same
    // holds for the three status methods that follow.
    Installer::LogStatusMessage(status);
  }
  void ReportStatus(const InstallerStatus& status) override { Installer::ReportStatus(status); }
  void ReportStatusList(const StatusVector& statuses) override {
    Installer::ReportStatusList(statuses);
  }
  std::string StatusListText(const StatusVector& statuses) override {
    return Installer::StatusListText(statuses);
  }
  std::string InstallLogPath() override { return GetInstallLogPath(); }
  InstallerStatus PrepareHtmlLog(const std::string& path) override {
    return PrepareHtmlInstallLog(path);
  }
  InstallerStatus WriteHtmlLog(const std::string& path) override {
    return WriteHtmlInstallLog(path);
  }
  bool HasMessages() override { return MessageLog::Instance().HasMessages(); }
  void Clear() override { MessageLog::Instance().Clear(); }
};

// Fetches the engine at each call instead of keeping a reference, so creating the hooks object
// does not touch the engine.
class EngineHooks final : public ISetupHooks {
 public:
  bool IsCancelRequested() override { return GetInstallerEngine().IsCancelRequested(); }
  void ReportComplete() override { GetInstallerEngine().ReportComplete(); }
  void SetImpediment(int32_t code, const std::string& text) override {
    InstallerProgress::SetImpediment(code, text);
  }
  void ClearImpediment() override { InstallerProgress::ClearImpediment(); }
  // Turns a slot number into a position: slot 1 with "X" becomes SetTexts("", "X", ""), which
  // leaves the other two texts as they were. For the same reason an empty text cannot clear a
  // slot, and a slot outside 0 to 2 changes nothing.
  void SetRequirementText(int slot, const std::string& text) override {
    // The progress record replaces only the texts given as non-empty.
    InstallerProgress::SetTexts(slot == 0 ? text : "", slot == 1 ? text : "",
                                slot == 2 ? text : "");
  }
  void SetErrorMessage(int32_t code, const std::string& text) override {
    InstallerProgress::SetErrorMessage(code, text);
  }
  uint64_t RequiredSpace() override { return GetRequiredSpace(GetInstallerEngine()); }
  void ResetEngineState() override { GetInstallerEngine().ResetState(); }
  bool StartEngine(const std::string& options) override {
    return GetInstallerEngine().Start(options);
  }
};

}  // namespace

IInstallDataSet& SetupInstallDataSet() {
  // Created on first use, where the language lets only one thread run the initialiser, and never
  // deleted, so code that runs during process exit can still call it. The log and the hooks follow
  // the same pattern.
  static DataSet* const dataSet = new DataSet();
  return *dataSet;
}

IInstallLog& SetupInstallLog() {
  static Log* const log = new Log();
  return *log;
}

ISetupHooks& EngineSetupHooks() {
  static EngineHooks* const hooks = new EngineHooks();
  return *hooks;
}

// The accessors give the same objects each time, so a second call puts the same pointers back. The
// previous hooks that SetSetupHooks answers are dropped here; a caller who wants to restore them
// later must call it directly.
void InstallSetupRunServices() {
  SetInstallDataSet(&SetupInstallDataSet());
  SetInstallLog(&SetupInstallLog());
  SetSetupHooks(&EngineSetupHooks());
}

}  // namespace Installer
