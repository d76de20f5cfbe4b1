/*
 * Builds the second game's install and patch rules, and the simple patch rules derived from them,
 * and hands their makers to the product factory. The rule objects mostly turn a folder, a code or
 * a number into a path, an archive name or a status. The list of installed languages is different:
 * SetLanguage reads it from disk once and keeps it in a locked record shared by the whole process,
 * so it outlives the rule object that built it. InstallPatchProductRules has to run before the
 * factory can make these objects.
 */
#include "agent/installer/rules/patch/SecondGameRules.h"

#include <mutex>

#include "agent/installer/jobs/Jobs.h"
#include "agent/installer/rules/ProductFactory.h"
#include "agent/installer/rules/patch/DdsTrim.h"
#include "agent/installer/rules/patch/MainGamePatchRules.h"
#include "agent/installer/rules/patch/ThirdGamePatchRules.h"
#include "agent/installer/state/Conditions.h"
#include "agent/installer/text/FormatString.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/TextHelpers.h"
#include "core/System/File/File.h"
#include "shared/Components/ComponentRegistry.h"

namespace Installer {
namespace {

constexpr int32_t kSecondGameKind = 4;
constexpr int32_t kClientKind = 5;
constexpr const char* kArchiveFolder = "Data_Gm3\\PC\\KVXs\\";
// Indexed by major minus one, so only majors 4 and 5 have a build other than 0.
constexpr int32_t kExpectedBuilds[] = {0, 0, 0, 6080, 8874};  // majors 1 to 5

// The lock guards both other fields; neither may be read or written without it.
struct KeptLanguages {
  std::mutex lock;
  bool built = false;
  DataSetCodeList codes{};
};

KeptLanguages& Languages() {
  // Allocated once and never deleted, so an installer thread still running at process exit cannot
  // meet a destroyed lock.
  static auto* const kept = new KeptLanguages();
  return *kept;
}

bool LocalFile(const std::string& path) {
  return Quillmar::File::IsLocalFile(ToSlashPath(path).c_str());
}

}  // namespace

Gm3ProductSpecific::Gm3ProductSpecific() {
  SetAppBundleName(kSecondGameBundle);
  AddBundleDataArchives();
}

bool Gm3ProductSpecific::SaveInstallPath(const std::string& folder) {
  return SaveInstallAliases(kSecondGameRegistryKey, folder, nullptr);
}

InstallerStatus Gm3ProductSpecific::SetupProduct() {
  ConditionSet::SetCondition("CleanInstall", true);
  return {};
}

Version::ComponentRegistry* Gm3ProductSpecific::ProductConfig() {
  return &Version::ComponentRegistry::Instance(kSecondGameKind);
}

Gm3PatcherSpecific::Gm3PatcherSpecific() : GamePatcherSpecific(kSecondGameBundle, "gm3") {
  SetCodeTable({"base", "orvo", "enUS", "enGB", "deDE", "esES", "esMX", "frFR", "itIT", "koKR",
                "plPL", "ptBR", "ruRU", "zhCN", "enCN", "zhTW", "enTW"});
  Settings().ignoreBackupKvx = true;
}

// Writes under the same registry key as the install rules, so an install and a later patch record
// one shared location.
bool Gm3PatcherSpecific::SaveInstallPath(const std::string& folder) {
  return SaveInstallAliases(kSecondGameRegistryKey, folder, nullptr);
}

Version::ComponentRegistry* Gm3PatcherSpecific::ProductConfig() {
  return &Version::ComponentRegistry::Instance(kSecondGameKind);
}

// Windows redirects machine-wide registry writes of older programs without elevation to this
// per-user branch, so values meant for the game's machine key can turn up here.
const char* Gm3PatcherSpecific::VirtualStoreKey() {
  return "Software\\Classes\\VirtualStore\\MACHINE\\SOFTWARE\\Quillmar Entertainment\\Grimor III";
}

// Only the first call's folder counts; a later call with another folder gets the first answer. The
// folder must end in a separator, because the formats below add none. With only enUS_Audio.KVX and
// enUS_Text.KVX present, the list is "base", "enUS".
InstallerStatus Gm3PatcherSpecific::SetLanguage(const std::string& folder, DataSetCodeList& codes) {
  KeptLanguages& kept = Languages();
  std::lock_guard<std::mutex> hold(kept.lock);
  if (!kept.built) {
    kept.codes = {};
    SetDataSetCode(kept.codes[0], "base");
    size_t next = 1;
    for (const char* code : CodeTable()) {
      // A null entry is skipped rather than ending the table, and codes past the list's capacity
      // are dropped.
      if (code == nullptr || next >= kept.codes.size()) continue;
      if (LocalFile(FormatString("%1$sData_Gm3\\PC\\KVXs\\%2$s_Audio.KVX", folder, code)) &&
          LocalFile(FormatString("%1$sData_Gm3\\PC\\KVXs\\%2$s_Text.KVX", folder, code))) {
        SetDataSetCode(kept.codes[next++], code);
      }
    }
    kept.built = true;
  }
  // Copied while the lock is still held, so a reset and rebuild on another thread cannot change
  // the list halfway through.
  codes = kept.codes;
  return {};
}

// With code "enUS", "patch-*.KVX" becomes "patch-enUS.KVX". The build is not used, so a '$' is
// copied as it stands, unlike in the third game's rules.
std::string Gm3PatcherSpecific::ExpandArchivePattern(const std::string& pattern,
                                                     const std::string& code,
                                                     const std::string& /*build*/) {
  std::string out;
  const std::string four = code.substr(0, 4);
  for (char c : pattern.substr(0, 512)) {
    if (c == '*') {
      out += four;
    } else {
      out += c;
    }
  }
  return out;
}

std::string Gm3PatcherSpecific::PatchNotesPath(const std::string& locale) {
  return FormatString("patch-%s.txt", locale);
}

// File numbers start at 2: index 0 gives "patch.KVX" and index 1 gives "patch-2.KVX", or
// "patch-enUS-2.KVX" for a language. The code is ignored for base archives.
const char* Gm3PatcherSpecific::PatchArchiveNames(bool isBase, int32_t index,
                                                  const std::string& code,
                                                  const std::string& /*build*/,
                                                  int32_t /*patchType*/) {
  std::string name;
  if (isBase) {
    name = index == 0 ? FormatString("%spatch.KVX", kArchiveFolder)
                      : FormatString("%spatch-%d.KVX", kArchiveFolder, index + 1);
  } else {
    name = index == 0 ? FormatString("%spatch-%s.KVX", kArchiveFolder, code)
                      : FormatString("%spatch-%s-%d.KVX", kArchiveFolder, code, index + 1);
  }
  // The local string ends with this call, so the returned pointer has to come from InternName and
  // not from the string itself.
  return InternName(name);
}

std::string Gm3PatcherSpecific::PlatformBaseArchive(const std::string& /*code*/) {
  return "Data_Gm3\\PC\\KVXs\\\\base-OSX.kvx";
}

InstallerStatus Gm3PatcherSpecific::ExpectedVersionMessage(int32_t major) {
  // The range check comes before the index: major 4 reads entry 3, 6080, and major 0 or 6 falls
  // back to 0.
  const int32_t build = major >= 1 && major <= 5 ? kExpectedBuilds[major - 1] : 0;
  return InstallerStatus::ErrorWithDetail(
      LocalizeFormat("{%sExpectedVersion%d.%d.%d.%d}", kSecondGameRegistryKey, major, 0, 0, build),
      {kDetailFileProblem, {}});
}

std::string Gm3PatcherSpecific::PartialArchiveNames(int32_t n, int32_t /*first*/,
                                                    int32_t /*second*/) {
  return FormatString("gm3-partial-%d.KVX", n);
}

SimplePatcherSpecific::SimplePatcherSpecific() {
  // The base constructor has already set the second game's bundle name, which this replaces; its
  // code table and settings stay in force.
  SetAppBundleName("");
}

Version::ComponentRegistry* SimplePatcherSpecific::ProductConfig() {
  return &Version::ComponentRegistry::Instance(kClientKind);
}

// Each maker builds a fresh object per call, so only the process-wide records carry over between
// runs.
void InstallPatchProductRules() {
  SetProductRulesMaker(kSecondGame, [] { return std::make_unique<Gm3ProductSpecific>(); });
  SetProductRulesMaker(kMainGamePatch, [] { return std::make_unique<QorPatcherSpecific>(); });
  SetProductRulesMaker(kSecondGamePatch, [] { return std::make_unique<Gm3PatcherSpecific>(); });
  SetProductRulesMaker(kSimplePatch, [] { return std::make_unique<SimplePatcherSpecific>(); });
  SetDdsTrimmer(&DdsTrimToSize);
  InstallThirdGamePatchRules();
}

void ResetSecondGameLanguagesForTesting() {
  KeptLanguages& kept = Languages();
  std::lock_guard<std::mutex> hold(kept.lock);
  // Clearing the flag is enough, since SetLanguage empties the list before refilling it.
  kept.built = false;
}

}  // namespace Installer
