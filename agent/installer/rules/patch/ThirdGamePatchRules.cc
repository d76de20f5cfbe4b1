/*
 * Supplies the third game's patch rules: which parts are installed, what patch archives and notes
 * are called, whether a patch fits the installed locale, and how the install script ends.
 * SetLanguage and InstalledExpansionLevel inspect the disk once per process and share one locked
 * record, so their answers outlive the rule object. The naming methods depend only on their
 * arguments. DetectProductLocale moves the process's working folder for a while and puts it back.
 * WriteScriptEnd comes last in a run, as it closes the writer it is given.
 */
#include "agent/installer/rules/patch/ThirdGamePatchRules.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "agent/installer/archives/KVXArchive.h"
#include "agent/installer/archives/KVXFile.h"
#include "agent/installer/files/TextFileWriter.h"
#include "agent/installer/rules/ProductFactory.h"
#include "agent/installer/rules/ThirdGameFiles.h"
#include "agent/installer/setup/InstallerPaths.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/FormatString.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/text/TextHelpers.h"
#include "core/System/File/File.h"
#include "core/System/File/Paths.h"
#include "core/System/String/UTF8.h"
#include "shared/Components/ComponentRegistry.h"
#include "shared/Components/ThirdGame.h"

namespace Installer {
namespace {

constexpr int32_t kThirdGameKind = 2;
constexpr const char* kGameName = "Ironspire II";
// Indexed by the level itself, with no offset, unlike the second game's table, which starts at
// major 1.
constexpr int32_t kExpectedBuilds[] = {0, 0, 0, 6080, 8874};  // levels 0 to 4
// Applied twice in ExpandArchivePattern: to the pattern read and, less one, to the result.
constexpr size_t kPatternLimit = 512;

// What the first call of the process found; later calls answer it again.
struct KeptInstall {
  // Guards every field below. Both lookups hold it while they read the disk, so a second caller
  // waits for the answer instead of searching too.
  std::mutex lock;
  bool partsBuilt = false;
  DataSetCodeList parts{};
  // Failure is kept as well: once no part was found, each later SetLanguage returns the same error
  // until the reset.
  InstallerStatus partsStatus;
  bool chaptersCounted = false;
  int32_t chapters = 0;
};

// Never deleted, so threads that outlast static destruction still find a live lock.
KeptInstall& Kept() {
  static auto* const kept = new KeptInstall();
  return *kept;
}

bool IsOnlineServicePart(const std::string& part) {
  return strcasecmp(part.c_str(), "orvo") == 0;
}

// Puts the working folder back however the locale lookup ends.
class WorkingFolderKeeper {
 public:
  WorkingFolderKeeper() {
    // If the folder cannot be read, m_saved stays empty and the destructor leaves the working
    // folder alone.
    char buffer[1024] = {};
    if (Quillmar::File::GetWorkingDirectory(buffer, sizeof buffer)) m_saved = buffer;
  }
  ~WorkingFolderKeeper() {
    if (!m_saved.empty()) Quillmar::File::SetWorkingDirectory(m_saved.c_str());
  }
  // A copy would restore the folder a second time, at a moment nobody chose, so copying is ruled
  // out.
  WorkingFolderKeeper(const WorkingFolderKeeper&) = delete;
  WorkingFolderKeeper& operator=(const WorkingFolderKeeper&) = delete;

