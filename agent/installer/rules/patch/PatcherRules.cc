#include "agent/installer/rules/patch/PatcherRules.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>

#include "agent/installer/archives/KVXArchive.h"
#include "agent/installer/archives/KVXFile.h"
#include "agent/installer/rules/patch/PatchControlFile.h"
#include "agent/installer/rules/patch/PatchRun.h"
#include "agent/installer/rules/patch/PatchScript.h"
#include "agent/installer/setup/InstallerPaths.h"
#include "agent/installer/setup/InstallerStreaming.h"
#include "agent/installer/setup/TomeServices.h"
#include "agent/installer/state/InstallerParameters.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/FormatString.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/text/TextHelpers.h"
#include "core/System/File/File.h"
#include "core/System/File/Paths.h"

namespace Installer {
namespace {

constexpr uint32_t kPatchArchivePriority = 1000;
constexpr uint32_t kPatchArchiveFlags = 0x8000;
constexpr uint32_t kExecutableArchiveFlag = 0x20;
constexpr size_t kInternalArchiveLimit = 1023;
constexpr int32_t kDetailStreaming = 110;

PatchScriptWriter g_scriptWriter = &GeneratePatchScript;

bool ContainsNoCase(const std::string& text, const std::string& part) {
  return std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
           return tolower(static_cast<unsigned char>(a)) == tolower(static_cast<unsigned char>(b));
         }) != text.end();
}

using OpenArchives = std::vector<std::unique_ptr<KVXArchive>>;

// The patch sources: the slot-20 list, else the install data archive the loader opened, relative
// to the installer data folder (it then becomes the list's only entry).
std::vector<std::string> PatchSources() {
  std::vector<std::string>& list = GetInstallerParameterList();
  if (list.empty()) {
    std::string internal = ToBackslashPath(GetScriptSymbols().Expand("{InternalArchive}"));
    if (internal.size() > kInternalArchiveLimit) internal.resize(kInternalArchiveLimit);
    const std::string& dataFolder = GetInstallerDataPath();
    if (!dataFolder.empty() && ContainsNoCase(internal, dataFolder)) {
      internal.erase(0, dataFolder.size());
    }
    SetInstallerParameter(internal, kParamPatchArchives);
  }
  return list;
}

// A source that is missing is skipped; one that is there but cannot be opened (a damaged
// download) fails the check with the archive layer's message.
OpenArchives OpenPatchSources(const std::vector<std::string>& sources, InstallerStatus* status) {
  OpenArchives opened;
  for (const std::string& source : sources) {
    const std::string path = GetInstallerDataPath() + source;
    const bool executable = strcasecmp(Quillmar::File::GetExtensionPart(path.c_str()), "exe") == 0;
    auto archive = std::make_unique<KVXArchive>();
    const InstallerStatus open =
        archive->Open(ToSlashPath(path), kPatchArchivePriority,
                      kPatchArchiveFlags | (executable ? kExecutableArchiveFlag : 0));
    if (open.IsOk()) {
      opened.push_back(std::move(archive));
    } else if (archive->ExistsOnDisk()) {
      status->Merge(open);
      break;
    }
  }
  return opened;
}

void CloseAll(OpenArchives& archives) {
  for (auto& archive : archives) archive->Close();
  archives.clear();
}

// "patch.cmd", or the one of the patch locale's folder when the archive holds it.
std::string ControlFileName(uint64_t archive) {
  if (!GetProductDefs().HasSymbol("patchLocale")) return "patch.cmd";
  const std::string localized = GetProductDefs().Expand("{patchLocale}\\patch.cmd");
  ByteBuffer bytes;
  return ReadArchiveFile(localized, archive, &bytes).IsOk() ? localized : "patch.cmd";
}

}  // namespace

void SetDataSetCode(DataSetCode& entry, const std::string& code) {
  entry.fill(0);
  code.copy(entry.data(), 4);
}

PatcherSpecific::PatcherSpecific() = default;

void PatcherSpecific::SetCodeTable(std::initializer_list<const char*> codes) {
  m_codeTable.fill(nullptr);
  size_t slot = 0;
  for (const char* code : codes) {
    if (slot < m_codeTable.size()) m_codeTable[slot++] = code;
  }
}

bool PatcherSpecific::UsesInstallerStreaming() {
  const auto& initialized = GetTomeServices().streamingInitialized;
  return initialized && initialized();
}

std::string PatcherSpecific::DisplayName() {
  if (m_settings.tools) {
    return FormatString(
        GetScriptSymbols().Expand("{ProductName} Tools (<span class=\"ver\">%s</span>)"),
        m_settings.targetVersion);
  }
  return FormatString(GetScriptSymbols().Expand("{ProductName} (<span class=\"ver\">%s</span> - "
                                                "<span class=\"ver\">%s</span>)"),
                      m_settings.sourceVersion, m_settings.targetVersion);
}

