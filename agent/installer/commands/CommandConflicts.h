// What the install-script commands ask of the run's conflict manager, which plans, creates,
// commits and undoes every file change of a run: the commands only declare their changes here
// (in the conflict-check phase) and ask what the plan holds so far. The installer's engine
// services (engine/EngineServices.h) install an adapter over the process's conflict manager;
// tests install fakes. Without one,
// every declaration fails with "The install has no conflict manager. (CommandConflicts)" and the
// plan holds nothing, so no script that changes files can run unnoticed.
//
// The rules a command hands over with an object (UninstallInfo, ConflictResolution) are those of
// product/Attributes.h; the manager copies them, so a command may pass a temporary.
//
// Paths are the commands' full paths (the folder texts of the installer state joined with a
// relative path); `pass` is the installer state's current pass. Calls come from the run's
// thread that checks conflicts, one at a time; installed before the run, kept alive while
// installed.
#pragma once

#include <cstdint>
#include <string>

#include "agent/installer/product/Attributes.h"
#include "agent/installer/product/ChangeLists.h"
#include "agent/installer/text/InstallerStatus.h"

namespace Installer {

class ICommandConflicts {
 public:
  virtual ~ICommandConflicts() = default;
  // Declares a file or folder that the pass creates (or replaces); `optional` turns the
  // manager's own errors about it into warnings.
  virtual InstallerStatus AddFile(int32_t pass, const std::string& path,
                                  const UninstallInfo& uninstall,
                                  const ConflictResolution& rule, bool optional) = 0;
  virtual InstallerStatus AddFolder(int32_t pass, const std::string& path,
                                    const UninstallInfo& uninstall,
                                    const ConflictResolution& rule, bool optional,
                                    bool grantEveryone) = 0;
  // Declares a removal; a folder goes with its contents.
  virtual InstallerStatus DeleteFile(int32_t pass, const std::string& path) = 0;
  virtual InstallerStatus DeleteFolder(int32_t pass, const std::string& path) = 0;
  // Whether nothing stays present inside the folder at the end of the pass, as planned so far.
  virtual InstallerStatus IsFolderEmpty(int32_t pass, const std::string& path, bool* empty) = 0;
  // kObjectNothing, kObjectFile or kObjectFolder: what the plan leaves at the path at the end of
  // the pass.
  virtual int32_t GetObjectKind(int32_t pass, const std::string& path) = 0;
  // Whether the pass creates a file at the path.
  virtual bool IsFileCreated(int32_t pass, const std::string& path) = 0;
  // Whether a later pass creates, replaces or removes the object at the path.
  virtual bool IsChangedInLaterPass(int32_t pass, const std::string& path) = 0;
  // The same at the start of the pass.
  virtual int32_t GetObjectKindBefore(int32_t pass, const std::string& path) = 0;
  // Where the pass writes a file it declared (its working name until the commit), and where the
  // file stands as it was before the pass.
  virtual std::string GetWorkingPath(int32_t pass, const std::string& path) = 0;
  virtual std::string GetWorkingPathBefore(int32_t pass, const std::string& path) = 0;
  // Every object the run adds, replaces or removes, over all passes.
  virtual RunChanges CollectChanges() = 0;
};

ICommandConflicts& GetCommandConflicts();
// Installs `conflicts` (null: none, see above) and answers the previous one.
ICommandConflicts* SetCommandConflicts(ICommandConflicts* conflicts);

}  // namespace Installer