 private:
  std::string m_saved;
};

// The first four characters of the locale file: UTF-16 (little-endian units) after a byte-order
// mark, 8-bit text otherwise.
std::string LocaleOf(const ByteBuffer& bytes) {
  // FF FE is the little-endian byte-order mark. The bytes FF FE 65 00 6E 00 55 00 53 00 give the
  // units e, n, U, S and so "enUS".
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    std::u16string units;
    // Starts after the mark and needs two bytes per unit, so an odd last byte is dropped.
    for (size_t at = 2; at + 1 < bytes.size(); at += 2) {
      units.push_back(static_cast<char16_t>(bytes[at] | (bytes[at + 1] << 8)));
    }
    char text[10] = {};
    size_t written = 0;
    size_t read = 0;
    Quillmar::String::ConvertUTF16ToUTF8(text, sizeof text, units.data(),
                                         static_cast<ptrdiff_t>(units.size()), &written, &read);
    // The buffer holds four ASCII letters with room to spare; strnlen keeps the read inside it
    // even if no terminator was written.
    return std::string(text, strnlen(text, sizeof text)).substr(0, 4);
  }
  // A file shorter than four bytes gives what it has, and an empty one gives an empty string.
  return std::string(bytes.begin(),
                     bytes.begin() + static_cast<ptrdiff_t>(std::min<size_t>(bytes.size(), 4)));
}

}  // namespace

Kv2PatcherSpecific::Kv2PatcherSpecific()
    : GamePatcherSpecific(Version::kThirdGameBundleName, "kv2") {
  // The order matters: SetLanguage walks this table from the front, so it also orders the
  // installed parts.
  SetCodeTable({"base", "orvo", "enUS", "enGB", "deDE", "esES", "esMX", "frFR", "itIT", "koKR",
                "plPL", "ptBR", "ruRU", "zhCN", "enCN", "zhTW", "enTW"});
}

bool Kv2PatcherSpecific::SaveInstallPath(const std::string& folder) {
  return SaveInstallAliases(Version::kThirdGameRegistryKey, folder, nullptr);
}

Version::ComponentRegistry* Kv2PatcherSpecific::ProductConfig() {
  return &Version::ComponentRegistry::Instance(kThirdGameKind);
}

const char* Kv2PatcherSpecific::VirtualStoreKey() {
  return "Software\\Classes\\VirtualStore\\MACHINE\\SOFTWARE\\Quillmar Entertainment\\Ironspire II";
}

void Kv2PatcherSpecific::SetSubNameRegistryKey(const std::string& key) {
  Version::ThirdGameRegistryKey(key.c_str());
}

// "base" is not taken for granted as in the second game's rules; it is listed only when its data
// file is found. The folder must end in a separator, because the formats add none, and only the
// first call's folder is looked at.
InstallerStatus Kv2PatcherSpecific::SetLanguage(const std::string& folder, DataSetCodeList& codes) {
  KeptInstall& kept = Kept();
  std::lock_guard<std::mutex> hold(kept.lock);
  if (!kept.partsBuilt) {
    kept.parts = {};
    kept.partsStatus = {};
    size_t next = 0;
    for (const char* part : CodeTable()) {
      // A null entry ends the table here, while the second game's rules skip it and go on.
      if (part == nullptr) break;
      const std::string path = IsOnlineServicePart(part)
                                   ? FormatString("%1$sSorvendale\\Sorvendale.KVX", folder)
                                   : FormatString("%sMods\\Core.Kv2Mod\\%s.Kv2Data", folder, part);
      // The game's file names differ in letter case from its part names ("Base.Kv2Data" holds
      // the part "base"): it was made for file systems that ignore case.
      const std::string found = FindPathNoCase(ToSlashPath(path));
      if (!found.empty() && FileAt(found)) {
        SetDataSetCode(kept.parts[next++], part);
      }
    }
    // With no part found the list stays empty and the error is stored beside it.
    if (next == 0) {
      kept.partsStatus = InstallerStatus::ErrorWithDetail(
          LocalizeFormat("{NoLanguagesInstalled} {ContactTechSupport} (SetLanguage)"),
          {kDetailFileProblem, {}});
    }
    kept.partsBuilt = true;
  }
  // The list is handed over on failure too, so a caller must check the status and not rely on its
  // old list surviving.
  codes = kept.parts;
  return kept.partsStatus;
}

