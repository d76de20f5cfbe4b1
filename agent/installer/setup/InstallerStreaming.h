// Starting the streaming layer for a run that installs from streamed data. The manifest is
// "Installer.mfil" in the installer data folder when it is there; otherwise, when the script
// symbols define "LdapPatchUrl", one built from the version service's answers and written into
// the installer temporary folder; otherwise there is nothing to stream (ok). The streamed data
// are stored in the temporary folder, or in the target product path for a rebaselining install.
//
// Runs on the thread that loads the install data set; the file layer's working folder, which it
// sets to the installer data folder for the call, is put back on every path.
#pragma once

#include "agent/installer/text/InstallerStatus.h"

namespace Installer {

// Ok also when there is nothing to stream. A manifest that cannot be built or written answers
// its builder's status; a start that fails answers "{UnableToInitializeStreaming}
// {ContactTechSupport} (InitializeStreaming)". Streaming stays off on any error.
InstallerStatus InitializeInstallerStreaming();
bool InitializeInstallerStreamingOk();

// This process's installer started streaming (the clean-up stops it only then).
bool IsInstallerStreamingStarted();
void SetInstallerStreamingStarted(bool started);

}  // namespace Installer
