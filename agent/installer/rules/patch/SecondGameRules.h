// The second game's rules: its installs ("gm3", "gm3t", "gm3b"), its patches ("gm3_patch"), and
// the Vedev's simple patches ("simple_patch"), which follow the game's patch rules with no
// bundle, no remembered install folder and the desktop client's components.
//
//   InstallPatchProductRules();   // the product factory now makes these for their codes
//
// The game keeps no backup archives and patches its loose files; its patch archives lie in
// "Data_Gm3\PC\KVXs\" ("patch.KVX", "patch-<n>.KVX", "patch-<code>.KVX",
// "patch-<code>-<n>.KVX"). The installed languages are looked up once per process.
//
// One object per run; installer threads, one run at a time.
#pragma once

#include "agent/installer/rules/patch/GamePatcherRules.h"

namespace Installer {

inline constexpr const char* kSecondGameBundle = "Grimor III.app";
inline constexpr const char* kSecondGameRegistryKey = "Grimor III";

class Gm3ProductSpecific final : public BaseProductSpecific {
 public:
  Gm3ProductSpecific();
  // "InstallPath" as an alias of the folder, machine-wide under "Grimor III", then the
  // preference files written; false with nothing written when the alias cannot be stored.
  bool SaveInstallPath(const std::string& folder) override;
  std::string ShortProductCode() override { return "Gm3"; }
  // Sets the condition "CleanInstall".
  InstallerStatus SetupProduct() override;
  Version::ComponentRegistry* ProductConfig() override;
};

class Gm3PatcherSpecific : public GamePatcherSpecific {
 public:
  Gm3PatcherSpecific();

  bool SaveInstallPath(const std::string& folder) override;
  std::string ShortProductCode() override { return "Gm3"; }
  Version::ComponentRegistry* ProductConfig() override;
  const char* VirtualStoreKey() override;

  // "base", then each code of the table whose audio and text archives both lie in the folder;
  // built on the first call of the process and answered again by every later one.
  InstallerStatus SetLanguage(const std::string& folder, DataSetCodeList& codes) override;
  std::string ExpandArchivePattern(const std::string& pattern, const std::string& code,
                                   const std::string& build) override;
  std::string PatchNotesPath(const std::string& locale) override;
  const char* PatchArchiveNames(bool isBase, int32_t index, const std::string& code,
                                const std::string& build, int32_t patchType) override;
  std::string PlatformBaseArchive(const std::string& code) override;
  // "{Grimor IIIExpectedVersion<major>.0.0.<build>}" (code 3, detail 108).
  InstallerStatus ExpectedVersionMessage(int32_t major) override;
  int32_t InstalledExpansionLevel(const std::string&) override { return 0; }
  std::string PartialArchiveNames(int32_t n, int32_t first, int32_t second) override;
  bool ParsePatchArchiveName(const std::string&, int32_t*, int32_t*) override { return true; }
  bool Flag33() override { return true; }
  const char* ExpansionListName(int32_t index) override { return index == 0 ? "" : nullptr; }
  std::string ManifestName() override { return "Grimor III.mfil"; }
  int32_t MaxPatchIndex() override { return 0; }
  int32_t ReservedPatchNumber() override { return 0; }
  int32_t ExpansionListCount() override { return 1; }
  bool HasBackupArchive(const std::string&) override { return true; }
  bool HasDataSet(const std::string&, const std::string&) override { return true; }
  bool PatchesLooseFiles(const std::string&, bool) override { return true; }
  bool DetectProductLocale(const std::string&, std::string*) override { return true; }
};

class SimplePatcherSpecific final : public Gm3PatcherSpecific {
 public:
  SimplePatcherSpecific();
  bool SaveInstallPath(const std::string&) override { return false; }
  std::string ShortProductCode() override { return "clnt"; }
  Version::ComponentRegistry* ProductConfig() override;
  const char* VirtualStoreKey() override { return nullptr; }
};

// Hands the makers of the second game's install and patch rules, of the simple patch rules and of
// the main and third games' patch rules to the product factory, and the DDS trimmer to the
// installer's jobs.
void InstallPatchProductRules();

// The next SetLanguage looks the languages up again.
void ResetSecondGameLanguagesForTesting();

}  // namespace Installer
