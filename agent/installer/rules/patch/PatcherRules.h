// The base of every patch product's rules. A patch run is an installer run whose product code
// names a patcher: its version check, which the install data set loader calls before the install
// script is parsed, finds the installed product, opens the patch archives the Vedev handed over,
// reads each archive's "patch.cmd" and has the patch install script written; then the engine
// parses and runs that script.
//
//   class MyPatcher final : public PatcherSpecific {  // answers every pure question below
//     ...
//   };
//   SetProductRulesMaker(kSimplePatch, [] { return std::make_unique<MyPatcher>(); });
//
// The object also carries what "patch.cmd" sets (flags, versions, the manifest), the reuse and
// migration lists the list files fill, the backup archive contents and a pool of names handed
// out as C strings that stay valid as long as the object.
//
// One object per run, owned by the run; the loading thread and the engine's worker use it one
// after the other. No lock.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "agent/installer/rules/BaseProductRules.h"
#include "agent/installer/rules/PatchRecords.h"
#include "agent/installer/rules/patch/PatchFiles.h"

namespace Installer {

class LineWriter;
class TextFileWriter;

// A data-set code list: 40 codes of at most four characters ("base", "orvo", locales such as
// "enUS"); the first empty entry ends the list.
inline constexpr int kDataSetCodeSlots = 40;
using DataSetCode = std::array<char, 5>;
using DataSetCodeList = std::array<DataSetCode, kDataSetCodeSlots>;
// Stores the first four characters of `code` into the entry (zero-terminated).
void SetDataSetCode(DataSetCode& entry, const std::string& code);
inline std::string CodeText(const DataSetCode& entry) {
  return std::string(entry.data());
}

struct ReuseEntry {
  std::string archivePath;
  std::string code;
};

struct MigrationEntry {
  std::string path;  // slash form
  std::string code;
  int64_t size = 0;
  bool kvxCopy = false;
  int32_t expansionLevel = 0;
};

// What "patch.cmd" and the list files set on the patcher for the run.
struct PatcherSettings {
  bool ignoreBackupKvx = false;
  bool tools = false;  // cleared at the start of every "patch.cmd"
  bool standalone = false;
  int32_t migration = 0;
  bool allowSplitting = false;
  std::map<int32_t, ReuseEntry> reuse;  // by line number; the first entry of a number stays
  std::map<int32_t, MigrationEntry> migrations;  // the same
  std::string manifestFile;
  std::string sourceVersion;
  std::string targetVersion;
  // The files of each code's backup archive (slash form) and their sizes.
  std::map<std::string, std::map<std::string, uint32_t>> backupFiles;
};

// The patch script writer: writes the patch install script for the patch archives the check
// opened (in that order) and answers its status. The check closes the archives afterwards.
struct PatchScriptRequest {
  int32_t expansionLevel = 0;
  std::string installPath;
  PatchCmdRecord info;
  std::string recordedInstallPath;
  std::vector<uint64_t> archives;
  // Closes the archives (the writer closes them before the patch notes; closing twice is
  // harmless).
  std::function<void()> closeArchives;
};

class PatcherSpecific : public BaseProductSpecific {
 public:
  PatcherSpecific();

  // ---- What the engine asks ----

  // The patch check: see the file comment. The loader's archive is not used.
  InstallerStatus CheckVersion(uint64_t archive) override;
  // Commands inside datasets of a patch script never run.
  bool IsDatasetSelected(const std::vector<std::string>& names) override { return false; }
  std::string UninstallFolder() override { return m_uninstallFolder; }
  bool SkipsSystemCheck() override { return true; }
  bool LoadsProductDefinitions() override { return false; }
  // While the streaming layer runs.
  bool UsesInstallerStreaming() override;
  // A patch run while the game streams takes its patch archive from the updates folder that the
  // bootstrap path names, when that is not an archive itself.
  bool UsesStreamingPatchArchive() override { return UsesInstallerStreaming(); }
  // "{ProductName} (<source> - <target>)" with the versions in spans of class "ver"; a tools
  // patch shows "{ProductName} Tools (<target>)".
  std::string DisplayName() override;

  // ---- What each patch product answers ----

