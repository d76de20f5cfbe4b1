/*
 * Turns the words of install-script attributes into numeric rules and types, and those into
 * statuses or uninstall text. A caller first parses a word into a record, then asks that record
 * for a verdict on a file, a validity check or its attribute text. Parsing stores a default even
 * when it reports an error, so the later steps have a defined value to work on. The fields are
 * public and plain, so the validity checks run only when a caller asks for them.
 */
#include "agent/installer/product/Attributes.h"

#include "agent/installer/state/AttributeTable.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/text/TextHelpers.h"

namespace Installer {
namespace {

// The table is built on the first call and never deleted, so a lookup made while the process shuts
// down still finds it.
const NameTable& ConflictWords() {
  static const NameTable* const words = new NameTable{
      {"warn", ConflictResolution::kWarn},
      {"already_installed", ConflictResolution::kAlreadyInstalled},
      {"replace", ConflictResolution::kReplace},
      {"overlay_folders", ConflictResolution::kOverlayFolders}};
  return *words;
}

const NameTable& UninstallWords() {
  static const NameTable* const words = new NameTable{
      {"normal", UninstallInfo::kNormal},
      {"skip", UninstallInfo::kSkip},
      {"defer", UninstallInfo::kDefer},
      {"recursive", UninstallInfo::kRecursive},
      {"force_recursive", UninstallInfo::kForceRecursive}};
  return *words;
}

InstallerStatus FileProblem(std::string message) {
  return InstallerStatus::ErrorWithDetail(std::move(message), {kDetailFileProblem, {}});
}

// The text ends in a space because each validator appends its own name in parentheses.
constexpr char kRecursiveMessageOnly[] =
    "You can only assign a message (such as \"%s\") to a recursively uninstalled folder. "
    "{ContactTechSupport} ";

}  // namespace

// The text is split at "/", so "warn/Keep your saved games" gives the word "warn" and the message
// after it. Both fields are stored before the error is returned: "wran/Hello" fails, yet leaves
// kWarn with the message "Hello".
InstallerStatus ConflictResolution::Parse(std::string_view text) {
  const std::string word = GetField(text, '/', 0);
  message = GetField(text, '/', 1);
  int32_t number = kWarn;
  const bool known = ConflictWords().Lookup(word, &number);
  rule = known ? static_cast<uint32_t>(number) : kWarn;
  if (known) return {};
  return InstallerStatus::Error(LocalizeFormat(
      "Unrecognized conflict resolution \"%s\". {ContactTechSupport} "
      "(ConflictResolution::Parse)",
      text));
}

// The order of the tests decides which verdict wins. A read-only file under already_installed is
// reported as installed, not as read-only.
InstallerStatus ConflictResolution::ReplaceFile(const std::string& path, bool readOnly) const {
  if (rule == kAlreadyInstalled) {
    if (!message.empty()) return FileProblem(message);
    return FileProblem(
        LocalizeFormat("{%sAlreadyInstalled}", GetProductData().Value("DisplayProductName")));
  }
  if (rule == kOverlayFolders) {
    return InstallerStatus::Error(LocalizeFormat(
        "Folder-overlay isn't a valid file conflict resolution strategy. {ContactTechSupport} "
        "(ConflictResolution::ReplaceFile)"));
  }
  // This stands ahead of the kReplace test, so replace does not override a read-only file. What
  // passes both ends in a warning.
  if (readOnly) return FileProblem(LocalizeFormat("{File%sIsReadOnly}", ToSlashPath(path)));
  if (rule == kReplace) return {};
  if (!message.empty()) return InstallerStatus::Warning(message);
  return InstallerStatus::Warning(LocalizeFormat("{File%sWillBeOverwritten}", ToSlashPath(path)));
}

InstallerStatus UninstallInfo::SetUninstallType(std::string_view text) {
  int32_t number = kNormal;
  const bool known = UninstallWords().Lookup(text, &number);
  type = known ? static_cast<uint32_t>(number) : kNormal;
  if (known) return {};
  return InstallerStatus::Error(LocalizeFormat(
      "Unrecognized uninstall type \"%s\". {ContactTechSupport} "
      "(UninstallInfo::SetUninstallType)",
      text));
}

// The type is tested first, so "recursive" with a message gets the folder error. After that, a
// message is wrong with any type that is left, "defer" for instance.
InstallerStatus UninstallInfo::ValidateForFile() const {
  if (type == kRecursive || type == kForceRecursive) {
    return InstallerStatus::Error(LocalizeFormat(
        "You can only use recursive uninstallation on folders. {ContactTechSupport} "
        "(UninstallInfo::ValidateForFile)"));
  }
  if (!message.empty()) {
    // The message goes in as an argument, not as part of the format, so a percent sign in it is
    // not read as a placeholder.
    return InstallerStatus::Error(LocalizeFormat(
        std::string(kRecursiveMessageOnly) + "(UninstallInfo::ValidateForFile)", message));
  }
  return {};
}

InstallerStatus UninstallInfo::ValidateForFolder() const {
  if (!message.empty() && type != kRecursive && type != kForceRecursive) {
    return InstallerStatus::Error(LocalizeFormat(
        std::string(kRecursiveMessageOnly) + "(UninstallInfo::ValidateForFolder)", message));
  }
  return {};
}

std::string UninstallInfo::AttributeText() const {
  switch (type) {
    case kSkip:
      return "type=\"skip\"";
    case kDefer:
      return "type=\"defer\"";
    case kRecursive: {
      if (message.empty()) return "type=\"recursive\"";
      // The line is XML: a message with quotes or brackets must not end the attribute early and
      // add attributes of its own to the line that the uninstaller acts on.
      std::string escaped = message;
      // XmlEscape changes its argument in place, hence the copy: the record keeps the message as
      // it was given.
      XmlEscape(escaped);
      return FormatString("type=\"recursive\" option_message=\"%s\"", escaped);
    }
    case kForceRecursive:
      return "type=\"force_recursive\"";
    // kNormal lands here, as does any number outside the enum, since the field is a plain
    // uint32_t.
    default:
      return {};
  }
}

const UninstallInfo& NormalUninstall() {
  static const UninstallInfo* const info = new UninstallInfo{UninstallInfo::kNormal, {}};
  return *info;
}

const UninstallInfo& DeferUninstall() {
  static const UninstallInfo* const info = new UninstallInfo{UninstallInfo::kDefer, {}};
  return *info;
}

const ConflictResolution& ReplaceResolution() {
  // The braces fill the fields in the order they are declared, rule before message. Reordering
  // them or adding a constructor to the class affects this line, and the same holds for the two
  // UninstallInfo defaults above.
  static const ConflictResolution* const resolution =
      new ConflictResolution{ConflictResolution::kReplace, {}};
  return *resolution;
}

}  // namespace Installer
