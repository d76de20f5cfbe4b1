// The third game's patch rules ("k2_patch"). The game keeps its data in ".Kv2Data" archives by
// chapter and language; a patch writes into the version folder of its destination build
// ("Versions\Base<build>\patch.Kv2Archive", "patch-<code>.Kv2Archive", numbered
// "patch-2.Kv2Archive" on; under "Test\" for a patch to the test realm) and into the online
// service's "Sorvendale\Sorvendale-patch.KVX". The script ends with the Start-menu shortcuts of
// the Windows release.
//
//   InstallThirdGamePatchRules();   // the product factory now makes these for "k2_patch"
//
// The installed parts and the chapter count are looked up on the first call of the process and
// answered again to every later one, whatever folder it names (locked; the reset is for tests).
// One object per run; installer threads, one run at a time.
#pragma once

#include "agent/installer/rules/patch/GamePatcherRules.h"

namespace Installer {

class Kv2PatcherSpecific final : public GamePatcherSpecific {
 public:
  Kv2PatcherSpecific();

  // "InstallPath" as an alias of the folder, machine-wide under "Ironspire II Retail".
  bool SaveInstallPath(const std::string& folder) override;
  std::string ShortProductCode() override { return "K2"; }
  Version::ComponentRegistry* ProductConfig() override;
  const char* VirtualStoreKey() override;
  // Later version lookups read the folder value below "Ironspire II Retail\<key>".
  void SetSubNameRegistryKey(const std::string& key) override;

  // The parts whose data file lies in the folder ("Sorvendale\Sorvendale.KVX" for "orvo",
  // "Mods\Core.Kv2Mod\<part>.Kv2Data" otherwise, names compared ignoring case, so the core data
  // "Base.Kv2Data" is the part "base"), in the part table's order. None: code 3,
  // "{NoLanguagesInstalled} {ContactTechSupport} (SetLanguage)", detail 108.
  InstallerStatus SetLanguage(const std::string& folder, DataSetCodeList& codes) override;
  // Each '*' becomes the code's first four characters, each '$' the build text; the pattern is
  // read to 512 characters and the result cut to 511.
  std::string ExpandArchivePattern(const std::string& pattern, const std::string& code,
                                   const std::string& build) override;
  // "Support\patch-<part>.txt"; none for "orvo" (ignoring case).
  std::string PatchNotesPath(const std::string& part) override;
  // `isBase` names the version folder's own archives; a non-zero patch type targets the test
  // realm. "" when the build text is empty (the online service's archive needs none).
  const char* PatchArchiveNames(bool isBase, int32_t index, const std::string& part,
                                const std::string& build, int32_t patchType) override;
  std::string PlatformBaseArchive(const std::string& code) override;
  // "{Ironspire IIExpectedVersion<level>.0.0.<build>}" (code 3, detail 108); build 0 past the
  // known levels.
  InstallerStatus ExpectedVersionMessage(int32_t level) override;
  // The chapters whose campaign assets lie in the folder (0 to 3), counted on the first call.
  int32_t InstalledExpansionLevel(const std::string& folder) override;
  std::string PartialArchiveNames(int32_t n, int32_t first, int32_t second) override;
  bool ParsePatchArchiveName(const std::string&, int32_t*, int32_t*) override { return true; }
  bool Flag33() override { return true; }
  // "" for 0, "expansion<n>only.lst" for 1 to 3, null otherwise.
  const char* ExpansionListName(int32_t level) override;
  std::string ManifestName() override { return "K2.mfil"; }
  int32_t MaxPatchIndex() override { return 9; }
  int32_t ReservedPatchNumber() override { return 54; }
  int32_t ExpansionListCount() override { return 4; }
  bool HasBackupArchive(const std::string& code) override { return code == "base"; }
  bool HasDataSet(const std::string&, const std::string& code) override { return code == "base"; }
  bool PatchesLooseFiles(const std::string&, bool) override { return true; }
  // Reads the first four characters of "ProductLocale.txt" in the installed core data archive
  // (UTF-16 with a byte-order mark, or 8-bit) into `installed`, "enSG" read as "enUS"; nothing
  // read leaves it as given. True when it equals `patchLocale`.
  bool DetectProductLocale(const std::string& patchLocale, std::string* installed) override;
  // Closes the open archives, writes the Start-menu passes and "</install>", closes the writer.
  InstallerStatus WriteScriptEnd(TextFileWriter& writer, int32_t openArchives) override;
};

// Hands the maker of the third game's patch rules to the product factory.
void InstallThirdGamePatchRules();

// The next SetLanguage and InstalledExpansionLevel look again.
void ResetThirdGamePatchForTesting();

}  // namespace Installer
