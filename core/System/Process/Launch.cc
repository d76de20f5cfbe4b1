#include <unistd.h>

#include <cstring>
#include <string>

#include "core/System/File/Bundle.h"
#include "core/System/File/File.h"
#include "core/System/Process/Process.h"
#include "core/System/Using/ProgramVariant.h"
#include "platform/Elevation.h"
#include "platform/ProcessSpawner.h"
#include "platform/SystemLog.h"

namespace Quillmar::Process {
namespace {

constexpr size_t kPathRoom = 1024;

void SetReason(LaunchResult* result, int32_t reason) {
  if (result != nullptr) result->reason = reason;
}

bool Refuse(LaunchResult* result, int32_t reason) {
  SetReason(result, reason);
  return false;
}

// The program file that `path` names: the file itself, or a bundle folder's executable.
bool FindExecutable(const char* path, std::string* executable) {
  if (path == nullptr || strlen(path) >= kPathRoom) return false;
  std::string clean(path);
  for (char& c : clean) {
    if (c == '\\') c = '/';
  }
  const uint32_t kind = Quillmar::File::GetFileType(clean.c_str());
  if (kind == Quillmar::File::kKindFile) {
    *executable = clean;
    return true;
  }
  if (kind != Quillmar::File::kKindFolder) return false;
  char inside[kPathRoom];
  if (!GetExecutablePath(inside, sizeof inside, clean.c_str()) || !Quillmar::File::IsFile(inside)) {
    return false;
  }
  *executable = inside;
  return true;
}

void Started(pid_t pid, int outputFd, const LaunchParams* params, LaunchResult* result) {
  if (result != nullptr) {
    result->pid = pid;
    result->status = kStatusRunning;
  }
  StartMonitor(pid, outputFd, params, result);
}

bool LaunchElevated(const std::string& executable, const LaunchParams* params,
                    LaunchResult* result) {
  Platform::Elevation& elevation = Platform::GetElevation();
  const Platform::ElevationAnswer answer = elevation.Authorize();
  switch (answer) {
    case Platform::ElevationAnswer::kGranted:
      break;
    case Platform::ElevationAnswer::kRefused:
    case Platform::ElevationAnswer::kCancelled:
      return Refuse(result, kReasonNotAuthorized);
    case Platform::ElevationAnswer::kFailed:
      // The Launcher's build also tells the administrator, with the answer's number.
      if (Using::IsLauncherVariant()) {
        Platform::GetSystemLog().Write("Error Creating Initial Authorization: " +
                                       std::to_string(static_cast<int>(answer)));
      }
      return Refuse(result, kReasonStartFailed);
  }
  Platform::SpawnRequest request;
  request.executable = executable;
  SplitArguments(params, &request.arguments);
  if (params != nullptr) request.input = params->input;
  if (request.arguments.size() > kMaxElevatedArguments) {
    return Refuse(result, kReasonBadArguments);
  }
  // The program's output comes through a pipe, which the monitor drains.
  request.captureOutput = true;
  pid_t pid = -1;
  int outputFd = -1;
  if (const int error = elevation.Execute(request, &pid, &outputFd); error != 0) {
    if (Using::IsLauncherVariant()) {
      Platform::GetSystemLog().Write(std::string("Failed to spawn Elevated process: ") +
                                     std::strerror(error));
    }
    return Refuse(result, kReasonStartFailed);
  }
  Started(pid, outputFd, params, result);
  return true;
}

// The application start: the program with its arguments, from the caller's folder.
bool LaunchApplication(const std::string& executable, const LaunchParams* params,
                       LaunchResult* result) {
  Platform::SpawnRequest request;
  request.executable = executable;
  SplitArguments(params, &request.arguments);
  if (params != nullptr) request.input = params->input;
  pid_t pid = -1;
  if (Platform::GetProcessSpawner().Spawn(request, &pid, nullptr) != 0) {
    return Refuse(result, kReasonStartFailed);
  }
  Started(pid, -1, params, result);
  return true;
}

bool LaunchFromParams(const char* path, LaunchParams* params, pid_t* pid) {
  LaunchResult result;
  const bool ok = LaunchChildProcess(path, params, &result);
  if (pid != nullptr) *pid = result.pid;
  result.monitor.Stop();
  return ok;
}

}  // namespace

bool SplitArguments(const LaunchParams* params, std::vector<std::string>* out) {
  out->clear();
  if (params == nullptr) return true;
  if (params->oneArgumentPerText) {
    *out = params->arguments;
    return true;
  }
  for (const std::string& text : params->arguments) {
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      if (end > start) out->push_back(text.substr(start, end - start));
      start = end + 1;
    }
  }
  return true;
}

bool LaunchChildProcess(const char* path, const LaunchParams* params, LaunchResult* result) {
  if (result != nullptr) {
    result->reason = kReasonNone;
    result->status = kStatusLaunching;
  }
  std::string executable;
  if (!FindExecutable(path, &executable)) return Refuse(result, kReasonNotFound);

  const int32_t mode = params != nullptr ? params->elevation : kElevateWhenSuperuser;
  if (mode == kElevateAlways || (mode == kElevateWhenSuperuser && geteuid() == 0)) {
    return LaunchElevated(executable, params, result);
  }
  if (params != nullptr && (params->options & kOptionPlainTask) != 0) {
    return LaunchWithTask(executable.c_str(), params, result);
  }
  return LaunchApplication(executable, params, result);
}

bool LaunchWithTask(const char* executable, const LaunchParams* params, LaunchResult* result) {
  Platform::SpawnRequest request;
  request.executable = executable != nullptr ? executable : "";
  if (params != nullptr) {
    if (params->workingFolder != nullptr) request.workingFolder = params->workingFolder;
    SplitArguments(params, &request.arguments);
    request.input = params->input;
  }
  pid_t pid = -1;
  if (Platform::GetProcessSpawner().Spawn(request, &pid, nullptr) != 0 || pid <= 0) {
    return Refuse(result, kReasonStartFailed);
  }
  Started(pid, -1, params, result);
  return true;
}

bool LaunchWithArguments(const char* path, ExitCallback callback, uintptr_t context, bool reuse,
                         pid_t* pid) {
  LaunchParams params;
  params.exitCallback = callback;
  params.callbackContext = context;
  params.reuse = reuse;
  return LaunchFromParams(path, &params, pid);
}

bool LaunchWithArgumentText(const char* path, const char* text, ExitCallback callback,
                            uintptr_t context, bool reuse, pid_t* pid, bool wait) {
  LaunchParams params;
  if (text != nullptr) params.arguments.push_back(text);
  params.exitCallback = callback;
  params.callbackContext = context;
  params.reuse = reuse;
  params.wait = wait;
  return LaunchFromParams(path, &params, pid);
}

bool LaunchWithArgumentVector(const char* path, int count, const char* const* texts,
                              ExitCallback callback, uintptr_t context, bool reuse, pid_t* pid,
                              bool wait) {
  LaunchParams params;
  for (int i = 0; i < count && texts != nullptr; ++i) {
    if (texts[i] != nullptr) params.arguments.push_back(texts[i]);
  }
  params.oneArgumentPerText = true;
  params.exitCallback = callback;
  params.callbackContext = context;
  params.reuse = reuse;
  params.wait = wait;
  return LaunchFromParams(path, &params, pid);
}

}  // namespace Quillmar::Process
