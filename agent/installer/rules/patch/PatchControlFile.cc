#include "agent/installer/rules/patch/PatchControlFile.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "agent/installer/archives/KVXFile.h"
#include "agent/installer/files/InstallerFile.h"
#include "agent/installer/rules/patch/PatcherRules.h"
#include "agent/installer/rules/patch/VersionChecks.h"
#include "agent/installer/state/InstallerParameters.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/TextReader.h"

namespace Installer {
namespace {

enum Keyword {
  kNone,
  kPatchIndex,
  kFileLessThan,
  kFileEqual,
  kFileNotEqual,
  kProductLessThan,
  kProductEqual,
  kProductNotEqual,
  kSetLauncher,
  kLanguage,
  kTest,
  kComponentPatch,
  kUniversal,
  kTargetVersion,
  kPatchVersion,
  kClosedBetaHack,
  kIgnoreBackupKvx,
  kFixFonts,
  kComponent,
  kComponentLessThan,
  kComponentEqual,
  kComponentNotEqual,
  kToolsPatch,
  kRepairlist,
  kProductCode,
  kDestBaseBuild,
  kQorPatchIndex,
  kSourceBaseBuild,
  kSourceVersion,
  kStandaloneBundle,
  kAllowPatchSplitting,
  kDontRestartLauncher,
  kPatchType,
  kManifestFile,
  kStandalonePatch,
  kFileGreaterThanEqual,
  kMigrationPatch,
};

constexpr std::pair<const char*, Keyword> kKeywords[] = {
    {"PatchIndex", kPatchIndex},
    {"FileVersionLessThan", kFileLessThan},
    {"FileVersionEqualTo", kFileEqual},
    {"FileVersionNotEqualTo", kFileNotEqual},
    {"ProductVersionLessThan", kProductLessThan},
    {"ProductVersionEqualTo", kProductEqual},
    {"ProductVersionNotEqualTo", kProductNotEqual},
    {"SetLauncher", kSetLauncher},
    {"Language", kLanguage},
    {"Test", kTest},
    {"ComponentPatch", kComponentPatch},
    {"Universal", kUniversal},
    {"TargetVersion", kTargetVersion},
    {"PatchVersion", kPatchVersion},
    {"ClosedBetaHack", kClosedBetaHack},
    {"IgnoreBackupKvx", kIgnoreBackupKvx},
    {"FixFonts", kFixFonts},
    {"Component", kComponent},
    {"ComponentVersionLessThan", kComponentLessThan},
    {"ComponentVersionEqualTo", kComponentEqual},
    {"ComponentVersionNotEqualTo", kComponentNotEqual},
    {"ToolsPatch", kToolsPatch},
    {"Repairlist", kRepairlist},
    {"ProductCode", kProductCode},
    {"DestBaseBuildNumber", kDestBaseBuild},
    {"QorPatchIndex", kQorPatchIndex},
    {"SourceBaseBuildNumber", kSourceBaseBuild},
    {"SourceVersion", kSourceVersion},
    {"StandaloneBundle", kStandaloneBundle},
    {"AllowPatchSplitting", kAllowPatchSplitting},
    {"DontRestartLauncher", kDontRestartLauncher},
    {"PatchType", kPatchType},
    {"ManifestFile", kManifestFile},
    {"StandalonePatch", kStandalonePatch},
    {"FileVersionGreaterThanEqual", kFileGreaterThanEqual},
    {"MigrationPatch", kMigrationPatch},
};

Keyword Lookup(std::string_view word) {
  for (const auto& [text, keyword] : kKeywords) {
    if (word == text) return keyword;
  }
  return kNone;
}

bool IsSpace(char c) {
  return isspace(static_cast<unsigned char>(c)) != 0;
}

// The keyword and the rest of the line after the blanks that follow it.
void SplitLine(const std::string& line, std::string* keyword, std::string* value) {
  size_t start = 0;
  while (start < line.size() && IsSpace(line[start])) ++start;
  size_t end = start;
  while (end < line.size() && !IsSpace(line[end])) ++end;
  *keyword = line.substr(start, end - start);
  while (end < line.size() && IsSpace(line[end])) ++end;
  *value = line.substr(end);
}

// The build number lines do not apply to the launcher's own components.
bool IsLauncherComponent(const std::string& component) {
  return component == "orvo-bin" || component == "orvo-base";
}

class LineApplier {
 public:
  LineApplier(PatcherSpecific& patcher, const std::string& folder, PatchCmdRecord& info)
      : m_patcher(patcher), m_settings(patcher.Settings()), m_folder(folder), m_info(info) {}

