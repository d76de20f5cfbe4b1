// The conflict manager and the job pipeline as the installer engine's services
// (run/RunServices.h): the engine's calls reach ConflictManager::Instance() and the installer
// state's InstallerJobController; the install-script commands reach the same conflict manager
// (commands/CommandConflicts.h); and the manager and the jobs reach the running install through
// the run hooks (conflicts/RunHooks.h): the engine's message log, progress and cancel request,
// the run's product rules (GetProductRules), the set-up's disc wait, the run's digest list
// (GetMD5ListIndex) and the installed elevated link (GetElevatedLink) for folder creations,
// deletions and moves that need the elevated instance and for the check of written files.
#pragma once

namespace Installer {

class ICommandConflicts;
class IRunHooks;

// Installs the services, the commands' conflict manager and the run hooks for the process (the
// adapters live as long as it). Call before the first run, as the start-up installs the other
// services; installing twice is harmless.
void InstallEngineServices();

// The adapters, for a caller that installs them itself.
ICommandConflicts& ManagerCommandConflicts();
IRunHooks& EngineRunHooks();

}  // namespace Installer
