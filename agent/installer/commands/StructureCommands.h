// The commands that frame an install script and close its scopes.
//
//   multipass_install   BeginInstall writes the run's heading into the message log (preflight);
//                       FinishInstall declares the HTML install log as a file of the install
//                       (conflict check) and reports "{InstallSuccessful}" (postflight).
//   nonfatal            BeginNonfatal / EndNonfatal raise and lower the installer state's
//                       nonfatal depth in the execute phase; inside, the engine reports a
//                       command's error as information and goes on.
//   </archive> </disc> </base> </repack_into> </source> </target>
//                       close what the opening element made current: the newest archive, the
//                       disc and its source folder, the base folder, the repack target, the
//                       source or the target folder.
//
// None keeps state of its own: they change the installer state. The opening elements of
// multipass_install and nonfatal take no attribute (any attribute makes no command and answers
// "Unrecognized attribute. {ContactTechSupport} (BeginInstall::Create)"), the closing elements
// none. Weights and disk space are 0. Worker-thread only, like every command.
#pragma once

#include "agent/installer/script/FileOperation.h"

namespace Installer {

class BeginInstall final : public FileOperation {
 public:
  static constexpr const char* kCreateOrigin = "BeginInstall::Create";
  BeginInstall() : FileOperation("BeginInstall") {}
  // "{Installing%sTo%sOn%s}" with the product's display name (and the kind of installer the
  // run's conditions name), the install folder in slash form and the local time.
  InstallerStatus Preflight() override;
};

class FinishInstall final : public FileOperation {
 public:
  FinishInstall() : FileOperation("FinishInstall") {}
  // Declares the HTML install log (when the product has one) as an optional file of the pass,
  // rule replace; never fails the run.
  InstallerStatus ConflictCheck() override;
  // Information "{InstallSuccessful}".
  InstallerStatus Postflight() override;
};

class BeginNonfatal final : public FileOperation {
 public:
  static constexpr const char* kCreateOrigin = "BeginNonfatal::Create";
  BeginNonfatal() : FileOperation("BeginNonfatal") {}
  InstallerStatus Execute() override;
};

class EndNonfatal final : public FileOperation {
 public:
  EndNonfatal() : FileOperation("EndNonfatal") {}
  InstallerStatus Execute() override;
};

class CloseArchive final : public FileOperation {
 public:
  CloseArchive() : FileOperation("CloseArchive") {}
  // Closes the archive pushed last over all channels; "Archive stack is unbalanced.
  // (InstallerState::PopArchive)" when none is open.
  InstallerStatus Execute() override;
};

class CloseCD final : public FileOperation {
 public:
  CloseCD() : FileOperation("CloseCD") {}
  // Empties the source folder and forgets the disc.
  InstallerStatus Execute() override;
};

class CloseBasePath final : public FileOperation {
 public:
  CloseBasePath() : FileOperation("CloseBasePath") {}
  InstallerStatus Execute() override;
};

// Closes the current repack target in every phase that opens one (all but validation), and
// answers the target's close status; ok when none is current.
class CloseRepackTarget final : public FileOperation {
 public:
  CloseRepackTarget() : FileOperation("CloseRepackTarget") {}
  InstallerStatus CalculateDiskSpace() override;
  InstallerStatus ConflictCheck() override { return Close(); }
  InstallerStatus Preflight() override { return Close(); }
  InstallerStatus Execute() override { return Close(); }
  InstallerStatus Postflight() override { return Close(); }

 private:
  static InstallerStatus Close();
};

// The end of a source or target block: the folder is emptied in every phase but the disk-space
// phase.
class CloseSourceOrTargetPath : public FileOperation {
 public:
  using FileOperation::FileOperation;
  InstallerStatus Validate() override { return Clear(); }
  InstallerStatus ConflictCheck() override { return Clear(); }
  InstallerStatus Preflight() override { return Clear(); }
  InstallerStatus Execute() override { return Clear(); }
  InstallerStatus Postflight() override { return Clear(); }

 protected:
  virtual void ClearCurrentPath() = 0;

 private:
  InstallerStatus Clear() {
    ClearCurrentPath();
    return {};
  }
};

class CloseSourcePath final : public CloseSourceOrTargetPath {
 public:
  CloseSourcePath() : CloseSourceOrTargetPath("CloseSourcePath") {}

 protected:
  void ClearCurrentPath() override;
};

class CloseTargetPath final : public CloseSourceOrTargetPath {
 public:
  CloseTargetPath() : CloseSourceOrTargetPath("CloseTargetPath") {}

 protected:
  void ClearCurrentPath() override;
};

// Registers the classes above (RegisterInstallerCommands calls it).
void RegisterStructureCommands();

}  // namespace Installer
