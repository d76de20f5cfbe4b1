// This module's conflict manager and job pipeline as the installer engine's services
// (run/RunServices.h): the engine's calls reach ConflictManager::Instance() and the installer
// state's InstallerJobController.
#pragma once

namespace Installer {

// Installs both services for the process (the adapters live as long as it). Call before the
// first run, as the start-up installs the other services.
void InstallEngineServices();

}  // namespace Installer