// With code "enUS" and build "1234", "Base$\patch-*.Kv2Archive" becomes
// "Base1234\patch-enUS.Kv2Archive". A code shorter than four characters is used whole.
std::string Kv2PatcherSpecific::ExpandArchivePattern(const std::string& pattern,
                                                     const std::string& code,
                                                     const std::string& build) {
  std::string out;
  const std::string four = code.substr(0, 4);
  for (char c : pattern.substr(0, kPatternLimit)) {
    if (c == '*') {
      out += four;
    } else if (c == '$') {
      out += build;
    } else {
      out += c;
    }
  }
  // The pattern is limited before replacement, so the result can still be longer: 512 stars with a
  // four-letter code make 2048 characters, cut here to 511. Even 512 plain characters lose their
  // last one.
  if (out.size() > kPatternLimit - 1) out.resize(kPatternLimit - 1);
  return out;
}

std::string Kv2PatcherSpecific::PatchNotesPath(const std::string& part) {
  if (IsOnlineServicePart(part)) return {};
  return FormatString("Support\\patch-%s.txt", part);
}

// For build "1234" and index 1, a base archive is "Versions\Base1234\patch-2.Kv2Archive" and an
// enUS one "Versions\Base1234\patch-enUS-2.Kv2Archive"; index 0 carries no number. A non-zero
// patch type puts "Test\" in front.
const char* Kv2PatcherSpecific::PatchArchiveNames(bool isBase, int32_t index,
                                                  const std::string& part, const std::string& build,
                                                  int32_t patchType) {
  const bool test = patchType != 0;
  const std::string folder =
      FormatString("%s\\Base%s", test ? "Test\\Versions" : "Versions", build);
  std::string name;
  if (isBase) {
    // Without a build there is no version folder to name, so the name stays empty instead of
    // pointing into a bare "Base" folder.
    if (!build.empty()) {
      name = index == 0 ? FormatString("%s\\patch.Kv2Archive", folder)
                        : FormatString("%s\\patch-%d.Kv2Archive", folder, index + 1);
    }
  } else if (IsOnlineServicePart(part)) {
    // The online service has a single patch archive, so index and build play no part. This branch
    // comes before the build check so that an empty build still gets a name.
    name = FormatString("%s\\Sorvendale-patch.KVX", test ? "Test\\Sorvendale" : "Sorvendale");
  } else if (!build.empty()) {
    name = index == 0 ? FormatString("%s\\patch-%s.Kv2Archive", folder, part)
                      : FormatString("%s\\patch-%s-%d.Kv2Archive", folder, part, index + 1);
  }
  // Interned because the caller receives a bare pointer, which must stay valid after the local
  // string is gone.
  return InternName(name);
}

std::string Kv2PatcherSpecific::PlatformBaseArchive(const std::string& /*code*/) {
  std::string path;
  Quillmar::File::PathJoinString(path, "Mods/Core.Kv2Mod/", "Base-OSX.KVX");
  return path;
}

InstallerStatus Kv2PatcherSpecific::ExpectedVersionMessage(int32_t level) {
  // Level 3 gives 6080 and level 4 gives 8874; a level outside 0 to 4 never reaches the table and
  // gives 0.
  const int32_t build = level >= 0 && level <= 4 ? kExpectedBuilds[level] : 0;
  return InstallerStatus::ErrorWithDetail(
      LocalizeFormat("{%sExpectedVersion%d.%d.%d.%d}", kGameName, level, 0, 0, build),
      {kDetailFileProblem, {}});
}

// Has its own flag, apart from the parts, so the two lookups can come in either order and each
// keeps the folder of its own first call.
int32_t Kv2PatcherSpecific::InstalledExpansionLevel(const std::string& folder) {
  KeptInstall& kept = Kept();
  std::lock_guard<std::mutex> hold(kept.lock);
  if (!kept.chaptersCounted) {
    kept.chapters = Kv2ChaptersWithAssets(folder);
    kept.chaptersCounted = true;
  }
  return kept.chapters;
}

