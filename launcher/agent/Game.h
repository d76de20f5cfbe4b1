// What the agent access and the Launcher's flow read of a product: its entry in the product
// registry and its product rules object.
//
// The registry lives with the flow (launcher/flow/ProductRegistry.h); the product classes belong
// to the Launcher's product layer, which overrides the rules below (the base answers are those
// of a product without special rules). The entry is plain 8-bit text (UTF-8 for folders): the
// product classes convert the interface's text type when they answer.
//
// Threads: the start options are written on the GUI thread before the flow starts; the flow's
// result thread writes what the Vedev answers and tells the GUI thread through queued signals.
// The backend's operations read an entry on the caller's thread, before the command is queued.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Corvane {

struct Game;

// The product rules object of one product code.
class BaseProductSpecific {
 public:
  virtual ~BaseProductSpecific() = default;
  // The product's program code, as the install instructions carry it.
  virtual std::string ProductCode() const = 0;
  // Resets the game's preferences of the product; the base does nothing and answers yes.
  virtual bool ResetGamePreferences() { return true; }

  // ---- Rules the flow asks for ----
  // The product's display title (UTF-8), as the messages name it.
  virtual std::string ProductTitle() const { return std::string(); }
  // The release channel is retail (not beta, not public test).
  virtual bool IsRetail() const { return true; }
  // After the Vedev reported the game present: whether to install it anyway.
  virtual bool TreatInstallAsMissing(const Game& entry) const { return false; }
  // Claims the per-installation single-instance name of the install folder.
  virtual void ClaimSingleInstance(const std::string& installFolder) {}
  // Applied just before the game is launched.
  virtual void ApplyPatchListSetting() {}
  // The "run64bit" value of the launch request.
  virtual bool Run64Bit() const { return false; }
  // Chinese interfaces ask the Vedev for the alternate archives when the product uses game
  // settings, unless those settings switch the override off.
  virtual bool UsesGameSettings() const { return false; }
  virtual bool ArchiveOverrideDisabled() const { return false; }
  // Overwrites the locale the Vedev reported with the game's own setting, when it has one.
  virtual void GameLocale(std::string& locale) const {}
  // The files the start-up reads from the install data's folder.
  virtual std::string SetupDatabaseName() const { return "setup.db"; }
  virtual std::string ExternalResourcesName() const { return "external_resources.rcc"; }
};

// One product entry of the registry.
struct Game {
  std::unique_ptr<BaseProductSpecific> productSpecific;
  std::string uid;             // the product code the entry was made for: the uid of the commands
  std::string tomePath;        // the install data path given with the start options
  int32_t currentBuild = 0;    // build of the installed game
  int32_t latestBuild = 0;     // newest build the Vedev reported
  std::string gamePath;        // the game folder given with the start options ("gamePath")
  std::string selectedLocale;  // the game's locale ("deDE")
  std::string assetLocale;     // the locale of the game's assets
  std::string locale;          // the Launcher's interface locale, also handed to a started Vedev
  std::string regionText;      // the region of the last localization request
  std::string installFolder;   // the chosen or installed folder
  std::string publicTestFolder;
  std::string defaultInstallFolder;      // proposed for a new installation
  std::string defaultInstallFolderName;  // its last component
  std::string installDataText;           // the install data file named in install-setup errors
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
  int32_t expansionLevel = 0;           // from the install data's setup file
  int32_t installedExpansionLevel = 0;  // as the Vedev reported it
  bool backgroundDownload = false;      // available and not yet complete
  std::vector<std::string> lockedInstallLanguages;
  std::vector<std::string> offeredInstallLanguages;
  std::vector<std::string> chosenInstallLanguages;
};

}  // namespace Corvane
