/*
 * Reads attribute values for the script commands and reports faults in them as error statuses. The
 * expansion helpers all go through ExpandTextView, which answers a view into the value or into one
 * buffer per thread; ExpandText copies that view, and ExpandFlag reads the copy as a number. The
 * path helpers compare and join text without touching the disk.
 */
#include "agent/installer/commands/CommandBase.h"

#include <cstdlib>
#include <cstring>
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

InstallerStatus ExpandTextView(const char* value, std::string_view* out,
                               const SymbolTable& table) {
  // A missing value counts as an empty one.
  if (value == nullptr) value = "";
  // One pass finds the value's end or its first brace.
  const size_t plain = static_cast<size_t>(strchrnul(value, '{') - value);
  if (value[plain] == '\0' && plain <= kMaxScriptText) {
    *out = std::string_view(value, plain);
    return {};
  }
  // Also reached by a text without braces that is over the limit, so that ExpandBounded refuses
  // it.
  const std::string_view text(value, plain + std::strlen(value + plain));
  thread_local std::string expanded;
  // Swapping with an empty string gives the memory back, which clear() need not do.
  if (expanded.capacity() > kKeptExpansionBuffer) std::string().swap(expanded);
  if (!table.ExpandBounded(text, kMaxScriptText, &expanded)) {
    std::string().swap(expanded);
    return ExpandsTooFar();
  }
  *out = expanded;
  return {};
}

InstallerStatus ExpandText(const char* value, std::string* out, const SymbolTable& table) {
  std::string_view expanded;
  InstallerStatus status = ExpandTextView(value, &expanded, table);
  // Copied at once, since the next expansion on this thread may overwrite the view.
  if (!status.IsFailure()) out->assign(expanded);
  return status;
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
  // Only a whole component counts: "a/../b" is refused at its second one, while "a..b" passes. A
  // trailing separator leaves an empty last component, which is why start may equal the size.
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

// Adds no separator, so the folder has to end with its own.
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
