#include "agent/installer/rules/patch/MainGamePatchRules.h"

#include <cstdlib>
#include <mutex>

#include "agent/installer/product/InstalledGame.h"
#include "agent/installer/rules/MainGameRules.h"
#include "agent/installer/text/FormatString.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/TextHelpers.h"
#include "agent/service/util/Regex.h"
#include "core/System/File/File.h"
#include "shared/Components/ComponentLocator.h"
#include "shared/Components/ComponentRegistry.h"

namespace Installer {
namespace {

constexpr int32_t kMainGameKind = 1;
constexpr int32_t kAbsoluteLocatorKind = 2;
constexpr size_t kPatternLimit = 511;
constexpr int32_t kExpectedBuilds[] = {0, 6080, 8874};  // levels 1 to 3

// The update archives' names, with the platform word the update archive finder puts in.
constexpr char kUpdateArchiveName[] =
    "^(?:gm3|k2|qor)\\-(\\d+)\\-?(\\d+)?\\-OSX-(Ptr-)?(final|patch)\\.KVX$";

struct KeptState {
  std::mutex lock;
  bool languagesBuilt = false;
  DataSetCodeList languages{};
  InstallerStatus languageStatus;
  bool levelBuilt = false;
  int32_t level = 0;
};

KeptState& Kept() {
  static auto* const kept = new KeptState();
  return *kept;
}

bool LocalFile(const std::string& path) {
  return Quillmar::File::IsLocalFile(ToSlashPath(path).c_str());
}
bool LocalFolder(const std::string& path) {
  return Quillmar::File::IsLocalDirectory(ToSlashPath(path).c_str());
}

bool AnyLocalArchive(const std::string& folder, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (LocalFile(FormatString("%sData\\%s.KVX", folder, name))) return true;
  }
  return false;
}

}  // namespace

QorPatcherSpecific::QorPatcherSpecific() : GamePatcherSpecific(kMainGameBundle, "qor") {
  SetCodeTable({"base", "enUS", "koKR", "enGB", "frFR", "deDE", "esES", "zhCN", "zhTW", "enCN",
                "enTW", "ruRU", "esMX", "ptBR", "ptPT", "itIT"});
}

bool QorPatcherSpecific::SaveInstallPath(const std::string& folder) {
  return SaveInstallAliases(kMainGameRegistryKey, folder, "Tales of Emberfal Launcher.app");
}

Version::ComponentRegistry* QorPatcherSpecific::ProductConfig() {
  return &Version::ComponentRegistry::Instance(kMainGameKind);
}

const char* QorPatcherSpecific::VirtualStoreKey() {
  return "Software\\Classes\\VirtualStore\\MACHINE\\SOFTWARE\\Quillmar Entertainment\\Tales of "
         "Emberfal";
}

InstallerStatus QorPatcherSpecific::SetLanguage(const std::string& folder, DataSetCodeList& codes) {
  KeptState& kept = Kept();
  std::lock_guard<std::mutex> hold(kept.lock);
  if (!kept.languagesBuilt) {
    kept.languages = {};
    SetDataSetCode(kept.languages[0], "base");
    kept.languageStatus = {};
    size_t next = 1;
    for (const char* code : CodeTable()) {
      if (code == nullptr) break;
      if (next < kept.languages.size() &&
          LocalFolder(FormatString("%1$sData\\%2$s", folder, code))) {
        SetDataSetCode(kept.languages[next++], code);
      }
    }
    if (next == 1) {
      kept.languageStatus = InstallerStatus::ErrorWithDetail(
          LocalizeFormat("{NoLanguagesInstalled} {ContactTechSupport} (SetLanguage)"),
          {kDetailFileProblem, {}});
    }
    kept.languagesBuilt = true;
  }
  codes = kept.languages;
  return kept.languageStatus;
}

std::string QorPatcherSpecific::ExpandArchivePattern(const std::string& pattern,
                                                     const std::string& code,
                                                     const std::string& /*build*/) {
  std::string out = pattern.substr(0, kPatternLimit);
  const std::string four = code.substr(0, 4);
  for (size_t at = out.find("****"); at != std::string::npos; at = out.find("****", at + 4)) {
    out.replace(at, 4, four);
    // A code shorter than four characters ends the name where it ends.
    if (four.size() < 4) {
      out.resize(at + four.size());
      break;
    }
  }
  return out;
}

std::string QorPatcherSpecific::PatchNotesPath(const std::string& locale) {
  return FormatString("Data\\%s\\patch-%s.txt", locale, locale);
}

const char* QorPatcherSpecific::PatchArchiveNames(bool isBase, int32_t index,
                                                  const std::string& code,
                                                  const std::string& /*build*/,
                                                  int32_t /*patchType*/) {
  std::string name;
  if (isBase) {
    name =
        index == 0 ? std::string("Data\\patch.KVX") : FormatString("Data\\patch-%d.KVX", index + 1);
  } else {
    name = index == 0 ? FormatString("Data\\%s\\patch-%s.KVX", code, code)
                      : FormatString("Data\\%s\\patch-%s-%d.KVX", code, code, index + 1);
  }
  return InternName(name);
}

InstallerStatus QorPatcherSpecific::ExpectedVersionMessage(int32_t level) {
  const int32_t build = level >= 1 && level <= 3 ? kExpectedBuilds[level - 1] : 0;
  return InstallerStatus::ErrorWithDetail(
      LocalizeFormat("{%sExpectedVersion%d.%d.%d.%d}", kMainGameRegistryKey, level, 0, 0, build),
      {kDetailFileProblem, {}});
}

