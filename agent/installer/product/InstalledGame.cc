/*
 * Answers questions about an installed game by probing for files in its folder and reading a few
 * small texts. The main locale comes from the settings files when they name one that is really
 * installed, and otherwise from a search for locale archives. Three answers are kept in globals
 * that do not record which folder they came from, so a process that moves to another folder still
 * gets the earlier answers. Failures appear as an empty string or as a status, depending on the
 * function.
 */
#include "agent/installer/product/InstalledGame.h"

#include <optional>
#include <vector>

#include "agent/installer/archives/KVXArchive.h"
#include "agent/installer/archives/KVXFile.h"
#include "agent/installer/state/AttributeTable.h"
#include "agent/installer/text/FormatString.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/TextHelpers.h"
#include "agent/installer/text/TextReader.h"
#include "agent/service/util/Regex.h"
#include "core/System/File/File.h"
#include "core/System/File/Paths.h"
#include "core/System/String/String.h"

namespace Installer {
namespace {

// The archive set needs an optional because each of its numbers is a real answer. The two strings
// use empty for "not known yet".
std::optional<int32_t> g_baseArchiveSet;
std::string g_installedLocale;
std::string g_thirdGameLocale;

// Settings files hold at most a few kilobytes; a larger file is not a settings file.
constexpr uint32_t kSettingsFileLimit = 1 << 20;

std::string Join(const std::string& folder, const std::string& name) {
  std::string out;
  Quillmar::File::PathJoinString(out, folder, name);
  return out;
}

bool IsFile(const std::string& path) { return Quillmar::File::IsFile(path.c_str()); }

InstallerStatus FileProblem(std::string message) {
  return InstallerStatus::ErrorWithDetail(std::move(message), {kDetailFileProblem, {}});
}

// Carries the pattern into the directory callback and the names out of it. The names have no
// folder part, so the caller joins them to the folder again.
struct Listing {
  const char* pattern;
  std::vector<std::string> names;
};

bool CollectMatching(const Quillmar::File::DirEntry* entry) {
  auto* listing = static_cast<Listing*>(entry->context);
  if (!entry->isFolder && Quillmar::String::MatchWildcardNoCase(entry->name, listing->pattern)) {
    listing->names.push_back(entry->name);
  }
  return true;
}

// Returns the four letters between the quotes, enUS for the line SET locale "enUS". A file that
// can't be opened or read, is empty or too large, or has no such line gives "".
std::string LocaleLineOf(const std::string& path) {
  static const Vedev::Util::Regex* const kLocaleLine =
      new Vedev::Util::Regex("SET locale \"([a-z]{2}[A-Z]{2})\"");
  Quillmar::File::Handle* handle = nullptr;
  if (!Quillmar::File::Open(path.c_str(), Quillmar::File::kModeRead, &handle)) return {};
  std::string text;
  const Quillmar::File::FileInfo* info = Quillmar::File::GetFileSize(handle);
  // The size is tested before the buffer is allocated, and the limit also keeps it within the
  // 32-bit count. A file of exactly 1,048,576 bytes is still read.
  if (info != nullptr && info->size > 0 && info->size <= kSettingsFileLimit) {
    text.resize(static_cast<size_t>(info->size));
    uint32_t count = static_cast<uint32_t>(text.size());
    if (!Quillmar::File::ReadAt(handle, text.data(), 0, &count, 0)) count = 0;
    // Cuts the buffer to the bytes really read, so the search does not run over the zero filler of
    // a short or failed read.
    text.resize(count);
  }
  Quillmar::File::Close(handle);
  Vedev::Util::RegexMatch match;
  if (text.empty() || !kLocaleLine->Match(text, &match)) return {};
  return std::string(match.Group(1));
}

// The accepted locale of the first matching settings file that names one.
std::string LocaleFromSettings(const std::string& qtxFolder, const char* pattern,
                               const std::string& gameFolder) {
  Listing listing{pattern, {}};
  Quillmar::File::ProcessDirFast(qtxFolder.c_str(), &listing, CollectMatching, true);
  for (const std::string& name : listing.names) {
    const std::string locale = LocaleLineOf(Join(qtxFolder, name));
    if (locale.empty()) continue;
    // The first file that names a locale decides. If it names deDE and that archive is missing,
    // the answer is "" and later files of this pattern are not tried.
    return HasLocaleArchive(locale, gameFolder) ? locale : std::string();
  }
  return {};
}

}  // namespace

bool HasLocaleArchive(const std::string& locale, const std::string& gameFolder) {
  const std::string path =
      Join(Join(Join(gameFolder, "Data"), locale), FormatString("locale-%s.KVX", locale));
  return Quillmar::File::GetFileType(path.c_str()) != Quillmar::File::kKindMissing;
}

// The tests stop at the first gap in the series: with common and common-3 but no common-2, the
// answer is 2.
int32_t DetectBaseArchiveSet(const std::string& gameFolder) {
  if (g_baseArchiveSet) return *g_baseArchiveSet;
  const bool common = IsFile(FormatString("%sData\\common.KVX", gameFolder));
  int32_t set = 1;
  if (!common) {
    set = IsFile(FormatString("%sData\\art.KVX", gameFolder)) ? 4 : 1;
  } else if (!IsFile(FormatString("%sData\\common-2.KVX", gameFolder))) {
    set = 2;
  } else {
    set = IsFile(FormatString("%sData\\common-3.KVX", gameFolder)) ? 4 : 3;
  }
  g_baseArchiveSet = set;
  return set;
}

bool HasExtendedBaseArchives(const std::string& gameFolder) {
  return DetectBaseArchiveSet(gameFolder) > 1;
}

std::string ReadConfigLocale(const std::string& gameFolder) {
  const std::string qtx = Join(gameFolder, "QTX");
  std::string locale = LocaleFromSettings(qtx, "RunOnce*.qtx", gameFolder);
  // Config files are tried both when no RunOnce file names a locale and when the one named has no
  // archive.
  if (locale.empty()) locale = LocaleFromSettings(qtx, "Config*.qtx", gameFolder);
  return locale;
}

std::string InstalledLocaleOf(const std::string& gameFolder) {
  if (!g_installedLocale.empty()) return g_installedLocale;
  std::string locale = ReadConfigLocale(gameFolder);
  // The loop is skipped when the settings gave a locale, and it ends at the first hit. The order
  // of kKnownLocales is therefore a precedence: with enUS and deDE both present, enUS wins.
  for (size_t i = 0; locale.empty() && i < std::size(kKnownLocales); ++i) {
    if (HasLocaleArchive(kKnownLocales[i], gameFolder)) locale = kKnownLocales[i];
  }
  // Storing an empty answer has no effect, since the test at the top treats it as unknown. The
  // next call searches again and can find a locale installed since.
  g_installedLocale = locale;
  return locale;
}

// Writes to code only on success, so after an error the caller's string is unchanged.
InstallerStatus ReadRegionCode(const std::string& archivePath, std::string* code) {
  KVXArchive archive;
  if (archive.Open(archivePath, 0, 0).IsFailure()) {
    return FileProblem(
        LocalizeFormat("{CouldntOpenFile%s} {ContactTechSupport}", ToSlashPath(archivePath)));
  }
  ByteBuffer bytes;
  const InstallerStatus read = ReadArchiveFile("Qor.ini", archive.GetHandle(), &bytes);
  if (read.IsFailure()) return read;
  static const NameTable kKeys{{"Language", 1}, {"Country", 2}};
  // The zero bytes mark places not yet filled. "Language=en" makes the first two "en" and
  // "Country=US" the last two "US"; if either line is absent, its zeros remain and the check below
  // fails.
  std::string region(4, '\0');
  TextReader reader;
  reader.Attach(bytes.data(), bytes.size());
  while (!reader.AtEnd()) {
    const std::string line = reader.ReadLine();
    int32_t which = 0;
    const std::string value = GetField(line, '=', 1);
    // Requiring exactly two characters keeps the region at four after each replace. A repeated key
    // overwrites the earlier value.
    if (!kKeys.Lookup(GetField(line, '=', 0), &which) || value.size() != 2) continue;
    region.replace(which == 1 ? 0 : 2, 2, value);
  }
  // The code counts as read when it holds four characters before any zero byte.
  if (region.find('\0') != std::string::npos) {
    return FileProblem(
        LocalizeFormat("Could not parse region code of installed version. {ContactTechSupport}"));
  }
  *code = region;
  return {};
}

// An empty file and one that can't be read look the same to the caller.
std::string ReadLauncherDb(const std::string& folder) {
  ByteBuffer bytes;
  if (ReadWholeFile(Join(folder, "Launcher.db"), &bytes).IsFailure()) return {};
  return std::string(bytes.begin(), bytes.end());
}

// The locale is both input and output. Once enUS has been accepted, a call with deDE succeeds,
// checks no file and changes the caller's string to enUS. A failure caches nothing and leaves the
// string alone.
InstallerStatus SetLanguage(const std::string& gameFolder, std::string* locale) {
  if (!g_thirdGameLocale.empty()) {
    *locale = g_thirdGameLocale;
    return {};
  }
  if (IsFile(FormatString("%sMods\\Core.Kv2Mod\\%s.Kv2Data", gameFolder, *locale))) {
    g_thirdGameLocale = *locale;
    return {};
  }
  return FileProblem(LocalizeFormat(
      "Locale not installed: \"%s\". {ContactTechSupport} (SetLanguage)", *locale));
}

// Must clear each cache declared at the top; one left out would carry its answer into the next
// test.
void ResetInstalledGameCacheForTesting() {
  g_baseArchiveSet.reset();
  g_installedLocale.clear();
  g_thirdGameLocale.clear();
}

}  // namespace Installer
