#include "agent/installer/script/FileListParser.h"

#include <algorithm>
#include <new>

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

FileListParser::FileListParser(OperationList& operations)
    : m_operations(operations), m_factory(GetCommandFactory()) {}

InstallerStatus FileListParser::StartDocument() {
  m_openEnds.clear();
  return {};
}

InstallerStatus FileListParser::StartElement(const char* name, const char** attributes) {
  const ElementTags* tags = FindElement(name);
  // Expat closes elements in the reverse order it opens them: the end tag's entry is found here,
  // once, and taken back by EndElement.
  m_openEnds.push_back(tags != nullptr && tags->end.handler != nullptr ? &tags->end : nullptr);
  if (tags == nullptr || tags->start.handler == nullptr) return Unrecognized(name);
  return (this->*tags->start.handler)(attributes, tags->start.className);
}

InstallerStatus FileListParser::EndElement(const char* name) {
  const ElementEntry* entry = nullptr;
  if (!m_openEnds.empty()) {
    entry = m_openEnds.back();
    m_openEnds.pop_back();
  }
  if (entry == nullptr) return Unrecognized(name);
  return (this->*entry->handler)(nullptr, entry->className);
}

InstallerStatus FileListParser::CallStart(const char* element, const char** attributes) {
  const ElementTags* tags = FindElement(element);
  if (tags == nullptr || tags->start.handler == nullptr) return Unrecognized(element);
  return (this->*tags->start.handler)(attributes, tags->start.className);
}

InstallerStatus FileListParser::CallEnd(const char* element) {
  const ElementTags* tags = FindElement(element);
  if (tags == nullptr || tags->end.handler == nullptr) return Unrecognized(element);
  return (this->*tags->end.handler)(nullptr, tags->end.className);
}

InstallerStatus FileListParser::CreateOp(const char** attributes, std::string_view className) {
  if (IsRegionSkipped()) return {};
  return MakeCommand(attributes, className);
}

InstallerStatus FileListParser::MakeCommand(const char** attributes, std::string_view className) {
  CommandCreateFunction create = nullptr;
  auto known = std::find_if(m_creates.begin(), m_creates.end(),
                            [&](const auto& entry) { return entry.first == className; });
  if (known != m_creates.end()) {
    create = known->second;
  } else {
    create = m_factory.FindCreate(className);
    m_creates.emplace_back(std::string(className), create);
  }
  std::unique_ptr<FileOperation> command;
  // One status, returned by name on every path, so that the answer is built where the caller
  // keeps it: the element after element of a script pays no status move.
  InstallerStatus status = create != nullptr ? create(attributes, &command)
                                             : m_factory.Create(className, attributes, &command);
  if (command != nullptr) {
    m_operations.Add(std::move(command));
  } else if (status.Code() <= kStatusInformation) {
    // A fresh error in the status's place, not an assignment: the assignment would keep a
    // detail the class gave. Made first, so that nothing can throw between the two steps.
    InstallerStatus error = InstallerStatus::Error(LocalizeFormat(
        "Unknown XML parse error on line %u. {ContactTechSupport} (FileListParser::CreateOp)",
        CurrentLineNumber()));
    status.~InstallerStatus();
    new (&status) InstallerStatus(std::move(error));
  }
  return status;
}

// ---- Conditions and datasets through the tables ----

InstallerStatus FileListParser::StartIfElement(const char** attributes, std::string_view) {
  return StartIf(attributes);
}

InstallerStatus FileListParser::EndIfElement(const char**, std::string_view) {
  EndIf();
  return {};
}

InstallerStatus FileListParser::StartThenElement(const char**, std::string_view) {
  return StartThen();
}

InstallerStatus FileListParser::EndThenElement(const char**, std::string_view) {
  return EndThen();
}

InstallerStatus FileListParser::StartElseElement(const char**, std::string_view) {
  StartElse();
  return {};
}

InstallerStatus FileListParser::EndElseElement(const char**, std::string_view) {
  EndElse();
  return {};
}

InstallerStatus FileListParser::StartDatasetElement(const char** attributes, std::string_view) {
  return StartDataset(attributes);
}

InstallerStatus FileListParser::EndDatasetElement(const char**, std::string_view) {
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
