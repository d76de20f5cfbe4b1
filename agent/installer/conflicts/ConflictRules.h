// The two rules that a command declaring a file change gives the conflict manager: how the
// object is removed again on uninstall, and what to do when something already stands where the
// command puts its file or folder.
//
// Plain values; the static records live for the process and may be shared by any thread.
#pragma once

#include <cstdint>
#include <string>

#include "agent/installer/text/InstallerStatus.h"

namespace Installer {

// How an installed object is removed on uninstall.
enum UninstallType : int32_t {
  kUninstallNormal = 0,
  kUninstallSkip = 1,
  kUninstallDefer = 2,
  kUninstallRecursive = 3,
  kUninstallForceRecursive = 4,
};

struct UninstallInfo {
  int32_t type = kUninstallNormal;
  std::string text;
};

// What to do with an object that already stands where a command puts its own.
enum ConflictRule : int32_t {
  kConflictWarn = 0,
  kConflictAlreadyInstalled = 1,
  kConflictReplace = 2,
  kConflictOverlayFolders = 3,
};

struct ConflictResolution {
  int32_t rule = kConflictWarn;
  std::string text;  // the message to give instead of the default one; empty: the default

  // The rule applied to a file that stands at `path` (any separator) and is to be replaced:
  // a read-only file is an error "{File%sIsReadOnly}" under every rule but already_installed;
  // warn gives the warning "{File%sWillBeOverwritten}" (or the text); already_installed the
  // error "{%sAlreadyInstalled}" with the product's display name (or the text); replace and
  // overlay_folders are ok.
  InstallerStatus Check(const std::string& path, bool readOnly) const;
};

// The static records: the uninstall rules normal, defer, recursive and force_recursive, and the
// resolutions {replace} and {warn}, each with an empty text.
const UninstallInfo& NormalUninstall();
const UninstallInfo& DeferUninstall();
const UninstallInfo& RecursiveUninstall();
const UninstallInfo& ForceRecursiveUninstall();
const ConflictResolution& ReplaceResolution();
const ConflictResolution& WarnResolution();

// The product's display name for messages ("{DisplayProductName}" expanded with the install
// script's symbols).
std::string DisplayProductName();

}  // namespace Installer
