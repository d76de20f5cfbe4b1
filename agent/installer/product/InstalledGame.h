// What an installed game's folder says about itself, for the patch and repair rules and the
// install data set loader: the language of the main game, the generation of its base data
// archives, the region recorded in an archive, the locale the Launcher stored, and the locale of
// the third game. Folders are game folders ending in a separator; paths may use "\" or "/".
//
// The archive generation, the installed locale and the third game's locale are cached for the
// process on their first (non-empty) answer, as a run asks them again and again;
// ResetInstalledGameCacheForTesting forgets them. Installer threads, one run at a time; the
// caches have no lock.
#pragma once

#include <cstdint>
#include <string>

#include "agent/installer/text/InstallerStatus.h"

namespace Installer {

// The locales of the main game, in the order the folder is searched for one.
inline constexpr const char* kKnownLocales[] = {"enUS", "enGB", "deDE", "esES", "frFR",
                                                "koKR", "zhCN", "zhTW", "enTW", "enCN",
                                                "esMX", "ruRU", "ptBR", "ptPT", "itIT"};

// <folder>Data/<locale>/locale-<locale>.KVX exists (file or folder).
bool HasLocaleArchive(const std::string& locale, const std::string& gameFolder);

// The generation of base data archives: 1 without "Data\common.KVX" and "Data\art.KVX"; 2 with
// common only; 3 with common and common-2; 4 with common, common-2 and common-3, or with art but
// no common. Cached after the first call, whatever folder later calls name.
int32_t DetectBaseArchiveSet(const std::string& gameFolder);
bool HasExtendedBaseArchives(const std::string& gameFolder);

// The locale of the first line SET locale "xxYY" (any case) in the folder's QTX\RunOnce*.qtx
// files, else in its QTX\Config*.qtx files, accepted only when HasLocaleArchive holds for it
// exactly as written; "" otherwise.
std::string ReadConfigLocale(const std::string& gameFolder);

// The cached locale; else ReadConfigLocale; else the first known locale with a locale archive;
// else "". Only a non-empty answer is cached.
std::string InstalledLocaleOf(const std::string& gameFolder);

// Reads the "Language=xx" and "Country=YY" lines of "Qor.ini" in the archive at `archivePath`
// into `code` ("xxYY"). Errors (code 3, detail 108): "{CouldntOpenFile%s} {ContactTechSupport}"
// for an archive that does not open, "Could not parse region code of installed version.
// {ContactTechSupport}" when the code is not four characters; a failed read passes its status.
InstallerStatus ReadRegionCode(const std::string& archivePath, std::string* code);

// The whole text of <folder>/Launcher.db, "" when it cannot be read.
std::string ReadLauncherDb(const std::string& folder);

// The third game's locale: the one accepted before, else `locale` when
// <folder>Mods\Core.Kv2Mod\<locale>.Kv2Data is a file (then cached), else the error
// "Locale not installed: \"<locale>\". {ContactTechSupport} (SetLanguage)". On success `locale`
// holds the accepted locale.
InstallerStatus SetLanguage(const std::string& gameFolder, std::string* locale);

void ResetInstalledGameCacheForTesting();

}  // namespace Installer
