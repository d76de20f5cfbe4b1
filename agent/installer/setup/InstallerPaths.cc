#include "agent/installer/setup/InstallerPaths.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "agent/installer/setup/InstallChecks.h"
#include "agent/installer/setup/PathHelpers.h"
#include "agent/installer/state/InstallerParameters.h"
#include "agent/installer/text/FormatString.h"
#include "agent/installer/text/TextHelpers.h"
#include "core/System/File/File.h"
#include "core/System/File/Paths.h"
#include "core/System/Time/Time.h"
#include "platform/KnownFolders.h"
#include "platform/PrivateFolder.h"

namespace Installer {
namespace {

constexpr char kBootstrapMarker[] = "Quillmar Installer Bootstrap - ";

struct Paths {
  std::string bundle;
  std::string programBundle;
  std::string bootstrap;
  std::string dataFolder;
  std::string target;
  std::string languageName = "English";
  InstallerTempData temp;
};

Paths& State() {
  static Paths* const paths = new Paths();
  return *paths;
}

struct Names {
  std::vector<std::pair<std::string, bool>> entries;  // name, is folder
};

bool CollectName(const Quillmar::File::DirEntry* entry) {
  static_cast<Names*>(entry->context)->entries.emplace_back(entry->name, entry->isFolder != 0);
  return true;
}

// Everything inside `folder` (contents of a folder before the folder), then nothing else.
void RegisterContents(const std::string& folder) {
  Names names;
  Quillmar::File::ProcessDirFast(folder.c_str(), &names, CollectName, /*noFollow=*/true);
  for (const auto& [name, isFolder] : names.entries) {
    std::string path;
    Quillmar::File::PathJoinString(path, folder, name);
    if (isFolder) RegisterContents(path);
    RegisterTemporaryPath(path);
  }
}

void RemoveStaleBootstrapFolders() {
  std::string bundle = ToBackslashPath(State().bundle);
  if (bundle.find(kBootstrapMarker) == std::string::npos) return;
  TrimTrailingChar(bundle, '\\');
  const size_t last = bundle.rfind('\\');
  if (last == std::string::npos) return;
  const std::string parent = bundle.substr(0, last + 1);
  Names names;
  Quillmar::File::ProcessDirFast(parent.c_str(), &names, CollectName, /*noFollow=*/true);
  for (const auto& [name, isFolder] : names.entries) {
    if (name.find(kBootstrapMarker) == std::string::npos) continue;
    std::string path;
    Quillmar::File::PathJoinString(path, parent, name);
    if (ToBackslashPath(State().bundle).find(ToBackslashPath(path)) != std::string::npos) continue;
    if (isFolder) RegisterContents(path);
    RegisterTemporaryPath(path);
  }
}

// The environment's language as "ll" and "ll_RR".
std::pair<std::string, std::string> EnvironmentLanguage() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = getenv(variable);
    if (value == nullptr || *value == '\0' || strcmp(value, "C") == 0 ||
        strcmp(value, "POSIX") == 0) {
      continue;
    }
    std::string text(value);
    text = text.substr(0, text.find_first_of(".@"));
    return {text.substr(0, text.find('_')), text};
  }
  return {"en", "en_US"};
}

std::string LanguageOfName(const std::string& name) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"English", "en"}, {"Korean", "ko"},     {"French", "fr"},    {"German", "de"},
      {"Spanish", "es"}, {"Russian", "ru"},    {"Portuguese", "pt"}, {"Portugese", "pt"},
      {"Italian", "it"}, {"Polish", "pl"},
  };
  for (const auto& [full, code] : kNames) {
    if (name == full) return code;
  }
  return name.substr(0, name.find('_'));
}

// One component of `folder` whose name equals `name` without regard to case ("" when none).
std::string MatchComponent(const std::string& folder, const std::string& name) {
  Names names;
  Quillmar::File::ProcessDirFast(folder.c_str(), &names, CollectName, /*noFollow=*/false);
  for (const auto& [entry, isFolder] : names.entries) {
    if (strcasecmp(entry.c_str(), name.c_str()) == 0) return entry;
  }
  return {};
}

}  // namespace

const std::string& GetBundlePath() { return State().bundle; }
void SetBundlePath(const std::string& folder) { State().bundle = folder; }
const std::string& GetProgramBundle() { return State().programBundle; }
void SetProgramBundle(const std::string& bundle) { State().programBundle = bundle; }
const std::string& GetBootstrapFile() { return State().bootstrap; }
const std::string& GetInstallerDataPath() { return State().dataFolder; }

void SetInstallerDataPath(const std::string& folder) {
  std::string path = ToBackslashPath(folder);
  EnsureTrailingChar(path, '\\');
  State().dataFolder = path;
}

const std::string& GetTargetProductPath() { return State().target; }
void SetTargetProductPath(const std::string& folder) { State().target = folder; }

