/*
 * Gathers the registration functions of the command groups behind one call, which has to come
 * before a script that uses these commands is read.
 */
#include "agent/installer/commands/CommandBase.h"
#include "agent/installer/commands/DiscCommands.h"
#include "agent/installer/commands/FolderCommands.h"
#include "agent/installer/commands/MessageCommands.h"
#include "agent/installer/commands/PathCommands.h"
#include "agent/installer/commands/RegistrationEntries.h"
#include "agent/installer/commands/RegistryCommands.h"
#include "agent/installer/commands/RepackCommand.h"
#include "agent/installer/commands/ShortcutCommands.h"
#include "agent/installer/commands/StreamingManifest.h"
#include "agent/installer/commands/StructureCommands.h"
#include "agent/installer/commands/UninstallData.h"

namespace Installer {

void RegisterInstallerCommands() {
  // The static's initializer runs the list once, even if several threads call at the same time;
  // later calls do nothing. If a registration throws, the static stays unset and the next call
  // runs the whole list again.
  static const bool registered = [] {
    RegisterStructureCommands();
    RegisterMessageCommands();
    RegisterFolderCommands();
    RegisterUninstallCommands();
    RegisterRegistryCommands();
    RegisterShortcutCommands();
    RegisterPathCommands();
    RegisterDiscCommands();
    RegisterRegistrationEntries();
    RegisterStreamingManifestCommand();
    RegisterRepackCommands();
    return true;
  }();
  (void)registered;
}

}  // namespace Installer