int32_t QorPatcherSpecific::InstalledExpansionLevel(const std::string& folder) {
  KeptState& kept = Kept();
  std::lock_guard<std::mutex> hold(kept.lock);
  if (!kept.levelBuilt) {
    const std::initializer_list<const char*> levels[] = {
        {"expansion", "expansion1"}, {"thornreach", "expansion2"}, {"expansion3"}, {"expansion4"}};
    kept.level = 0;
    for (const auto& names : levels) {
      if (!AnyLocalArchive(folder, names)) break;
      ++kept.level;
    }
    kept.levelBuilt = true;
  }
  return kept.level;
}

std::string QorPatcherSpecific::PartialArchiveNames(int32_t n, int32_t first, int32_t second) {
  if (first > 0 && second > 0) return FormatString("qor-%d-%d-partial-%d.KVX", first, second, n);
  if (first > 0 && second == 0) return FormatString("qor-%d-partial-%d.KVX", first, n);
  return FormatString("qor-partial-%d.KVX", n);
}

bool QorPatcherSpecific::ParsePatchArchiveName(const std::string& name, int32_t* first,
                                               int32_t* second) {
  static const Vedev::Util::Regex* const kPattern = new Vedev::Util::Regex(kUpdateArchiveName);
  Vedev::Util::RegexMatch match;
  if (!kPattern->Match(name, &match)) return false;
  *first = static_cast<int32_t>(strtol(std::string(match.Group(1)).c_str(), nullptr, 10));
  if (match.Took(2)) {
    *second = static_cast<int32_t>(strtol(std::string(match.Group(2)).c_str(), nullptr, 10));
  }
  return true;
}

const char* QorPatcherSpecific::ExpansionListName(int32_t level) {
  static const char* const kLists[] = {"", "expansiononly.lst", "expansion2only.lst",
                                       "expansion3only.lst"};
  return level >= 0 && level <= 3 ? kLists[level] : nullptr;
}

bool QorPatcherSpecific::HasDataSet(const std::string& folder, const std::string& code) {
  return code == "base" || LocalFolder(FormatString("%1$sData\\%2$s", folder, code));
}

InstallerStatus QorPatcherSpecific::CheckProductCode(const std::string& folder,
                                                     const std::string& value) {
  if (value.size() > 4) {
    return InstallerStatus::Error(
        LocalizeFormat("{InvalidProductCode} {ContactTechSupport}", value, value.size()));
  }
  std::vector<Version::VersionRecord> records;
  const Version::AbsolutePathLocator locator(folder + AppBundleName(), kAbsoluteLocatorKind, 0);
  if (!locator.Locate(records) || records.empty()) return {};
  const Version::ProgramCode code = Version::ProgramCode::FromText(value.c_str());
  for (const Version::VersionRecord& record : records) {
    if (record.program == code) return {};
  }
  return InstallerStatus::Error(LocalizeFormat("{ProductCodesMismatch}"));
}

InstallerStatus QorPatcherSpecific::SelectArchiveCodes(DataSetCodeList& codes,
                                                       const std::string& installPath,
                                                       const PatchFileTable& table) {
  if (!Settings().tools) return PatcherSpecific::SelectArchiveCodes(codes, installPath, table);
  DataSetCodeList installed{};
  const InstallerStatus result = SetLanguage(installPath, installed);
  if (result.IsFailure()) return result;
  for (size_t slot = 0; slot < installed.size() && installed[slot][0] != '\0'; ++slot) {
    codes[slot] = installed[slot];
  }
  return result;
}

int32_t QorPatcherSpecific::BaseArchiveGeneration(const std::string& folder) {
  return DetectBaseArchiveSet(folder);
}

InstallerStatus QorPatcherSpecific::WriteTempCleanup(LineWriter& writer,
                                                     const std::string& recordedPath,
                                                     const DataSetCodeList& codes) {
  // The caches of every installed language go, not only of those the patch touches.
  DataSetCodeList installed{};
  const bool known = SetLanguage(recordedPath, installed).Code() < kStatusError;
  return WriteUserTarget(writer, recordedPath, known ? installed : codes);
}

InstallerStatus QorPatcherSpecific::WriteUserTarget(LineWriter& writer, const std::string& folder,
                                                    const DataSetCodeList& codes) {
  InstallerStatus result = PatcherSpecific::WriteTempCleanup(writer, folder, codes);
  const auto line = [&](const std::string& text) { result.Merge(writer.WriteLine(text)); };
  line("  <!-- cleaning up WDBs -->");
  line("  <target location=\"user\">");
  line("    <create_folder path=\"Cache\" conflict=\"overlay_folders\" uninstall=\"recursive\" />");
  line("    <delete type=\"recursive_folder\" path=\"Cache\\WDB\" optional=\"1\" />");
  for (const DataSetCode& entry : codes) {
    if (entry[0] == '\0') break;
    const std::string code = CodeText(entry);
    if (code == "base" || code == "orvo") continue;
    line(FormatString("    <create_folder path=\"Cache\\WDB\\%s\" uninstall=\"recursive\" />",
                      code));
    line(FormatString(
        "    <delete type=\"recursive_folder\" path=\"Data\\%s\\WDB\" optional=\"1\" />", code));
  }
  line("  </target>");
  return result;
}

void ResetMainGamePatchStateForTesting() {
  KeptState& kept = Kept();
  std::lock_guard<std::mutex> hold(kept.lock);
  kept.languagesBuilt = false;
  kept.levelBuilt = false;
}

}  // namespace Installer