std::string Kv2PatcherSpecific::PartialArchiveNames(int32_t n, int32_t /*first*/,
                                                    int32_t /*second*/) {
  return FormatString("kv2-partial-%d.KVX", n);
}

// Levels 0 to 3 match the count of 4 that ExpansionListCount reports; change the two together.
const char* Kv2PatcherSpecific::ExpansionListName(int32_t level) {
  switch (level) {
    case 0:
      return "";
    case 1:
      return "expansion1only.lst";
    case 2:
      return "expansion2only.lst";
    case 3:
      return "expansion3only.lst";
    default:
      return nullptr;
  }
}

bool Kv2PatcherSpecific::DetectProductLocale(const std::string& patchLocale,
                                             std::string* installed) {
  {
    // Declared first in the block, so it is destroyed last: the archive is closed and gone before
    // the working folder changes back. The block ends before the comparison, which needs no
    // particular folder.
    WorkingFolderKeeper keeper;
    Quillmar::File::SetWorkingDirectory(GetInstallerDataPath().c_str());
    std::string core;
    if (Version::ThirdGameDataPath(core)) {
      KVXArchive archive;
      ByteBuffer bytes;
      // Both the open and the read must succeed before the caller's value is touched; otherwise it
      // keeps what it held on entry.
      if (archive.Open(core, 0, 0).IsOk() &&
          ReadArchiveFile("ProductLocale.txt", archive.GetHandle(), &bytes).IsOk()) {
        *installed = LocaleOf(bytes);
      }
      archive.Close();
    }
  }
  // Also applies to a value the caller passed in when nothing was read. The patch locale itself is
  // not mapped.
  if (*installed == "enSG") *installed = "enUS";
  return *installed == patchLocale;
}

namespace {

// The line with each key in braces replaced by its localized text escaped for XML: a text may
// hold quotes or angle brackets (an unknown key reads "<Key>"), which would end its attribute.
std::string ExpandEscaped(const InstallerLocalization& words, const std::string& text) {
  // Only the inserted texts are escaped, not the line around them, whose own quotes and angle
  // brackets are the markup. A key whose text is "A<B" therefore ends up as "A&lt;B" inside an
  // attribute.
  std::string out;
  size_t at = 0;
  for (;;) {
    const size_t open = text.find('{', at);
    const size_t close = open == std::string::npos ? open : text.find('}', open);
    // With no further complete pair of braces the loop ends, and the rest of the line, a lone
    // opening brace included, is copied unchanged.
    if (close == std::string::npos) break;
    out += text.substr(at, open - at);
    std::string value = words.Expand(text.substr(open, close - open + 1));
    out += XmlEscape(value);
    // The search resumes after the closing brace in the source line, so braces inside an inserted
    // text are not looked up again by this loop.
    at = close + 1;
  }
  return out + text.substr(at);
}

}  // namespace

