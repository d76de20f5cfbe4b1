// The install-script commands' view of the process's conflict manager.
#include "agent/installer/commands/CommandConflicts.h"
#include "agent/installer/conflicts/ConflictManager.h"
#include "agent/installer/engine/EngineServices.h"

namespace Installer {

namespace {

// Hands the commands' calls on with their arguments unchanged and returns the manager's answer as
// it comes. It holds no state and adds no checks, so the rules on passes and paths are those of
// ConflictManager, and a change to them belongs there.
class ManagerConflicts final : public ICommandConflicts {
 public:
  InstallerStatus AddFile(int32_t pass, const std::string& path, const UninstallInfo& uninstall,
                          const ConflictResolution& rule, bool optional) override {
    return Manager().AddFile(pass, path, uninstall, rule, optional);
  }
  InstallerStatus AddFolder(int32_t pass, const std::string& path, const UninstallInfo& uninstall,
                            const ConflictResolution& rule, bool optional,
                            bool grantEveryone) override {
    return Manager().AddFolder(pass, path, uninstall, rule, optional, grantEveryone);
  }
  InstallerStatus DeleteFile(int32_t pass, const std::string& path) override {
    return Manager().DeleteFile(pass, path);
  }
  InstallerStatus DeleteFolder(int32_t pass, const std::string& path) override {
    return Manager().DeleteFolder(pass, path);
  }
  InstallerStatus IsFolderEmpty(int32_t pass, const std::string& path, bool* empty) override {
    return Manager().IsFolderEmpty(pass, path, empty);
  }
  int32_t GetObjectKind(int32_t pass, const std::string& path) override {
    return Manager().GetObjectKind(pass, path);
  }
  bool IsFileCreated(int32_t pass, const std::string& path) override {
    return Manager().IsFileCreated(pass, path);
  }
  bool IsChangedInLaterPass(int32_t pass, const std::string& path) override {
    return Manager().IsChangedInLaterPass(pass, path);
  }
  int32_t GetObjectKindBefore(int32_t pass, const std::string& path) override {
    return Manager().GetObjectKindBefore(pass, path);
  }
  std::string GetWorkingPath(int32_t pass, const std::string& path) override {
    return Manager().GetWorkingPath(pass, path);
  }
  std::string GetWorkingPathBefore(int32_t pass, const std::string& path) override {
    return Manager().GetWorkingPathBefore(pass, path);
  }
  RunChanges CollectChanges() override { return Manager().CollectChanges(); }

 private:
  // Asked for at each call instead of being kept in a member, so building the adapter does not
  // touch the manager, and the commands work on the same instance as the engine's ConflictService.
  static ConflictManager& Manager() { return ConflictManager::Instance(); }
};

}  // namespace

// The adapter is built on the first call and never deleted, so the reference stays valid even
// while static objects are destroyed at exit. Later calls return the same object, and C++ makes
// the first call's initialization thread-safe.
ICommandConflicts& ManagerCommandConflicts() {
  static ManagerConflicts* const conflicts = new ManagerConflicts();
  return *conflicts;
}

}  // namespace Installer
