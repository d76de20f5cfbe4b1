// The crash handler of the Launcher, set up once the Vedev has named the Launcher's own path.
#pragma once

#include <cstdint>

namespace Corvane {

inline constexpr uint32_t kCrashBuildNumber = 1949;
inline constexpr const char* kErrorReporterBundle = "Error Reporter.app";

// Fills the crash settings (the application bundle's file name, the project number made from 14
// and 3, build 1949), takes as reporter the "Error Reporter.app" in the "Vedev" folder beside the
// Launcher application's folder (the service folder; none when it is not installed there), and
// installs the core library's crash handler.
void SetupCrashReporting();

}  // namespace Corvane
