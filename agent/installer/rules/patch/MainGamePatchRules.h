// The main game's patch rules ("qor_patch"): where the game keeps its patch, partial and base
// archives, which languages and expansions are installed, and the cache clean-up of its patches.
//
//   InstallPatchProductRules();   // the product factory now makes these for "qor_patch"
//
// The patch archives lie in "Data\" ("patch.KVX", "patch-<n>.KVX") and in each language's folder
// ("Data\<code>\patch-<code>.KVX", "Data\<code>\patch-<code>-<n>.KVX"); the game keeps no backup
// archives. The installed languages and the expansion level are looked up on the first call of
// the process (under a lock; a second caller waits) and answered again by every later call,
// whatever folder it names.
//
// One object per run; installer threads, one run at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "agent/installer/rules/patch/GamePatcherRules.h"

namespace Installer {

class LineWriter;

class QorPatcherSpecific final : public GamePatcherSpecific {
 public:
  QorPatcherSpecific();

  // As the main game's install rules: "InstallPath" and "GamePath" under "Tales of Emberfal".
  bool SaveInstallPath(const std::string& folder) override;
  std::string ShortProductCode() override { return "Qor"; }
  Version::ComponentRegistry* ProductConfig() override;
  const char* VirtualStoreKey() override;

  // "base", then each part name whose "<folder>Data\<name>" is a folder; with none of them, the
  // error "{NoLanguagesInstalled} {ContactTechSupport} (SetLanguage)" (detail 108), answered
  // again by every later call.
  InstallerStatus SetLanguage(const std::string& folder, DataSetCodeList& codes) override;
  // Each "****" of the pattern (cut to 511 characters) becomes the code's first four characters.
  std::string ExpandArchivePattern(const std::string& pattern, const std::string& code,
                                   const std::string& build) override;
  std::string PatchNotesPath(const std::string& locale) override;
  const char* PatchArchiveNames(bool isBase, int32_t index, const std::string& code,
                                const std::string& build, int32_t patchType) override;
  std::string PlatformBaseArchive(const std::string&) override { return "Data\\base-OSX.KVX"; }
  // "{Tales of EmberfalExpectedVersion<level>.0.0.<build>}" (code 3, detail 108); the builds of
  // levels 1 to 3 are 0, 6080 and 8874, other levels name build 0.
  InstallerStatus ExpectedVersionMessage(int32_t level) override;
  // 0 to 4: the expansion archives present as local files, level after level, stopping at the
  // first level missing.
  int32_t InstalledExpansionLevel(const std::string& folder) override;
  // "qor-<first>-<second>-partial-<n>.KVX", "qor-<first>-partial-<n>.KVX" or
  // "qor-partial-<n>.KVX", by which build numbers are known.
  std::string PartialArchiveNames(int32_t n, int32_t first, int32_t second) override;
  // Whether the name is an update archive's ("qor-<first>[-<second>]-OSX-[Ptr-]patch.KVX", any
  // case); on a match the builds it names are stored (an absent second build leaves *second).
  bool ParsePatchArchiveName(const std::string& name, int32_t* first, int32_t* second) override;
  bool Flag33() override { return false; }
  // "" for level 0, then "expansiononly.lst", "expansion2only.lst", "expansion3only.lst"; null
  // past them and for negative levels.
  const char* ExpansionListName(int32_t level) override;
  std::string ManifestName() override { return "Qor.mfil"; }
  int32_t MaxPatchIndex() override { return 9; }
  int32_t ReservedPatchNumber() override { return 0; }
  int32_t ExpansionListCount() override { return 4; }
  bool HasBackupArchive(const std::string&) override { return false; }
  // "base" always; another part when "<folder>Data\<code>" is a local folder.
  bool HasDataSet(const std::string& folder, const std::string& code) override;
  bool PatchesLooseFiles(const std::string&, bool toolsOrStandalone) override {
    return !toolsOrStandalone;
  }
  bool DetectProductLocale(const std::string&, std::string*) override { return true; }
  // A code longer than four characters is "{InvalidProductCode} {ContactTechSupport}"; one that
  // names no program of the versions found for the game's bundle is "{ProductCodesMismatch}"
  // (both code 3, detail 111).
  InstallerStatus CheckProductCode(const std::string& folder, const std::string& value) override;
  bool IncludesDataSetFiles(bool last, const std::string& code) override {
    return last || code != "base";
  }
  // The installed languages the patch touches: those of the patch's records and migrations, or
  // every installed one, "base" included, for a tools patch. A failed language look-up is
  // answered with the list untouched.
  InstallerStatus SelectArchiveCodes(DataSetCodeList& codes, const std::string& installPath,
                                     const PatchFileTable& table) override;

  // The main game's left-over file section: WriteUserTarget for its installed languages.
  InstallerStatus WriteTempCleanup(LineWriter& writer, const std::string& recordedPath,
                                   const DataSetCodeList& codes) override;

  // The base data archive generation of the folder, 1 to 4.
  int32_t BaseArchiveGeneration(const std::string& folder);
  // The left-over temporary files' removal, then a user target that empties "Cache\WDB" and each
  // installed language's "Data\<code>\WDB" ("base" and "orvo" have none). Writes on after a
  // failed line; answers the worst status.
  InstallerStatus WriteUserTarget(LineWriter& writer, const std::string& folder,
                                  const DataSetCodeList& codes);
};

// The next SetLanguage and InstalledExpansionLevel look again.
void ResetMainGamePatchStateForTesting();

}  // namespace Installer
