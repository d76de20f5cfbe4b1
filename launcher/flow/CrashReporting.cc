/*
 * Fills a local settings object, derives the reporter's folder from the Launcher's own path by
 * plain string work, and installs the crash handler as the last step, once the settings are
 * complete.
 */
#include "launcher/flow/CrashReporting.h"

#include <string>

#include "core/System/Debug/CrashHandler.h"
#include "launcher/agent/Backend.h"
#include "launcher/flow/LauncherPaths.h"

namespace Corvane {

void SetupCrashReporting() {
  Quillmar::Debug::CrashSettings settings;
  Quillmar::Debug::InitCrashSettings(&settings, ExecutableName().c_str(),
                                     Quillmar::Debug::MakeProjectNumber(14, 3), kCrashBuildNumber);
  // "<service folder>/client/Quillmar Launcher.app" -> "<service folder>/Vedev".
  std::string folder = LauncherAppPath();
  // For "/S/client/L.app" the slashes found are at 9 and 2, so substr(0, 3) keeps "/S/". Testing
  // `last == 0` stops last - 1 from wrapping to npos, which would search the whole string again.
  const size_t last = folder.rfind('/');
  const size_t secondLast = last == std::string::npos || last == 0 ? std::string::npos
                                                                    : folder.rfind('/', last - 1);
  folder = secondLast == std::string::npos ? std::string() : folder.substr(0, secondLast + 1);
  folder += "Vedev";
  const char* const candidates[] = {kErrorReporterBundle};
  settings.reporterPath[0] = '\0';
  Quillmar::Debug::SetReporterApp(&settings, candidates, 1, folder.c_str());
  Quillmar::Debug::InstallCrashHandler(&settings);
}

}  // namespace Corvane
