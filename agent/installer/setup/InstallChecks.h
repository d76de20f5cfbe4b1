// The engine's platform-facing checks and helpers around an install: whether the product may go
// into a folder, the locale code of a language name, the product type code, shortcut files, and
// the run's temporary paths that the clean-up deletes.
//
// The temporary path list is process-wide without a lock: the thread that loads the install data
// and cleans up after the run is its only user. Messages are localized (Messages.h).
#pragma once

#include <string>
#include <string_view>

#include "agent/installer/text/InstallerStatus.h"

namespace Installer {

// Ok for an empty folder text. An error (code 3, default detail) for a folder under "\System\"
// ("{CannotInstallInSystemDirectory}"), for a volume that cannot be asked ("{Error%dOpening%s}
// {ContactTechSupport} (InstallerCanInstallToPath/...)" with the deepest existing folder), and,
// while case-sensitive volumes are refused, for a volume that tells names apart by case alone
// ("{CantInstall%sOnCaseSensitiveVolume}" with the product data's "{ProductName}").
InstallerStatus InstallerCanInstallToPath(const std::string& folder);

// Whether installs onto a volume that tells names apart by case are refused. Off by default:
// nearly every local file system of this platform does, and the installer writes every name it
// later reads itself. Process-wide; set it before a run.
void SetCaseSensitiveVolumesRefused(bool refused);
bool CaseSensitiveVolumesRefused();

// The locale code of a language name or code ("French", "fr_FR", "frFR": "frFR"), compared
// without case; "enUS" for null and for names without a row.
std::string LocCodeForLanguage(const char* name);

// The product definitions' "{ProductTypeCode}" when defined and not empty, else the script
// symbols' "{ProductCode}", else the product definitions' "{ProductCode}" (each only when the
// table defines it); "" when none does.
std::string GetProductTypeCode();

// Makes `link` an alias of `target` (on this platform a symbolic link holding the target's
// absolute path). Information "{CreatedShortcut%s}" when made; warnings, never errors, when a
// folder is in the way or the alias cannot be made.
InstallerStatus InstallerCreateShortcut(const std::string& target, const std::string& link);

// Adds a path for DeleteTemporaryPaths. Ok.
InstallerStatus RegisterTemporaryPath(const std::string& path);
// Deletes the registered files, then removes the registered folders that are empty by then, and
// empties the list. A folder that still holds something stays.
void DeleteTemporaryPaths();
size_t TemporaryPathCountForTesting();

}  // namespace Installer
