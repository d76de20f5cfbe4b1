#include "platform/URLOpener.h"

#include <unistd.h>

#include <thread>

#include "platform/ProcessSpawner.h"

namespace Quillmar::Platform {
namespace {

std::mutex g_programMutex;
std::string g_programOverride;  // guarded by g_programMutex

std::string OpenerProgram() {
  {
    std::lock_guard<std::mutex> lock(g_programMutex);
    if (!g_programOverride.empty()) return g_programOverride;
  }
  static const char* const kPlaces[] = {"/usr/bin/xdg-open", "/bin/xdg-open",
                                        "/usr/local/bin/xdg-open"};
  for (const char* place : kPlaces) {
    if (access(place, X_OK) == 0) return place;
  }
  return {};
}

class SystemURLOpener final : public URLOpener {
 public:
  bool Open(const std::string& url) override {
    if (url.empty() || url[0] == '-') return false;
    SpawnRequest request;
    request.executable = OpenerProgram();
    if (request.executable.empty()) return false;
    request.arguments.push_back(url);
    pid_t pid = -1;
    if (GetProcessSpawner().Spawn(request, &pid, nullptr) != 0) return false;
    // Some openers stay until the application they started ends: reap it on the side.
    std::thread([pid] {
      while (GetProcessSpawner().WaitForExit(pid, 60000, nullptr) == ChildState::kRunning) {
      }
    }).detach();
    return true;
  }
};

ServiceSlot<URLOpener> g_installed;

}  // namespace

URLOpener& GetURLOpener() {
  return g_installed.GetOrSystem<SystemURLOpener>();
}

URLOpener* SetURLOpenerForTesting(URLOpener* opener) {
  return g_installed.Install(opener);
}

void SetOpenerProgramForTesting(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_programMutex);
  g_programOverride = path;
}

bool FakeURLOpener::Open(const std::string& url) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_opened.push_back(url);
  return m_answer;
}

std::vector<std::string> FakeURLOpener::Opened() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_opened;
}

}  // namespace Quillmar::Platform
