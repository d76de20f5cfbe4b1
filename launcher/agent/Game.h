// What the agent access reads of a Launcher product: its entry in the product registry and its
// product rules object.
//
// The registry itself, the rest of the entry and the product classes belong to the Launcher's
// interface and product layers; this header holds only the fields and operations the backend,
// the install request bodies and the scripted test engine read. The entry is plain 8-bit text
// here: the product classes answer the interface's text type and convert it when they fill it.
//
// Threads: an entry is written on the GUI thread; the backend's operations read it on the
// caller's thread, before the command is queued.
#pragma once

#include <memory>
#include <string>

namespace Corvane {

// The product rules object of one product code.
class BaseProductSpecific {
 public:
  virtual ~BaseProductSpecific() = default;
  // The product's program code, as the install instructions carry it.
  virtual std::string ProductCode() const = 0;
  // Resets the game's preferences of the product; the base does nothing and answers yes.
  virtual bool ResetGamePreferences() { return true; }
};

// One product entry of the registry.
struct Game {
  std::unique_ptr<BaseProductSpecific> productSpecific;
  std::string uid;             // the product code the entry was made for: the uid of the commands
  std::string installFolder;   // the chosen or installed folder
  std::string selectedLocale;  // the two texts behind the install folder: game and asset locale
  std::string assetLocale;
  std::string locale;          // what the Vedev client hands to a started Vedev
  std::string tomePath;        // the install data path given with the start options
  bool forceInstall = false;
  bool diskInstall = false;
  bool encrypted = false;
  bool migrate = false;
};

}  // namespace Corvane
