#include "platform/ProcessInfo.h"

#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <mutex>

namespace Quillmar::Platform {

namespace {
std::mutex g_mutex;
std::string g_executableOverride;
}  // namespace

bool GetExecutablePath(std::string* out) {
  {
    std::lock_guard<std::mutex> guard(g_mutex);
    if (!g_executableOverride.empty()) {
      if (out != nullptr) *out = g_executableOverride;
      return true;
    }
  }
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return false;
  path[length] = '\0';
  if (out != nullptr) *out = path;
  return true;
}

bool GetProcessName(pid_t pid, std::string* out) {
  char file[64];
  snprintf(file, sizeof file, "/proc/%d/comm", static_cast<int>(pid));
  FILE* comm = fopen(file, "re");
  if (comm == nullptr) return false;
  char name[256];
  const bool ok = fgets(name, sizeof name, comm) != nullptr;
  fclose(comm);
  if (!ok) return false;
  std::string text = name;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  if (out != nullptr) *out = text;
  return true;
}

bool GetProcessExecutable(pid_t pid, std::string* out) {
  if (pid <= 0) return false;
  char link[64];
  snprintf(link, sizeof link, "/proc/%d/exe", static_cast<int>(pid));
  char path[PATH_MAX];
  const ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) return false;
  path[length] = '\0';
  if (out != nullptr) *out = path;
  return true;
}

bool GetProcessEffectiveUserId(pid_t pid, uid_t* out) {
  if (pid <= 0) return false;
  char file[64];
  snprintf(file, sizeof file, "/proc/%d/status", static_cast<int>(pid));
  FILE* status = fopen(file, "re");
  if (status == nullptr) return false;
  // "Uid:" followed by the real, effective, saved and file-system user ids.
  char line[256];
  bool found = false;
  unsigned long real = 0;
  unsigned long effective = 0;
  while (!found && fgets(line, sizeof line, status) != nullptr) {
    found = sscanf(line, "Uid: %lu %lu", &real, &effective) == 2;
  }
  fclose(status);
  if (found && out != nullptr) *out = static_cast<uid_t>(effective);
  return found;
}

bool SendKillSignal(pid_t pid) {
  return pid >= 1 && kill(pid, SIGKILL) == 0;
}

void SetExecutablePathForTesting(const std::string& path) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_executableOverride = path;
}

}  // namespace Quillmar::Platform