void SetInstallerDataPaths(const std::string& path) {
  const bool counts = (!path.empty() && PathExists(path)) ||
                      IsInstallerParameterSet(kParamStreamingManifest);
  State().bootstrap = counts ? path : State().programBundle;
  State().dataFolder = ParentFolderOf(State().bootstrap);
  RemoveStaleBootstrapFolders();
}

// ---- The installer temporary folder ----

void BuildInstallerTempData(InstallerTempData& record) {
  record.made = false;
  std::string base;
  if (!Quillmar::Platform::GetKnownFolder(Quillmar::Platform::KnownFolder::kTemporaryItems,
                                          &base)) {
    return;
  }
  base = ToBackslashPath(base);
  EnsureTrailingChar(base, '\\');
  record.path = FormatString("%sQuillmar Installer Temporary Data - %08x\\", base,
                             static_cast<uint32_t>(Quillmar::Time::GetNanoseconds()));
  // New and the user's only: a folder someone else put at this name is never used, and nobody
  // else can put files into this one that the run would take for unpacked data.
  record.made = Quillmar::Platform::CreatePrivateFolder(ToSlashPath(record.path));
}

const InstallerTempData& GetInstallerTempData() {
  if (!State().temp.made) BuildInstallerTempData(State().temp);
  return State().temp;
}

const InstallerTempData& PeekInstallerTempData() { return State().temp; }

void InvalidateInstallerTempData() { State().temp.made = false; }

// ---- Languages ----

std::string PreferredLocalization(const std::vector<std::string>& names) {
  if (names.empty()) return {};
  const auto [language, full] = EnvironmentLanguage();
  for (const std::string& name : names) {
    if (name == full) return name;
  }
  for (const std::string& name : names) {
    if (LanguageOfName(name) == language) return name;
  }
  return names.front();
}

std::string GetSystemLocCode() {
  static const std::pair<const char*, const char*> kCodes[] = {
      {"Korean", "koKR"}, {"French", "frFR"},     {"German", "deDE"},  {"Spanish", "esES"},
      {"Russian", "ruRU"}, {"Portuguese", "ptBR"}, {"Italian", "itIT"}, {"pt_PT", "ptPT"},
      {"zh_TW", "zhTW"},  {"zh_CN", "zhCN"},      {"en_GB", "enGB"},   {"es_MX", "esMX"},
  };
  std::vector<std::string> names = {"English"};
  for (const auto& [name, code] : kCodes) names.push_back(name);
  const std::string chosen = PreferredLocalization(names);
  for (const auto& [name, code] : kCodes) {
    if (chosen == name) return code;
  }
  return "enUS";
}

std::string GetPreferredLocCode() {
  const std::vector<std::string> names = {"English", "en_GB",   "Korean",  "French", "German",
                                          "Italian", "Polish",  "Portugese", "pt_PT", "Russian",
                                          "Spanish", "zh_TW",   "zh_CN"};
  return LocCodeForLanguage(PreferredLocalization(names).c_str());
}

const std::string& GetBundleLanguageName() { return State().languageName; }
void SetBundleLanguageName(const std::string& name) { State().languageName = name; }

// ---- Files ----

std::string FindPathNoCase(const std::string& path) {
  const std::string slash = ToSlashPath(path);
  if (PathExists(slash)) return slash;
  std::vector<std::string> parts;
  SplitPathComponents(slash, parts);
  std::string found = slash.rfind('/', 0) == 0 ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string next = found + parts[i];
    if (!PathExists(next)) {
      const std::string match = MatchComponent(found.empty() ? "." : found, parts[i]);
      if (match.empty()) return {};
      next = found + match;
    }
    found = i + 1 < parts.size() ? next + "/" : next;
  }
  return found;
}

std::string ResolveUIFile(const std::string& name, const InstallerStatus& callerStatus) {
  const std::string& language = GetBundleLanguageName();
  std::vector<std::string> candidates = {
      FormatString("%s%s/%s", GetBundlePath(), language, name),
      FormatString("%s%s", GetBundlePath(), name)};
  if (!callerStatus.IsFailure()) {
    const std::string& temp = GetInstallerTempData().path;
    candidates.push_back(FormatString("%s%s/%s", temp, language, name));
    candidates.push_back(FormatString("%s%s", temp, name));
  }
  for (const std::string& candidate : candidates) {
    const std::string found = FindPathNoCase(candidate);
    if (!found.empty() && Quillmar::File::IsFile(found.c_str())) return found;
  }
  return callerStatus.IsFailure() ? std::string() : name;
}

std::string GetLaunchArguments() {
  std::string text = GetInstallerParameter(kParamLaunchArguments);
  return RemoveChar(text, '"');
}

void ResetInstallerPathsForTesting() {
  Paths& state = State();
  state = Paths();
}

}  // namespace Installer
