// One product entry of the Launcher's product registry (ProductRegistry.h): the product's rules
// object and what is known about its installation.
//
// Only the fields the agent access and the product layer read are here so far; the interface
// layers add theirs as they are built. Text fields are 8-bit (UTF-8) strings.
//
// Threads: written on the GUI thread (start-up, the UI controller, the flow's result handlers);
// the backend reads it on the caller's thread before it queues a command.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "launcher/product/ProductSpecific.h"

namespace Corvane {

struct Game {
  std::unique_ptr<BaseProductSpecific> productSpecific;  // made with the entry
  std::string tomePath;        // the install data folder given with the start options
  std::string uid;             // the product code: the key of the entry, the uid of commands
  std::string gamePath;        // the installed game's folder given with the start options
  std::string selectedLocale;  // the game's locale ("deDE")
  std::string assetLocale;     // the locale of the game's assets
  std::string locale;          // the interface locale; also handed to a Vedev the Launcher starts
  std::string installFolder;   // the chosen or installed folder (UTF-8)
  bool forceInstall = false;
  bool diskInstall = false;
  bool encrypted = false;
  bool migrate = false;
  int32_t expansionLevel = 0;           // read from the install data's setup file
  int32_t installedExpansionLevel = 0;  // as the Vedev reported it
};

}  // namespace Corvane