const char* PatcherSpecific::InternName(const std::string& name) {
  for (const std::string& pooled : m_pool) {
    if (pooled == name) return pooled.c_str();
  }
  const size_t room = kNamePoolBytes - m_poolBytes;
  if (room <= 1) return "";
  m_pool.push_back(name.substr(0, room - 1));
  m_poolBytes += m_pool.back().size() + 1;
  return m_pool.back().c_str();
}

InstallerStatus PatcherSpecific::GenerateScript(const PatchScriptRequest& request) {
  return g_scriptWriter(*this, request);
}

InstallerStatus PatcherSpecific::SelectArchiveCodes(DataSetCodeList& codes,
                                                    const std::string& installPath,
                                                    const PatchFileTable& table) {
  InstallerStatus result;
  DataSetCodeList installed{};
  result.Merge(SetLanguage(installPath, installed));
  if (result.IsFailure()) return result;
  std::set<std::string> used;
  for (const auto& [name, record] : table) used.insert(record.code);
  for (const auto& [number, entry] : m_settings.migrations) used.insert(entry.code);
  size_t next = 0;
  for (const DataSetCode& entry : installed) {
    if (entry[0] == '\0') break;
    if (used.count(CodeText(entry)) != 0 && next < codes.size()) codes[next++] = entry;
  }
  return result;
}

InstallerStatus PatcherSpecific::WriteTempCleanup(LineWriter& writer,
                                                  const std::string& recordedPath,
                                                  const DataSetCodeList& /*codes*/) {
  return WriteTempCleanupSection(writer, recordedPath);
}

InstallerStatus PatcherSpecific::WritePostPatchActions(LineWriter& writer,
                                                       const PatchCmdRecord& info) {
  return WritePostPatchSection(writer, info);
}

InstallerStatus PatcherSpecific::WriteScriptEnd(TextFileWriter& writer, int32_t openArchives) {
  return WriteScriptEndSection(writer, openArchives);
}

void SetPatchScriptWriter(PatchScriptWriter writer) {
  g_scriptWriter = writer != nullptr ? writer : &GeneratePatchScript;
}

InstallerStatus PatcherSpecific::CheckVersion(uint64_t /*archive*/) {
  InstallerStatus result;
  if (GetScriptSymbols().HasSymbol("SubNameRegistryKey")) {
    const std::string key = GetScriptSymbols().Expand("{SubNameRegistryKey}");
    if (!key.empty()) SetSubNameRegistryKey(key);
  }

  std::string folder;
  result.Merge(FindInstalledProduct(&folder, &m_uninstallFolder, true));
  if (result.IsFailure()) return result;
  SetTargetProductPath(folder);
  InstallerState& state = GetInstallerState();
  state.installPath = folder;
  state.uninstallFolder = m_uninstallFolder;
  const int32_t level = InstalledExpansionLevel(folder);

  OpenArchives archives = OpenPatchSources(PatchSources(), &result);
  if (result.IsFailure()) {
    CloseAll(archives);
    return result;
  }
  PatchCmdRecord info;
  for (auto& archive : archives) {
    const uint64_t handle = archive->GetHandle();
    result.Merge(ReadPatchCmd(*this, folder, handle, info, ControlFileName(handle)));
    if (result.IsFailure()) {
      CloseAll(archives);
      return result;
    }
  }

  // A patch made for another language of the product than the one installed is refused before
  // any script exists.
  if (!info.language.empty()) {
    std::string installed;
    if (!DetectProductLocale(info.language, &installed) && !installed.empty()) {
      CloseAll(archives);
      result.Merge(InstallerStatus::ErrorWithDetail(
          LocalizeFormat("{InstallationIsLocale%sButPatchIsForLocale%s}", installed,
                         info.language),
          {kDetailFileProblem, {}}));
      return result;
    }
  }

  PatchScriptRequest request;
  request.expansionLevel = level;
  request.installPath = folder;
  request.info = info;
  request.recordedInstallPath = state.installPath;
  for (const auto& archive : archives) request.archives.push_back(archive->GetHandle());
  request.closeArchives = [&archives] {
    for (auto& archive : archives) archive->Close();
  };
  result.Merge(GenerateScript(request));
  CloseAll(archives);
  if (result.IsFailure()) return result;
  BaseArchiveList("", 0, 0).clear();

  if (IsInstallerParameterSet(kParamStreamingManifest)) {
    m_settings.manifestFile = GetInstallerParameter(kParamStreamingManifest);
  }
  if (!m_settings.manifestFile.empty()) {
    const auto& start = GetTomeServices().startStreaming;
    if (start && start(m_settings.manifestFile, folder)) {
      SetInstallerStreamingStarted(true);
      Quillmar::File::SetWorkingDirectory(ToSlashPath(folder).c_str());
    } else {
      result.Merge(InstallerStatus::ErrorWithDetail(
          LocalizeFormat("{UnableToInitializeStreaming} {ContactTechSupport}"),
          {kDetailStreaming, {}}));
    }
  }
  return result;
}

}  // namespace Installer
