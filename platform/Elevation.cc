#include "platform/Elevation.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace Quillmar::Platform {
namespace {

// The helper of the desktop's privilege service, looked up in the usual system folders only:
// a helper found through the caller's PATH would be the caller's choice, not the system's.
const char* FindHelper() {
  static const char* const kPlaces[] = {"/usr/bin/pkexec", "/bin/pkexec", "/usr/local/bin/pkexec"};
  for (const char* place : kPlaces) {
    if (access(place, X_OK) == 0) return place;
  }
  return nullptr;
}

bool HasDesktopSession() {
  const char* x11 = getenv("DISPLAY");
  const char* wayland = getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

class SystemElevation final : public Elevation {
 public:
  ElevationAnswer Authorize() override {
    if (geteuid() == 0) return ElevationAnswer::kGranted;
    return FindHelper() != nullptr && HasDesktopSession() ? ElevationAnswer::kGranted
                                                          : ElevationAnswer::kFailed;
  }

  int Execute(const SpawnRequest& request, pid_t* pid, int* outputFd) override {
    if (geteuid() == 0) return GetProcessSpawner().Spawn(request, pid, outputFd);
    const char* helper = FindHelper();
    if (helper == nullptr) return ENOENT;
    SpawnRequest wrapped;
    wrapped.executable = helper;
    wrapped.arguments.push_back(request.executable);
    wrapped.arguments.insert(wrapped.arguments.end(), request.arguments.begin(),
                             request.arguments.end());
    wrapped.workingFolder = request.workingFolder;
    wrapped.captureOutput = request.captureOutput;
    // The helper passes its standard input on to the program (and clears the environment).
    wrapped.input = request.input;
    return GetProcessSpawner().Spawn(wrapped, pid, outputFd);
  }
};

ServiceSlot<Elevation> g_installed;

}  // namespace

Elevation& GetElevation() {
  return g_installed.GetOrSystem<SystemElevation>();
}

Elevation* SetElevationForTesting(Elevation* elevation) {
  return g_installed.Install(elevation);
}

ElevationAnswer FakeElevation::Authorize() {
  m_asked.fetch_add(1);
  return m_answer;
}

int FakeElevation::Execute(const SpawnRequest& request, pid_t* pid, int* outputFd) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_executed.push_back(request);
  }
  return GetProcessSpawner().Spawn(request, pid, outputFd);
}

std::vector<SpawnRequest> FakeElevation::Executed() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_executed;
}

}  // namespace Quillmar::Platform