  // The installed data-set codes, "base" first.
  virtual InstallerStatus SetLanguage(const std::string& folder, DataSetCodeList& codes) = 0;
  // The pattern with the code in place of each '*'.
  virtual std::string ExpandArchivePattern(const std::string& pattern, const std::string& code,
                                           const std::string& build) = 0;
  virtual std::string PatchNotesPath(const std::string& locale) = 0;
  // The name of the code's patch archive `index` (pooled; "" ends the list).
  virtual const char* PatchArchiveNames(bool isBase, int32_t index, const std::string& code,
                                        const std::string& build, int32_t patchType) = 0;
  virtual std::string BackupArchivePath(const std::string& code, const std::string& build,
                                        int32_t patchType) = 0;
  virtual std::string RebuiltArchiveName(const std::string& code, const std::string& build,
                                         int32_t patchType) = 0;
  virtual std::string PlatformBaseArchive(const std::string& code) = 0;
  virtual InstallerStatus ExpectedVersionMessage(int32_t major) = 0;
  virtual int32_t InstalledExpansionLevel(const std::string& folder) = 0;
  virtual std::string PartialArchiveNames(int32_t n, int32_t first, int32_t second) = 0;
  virtual bool ParsePatchArchiveName(const std::string& name, int32_t* first, int32_t* second) = 0;
  virtual bool Flag33() = 0;
  // The file name of expansion list `index`, null past the lists.
  virtual const char* ExpansionListName(int32_t index) = 0;
  // The installed archives to open for patching, and the expansion archives (none: null).
  virtual std::vector<std::string>& BaseArchiveList(const std::string& folder, int32_t build,
                                                    int32_t patchType) = 0;
  virtual const std::vector<std::string>* ExpansionArchiveList(int32_t patchType) = 0;
  virtual std::string AlternateProductName() = 0;
  virtual std::string ManifestName() = 0;
  virtual int32_t ExpansionArchiveCount(int32_t patchType) = 0;
  virtual int32_t MaxPatchIndex() = 0;
  virtual int32_t ReservedPatchNumber() = 0;
  virtual int32_t ExpansionListCount() = 0;
  virtual bool HasBackupArchive(const std::string& code) = 0;
  virtual bool HasDataSet(const std::string& folder, const std::string& code) = 0;
  virtual bool PatchesLooseFiles(const std::string& code, bool toolsOrStandalone) = 0;
  // Whether the installed data are of the patch's locale (its "Language" line); `installed`
  // gets the locale read from the installed data and is left as given when none was read. The
  // check refuses a patch for which this answers false with a locale read.
  virtual bool DetectProductLocale(const std::string& patchLocale, std::string* installed) = 0;

  // ---- With defaults ----

  // The "ProductCode" line of "patch.cmd" (default: any code is accepted).
  virtual InstallerStatus CheckProductCode(const std::string& folder, const std::string& value) {
    return {};
  }
  virtual bool IncludesDataSetFiles(bool last, const std::string& code) { return true; }
  // The expansion of "{SubNameRegistryKey}" (default nothing).
  virtual void SetSubNameRegistryKey(const std::string& key) {}
  // The registry key of the virtual store (default none).
  virtual const char* VirtualStoreKey() { return nullptr; }
  // The codes the script handles: the installed ones (SetLanguage) that a record of the table or
  // an entry of the migration list uses, in the installed order.
  virtual InstallerStatus SelectArchiveCodes(DataSetCodeList& codes, const std::string& installPath,
                                             const PatchFileTable& table);
  // The script's sections that products may write their own way (PatchScript.h has the
  // defaults): the removal of left-over temporary files, the post-patch actions, the end.
  virtual InstallerStatus WriteTempCleanup(LineWriter& writer, const std::string& recordedPath,
                                           const DataSetCodeList& codes);
  virtual InstallerStatus WritePostPatchActions(LineWriter& writer, const PatchCmdRecord& info);
  virtual InstallerStatus WriteScriptEnd(TextFileWriter& writer, int32_t openArchives);
  // Writes the patch install script (through the writer of SetPatchScriptWriter).
  virtual InstallerStatus GenerateScript(const PatchScriptRequest& request);

  // ---- The object's own ----

  // The pooled copy of `name`: an equal name pooled before (case-sensitive) is answered again.
  // The pool holds 8192 bytes with each name's terminating zero; a name longer than the room
  // left is cut to it, and a full pool answers "".
  const char* InternName(const std::string& name);

  PatcherSettings& Settings() { return m_settings; }
  const std::array<const char*, kDataSetCodeSlots>& CodeTable() const { return m_codeTable; }

 protected:
  void SetCodeTable(std::initializer_list<const char*> codes);

 private:
  std::array<const char*, kDataSetCodeSlots> m_codeTable{};
  PatcherSettings m_settings;
  std::string m_uninstallFolder;
  std::deque<std::string> m_pool;
  size_t m_poolBytes = 0;
};

// The patch script writer every patcher's GenerateScript uses: GeneratePatchScript (PatchRun.h)
// unless another is set (null: that one again). Set before runs start.
using PatchScriptWriter = InstallerStatus (*)(PatcherSpecific& patcher,
                                              const PatchScriptRequest& request);
void SetPatchScriptWriter(PatchScriptWriter writer);

inline constexpr size_t kNamePoolBytes = 8192;

}  // namespace Installer
