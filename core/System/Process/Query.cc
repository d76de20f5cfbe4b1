// Small process queries: our own arguments and id, whether a process exists, which running
// program belongs to a bundle; opening URLs and the one-argument fork.
#include <unistd.h>

#include <cstring>
#include <string>

#include "core/System/Process/Process.h"
#include "core/System/String/String.h"
#include "platform/ProcessInfo.h"
#include "platform/RunningPrograms.h"
#include "platform/URLOpener.h"

namespace Quillmar::Process {
namespace {

constexpr const char* kSerialArgumentPrefix = "-psn_";

// The bundle a program runs from: the ".app" folder of "<x>.app/Contents/MacOS/<name>", or the
// executable itself for a program outside a bundle.
std::string BundleOfExecutable(const std::string& executable) {
  std::string path = executable;
  for (int level = 0; level < 3; ++level) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return executable;
    path.resize(slash);
  }
  const bool inBundle = path.size() > 4 && path.compare(path.size() - 4, 4, ".app") == 0 &&
                        executable.compare(path.size(), 16, "/Contents/MacOS/") == 0;
  return inBundle ? path : executable;
}

bool Matches(const std::string& wanted, const std::string& bundle, bool nameOnly) {
  if (wanted.size() >= bundle.size() &&
      Quillmar::String::EqualsNoCaseN(wanted.c_str(), bundle.c_str(), bundle.size()) &&
      (wanted.size() == bundle.size() || wanted[bundle.size()] == '/')) {
    return true;
  }
  if (!nameOnly || wanted.empty()) return false;
  const size_t slash = bundle.find_last_of('/');
  const std::string name = slash == std::string::npos ? bundle : bundle.substr(slash + 1);
  return name.size() >= wanted.size() &&
         Quillmar::String::EqualsNoCaseN(name.c_str(), wanted.c_str(), wanted.size());
}

// Walks the running programs; answers the first match's bundle and id.
bool FindMatch(const char* path, bool nameOnly, std::string* bundle, pid_t* pid) {
  if (path == nullptr) return false;
  std::string wanted(path);
  for (char& c : wanted) {
    if (c == '\\') c = '/';
  }
  bool found = false;
  Platform::GetRunningPrograms().ForEach([&](pid_t candidate, const std::string& executable) {
    const std::string candidateBundle = BundleOfExecutable(executable);
    if (!Matches(wanted, candidateBundle, nameOnly)) return true;
    found = true;
    *bundle = candidateBundle;
    *pid = candidate;
    return false;
  });
  return found;
}

}  // namespace

bool GetArguments(ArgumentList* out) {
  std::vector<std::string> all;
  if (!Platform::GetRunningPrograms().OwnArguments(&all)) return false;
  out->texts.clear();
  for (std::string& text : all) {
    if (text.compare(0, strlen(kSerialArgumentPrefix), kSerialArgumentPrefix) != 0) {
      out->texts.push_back(std::move(text));
    }
  }
  out->pointers.clear();
  for (const std::string& text : out->texts) out->pointers.push_back(text.c_str());
  out->pointers.push_back(nullptr);
  return true;
}

bool Exists(pid_t pid) {
  return pid > 0 && Platform::GetProcessName(pid, nullptr);
}

pid_t GetCurrentId() {
  return getpid();
}

bool FindByBundlePath(const char* path, pid_t* pid, bool nameOnly) {
  std::string bundle;
  pid_t found = -1;
  if (!FindMatch(path, nameOnly, &bundle, &found)) return false;
  if (pid != nullptr) *pid = found;
  return true;
}

bool FindPidByBundlePath(const char* path, BundleCallback callback, void* context) {
  std::string bundle;
  pid_t found = -1;
  if (!FindMatch(path, false, &bundle, &found)) return false;
  if (callback != nullptr) callback(bundle.c_str(), found, context);
  return true;
}

bool OpenURL(const char* url) {
  return url != nullptr && Platform::GetURLOpener().Open(url);
}

}  // namespace Quillmar::Process
