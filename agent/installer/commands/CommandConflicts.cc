#include "agent/installer/commands/CommandConflicts.h"

#include "agent/installer/state/AttributeTable.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/TextHelpers.h"
#include "core/System/String/String.h"
#include "platform/ServiceSlot.h"

namespace Installer {

namespace {

InstallerStatus NoManager() {
  return InstallerStatus::Error("The install has no conflict manager. (CommandConflicts)");
}

// No conflict manager: nothing can be declared, the plan is empty.
class NoConflicts final : public ICommandConflicts {
 public:
  InstallerStatus AddFile(int32_t, const std::string&, const ObjectUninstall&,
                          const ObjectConflictRule&, bool) override {
    return NoManager();
  }
  InstallerStatus AddFolder(int32_t, const std::string&, const ObjectUninstall&,
                            const ObjectConflictRule&, bool, bool) override {
    return NoManager();
  }
  InstallerStatus DeleteFile(int32_t, const std::string&) override { return NoManager(); }
  InstallerStatus DeleteFolder(int32_t, const std::string&) override { return NoManager(); }
  InstallerStatus IsFolderEmpty(int32_t, const std::string&, bool* empty) override {
    *empty = true;
    return NoManager();
  }
  int32_t GetObjectKind(int32_t, const std::string&) override { return kObjectNothing; }
  bool IsFileCreated(int32_t, const std::string&) override { return false; }
  bool IsChangedInLaterPass(int32_t, const std::string&) override { return false; }
  int32_t GetObjectKindBefore(int32_t, const std::string&) override { return kObjectNothing; }
  std::string GetWorkingPath(int32_t, const std::string& path) override { return path; }
  std::string GetWorkingPathBefore(int32_t, const std::string& path) override { return path; }
  RunChanges CollectChanges() override { return {}; }
};

Quillmar::Platform::ServiceSlot<ICommandConflicts> g_conflicts;

}  // namespace

InstallerStatus ParseUninstallType(const std::string& word, ObjectUninstall* out) {
  static const NameTable types{{"normal", ObjectUninstall::kNormal},
                               {"skip", ObjectUninstall::kSkip},
                               {"defer", ObjectUninstall::kDefer},
                               {"recursive", ObjectUninstall::kRecursive},
                               {"force_recursive", ObjectUninstall::kForceRecursive}};
  if (types.Lookup(word, &out->type)) return {};
  return InstallerStatus::Error(LocalizeFormat(
      "Unrecognized uninstall type \"%s\". {ContactTechSupport} "
      "(UninstallInfo::SetUninstallType)",
      word));
}

InstallerStatus ParseConflictRule(const std::string& text, ObjectConflictRule* out) {
  static const NameTable rules{{"warn", ObjectConflictRule::kWarn},
                               {"already_installed", ObjectConflictRule::kAlreadyInstalled},
                               {"replace", ObjectConflictRule::kReplace},
                               {"overlay_folders", ObjectConflictRule::kOverlayFolders}};
  const size_t slash = text.find('/');
  const std::string word = text.substr(0, slash);
  int32_t rule = 0;
  if (!rules.Lookup(word, &rule)) {
    return InstallerStatus::Error(LocalizeFormat(
        "Unrecognized conflict resolution \"%s\". {ContactTechSupport} "
        "(ConflictResolution::Parse)",
        word));
  }
  out->rule = rule;
  out->text = slash == std::string::npos ? std::string() : text.substr(slash + 1);
  return {};
}

InstallerStatus ValidateUninstallForFolder(const ObjectUninstall& uninstall) {
  if (uninstall.optionMessage.empty() || uninstall.type == ObjectUninstall::kRecursive ||
      uninstall.type == ObjectUninstall::kForceRecursive) {
    return {};
  }
  return InstallerStatus::Error(LocalizeFormat(
      "You can only assign a message (such as \"%s\") to a recursively uninstalled folder. "
      "{ContactTechSupport} (UninstallInfo::ValidateForFolder)",
      uninstall.optionMessage));
}

InstallerStatus ValidateUninstallForFile(const ObjectUninstall& uninstall) {
  if (uninstall.type == ObjectUninstall::kRecursive ||
      uninstall.type == ObjectUninstall::kForceRecursive) {
    return InstallerStatus::Error(LocalizeFormat(
        "You can only use recursive uninstallation on folders. {ContactTechSupport} "
        "(UninstallInfo::ValidateForFile)"));
  }
  if (uninstall.optionMessage.empty()) return {};
  return InstallerStatus::Error(LocalizeFormat(
      "You can only assign a message (such as \"%s\") to a recursively uninstalled folder. "
      "{ContactTechSupport} (UninstallInfo::ValidateForFile)",
      uninstall.optionMessage));
}

std::string UninstallAttributeText(const ObjectUninstall& uninstall) {
  switch (uninstall.type) {
    case ObjectUninstall::kSkip:
      return "type=\"skip\"";
    case ObjectUninstall::kDefer:
      return "type=\"defer\"";
    case ObjectUninstall::kRecursive: {
      if (uninstall.optionMessage.empty()) return "type=\"recursive\"";
      std::string message = uninstall.optionMessage;
      return "type=\"recursive\" option_message=\"" + XmlEscape(message) + "\"";
    }
    case ObjectUninstall::kForceRecursive:
      return "type=\"force_recursive\"";
    default:
      return "";
  }
}

bool PathLessNoCase::operator()(const std::string& a, const std::string& b) const {
  return Quillmar::String::LessNoCaseCompare(a.c_str(), b.c_str());
}

ICommandConflicts& GetCommandConflicts() {
  static NoConflicts* const none = new NoConflicts();
  return g_conflicts.Get(*none);
}

ICommandConflicts* SetCommandConflicts(ICommandConflicts* conflicts) {
  return g_conflicts.Install(conflicts);
}

}  // namespace Installer
