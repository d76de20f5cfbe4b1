// The process helpers of a game start.
#include <string>

#include "agent/service/base/Log.h"
#include "agent/service/util/Util.h"
#include "core/System/Thread/Sleep.h"
#include "platform/ProcessInfo.h"
#include "platform/RunningPrograms.h"

namespace Vedev::Util {

namespace {

constexpr int kChildPasses = 3;

// The ".app" folder three levels above an executable laid out as a bundle, else the executable.
std::string BundleOfExecutable(const std::string& executable) {
  const std::string marker = ".app/Contents/MacOS/";
  const size_t at = executable.rfind(marker);
  if (at == std::string::npos || executable.find('/', at + marker.size()) != std::string::npos)
    return executable;
  return executable.substr(0, at + 4);
}

}  // namespace

int FindChildProcess(pid_t parent, pid_t* child, std::string* bundlePath, uint32_t pause) {
  bool readable = true;
  for (int pass = 0; pass < kChildPasses; ++pass) {
    if (pass > 0) Quillmar::Thread::Sleep(pause);
    bool found = false;
    readable = Quillmar::Platform::GetRunningPrograms().ForEachWithParent(
        [&](pid_t pid, pid_t itsParent, const std::string& executable) {
          if (itsParent != parent) return true;
          found = true;
          if (child != nullptr) *child = pid;
          if (bundlePath != nullptr) *bundlePath = BundleOfExecutable(executable);
          return false;
        });
    if (found) return 1;
  }
  return readable ? 0 : -1;
}

bool KillProcess(pid_t pid) {
  if (pid < 1) return false;
  Quillmar::Platform::SendKillSignal(pid);
  return true;
}

bool BringProcessToFront(pid_t pid) {
  std::string name;
  if (pid < 1 || !Quillmar::Platform::GetProcessName(pid, &name)) return false;
  Vedev::Log(kLogGeneral, 0, "BringProcessToFront: no front process on this platform (%d, %s)\n",
             static_cast<int>(pid), name.c_str());
  return true;
}

}  // namespace Vedev::Util
