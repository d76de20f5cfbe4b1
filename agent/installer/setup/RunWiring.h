// The set-up's services handed to the installer run: the install data set (load, clean-up,
// unpacking, file lookup, install folder checks, path helpers) and the install log behind the
// run's seams (agent/installer/run/RunServices.h), and the run's engine and progress record
// behind the set-up's own hooks (SetupHooks.h).
//
//   InstallSetupRunServices();        // once, before the first run
//   RunInstaller("simple_patch", nullptr);
//
// The services are process-wide objects that live until exit; installing them twice is
// harmless. Call before runs start.
#pragma once

namespace Installer {

class IInstallDataSet;
class IInstallLog;
class ISetupHooks;

// The implementations, for a caller that installs them itself.
IInstallDataSet& SetupInstallDataSet();
IInstallLog& SetupInstallLog();
ISetupHooks& EngineSetupHooks();

// Installs the three.
void InstallSetupRunServices();

}  // namespace Installer
