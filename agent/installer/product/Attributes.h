// The two records that travel with the install-script commands that create files, folders and
// shortcuts: what to do when the command's target already exists (ConflictResolution, from the
// element's `conflict` attribute) and how the created object is removed on uninstall
// (UninstallInfo, from `uninstall` and the folder element's `option_message`).
//
//   conflict="replace"                      rule replace, no message
//   conflict="warn/Keep your saved games"   rule warn with that message (a second "/" ends it)
//   uninstall="recursive" option_message="Remove your screenshots too?"
//
// Words compare case-sensitively. Attribute texts arrive already expanded by the caller. Messages
// are formatted with the installer's localized formatter (Messages.h), so read the localization
// table: call on the installer's threads. Plain values; copied freely. The conflict manager keeps
// its own copy of each record it is handed, so a caller may pass a temporary.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "agent/installer/text/InstallerStatus.h"

namespace Installer {

class ConflictResolution {
 public:
  enum Rule : uint32_t { kWarn = 0, kAlreadyInstalled = 1, kReplace = 2, kOverlayFolders = 3 };

  // Reads "<rule>[/<message>[/...]]". The record takes the rule (kWarn for an unknown word) and
  // the message in every case; an unknown word answers the error "Unrecognized conflict
  // resolution \"<text>\". {ContactTechSupport} (ConflictResolution::Parse)".
  InstallerStatus Parse(std::string_view text);

  // The verdict on an existing file at `path`: an error for already_installed (the record's
  // message, else "{%sAlreadyInstalled}" with the product's display name), for overlay_folders,
  // and for a read-only file; ok for replace; a warning for warn (the record's message, else
  // "{File%sWillBeOverwritten}").
  InstallerStatus ReplaceFile(const std::string& path, bool readOnly) const;

  uint32_t rule = kWarn;
  std::string message;
};

class UninstallInfo {
 public:
  enum Type : uint32_t { kNormal = 0, kSkip = 1, kDefer = 2, kRecursive = 3, kForceRecursive = 4 };

  // Reads the word ("normal", "skip", "defer", "recursive", "force_recursive"); an unknown word
  // sets kNormal and answers an error that names it.
  InstallerStatus SetUninstallType(std::string_view text);
  // For a command that creates a file: recursive types and messages are refused.
  InstallerStatus ValidateForFile() const;
  // For a command that creates a folder: a message needs a recursive type.
  InstallerStatus ValidateForFolder() const;
  bool IsNotSkipped() const { return type != kSkip; }
  bool HasMessage() const { return !message.empty(); }
  // The attributes of the object's uninstall data line: "" for normal, type="skip",
  // type="defer", type="recursive" (with option_message="..." when there is a message),
  // type="force_recursive" (never with the message).
  std::string AttributeText() const;

  uint32_t type = kNormal;
  std::string message;
};

// The run's static defaults: the uninstall types normal and defer and the rule replace, each
// without a message. Built on first use, never destroyed; any thread may read them.
const UninstallInfo& NormalUninstall();
const UninstallInfo& DeferUninstall();
const ConflictResolution& ReplaceResolution();

}  // namespace Installer
