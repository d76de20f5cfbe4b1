#include "agent/installer/script/FileListParser.h"

#include "agent/installer/script/CommandFactory.h"
#include "agent/installer/script/ScriptElements.h"
#include "agent/installer/script/ScriptServices.h"
#include "agent/installer/state/AttributeTable.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/SymbolTable.h"
#include "platform/ServiceSlot.h"

namespace Installer {

namespace {

class DefaultScriptServices final : public IScriptServices {
 public:
  bool IsDatasetSelected(const std::vector<std::string>& names) override { return true; }
  std::string InstallerDataPath() override { return {}; }
  void AppendMessage(const std::string& text) override {}
  InstallerStatus ReadPatchList(uint64_t archive, PatchListTable& table) override { return {}; }
};

Quillmar::Platform::ServiceSlot<IScriptServices> g_services;

InstallerStatus Unrecognized(const char* name) {
  return InstallerStatus::Error(FormatString(
      "Unrecognized attribute \"%s\". (AttributeParser::Parse)", name != nullptr ? name : ""));
}

}  // namespace

IScriptServices& GetScriptServices() {
  return g_services.GetOrSystem<DefaultScriptServices>();
}

IScriptServices* SetScriptServices(IScriptServices* services) {
  return g_services.Install(services);
}

// ---- Datasets ----

InstallerStatus DatasetParser::AddName(const char* value) {
  m_names.emplace_back(value);
  m_pushedThisStart = true;
  return {};
}

void DatasetParser::UpdateActive() {
  m_active = m_names.empty() || GetScriptServices().IsDatasetSelected(m_names);
}

InstallerStatus DatasetParser::StartDataset(const char** attributes) {
  static const AttributeParser<DatasetParser> table{{"name", &DatasetParser::AddName}};
  m_pushedThisStart = false;
  const InstallerStatus status = table.ParseAll(*this, attributes);
  // The end tag removes exactly what this start pushed (a name, or nothing).
  m_pushed.push_back(m_pushedThisStart);
  if (status.Code() > kStatusWarning) return status;
  UpdateActive();
  return status;
}

InstallerStatus DatasetParser::EndDataset() {
  if (!m_pushed.empty()) {
    if (m_pushed.back() && !m_names.empty()) m_names.pop_back();
    m_pushed.pop_back();
  }
  UpdateActive();
  return {};
}

// ---- Dispatch ----

InstallerStatus FileListParser::StartElement(const char* name, const char** attributes) {
  const ElementEntry* entry = FindStartElement(name);
  if (entry == nullptr) return Unrecognized(name);
  return (this->*entry->handler)(attributes, entry->className);
}

InstallerStatus FileListParser::EndElement(const char* name) {
  const ElementEntry* entry = FindEndElement(name);
  if (entry == nullptr) return Unrecognized(name);
  return (this->*entry->handler)(nullptr, entry->className);
}

InstallerStatus FileListParser::CallStart(const char* element, const char** attributes) {
  return StartElement(element, attributes);
}

InstallerStatus FileListParser::CallEnd(const char* element) {
  return EndElement(element);
}

InstallerStatus FileListParser::CreateOp(const char** attributes, const char* className) {
  if (IsRegionSkipped()) return {};
  std::unique_ptr<FileOperation> command;
  InstallerStatus status =
      GetCommandFactory().Create(className != nullptr ? className : "", attributes, &command);
  if (command != nullptr) {
    m_operations.Add(std::move(command));
    return status;
  }
  if (status.Code() > kStatusInformation) return status;
  return InstallerStatus::Error(LocalizeFormat(
      "Unknown XML parse error on line %u. {ContactTechSupport} (FileListParser::CreateOp)",
      CurrentLineNumber()));
}

// ---- Conditions and datasets through the tables ----

InstallerStatus FileListParser::StartIfElement(const char** attributes, const char*) {
  return StartIf(attributes);
}

InstallerStatus FileListParser::EndIfElement(const char**, const char*) {
  EndIf();
  return {};
}

InstallerStatus FileListParser::StartThenElement(const char**, const char*) {
  return StartThen();
}

InstallerStatus FileListParser::EndThenElement(const char**, const char*) {
  return EndThen();
}

InstallerStatus FileListParser::StartElseElement(const char**, const char*) {
  StartElse();
  return {};
}

InstallerStatus FileListParser::EndElseElement(const char**, const char*) {
  EndElse();
  return {};
}

InstallerStatus FileListParser::StartDatasetElement(const char** attributes, const char*) {
  return StartDataset(attributes);
}

InstallerStatus FileListParser::EndDatasetElement(const char**, const char*) {
  return EndDataset();
}

// ---- Loading ----

namespace {

template <class Load>
InstallerStatus LoadScript(OperationList& operations, Load load) {
  GetScriptSymbols().Restore();
  FileListParser parser(operations);
  return load(parser);
}

}  // namespace

InstallerStatus LoadFileListFromFile(const std::string& path, OperationList& operations) {
  return LoadScript(operations, [&](FileListParser& parser) { return parser.LoadFromFile(path); });
}

InstallerStatus LoadFileListFromArchive(uint64_t archive, const std::string& name,
                                        OperationList& operations) {
  return LoadScript(operations,
                    [&](FileListParser& parser) { return parser.LoadFromArchive(archive, name); });
}

InstallerStatus LoadFileListFromMemory(std::string_view text, OperationList& operations) {
  return LoadScript(operations,
                    [&](FileListParser& parser) { return parser.LoadXMLFromMemory(text); });
}

}  // namespace Installer
