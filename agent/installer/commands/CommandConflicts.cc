/*
 * Gives the install-script commands one process-wide place to reach the conflict manager, with a
 * fallback object that answers while none is installed. SetCommandConflicts swaps what later
 * GetCommandConflicts calls return. The fallback refuses each declaration with the same error, and
 * its queries describe a plan that holds nothing.
 */
#include "agent/installer/commands/CommandConflicts.h"

#include "agent/installer/text/Messages.h"
#include "platform/ServiceSlot.h"

namespace Installer {

namespace {

InstallerStatus NoManager() {
  return InstallerStatus::Error("The install has no conflict manager. (CommandConflicts)");
}

// No conflict manager: nothing can be declared, the plan is empty.
class NoConflicts final : public ICommandConflicts {
 public:
  InstallerStatus AddFile(int32_t, const std::string&, const UninstallInfo&,
                          const ConflictResolution&, bool) override {
    return NoManager();
  }
  InstallerStatus AddFolder(int32_t, const std::string&, const UninstallInfo&,
                            const ConflictResolution&, bool, bool) override {
    return NoManager();
  }
  InstallerStatus DeleteFile(int32_t, const std::string&) override { return NoManager(); }
  InstallerStatus DeleteFolder(int32_t, const std::string&) override { return NoManager(); }
  // Sets the flag although it fails: DeleteFile::ConflictCheck then sees an empty folder with a
  // failed status and returns this error, not its own not-empty message.
  InstallerStatus IsFolderEmpty(int32_t, const std::string&, bool* empty) override {
    *empty = true;
    return NoManager();
  }
  int32_t GetObjectKind(int32_t, const std::string&) override { return kObjectNothing; }
  bool IsFileCreated(int32_t, const std::string&) override { return false; }
  bool IsChangedInLaterPass(int32_t, const std::string&) override { return false; }
  int32_t GetObjectKindBefore(int32_t, const std::string&) override { return kObjectNothing; }
  std::string GetWorkingPath(int32_t, const std::string& path) override { return path; }
  std::string GetWorkingPathBefore(int32_t, const std::string& path) override { return path; }
  RunChanges CollectChanges() override { return {}; }
};

Quillmar::Platform::ServiceSlot<ICommandConflicts> g_conflicts;

}  // namespace

ICommandConflicts& GetCommandConflicts() {
  // Created on the first call and never deleted, so the returned reference stays valid even while
  // other statics are destroyed at exit.
  static NoConflicts* const none = new NoConflicts();
  return g_conflicts.Get(*none);
}

ICommandConflicts* SetCommandConflicts(ICommandConflicts* conflicts) {
  return g_conflicts.Install(conflicts);
}

}  // namespace Installer
