// The installer's run options: one process-wide table of 43 numbered text slots that the Vedev's
// update components empty and fill right before each run, and that the engine, the install data
// set loader, the phases, the script commands and the product rules read while the run goes on.
// Every slot is optional: an empty slot selects the normal behaviour. The slot numbers are the
// vocabulary shared with the Vedev; slots 0, 2, 3, 4, 22, 23, 24, 28, 32 and 36 are not used.
//
// Besides the slots, every value written to slot 20 is also appended to the slot-20 list, which
// only ClearInstallerParameters empties.
//
// Calling order of a writer: ClearInstallerParameters, the reset of the progress record, its
// sinks, one SetInstallerParameter per slot, then the run. Values stay until the next clear.
//
// The table has no lock: the Vedev writes it on the task thread that then starts the run, the
// run's threads read it (and write slots 39 to 42) while it goes on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Installer {

inline constexpr int kInstallerParameterCount = 43;

enum InstallerParameter : int {
  kParamInstallDataFile = 1,         // path of the install data file
  kParamConditionList = 5,           // comma-separated conditions set for the run
  kParamMessageLogFile = 6,          // path of the message log file
  kParamNonDestructive = 7,          // undo every change after a successful execute phase
  kParamTargetArchiveMode4 = 8,      // open target archives with open mode 4
  kParamMinimumPatchIndex = 9,       // raise a patch index below 2 to 2
  kParamPatchControlFile = 10,       // patch control file on disk
  kParamLocalizationFile = 11,       // localization table file in place of the data set's
  kParamProductDataFile = 12,        // product data file in place of the data set's
  kParamProductVariantFile = 13,     // product variant file in place of the data set's
  kParamPatchLocale = 14,            // stored as "patchLocale" in the product definitions
  kParamInstallSets = 15,            // comma-separated install sets ("Install-%s" conditions)
  kParamAcceptBadSignatures = 16,    // a failed signature check only warns
  kParamInstallFolder = 17,          // folder to install the product into
  kParamLaunchOnShutdown = 18,       // the launch-on-shutdown element takes effect
  kParamSkipInstallNotes = 19,       // no install notes page
  kParamPatchArchives = 20,          // patch archive names (each also goes to the slot-20 list)
  kParamStreamingManifest = 21,      // streaming manifest path
  kParamInstallerDataFolder = 25,    // installer data folder
  kParamLaunchArguments = 26,        // argument text of the program started when the run ends
  kParamBootstrapArchive = 27,       // bootstrap archive name
  kParamExecuteStopPercent = 29,     // stop the execute phase at this percentage
  kParamInstalledProductFolder = 30, // the installed product's folder
  kParamProductCode = 31,            // stored as "ProductCode" in the script symbols
  kParamPatchUrl = 33,               // stored as "LdapPatchUrl"
  kParamVersionProductCode = 34,     // stored as "LdapProductCode"
  kParamProductVariant = 35,         // stored as "LdapProductVariant"
  kParamUninstallPath = 37,          // its folder is the installed product's uninstall folder
  kParamShortcutScope = 38,          // "all" or "user": a Desktop shortcut after the install
  kParamShortcutName = 39,
  kParamShortcutDescription = 40,
  kParamShortcutTarget = 41,
  kParamShortcutAppId = 42,
};

// The slot's text; "" for a slot never set, cleared, or out of 0 to 42. The reference stays
// valid until the slot is written or cleared.
const std::string& GetInstallerParameter(int slot);
// The slot's text is not empty.
bool IsInstallerParameterSet(int slot);
// Replaces the slot's text with a copy of `value` (slot 20: the copy is appended to the slot-20
// list first). A slot out of 0 to 42 is refused: false, nothing changes.
bool SetInstallerParameter(std::string_view value, int slot);
// Empties all 43 slots and the slot-20 list.
void ClearInstallerParameters();
// The slot-20 list, in the order written; the patch version check may append to it.
std::vector<std::string>& GetInstallerParameterList();

// The fields of a comma-list slot (5, 15) before its first empty field, blanks included.
std::vector<std::string> InstallerParameterFields(int slot);
// The number a slot starts with, as the C library's integer reading takes it (29); 0 without one.
int32_t InstallerParameterNumber(int slot);
// Slot 38 is "all" or "user" without regard to case (both mean the user's Desktop).
bool DesktopShortcutRequested();

}  // namespace Installer
