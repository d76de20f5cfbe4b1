// The main game's install rules: its bootstrap archives and discs, the conditions the install
// script tests (what is installed, which levels and languages to install, the cinematics already
// there), the version check against an installed game, and the remembered install folder.
//
// The conditions are set from the disk and the run's tables as they are at each call; the
// set-up may run any number of times in a run (the cinematic conditions are only ever set).
// The rules keep no state; installer threads, one run at a time.
#pragma once

#include "agent/installer/rules/BaseProductRules.h"
#include "shared/Version/Version.h"

namespace Installer {

inline constexpr const char* kMainGameBundle = "Tales of Emberfal.app";
inline constexpr const char* kMainGameRegistryKey = "Tales of Emberfal";

// What the main game and its language pack answer alike.
class MainGameFamilyRules : public BaseProductSpecific {
 public:
  // The main game's dataset words.
  bool IsDatasetSelected(const std::vector<std::string>& names) override;
  // "InstallPath" as an alias of the folder and "GamePath" of its launcher, machine-wide under
  // "Tales of Emberfal"; false with nothing stored when the first alias cannot be made.
  bool SaveInstallPath(const std::string& folder) override;
  std::string ShortProductCode() override { return "Qor"; }
  // The component registry of the main game (kind 1).
  Version::ComponentRegistry* ProductConfig() override;
};

class QorProductSpecific final : public MainGameFamilyRules {
 public:
  QorProductSpecific();
  InstallerStatus CheckVersion(uint64_t archive) override;
  InstallerStatus SetupProduct() override;
};

// The volume name of the main game's disc at `index` (0 to 14): "Tales of Emberfal Disc <n>".
std::string MainGameDiscName(int index);
inline constexpr int kMainGameDiscs = 15;

// The version and language test that the main game and its language pack share, from the
// product data's "VersionGreaterThanOrEqual" (none: ok) against the game at
// {OriginalInstallPath}; only the first and the fourth parts are compared. Errors are code 3
// with the default detail.
InstallerStatus CheckMainGameRequirements();

// Sets the "Install-<level>" conditions and narrows them to the installed levels or to the
// product code's; `clean` first clears the "-Installed" conditions.
void SetBoxLevelConditions(bool clean);
// How many of the top levels (fourth, third, second expansion) lie above the highest installed
// one: 0 with the fourth installed, 1 with the third, 2 with the second, 3 with the base game or
// the first; 0 when nothing is installed. DropTopLevels clears that many "Install-<level>"
// conditions from the top.
int TopLevelsNotInstalled();
void DropTopLevels(int count);
// Sets "has-<locale>" when the base game's locale archive is there and clears it when an
// installed level lacks the language's data; with `selectInstall`, sets "Install-<locale>" when
// the run installs that language. An empty folder means {OriginalInstallPath}.
void SetLocaleConditions(const std::string& locale, const std::string& folder, bool selectInstall);

// A version text "a.b.c.d" read as four unsigned numbers in C notation (0x.., leading 0 octal);
// a missing part is 0.
Version::Quad ParseRequiredVersion(const std::string& text);

}  // namespace Installer
