// The two process-wide values the start-up and the flow share: the relaunch flag (a critical
// self-update of the Launcher asks for a new copy once the event loop has ended) and the product
// code of a running Launcher of another product.
//
// Threads: written once each (the start-up on the GUI thread before the flow starts; the flow's
// result thread for the relaunch flag), read after; the flag is atomic.
#pragma once

#include <string>

namespace Corvane {

// The relaunch flag, false until set.
bool StartupFlag();
bool StartupFlag(bool value);
// The product code of a running Launcher of another product ("" when none runs).
bool AnotherLauncherRunning();
const std::string& AnotherLauncherProductCode();
void SetAnotherLauncherProductCode(const std::string& code);
void ResetStartupStateForTesting();

}  // namespace Corvane
