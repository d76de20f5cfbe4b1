// The JSON form of the commands and the factory that rebuilds them.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "agent/service/admin/CommandFields.h"
#include "agent/service/admin/Commands.h"

namespace Vedev::Admin {
namespace Fields {
namespace {

constexpr size_t kMaxSlashedPath = 1023;
constexpr size_t kMaxFolderPart = 2047;

// Cuts toward zero into 64 bits (not-a-number gives 0, values past the range their limit),
// then keeps the low bits of the field's width: -3 stays -3 in a signed field and wraps in an
// unsigned one.
template <class T>
T Truncate(double number) {
  if (std::isnan(number)) return 0;
  if constexpr (std::is_same_v<T, uint64_t>) {
    if (number >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
    if (number >= 9223372036854775808.0) return static_cast<uint64_t>(number);
  }
  int64_t whole = 0;
  if (number >= 9223372036854775807.0)
    whole = std::numeric_limits<int64_t>::max();
  else if (number <= -9223372036854775808.0)
    whole = std::numeric_limits<int64_t>::min();
  else
    whole = static_cast<int64_t>(number);
  return static_cast<T>(static_cast<uint64_t>(whole));
}

// Stores the element in the target when its kind fits; answers whether it did.
struct Store {
  const json::UnknownElement& element;

  bool operator()(std::string* target) const {
    if (!element.IsString()) return false;
    *target = element.ConstCast<json::String>().Value();
    return true;
  }
  bool operator()(bool* target) const {
    if (!element.IsBool()) return false;
    *target = element.ConstCast<json::Boolean>().Value();
    return true;
  }
  template <class Number>
  bool operator()(Number* target) const
    requires std::is_integral_v<Number>
  {
    if (!element.IsNumber()) return false;
    *target = Truncate<Number>(element.ConstCast<json::Number>().Value());
    return true;
  }
  bool operator()(std::vector<std::string>* target) const {
    if (!element.IsArray()) return false;
    for (const json::UnknownElement& item : element.ConstCast<json::Array>()) {
      target->push_back(item.ConstCast<json::String>().Value());
    }
    return true;
  }
};

}  // namespace

void Read(const json::Object& object, std::initializer_list<Field> fields) {
  for (const json::Object::Member& member : object) {
    for (const Field& field : fields) {
      if (strcasecmp(member.name.c_str(), field.name) != 0) continue;
      if (std::visit(Store{member.element}, field.target)) break;
    }
  }
}

std::string SlashedPath(const std::string& text) {
  std::string path = text.substr(0, kMaxSlashedPath);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

std::string FolderPartOf(const std::string& path) {
  const size_t separator = path.find_last_of("/\\");
  if (separator == std::string::npos) return std::string();
  return path.substr(0, std::min(separator + 1, kMaxFolderPart));
}

void Put(json::Object& object, const char* key, json::Object fields) {
  object[key] = json::UnknownElement(std::move(fields));
}

}  // namespace Fields

namespace {

Scoped<BaseRemoteCommand> MakeCommand(const std::string& name) {
  struct Entry {
    const char* key;
    BaseRemoteCommand* (*make)();
  };
  static const Entry kTable[] = {
      {"ping_task", []() -> BaseRemoteCommand* { return new KeepAdminAliveCommand(); }},
      {"fix_folder_permissions",
       []() -> BaseRemoteCommand* { return new FixFolderPermissionsCommand(); }},
      {"fix_file_permissions",
       []() -> BaseRemoteCommand* { return new FixFilePermissionsCommand(); }},
      {"fix_file_attributes", []() -> BaseRemoteCommand* { return new FixFileAttributesCommand(); }},
      {"disable_firewall", []() -> BaseRemoteCommand* { return new AddFirewallExceptionCommand(); }},
      {"preallocate_file", []() -> BaseRemoteCommand* { return new PreallocateFileCommand(); }},
      {"create_folder", []() -> BaseRemoteCommand* { return new CreateFolderCommand(); }},
      {"delete_folder", []() -> BaseRemoteCommand* { return new DeleteFolderCommand(); }},
      {"create_link", []() -> BaseRemoteCommand* { return new CreateLinkCommand(); }},
      {"move_path", []() -> BaseRemoteCommand* { return new MovePathCommand(); }},
      {"execute", []() -> BaseRemoteCommand* { return new ExecuteBinaryCommand(); }},
      {"set_process_token", []() -> BaseRemoteCommand* { return new SetProcessTokenCommand(); }},
  };
  for (const Entry& entry : kTable) {
    if (strcasecmp(name.c_str(), entry.key) == 0) return Scoped<BaseRemoteCommand>(entry.make());
  }
  return nullptr;
}

std::string TextOf(const char* text) {
  return text != nullptr ? text : "";
}

}  // namespace

Scoped<BaseRemoteCommand> CreateCommand(const json::Object& body) {
  Scoped<BaseRemoteCommand> command;
  for (const json::Object::Member& member : body) {
    if (!member.element.IsObject()) continue;
    if (Scoped<BaseRemoteCommand> named = MakeCommand(member.name)) command = std::move(named);
    if (command) command->ReadJson(member.element.ConstCast<json::Object>());
  }
  return command;
}

// ---- Constructors ----

FixFolderPermissionsCommand::FixFolderPermissionsCommand(std::string folderPath)
    : m_folderPath(std::move(folderPath)) {}
FixFilePermissionsCommand::FixFilePermissionsCommand(std::string filePath)
    : m_filePath(std::move(filePath)) {}
FixFileAttributesCommand::FixFileAttributesCommand(std::string filePath, int32_t attributes)
    : m_filePath(std::move(filePath)), m_attributes(attributes) {}
AddFirewallExceptionCommand::AddFirewallExceptionCommand(std::string applicationPath,
                                                         std::string applicationName)
    : m_applicationPath(std::move(applicationPath)),
      m_applicationName(std::move(applicationName)) {}
PreallocateFileCommand::PreallocateFileCommand(std::string filePath, uint64_t fileSize)
    : m_filePath(std::move(filePath)), m_fileSize(fileSize) {}
CreateFolderCommand::CreateFolderCommand(std::string folderPath)
    : m_folderPath(std::move(folderPath)) {}
DeleteFolderCommand::DeleteFolderCommand(std::string folderPath)
    : m_folderPath(std::move(folderPath)) {}
CreateLinkCommand::CreateLinkCommand(const char* target, const char* link, const char* args,
                                     const char* workingDir, const char* description,
                                     const char* applicationId)
    : m_target(TextOf(target)),
      m_link(TextOf(link)),
      m_args(TextOf(args)),
      m_workingDir(TextOf(workingDir)),
      m_description(TextOf(description)),
      m_applicationId(TextOf(applicationId)) {}
MovePathCommand::MovePathCommand(std::string oldPath, std::string newPath)
    : m_oldPath(std::move(oldPath)), m_newPath(std::move(newPath)) {}
ExecuteBinaryCommand::ExecuteBinaryCommand(std::string binaryPath,
                                           std::vector<std::string> arguments, bool blocking)
    : m_binaryPath(std::move(binaryPath)), m_arguments(std::move(arguments)),
      m_blocking(blocking) {}
SetProcessTokenCommand::SetProcessTokenCommand(uint32_t processId, std::string tokenString,
                                               bool tokenValue)
    : m_processId(processId), m_tokenString(std::move(tokenString)), m_tokenValue(tokenValue) {}

// ---- JSON ----

void KeepAdminAliveCommand::WriteJson(json::Object& object) const {
  Fields::Put(object, GetName(), json::Object());
}

void FixFolderPermissionsCommand::WriteJson(json::Object& object) const {
  json::Object fields;
  fields["folder_path"] = m_folderPath;
  Fields::Put(object, GetName(), std::move(fields));
}
void FixFolderPermissionsCommand::ReadJson(const json::Object& object) {
  Fields::Read(object, {{"folder_path", &m_folderPath}});
  m_folderPath = Fields::SlashedPath(m_folderPath);
}

void FixFilePermissionsCommand::WriteJson(json::Object& object) const {
  json::Object fields;
  fields["file_path"] = m_filePath;
  Fields::Put(object, GetName(), std::move(fields));
}
void FixFilePermissionsCommand::ReadJson(const json::Object& object) {
  Fields::Read(object, {{"file_path", &m_filePath}});
}

void FixFileAttributesCommand::WriteJson(json::Object& object) const {
  json::Object fields;
  fields["file_path"] = m_filePath;
  fields["file_attributes"] = static_cast<double>(m_attributes);
  Fields::Put(object, GetName(), std::move(fields));
}
void FixFileAttributesCommand::ReadJson(const json::Object& object) {
  Fields::Read(object, {{"file_path", &m_filePath}, {"file_attributes", &m_attributes}});
}

void AddFirewallExceptionCommand::WriteJson(json::Object& object) const {
  json::Object fields;
  fields["application_path"] = m_applicationPath;
  fields["application_name"] = m_applicationName;
  Fields::Put(object, GetName(), std::move(fields));
}
void AddFirewallExceptionCommand::ReadJson(const json::Object& object) {
  Fields::Read(object, {{"application_path", &m_applicationPath},
                        {"application_name", &m_applicationName}});
}

void PreallocateFileCommand::WriteJson(json::Object& object) const {
  json::Object fields;
  fields["file_path"] = m_filePath;
  fields["file_size"] = static_cast<double>(m_fileSize);
  Fields::Put(object, GetName(), std::move(fields));
}
void PreallocateFileCommand::ReadJson(const json::Object& object) {
  Fields::Read(object, {{"file_path", &m_filePath}, {"file_size", &m_fileSize}});
}

void CreateFolderCommand::WriteJson(json::Object& object) const {
  json::Object fields;
  fields["folder_path"] = m_folderPath;
  Fields::Put(object, GetName(), std::move(fields));
}
void CreateFolderCommand::ReadJson(const json::Object& object) {
  Fields::Read(object, {{"folder_path", &m_folderPath}});
  m_folderPath = Fields::SlashedPath(m_folderPath);
}

void DeleteFolderCommand::WriteJson(json::Object& object) const {
  json::Object fields;
  fields["folder_path"] = m_folderPath;
  Fields::Put(object, GetName(), std::move(fields));
}
void DeleteFolderCommand::ReadJson(const json::Object& object) {
  Fields::Read(object, {{"folder_path", &m_folderPath}});
}

void CreateLinkCommand::WriteJson(json::Object& object) const {
  json::Object fields;
  fields["target"] = m_target;
  fields["link"] = m_link;
  const std::pair<const char*, const std::string*> optional[] = {
      {"args", &m_args},
      {"working_dir", &m_workingDir},
      {"description", &m_description},
      {"application_id", &m_applicationId},
  };
  for (const auto& [name, text] : optional) {
    if (!text->empty()) fields[name] = *text;
  }
  Fields::Put(object, GetName(), std::move(fields));
}
void CreateLinkCommand::ReadJson(const json::Object& object) {
  Fields::Read(object, {{"target", &m_target},
                        {"link", &m_link},
                        {"args", &m_args},
                        {"working_dir", &m_workingDir},
                        {"description", &m_description},
                        {"application_id", &m_applicationId}});
}

void MovePathCommand::WriteJson(json::Object& object) const {
  json::Object fields;
  fields["old_path"] = m_oldPath;
  fields["new_path"] = m_newPath;
  Fields::Put(object, GetName(), std::move(fields));
}
void MovePathCommand::ReadJson(const json::Object& object) {
  Fields::Read(object, {{"old_path", &m_oldPath}, {"new_path", &m_newPath}});
}

void ExecuteBinaryCommand::WriteJson(json::Object& object) const {
  json::Object fields;
  fields["binary_path"] = m_binaryPath;
  fields["blocking"] = m_blocking;
  if (!m_arguments.empty()) {
    json::Array arguments;
    for (const std::string& argument : m_arguments) arguments.Insert(json::UnknownElement(argument));
    fields["launch_arguments"] = json::UnknownElement(std::move(arguments));
  }
  Fields::Put(object, GetName(), std::move(fields));
}
void ExecuteBinaryCommand::ReadJson(const json::Object& object) {
  Fields::Read(object, {{"binary_path", &m_binaryPath},
                        {"launch_arguments", &m_arguments},
                        {"blocking", &m_blocking}});
}

void SetProcessTokenCommand::WriteJson(json::Object& object) const {
  json::Object fields;
  fields["process_id"] = static_cast<double>(m_processId);
  fields["process_token_string"] = m_tokenString;
  fields["process_token_value"] = m_tokenValue;
  Fields::Put(object, GetName(), std::move(fields));
}
void SetProcessTokenCommand::ReadJson(const json::Object& object) {
  Fields::Read(object, {{"process_id", &m_processId},
                        {"process_token_string", &m_tokenString},
                        {"process_token_value", &m_tokenValue}});
}

}  // namespace Vedev::Admin