  // The status of the line, to be merged.
  InstallerStatus Apply(Keyword keyword, const std::string& value) {
    const bool streaming = m_patcher.UsesInstallerStreaming();
    switch (keyword) {
      case kPatchIndex:
      case kQorPatchIndex: {
        const int32_t index = atoi(value.c_str());
        if (index < 2 || index > m_patcher.MaxPatchIndex()) {
          return InstallerStatus::Error(
              LocalizeFormat("Invalid PatchIndex \"%d\". {ContactTechSupport}", index));
        }
        m_info.patchIndex = index - 1;
        return {};
      }
      case kFileLessThan:
      case kProductLessThan:
        return MigrationTest(streaming, value);
      case kFileEqual:
      case kProductEqual:
        return streaming ? InstallerStatus() : FileTest(value, &ExactVersionMessage);
      case kFileNotEqual:
      case kProductNotEqual:
        return streaming ? InstallerStatus() : FileTest(value, &NotExpectingVersionMessage);
      case kFileGreaterThanEqual:
        return FileTest(value, &OrNewerVersionMessage);
      case kComponentLessThan:
        return CompareVersion(m_patcher, m_folder, value, &OrOlderVersionMessage);
      case kComponentEqual:
        return CompareVersion(m_patcher, m_folder, value, &ExactVersionMessage);
      case kComponentNotEqual:
        return CompareVersion(m_patcher, m_folder, value, &NotExpectingVersionMessage);
      case kSetLauncher:
        m_info.launcher = ParseQuotedPath(value);
        return {};
      case kLanguage:
        return ParseLocaleCode(value, &m_info.language);
      case kTest:
        m_info.shortcutName.clear();
        return {};
      case kComponentPatch:
        if (value == "tools") m_settings.tools = true;
        m_info.component = value;
        return {};
      case kComponent:
        m_info.component = value;
        return {};
      case kUniversal:
        m_info.patchIndex = 0;
        m_info.universal = true;
        return {};
      case kTargetVersion:
        m_settings.targetVersion = value;
        return {};
      case kSourceVersion:
        m_settings.sourceVersion = value;
        return {};
      case kPatchVersion:
        m_info.patchVersion = value;
        return {};
      case kClosedBetaHack:
      case kToolsPatch:
        m_settings.tools = true;
        return {};
      case kIgnoreBackupKvx:
        m_settings.ignoreBackupKvx = true;
        return {};
      case kProductCode:
        return m_patcher.CheckProductCode(m_folder, value);
      case kDestBaseBuild:
        if (!IsLauncherComponent(m_info.component)) m_info.destinationBaseBuild = value;
        return {};
      case kSourceBaseBuild:
        if (!IsLauncherComponent(m_info.component)) m_info.sourceBaseBuild = value;
        return {};
      case kAllowPatchSplitting:
        m_settings.allowSplitting = true;
        return {};
      case kDontRestartLauncher:
        GetInstallerState().launchOnShutdown = false;
        return {};
      case kPatchType:
        m_info.patchType = value == "RetailToPTR" ? 1 : value == "PTRToPTR" ? 2 : 0;
        return {};
      case kManifestFile:
        m_settings.manifestFile =
            strncasecmp(value.c_str(), "http://", 7) == 0 ? value : m_folder + value;
        return {};
      case kStandalonePatch:
        m_settings.standalone = true;
        return {};
      case kMigrationPatch:
        m_settings.migration = value.empty() ? 1 : atoi(value.c_str());
        return {};
      case kFixFonts:
      case kRepairlist:
      case kStandaloneBundle:
      case kNone:
        return {};
    }
    return {};
  }

 private:
  InstallerStatus FileTest(const std::string& value, VersionChecker checker) {
    return ParseVersionCheck(m_patcher, m_folder, value, &ReadBundleVersionParts, checker);
  }

  // The older-than tests only decide whether a migration patch migrates: a failed test turns
  // the migration off, and never fails the patch.
  InstallerStatus MigrationTest(bool streaming, const std::string& value) {
    if (streaming) return {};
    const InstallerStatus status = FileTest(value, &OrOlderVersionMessage);
    if (m_settings.migration == 0 || m_settings.standalone) return {};
    if (status.Code() > kStatusInformation) {
      m_settings.migration = 0;
      return {};
    }
    return status;
  }

  PatcherSpecific& m_patcher;
  PatcherSettings& m_settings;
  const std::string& m_folder;
  PatchCmdRecord& m_info;
};

}  // namespace

InstallerStatus ApplyPatchCmd(PatcherSpecific& patcher, const std::string& installFolder,
                              const std::string& bytes, PatchCmdRecord& info) {
  InstallerStatus merged;
  TextReader reader;
  reader.Attach(bytes.data(), bytes.size());
  LineApplier applier(patcher, installFolder, info);
  while (!reader.AtEnd()) {
    std::string keyword;
    std::string value;
    SplitLine(reader.ReadLine(), &keyword, &value);
    merged.Merge(applier.Apply(Lookup(keyword), value));
    if (merged.IsFailure()) return merged;
  }
  if (info.universal) patcher.Settings().sourceVersion = "Universal";
  if (IsInstallerParameterSet(kParamMinimumPatchIndex) && info.patchIndex < 2) {
    info.patchIndex = 2;
  }
  return merged;
}

InstallerStatus ReadPatchCmd(PatcherSpecific& patcher, const std::string& installFolder,
                             uint64_t archive, PatchCmdRecord& info, const std::string& name) {
  patcher.Settings().tools = false;
  ByteBuffer bytes;
  const InstallerStatus read =
      IsInstallerParameterSet(kParamPatchControlFile)
          ? ReadWholeFile(GetInstallerParameter(kParamPatchControlFile), &bytes)
          : ReadArchiveFile(name, archive, &bytes);
  if (read.IsFailure()) return read;
  return ApplyPatchCmd(patcher, installFolder, std::string(bytes.begin(), bytes.end()), info);
}

InstallerStatus ParseLocaleCode(const std::string& value, std::string* code) {
  char word[5] = {};
  if (sscanf(value.c_str(), "%4s", word) != 1 || std::string_view(word).size() != 4) {
    return InstallerStatus::Error(LocalizeFormat(
        "Locale code not recognized: \"%s\". {ContactTechSupport} (SetLanguage)", value));
  }
  *code = word;
  return {};
}

std::string ParseQuotedPath(const std::string& value) {
  std::string path;
  if (!value.empty() && value[0] == '"') {
    const size_t end = value.find('"', 1);
    path = value.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  } else {
    size_t end = 0;
    while (end < value.size() && !IsSpace(value[end])) ++end;
    path = value.substr(0, end);
  }
  if (path.size() > 255) path.resize(255);
  constexpr std::string_view kPrefix = "$(InstallPath)\\";
  if (path.compare(0, kPrefix.size(), kPrefix) == 0) path.erase(0, kPrefix.size());
  return path;
}

}  // namespace Installer
