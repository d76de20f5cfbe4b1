// What every install-script command shares: how it is made from its element, how its
// attribute values are read, and the registration of the command classes with the script
// parser's command registry.
//
//   class CreateFolder : public FileOperation {
//     static const AttributeParser<CreateFolder>& Attributes();   // name -> setter
//     InstallerStatus SetPath(const char* value) { return ExpandText(value, &m_path); }
//   };
//   RegisterCommand("CreateFolder", &CreateCommand<CreateFolder>);
//
// A command made from an element is handed out before its attributes are read, so a rejected
// attribute still leaves the command in the list (the other attributes applied) and the parser
// passes the error on. Attribute names and keywords match exactly, letter case included.
//
// Attribute values come from the install script: they are expanded with a symbol table under
// the script's text limit (kMaxScriptText); a value that would expand past it is an error, never
// a text that grows with each use.
//
// Texts of faults in a script or its data end in " {ContactTechSupport}" and an origin tail
// " (Class::Operation)"; user-visible texts are message keys formatted with LocalizeFormat.
//
// The helpers run on the thread that parses the script or on the run's worker thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "agent/installer/script/FileOperation.h"
#include "agent/installer/state/AttributeTable.h"
#include "agent/installer/text/InstallerStatus.h"
#include "agent/installer/text/ShortText.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/text/TextHelpers.h"

namespace Installer {

// The create function of a class T with an attribute table (T::Attributes()): makes the command,
// hands it out, then parses every attribute into it.
template <class T>
InstallerStatus CreateCommand(const char** attributes, std::unique_ptr<FileOperation>* command) {
  auto made = std::make_unique<T>();
  T& object = *made;
  *command = std::move(made);
  return T::Attributes().ParseAll(object, attributes);
}

// The create function of a class without attributes (the closing elements, and the opening
// elements that take none, see CreateBareCommand).
template <class T>
InstallerStatus CreatePlainCommand(const char**, std::unique_ptr<FileOperation>* command) {
  *command = std::make_unique<T>();
  return {};
}

// For an element that accepts no attribute: any attribute makes no command and answers the
// error "Unrecognized attribute. {ContactTechSupport} (<where>)".
InstallerStatus RejectAttributes(const char** attributes, const char* where);

template <class T>
InstallerStatus CreateBareCommand(const char** attributes,
                                  std::unique_ptr<FileOperation>* command) {
  *command = nullptr;
  InstallerStatus status = RejectAttributes(attributes, T::kCreateOrigin);
  if (status.IsFailure()) return status;
  *command = std::make_unique<T>();
  return status;
}

// ---- Attribute values ----

// `value` expanded with `table` into `out`; the error "An attribute expands to more than %u
// bytes. {ContactTechSupport} (AttributeParser::Parse)" when it would pass kMaxScriptText (then
// `out` is left as it was).
InstallerStatus ExpandText(const char* value, std::string* out,
                           const SymbolTable& table = GetScriptSymbols());
// The same expansion as a view: into `value` itself when it names no symbol, else into this
// thread's expansion buffer, valid until the next expansion on the thread. Nothing is allocated
// once the buffer has grown to the longest value met.
InstallerStatus ExpandTextView(const char* value, std::string_view* out,
                               const SymbolTable& table = GetScriptSymbols());

// ExpandText into a text kept in the command (`out` left as it was on the error).
template <size_t N>
InstallerStatus ExpandText(const char* value, ShortText<N>* out,
                           const SymbolTable& table = GetScriptSymbols()) {
  std::string_view expanded;
  InstallerStatus status = ExpandTextView(value, &expanded, table);
  if (!status.IsFailure()) out->Assign(expanded);
  return status;
}

// A flag: the expanded value read as the C library's atoi reads it, true when not 0 ("1", "2"
// set it; "0", "", "yes" clear it).
InstallerStatus ExpandFlag(const char* value, bool* out);

// A copy of the text with "&", "<", ">" and the double quote written as XML entities.
inline std::string Escaped(std::string text) {
  return XmlEscape(text);
}

// The path as the command's folder + relative path, after checking that the relative path stays
// inside that folder: it must not be absolute and no component of it may be "..". Otherwise the
// error "The path \"%s\" leaves its folder. {ContactTechSupport} (<where>)".
InstallerStatus CheckRelativePath(const std::string& path, const char* where);

// `*full` := `folder` + `path`; the error "No folder is open for \"%s\". {ContactTechSupport}
// (<where>)" when the folder is empty (no open element set it), so that nothing resolves against
// the process's working folder.
InstallerStatus JoinToFolder(const std::string& folder, const std::string& path,
                             const char* where, std::string* full);

// A declaration's status under a command's `optional` attribute: a warning or worse becomes ok.
inline InstallerStatus OptionalStatus(bool optional, InstallerStatus status) {
  if (optional && status.Code() >= kStatusWarning) return {};
  return status;
}

// Registers every command class of this module with the script parser's command registry. Call
// once before the first script is parsed (more calls do nothing); the Vedev's start-up and the
// tests call it.
void RegisterInstallerCommands();

}  // namespace Installer
