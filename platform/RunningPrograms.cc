#include "platform/RunningPrograms.h"

#include <dirent.h>
#include <limits.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/SystemFile.h"

namespace Quillmar::Platform {
namespace {

bool IsNumber(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (!isdigit(static_cast<unsigned char>(*text))) return false;
  }
  return true;
}

// The parent's id from /proc/<pid>/stat: "pid (name) state ppid ...", where the name may hold
// blanks and parentheses, so the fields are counted from the last ")".
pid_t ParentOf(const char* pid) {
  const std::string stat = ReadSystemFile(std::string("/proc/") + pid + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  char state = 0;
  int parent = 0;
  return std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 ? parent : 0;
}

class SystemRunningPrograms final : public RunningPrograms {
 public:
  void ForEach(const std::function<bool(pid_t, const std::string&)>& visit) override {
    Walk(false,
         [&](pid_t pid, pid_t, const std::string& executable) { return visit(pid, executable); });
  }

  bool ForEachWithParent(
      const std::function<bool(pid_t, pid_t, const std::string&)>& visit) override {
    return Walk(true, visit);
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

 private:
  bool Walk(bool parents, const std::function<bool(pid_t, pid_t, const std::string&)>& visit) {
    DIR* folder = opendir("/proc");
    if (folder == nullptr) return false;
    while (dirent* entry = readdir(folder)) {
      if (!IsNumber(entry->d_name)) continue;
      const std::string link = std::string("/proc/") + entry->d_name + "/exe";
      char path[PATH_MAX];
      const ssize_t length = readlink(link.c_str(), path, sizeof path - 1);
      if (length <= 0) continue;
      path[length] = '\0';
      const pid_t parent = parents ? ParentOf(entry->d_name) : 0;
      if (!visit(static_cast<pid_t>(atoi(entry->d_name)), parent, path)) break;
    }
    closedir(folder);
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

bool FakeRunningPrograms::ForEachWithParent(
    const std::function<bool(pid_t, pid_t, const std::string&)>& visit) {
  if (m_unreadable) return false;
  for (const Entry& entry : m_processes) {
    if (!visit(entry.pid, entry.parent, entry.executable)) break;
  }
  return true;
}

bool FakeRunningPrograms::OwnArguments(std::vector<std::string>* out) {
  *out = m_arguments;
  return true;
}

}  // namespace Quillmar::Platform
