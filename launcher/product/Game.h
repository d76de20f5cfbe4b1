// One product entry of the Launcher's product registry (ProductRegistry.h): the product's rules
// object and what is known about its installation. Text fields are 8-bit (UTF-8) strings.
//
// Threads: the start options are written on the GUI thread before the flow starts; the flow's
// result thread writes what the Vedev answers and tells the GUI thread through queued signals.
// The backend's operations read an entry on the caller's thread, before the command is queued.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "launcher/product/ProductSpecific.h"

namespace Corvane {

struct Game {
  std::unique_ptr<BaseProductSpecific> productSpecific;  // made with the entry
  std::string tomePath;        // the install data folder given with the start options
  std::string uid;             // the product code: the key of the entry, the uid of commands
  int32_t currentBuild = 0;    // build of the installed game
  int32_t latestBuild = 0;     // newest build the Vedev reported
  std::string gamePath;        // the installed game's folder given with the start options
  std::string selectedLocale;  // the game's locale ("deDE")
  std::string assetLocale;     // the locale of the game's assets
  std::string locale;          // the interface locale; also handed to a Vedev the Launcher starts
  std::string regionText;      // the region of the last localization request
  std::string installFolder;   // the chosen or installed folder (UTF-8)
  std::string publicTestFolder;
  std::string defaultInstallFolder;      // proposed for a new installation
  std::string defaultInstallFolderName;  // its last component
  std::string installDataText;           // the install data file named in install-setup errors
  // The version service that answers the product's install instructions: the patch URL the
  // Vedev gives the Launcher's own product (or the game's, once it is installed).
  std::string patchUrl;
  uint64_t spaceRequired = 0;            // bytes the installation needs
  // Install options: start options and what the Vedev answered.
  bool installed = false;
  bool forceInstall = false;
  bool diskInstall = false;
  bool encrypted = false;
  bool migrate = false;
  bool inGameRepairOrMigrate = false;
  bool inGameRepair = false;
  bool fullyUpdated = false;  // the Vedev reported the game's update progress as 1.0
  int32_t expansionLevel = 0;           // read from the install data's setup file
  int32_t installedExpansionLevel = 0;  // as the Vedev reported it
  bool backgroundDownload = false;      // available and not yet complete
  std::vector<std::string> lockedInstallLanguages;
  std::vector<std::string> offeredInstallLanguages;
  std::vector<std::string> chosenInstallLanguages;
};

}  // namespace Corvane
