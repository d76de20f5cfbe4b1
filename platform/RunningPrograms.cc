#include "platform/RunningPrograms.h"

#include <dirent.h>
#include <limits.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace Quillmar::Platform {
namespace {

bool IsNumber(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (!isdigit(static_cast<unsigned char>(*text))) return false;
  }
  return true;
}

class SystemRunningPrograms final : public RunningPrograms {
 public:
  void ForEach(const std::function<bool(pid_t, const std::string&)>& visit) override {
    DIR* folder = opendir("/proc");
    if (folder == nullptr) return;
    while (dirent* entry = readdir(folder)) {
      if (!IsNumber(entry->d_name)) continue;
      const std::string link = std::string("/proc/") + entry->d_name + "/exe";
      char path[PATH_MAX];
      const ssize_t length = readlink(link.c_str(), path, sizeof path - 1);
      if (length <= 0) continue;
      path[length] = '\0';
      if (!visit(static_cast<pid_t>(atoi(entry->d_name)), path)) break;
    }
    closedir(folder);
  }

  bool OwnArguments(std::vector<std::string>* out) override {
    FILE* file = fopen("/proc/self/cmdline", "re");
    if (file == nullptr) return false;
    out->clear();
    std::string current;
    int c;
    while ((c = fgetc(file)) != EOF) {
      if (c == '\0') {
        out->push_back(current);
        current.clear();
      } else {
        current.push_back(static_cast<char>(c));
      }
    }
    fclose(file);
    return true;
  }
};

ServiceSlot<RunningPrograms> g_installed;

}  // namespace

RunningPrograms& GetRunningPrograms() {
  return g_installed.GetOrSystem<SystemRunningPrograms>();
}

RunningPrograms* SetRunningProgramsForTesting(RunningPrograms* programs) {
  return g_installed.Install(programs);
}

void FakeRunningPrograms::ForEach(const std::function<bool(pid_t, const std::string&)>& visit) {
  for (const Entry& entry : m_processes) {
    if (!visit(entry.pid, entry.executable)) return;
  }
}

bool FakeRunningPrograms::OwnArguments(std::vector<std::string>* out) {
  *out = m_arguments;
  return true;
}

}  // namespace Quillmar::Platform
