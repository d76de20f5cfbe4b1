#include "agent/service/admin/switcher/Switcher.h"

#include <poll.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>

#include "agent/service/core/Options.h"
#include "core/System/File/Bundle.h"
#include "core/System/File/File.h"
#include "platform/Elevation.h"
#include "platform/ProcessSpawner.h"

namespace Vedev::Switcher {
namespace {

constexpr char kAdminSwitch[] = "--switcheradmin";
constexpr char kPortOption[] = "--adminport=";
constexpr char kRetailSwitch[] = "--switcherretail";
constexpr char kBetaSwitch[] = "--switcherbeta";
constexpr char kPtrSwitch[] = "--switcherptr";
constexpr char kTestSwitch[] = "--testagentadmin";
constexpr char kLocaleOption[] = "--locale=";
constexpr size_t kMaxLocaleLength = 15;
constexpr char kLocaleCharacters[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
constexpr size_t kSecretDigits = 32;
constexpr char kAgentBundle[] = "Vedev.app";
constexpr char kFolderPrefix[] = "Vedev.";
constexpr size_t kFolderPrefixLength = sizeof kFolderPrefix - 1;
constexpr size_t kMaxNumberDigits = 9;
// How long one look at the started Vedev waits for its output.
constexpr int kPollMilliseconds = 50;

bool IsSecret(const std::string& text) {
  return text.size() == kSecretDigits &&
         text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

bool AllDigits(const std::string& text) {
  for (char c : text) {
    if (!isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The channel word and number of a bundle folder name ("Vedev.7" retail 7, "Vedev.beta.12"
// beta 12); false for any other name.
bool ReadFolderName(const std::string& name, std::string* channel, int32_t* number) {
  if (name.size() < kFolderPrefixLength ||
      strncasecmp(name.c_str(), kFolderPrefix, kFolderPrefixLength) != 0)
    return false;
  const std::string rest = name.substr(kFolderPrefixLength);
  const size_t dot = rest.find('.');
  std::string digits = rest;
  *channel = "retail";
  if (dot != std::string::npos) {
    *channel = rest.substr(0, dot);
    digits = rest.substr(dot + 1);
    if (channel->empty()) return false;
    for (char c : *channel) {
      if (!isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    }
  }
  if (!AllDigits(digits) || digits.size() > kMaxNumberDigits) return false;
  *number = digits.empty() ? 0 : std::stoi(digits);
  return true;
}

struct Search {
  std::string folder;
  std::string channel;
  int32_t best = -1;
  std::string bundle;
};

bool ConsiderFolder(const Quillmar::File::DirEntry* entry) {
  auto* search = static_cast<Search*>(entry->context);
  std::string channel;
  int32_t number = 0;
  if (!entry->isFolder || !ReadFolderName(entry->name, &channel, &number) ||
      strcasecmp(channel.c_str(), search->channel.c_str()) != 0 || number <= search->best)
    return true;
  const std::string bundle = search->folder + "/" + entry->name + "/" + kAgentBundle;
  char executable[1024];
  if (Quillmar::Process::GetExecutablePath(executable, sizeof executable, bundle.c_str()) &&
      Quillmar::File::IsFile(executable)) {
    search->best = number;
    search->bundle = bundle;
  }
  return true;
}

// Waits for the started Vedev's first output, its end or the time-out.
int AwaitStart(pid_t pid, int output, const Settings& settings) {
  Quillmar::Platform::ProcessSpawner& spawner = Quillmar::Platform::GetProcessSpawner();
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(settings.startTimeoutMs);
  bool open = output >= 0;
  for (;;) {
    if (open) {
      pollfd entry{output, POLLIN, 0};
      if (poll(&entry, 1, kPollMilliseconds) > 0) {
        char byte = 0;
        const ssize_t count = read(output, &byte, 1);
        if (count > 0) return kStarted;
        if (count == 0) open = false;  // no output will come: wait for its end
      }
    }
    int status = 0;
    const uint32_t wait = open ? 0 : kPollMilliseconds;
    if (spawner.WaitForExit(pid, wait, &status) != Quillmar::Platform::ChildState::kRunning) {
      // The privilege helper tells a refused or dismissed prompt by these statuses.
      return status == 126 || status == 127 ? kDeclined : kStartFailed;
    }
    if (std::chrono::steady_clock::now() >= deadline) return kStartFailed;
  }
}

// Starts the user's Vedev with this process's rights and waits until it runs.
int StartUserAgent(const char* executable, const Request& request, const Settings& settings) {
  Quillmar::Platform::SpawnRequest spawn;
  spawn.executable = executable;
  if (!request.locale.empty()) spawn.arguments.push_back(kLocaleOption + request.locale);
  spawn.captureOutput = true;
  pid_t pid = -1;
  int output = -1;
  if (Quillmar::Platform::GetProcessSpawner().Spawn(spawn, &pid, &output) != 0) return kStartFailed;
  Settings userSettings = settings;
  userSettings.startTimeoutMs = settings.userStartTimeoutMs;
  const int code = AwaitStart(pid, output, userSettings);
  if (output >= 0) close(output);
  return code == kDeclined ? kStartFailed : code;  // nobody was asked anything
}

// The user's Vedev: one channel switch and at most one locale.
int ParseUserArguments(const std::vector<std::string>& arguments, Request* request) {
  bool channel = false;
  bool locale = false;
  for (const std::string& argument : arguments) {
    if ((argument == kRetailSwitch || argument == kBetaSwitch || argument == kPtrSwitch) &&
        !channel) {
      request->channel = argument == kBetaSwitch  ? "beta"
                         : argument == kPtrSwitch ? "ptr"
                                                  : "retail";
      channel = true;
    } else if (argument.rfind(kLocaleOption, 0) == 0 && !locale) {
      const std::string word = argument.substr(sizeof kLocaleOption - 1);
      if (word.empty() || word.size() > kMaxLocaleLength ||
          word.find_first_not_of(kLocaleCharacters) != std::string::npos) {
        return kBadArgument;
      }
      request->locale = word;
      locale = true;
    } else {
      return kBadArgument;
    }
  }
  return channel ? kStarted : kBadArgument;
}

}  // namespace

int ParseArguments(const std::vector<std::string>& arguments, Request* request) {
  bool userRole = true;
  for (const std::string& argument : arguments) {
    if (argument == kAdminSwitch) userRole = false;
  }
  if (userRole) return ParseUserArguments(arguments, request);
  request->admin = true;
  bool admin = false;
  bool port = false;
  bool channel = false;
  bool test = false;
  for (const std::string& argument : arguments) {
    if (argument == kAdminSwitch && !admin) {
      admin = true;
    } else if (argument.rfind(kPortOption, 0) == 0 && !port) {
      const std::string digits = argument.substr(sizeof kPortOption - 1);
      if (digits.empty() || digits.size() > 5 || !AllDigits(digits)) return kBadArgument;
      const int value = std::stoi(digits);
      if (value < 1 || value > 65535) return kBadArgument;
      request->port = value;
      port = true;
    } else if ((argument == kBetaSwitch || argument == kPtrSwitch) && !channel) {
      request->channel = argument == kBetaSwitch ? "beta" : "ptr";
      channel = true;
    } else if (argument == kTestSwitch && !test) {
      request->testAgentAdmin = true;
      test = true;
    } else if (argument.rfind(kParentSecretArgument, 0) == 0 && request->parentSecret.empty() &&
               !request->parentSecretOnInput) {
      const std::string value = argument.substr(strlen(kParentSecretArgument));
      if (value == kParentSecretOnInput) {
        request->parentSecretOnInput = true;
      } else if (IsSecret(value)) {
        request->parentSecret = value;
      } else {
        return kBadArgument;
      }
    } else {
      return kBadArgument;
    }
  }
  return admin && port ? kStarted : kBadArgument;
}

std::string FindAgent(const std::string& folder, const std::string& channel) {
  Search search;
  search.folder = folder;
  while (search.folder.size() > 1 && search.folder.back() == '/') search.folder.pop_back();
  search.channel = channel;
  Quillmar::File::ProcessDirFast(search.folder.c_str(), &search, &ConsiderFolder, true);
  return search.bundle;
}

int Run(const std::vector<std::string>& arguments, const std::string& folder,
        const Settings& settings) {
  Request request;
  if (ParseArguments(arguments, &request) != kStarted) return kBadArgument;
  if (request.parentSecretOnInput) {
    request.parentSecret = ReadParentSecretLine(settings.secretInput);
    if (!IsSecret(request.parentSecret)) return kBadArgument;
  }
  const std::string bundle = FindAgent(folder, request.channel);
  if (bundle.empty()) return kNoAgent;
  char executable[1024];
  if (!Quillmar::Process::GetExecutablePath(executable, sizeof executable, bundle.c_str()))
    return kNoAgent;

  if (!request.admin) return StartUserAgent(executable, request, settings);

  Quillmar::Platform::Elevation& elevation = Quillmar::Platform::GetElevation();
  switch (elevation.Authorize()) {
    case Quillmar::Platform::ElevationAnswer::kGranted:
      break;
    case Quillmar::Platform::ElevationAnswer::kRefused:
    case Quillmar::Platform::ElevationAnswer::kCancelled:
      return kDeclined;
    case Quillmar::Platform::ElevationAnswer::kFailed:
      return kStartFailed;
  }
  Quillmar::Platform::SpawnRequest spawn;
  spawn.executable = executable;
  spawn.arguments.push_back(kPortOption + std::to_string(request.port));
  if (request.testAgentAdmin) spawn.arguments.push_back(kTestSwitch);
  if (!request.parentSecret.empty()) {
    spawn.arguments.push_back(std::string(kParentSecretArgument) + kParentSecretOnInput);
    spawn.input = request.parentSecret + "\n";
  }
  spawn.captureOutput = true;
  pid_t pid = -1;
  int output = -1;
  if (elevation.Execute(spawn, &pid, &output) != 0) return kStartFailed;
  const int code = AwaitStart(pid, output, settings);
  if (output >= 0) close(output);
  return code;
}

}  // namespace Vedev::Switcher
