#include "agent/installer/commands/CommandBase.h"

#include <cstdlib>
#include <string_view>

#include "agent/installer/script/FileListParser.h"
#include "agent/installer/text/Messages.h"

namespace Installer {

namespace {

InstallerStatus ExpandsTooFar() {
  return InstallerStatus::Error(LocalizeFormat(
      "An attribute expands to more than %u bytes. {ContactTechSupport} "
      "(AttributeParser::Parse)",
      static_cast<uint32_t>(kMaxScriptText)));
}

// What the expansion buffer keeps between values; a longer value's buffer goes with the next.
constexpr size_t kKeptExpansionBuffer = 64 * 1024;

}  // namespace

InstallerStatus RejectAttributes(const char** attributes, const char* where) {
  if (attributes == nullptr || attributes[0] == nullptr) return {};
  return InstallerStatus::Error(LocalizeFormat(
      std::string("Unrecognized attribute. {ContactTechSupport} (") + where + ")"));
}

InstallerStatus ExpandText(const char* value, std::string* out, const SymbolTable& table) {
  const std::string_view text = value != nullptr ? value : "";
  // Most values name no symbol: they are the text itself, copied once into the command.
  if (text.find('{') == std::string_view::npos && text.size() <= kMaxScriptText) {
    out->assign(text);
    return {};
  }
  // A command's text is set once, from empty: then it is expanded in place (and emptied again
  // on an error), with no text of its own on the way.
  std::string expanded;
  std::string* const into = out->empty() ? out : &expanded;
  if (!table.ExpandBounded(text, kMaxScriptText, into)) {
    into->clear();
    return ExpandsTooFar();
  }
  if (into != out) *out = std::move(expanded);
  return {};
}

InstallerStatus ExpandTextView(const char* value, std::string_view* out,
                               const SymbolTable& table) {
  const std::string_view text = value != nullptr ? value : "";
  if (text.find('{') == std::string_view::npos && text.size() <= kMaxScriptText) {
    *out = text;
    return {};
  }
  thread_local std::string expanded;
  if (expanded.capacity() > kKeptExpansionBuffer) std::string().swap(expanded);
  if (!table.ExpandBounded(text, kMaxScriptText, &expanded)) {
    std::string().swap(expanded);
    return ExpandsTooFar();
  }
  *out = expanded;
  return {};
}

InstallerStatus ExpandFlag(const char* value, bool* out) {
  std::string text;
  InstallerStatus status = ExpandText(value, &text);
  if (status.IsFailure()) return status;
  *out = std::atoi(text.c_str()) != 0;
  return status;
}

InstallerStatus CheckRelativePath(const std::string& path, const char* where) {
  bool escapes = !path.empty() && (path[0] == '/' || path[0] == '\\');
  size_t start = 0;
  while (!escapes && start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    escapes = std::string_view(path).substr(start, end - start) == "..";
    start = end + 1;
  }
  if (!escapes) return {};
  return InstallerStatus::Error(LocalizeFormat(
      std::string("The path \"%s\" leaves its folder. {ContactTechSupport} (") + where + ")",
      path));
}

InstallerStatus JoinToFolder(const std::string& folder, const std::string& path,
                             const char* where, std::string* full) {
  if (folder.empty()) {
    return InstallerStatus::Error(LocalizeFormat(
        std::string("No folder is open for \"%s\". {ContactTechSupport} (") + where + ")",
        ToSlashPath(path)));
  }
  *full = folder + path;
  return {};
}

}  // namespace Installer
