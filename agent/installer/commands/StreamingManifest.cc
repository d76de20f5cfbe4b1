#include "agent/installer/commands/StreamingManifest.h"

#include <string>
#include <vector>

#include "agent/installer/commands/CommandBase.h"
#include "agent/installer/files/InstallerFile.h"
#include "agent/installer/jobs/InstalledBytes.h"
#include "agent/installer/rules/BaseProductRules.h"
#include "agent/installer/script/CommandFactory.h"
#include "agent/installer/setup/ProductRules.h"
#include "agent/installer/setup/TomeServices.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/SymbolTable.h"
#include "shared/Components/ComponentRegistry.h"
#include "shared/Version/Version.h"

namespace Installer {

namespace {

constexpr float kManifestWeight = 32768.0f;
constexpr uint64_t kManifestSpace = 2048;

std::string g_cachedText;
ProductConfig::Options g_options;

InstallerStatus UnableToStream(const char* where) {
  return InstallerStatus(kStatusError,
                         LocalizeFormat(std::string("{UnableToInitializeStreaming} "
                                                    "{ContactTechSupport} (") +
                                        where + ")"));
}

// The error of GetStreamingManifestContents.
InstallerStatus NoContents() {
  return UnableToStream("CreateStreamingManifest::GetStreamingManifestContents");
}

}  // namespace

const AttributeParser<CreateStreamingManifest>& CreateStreamingManifest::Attributes() {
  static const AttributeParser<CreateStreamingManifest> table{
      {"path", &CreateStreamingManifest::SetPath},
      {"optional", &CreateStreamingManifest::SetOptional},
      {"conflict", &CreateStreamingManifest::SetConflict}};
  return table;
}

InstallerStatus CreateStreamingManifest::SetPath(const char* value) {
  return ExpandText(value, &m_path);
}

InstallerStatus CreateStreamingManifest::SetOptional(const char* value) {
  return ExpandFlag(value, &m_optional);
}

InstallerStatus CreateStreamingManifest::SetConflict(const char* value) {
  std::string text;
  InstallerStatus status = ExpandText(value, &text);
  if (status.IsFailure()) return status;
  return m_conflict.Parse(text);
}

InstallerStatus CreateStreamingManifest::Validate() {
  if (m_path.empty()) {
    return InstallerStatus::Error(LocalizeFormat(
        "Streaming manifest path for \"%s\" not specified. {ContactTechSupport} "
        "(CreateStreamingManifest::Validate)",
        m_path));
  }
  if (!GetScriptSymbols().HasSymbol("LdapPatchUrl")) {
    return UnableToStream("CreateStreamingManifest::Validate");
  }
  InstallerStatus status = CheckRelativePath(m_path, "CreateStreamingManifest::Validate");
  if (status.IsFailure()) return status;
  return m_uninstall.ValidateForFile();
}

InstallerStatus CreateStreamingManifest::CalculateDiskSpace() {
  SetWeight(kManifestWeight);
  SetRequiredSpace(kManifestSpace);
  return {};
}

InstallerStatus CreateStreamingManifest::ConflictCheck() {
  std::string full;
  InstallerStatus status =
      JoinToFolder(GetInstallerState().targetPath, m_path, "CreateStreamingManifest::ConflictCheck",
                   &full);
  if (status.IsFailure()) return status;
  return OptionalStatus(m_optional,
                        GetCommandConflicts().AddFile(GetInstallerState().pass, full, m_uninstall,
                                                      m_conflict, m_optional));
}

InstallerStatus CreateStreamingManifest::Execute() {
  const InstallerState& state = GetInstallerState();
  std::string full;
  InstallerStatus result =
      JoinToFolder(state.targetPath, m_path, "CreateStreamingManifest::Execute", &full);
  if (result.IsFailure()) return result;
  const std::string writePath = GetCommandConflicts().GetWorkingPath(state.pass, full);

  std::string text;
  result.Merge(GetStreamingManifestContents(&text));
  if (result.IsFailure()) return result;
  result.Merge(WriteManifest(writePath, text, false));
  if (result.IsFailure()) return result;
  AddInstalledBytes(RoundUpTo4096(text.size()));
  return result;
}

InstallerStatus CreateStreamingManifest::GetStreamingManifestContents(std::string* text) {
  if (!g_cachedText.empty()) {
    *text = g_cachedText;
    return {};
  }
  const Symbols& symbols = GetScriptSymbols();
  for (const char* name : {"LdapPatchUrl", "LdapProductCode", "LdapProductVariant"}) {
    if (!symbols.HasSymbol(name)) return NoContents();
  }
  if (!GetProductData().HasSymbol("ProductLocaleCode")) return NoContents();
  const std::string patchUrl = symbols.Expand("{LdapPatchUrl}");
  const std::string locale = GetProductData().Expand("{ProductLocaleCode}");
  const std::string variant = symbols.Expand("{LdapProductVariant}");
  const std::string productCode = symbols.Expand("{LdapProductCode}");

  // The product's configuration source names the program in the version query; rules without
  // one cannot stream.
  auto* rules = dynamic_cast<BaseProductSpecific*>(&GetProductRules());
  Version::ComponentRegistry* registry = rules != nullptr ? rules->ProductConfig() : nullptr;
  if (registry == nullptr) return NoContents();
  const Version::ProgramCode program = Version::ProgramCode::FromText(productCode);
  const Version::ProgramCode component = Version::ProgramCode::FromText(locale);
  ProductConfig config(registry->ProductKind(), program, g_options);

  const std::vector<Version::VersionRecord> records = {
      {Version::ProgramCode::FromText("Orvo"), Version::ProgramCode::FromText("Win"), "", "1"},
      {Version::ProgramCode::FromText("Daza"), Version::ProgramCode::FromText("cdn"), "", "1"},
      {program, component, "", variant}};
  if (!config.CollectRecords(records, patchUrl)) return NoContents();
  std::string built;
  // A configuration that could not be loaded names no server: such a manifest cannot stream.
  if (!config.WriteStreamingConfig(program, component, variant, &built) || !config.IsLoaded()) {
    return NoContents();
  }
  g_cachedText = built;
  *text = std::move(built);
  return {};
}

InstallerStatus CreateStreamingManifest::WriteManifest(const std::string& path,
                                                       const std::string& text, bool create) {
  InstallerStatus result;
  InstallerFile file;
  if (create) {
    result.Merge(file.Create(path));
    result.Merge(file.Close());
    if (result.IsFailure()) return result;
  }
  result.Merge(file.Open(path));
  if (result.IsFailure()) return result;
  const auto size = static_cast<uint32_t>(text.size());
  result.Merge(file.Overwrite(size, text.data()));
  // A longer file already at the path would keep its tail behind the text.
  if (!result.IsFailure()) result.Merge(file.Resize(size));
  InstallerStatus closed = file.Close();
  result.Merge(closed);
  return result;
}

void ClearStreamingManifestCache() {
  g_cachedText.clear();
}

void SetStreamingManifestOptionsForTesting(const ProductConfig::Options& options) {
  g_options = options;
}

void RegisterStreamingManifestCommand() {
  RegisterCommand("CreateStreamingManifest", &CreateCommand<CreateStreamingManifest>);
  // The installer's own manifest is built from the same text.
  TomeServices& services = GetTomeServices();
  services.buildManifest = &CreateStreamingManifest::GetStreamingManifestContents;
  services.clearManifestCache = &ClearStreamingManifestCache;
}

}  // namespace Installer