InstallerStatus Kv2PatcherSpecific::WriteScriptEnd(TextFileWriter& writer, int32_t openArchives) {
  const InstallerLocalization& words = GetLocalizationTable();
  // No separator is added, so the product folder text must end in one. The path is escaped
  // separately because ExpandEscaped escapes only what replaces a key; a folder named "A&B" would
  // otherwise put a bare ampersand into the attribute.
  std::string uninstaller = GetInstallerState().productFolderText + "Uninstall.exe";
  XmlEscape(uninstaller);
  InstallerStatus result;
  // Each write's status is merged into the result, and a failed line stops neither the later lines
  // nor the final Close.
  const auto line = [&](const std::string& text) { result.Merge(writer.WriteLine(text)); };
  const auto expanded = [&](const std::string& text) { line(ExpandEscaped(words, text)); };
  // The count must equal the archive elements the caller left open, or the script's tags no longer
  // balance; zero writes none.
  for (int32_t i = 0; i < openArchives; ++i) line("  </archive>");
  line("");
  line("<if true_condition=\"Win32\">");
  line("<if true_condition=\"koKR\">");
  line("<target destination=\"start_menu_user_root\">");
  // The link is removed before its folder, whose delete is not the recursive kind used in the next
  // pass.
  expanded(
      "<delete type=\"file\" path=\"\\Ironspire II\\{StartMenu_Kv2PTR}.lnk\" optional=\"1\" />");
  line("<delete type=\"folder\" path=\"\\Ironspire II\" optional=\"1\" />");
  line("</target>");
  line("</if>");
  line("</if>");
  // This pass clears the Chinese release's Start-menu folders and creates a new one; the next pass
  // fills it. Swapping the two would delete the shortcuts just made.
  line("<pass>");
  line("<if true_condition=\"Win32\">");
  line("<if true_condition=\"zhCN\">");
  line("<target destination=\"start_menu_root\">");
  expanded("<delete type=\"recursive_folder\" path=\"\\{StartMenuFolderName}\" />");
  expanded("<delete type=\"recursive_folder\" path=\"\\{BadStartMenuFolderName}\" />");
  expanded("<create_folder path=\"\\{StartMenuFolderName}\" />");
  line("</target>");
  line("</if>");
  line("</if>");
  line("</pass>");
  line("<pass>");
  line("<if true_condition=\"Win32\">");
  line("<if true_condition=\"zhCN\">");
  line("<target destination=\"start_menu\">");
  // FormatString fills in the path first, then the keys in braces are expanded. The uninstaller
  // has its full path because this line stands outside the source element, while the shortcuts
  // below are relative to the "user" source.
  expanded(
      FormatString("<create_shortcut path=\"%s\" "
                   "shortcut_name=\"{StartMenuUninstallShortcutName}\" "
                   "tooltip=\"{StartMenuUninstallShortcutName}\" optional=\"1\" />",
                   uninstaller));
  line("<source location=\"user\">");
  expanded(
      "<create_shortcut path=\"Ironspire II.exe\" shortcut_name=\"{StartMenuShortcutName}\" "
      "tooltip=\"{StartMenuShortcutName}\" optional=\"1\" />");
  expanded(
      "<create_shortcut path=\"Support\\Kv2Editor.exe\" "
      "shortcut_name=\"{StartMenuKv2EditorShortcutName}\" "
      "tooltip=\"{StartMenuKv2EditorShortcutName}\" optional=\"1\" />");
  expanded(
      "<create_shortcut path=\"Support\\Manual.url\" "
      "shortcut_name=\"{StartMenuManualShortcutName}\" "
      "tooltip=\"{StartMenuManualShortcutName}\" optional=\"1\" />");
  expanded(
      "<create_shortcut path=\"Support\\SorvendaleAccount.url\" "
      "shortcut_name=\"{SorvendaleAccountShortcutName}\" "
      "tooltip=\"{SorvendaleAccountShortcutTooltip}\" optional=\"1\" />");
  expanded(
      "<create_shortcut path=\"Support\\TechSupport.url\" "
      "shortcut_name=\"{TechSupportShortcutName}\" "
      "tooltip=\"{TechSupportShortcutTooltip}\" optional=\"1\" />");
  line("</source></target>");
  line("</if>");
  line("</if>");
  line("</pass>");
  line("");
  // Ends the root element, so nothing may be written after it.
  line("</install>");
  // The close is merged too, so an error that shows only then still reaches the caller.
  result.Merge(writer.Close());
  return result;
}

void InstallThirdGamePatchRules() {
  SetProductRulesMaker(kThirdGamePatch, [] { return std::make_unique<Kv2PatcherSpecific>(); });
}

void ResetThirdGamePatchForTesting() {
  KeptInstall& kept = Kept();
  std::lock_guard<std::mutex> hold(kept.lock);
  // The flags alone are cleared; the next lookups overwrite the old parts, status and count before
  // returning them.
  kept.partsBuilt = false;
  kept.chaptersCounted = false;
}

}  // namespace Installer
