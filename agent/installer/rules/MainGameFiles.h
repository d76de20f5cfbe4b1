// What the main game's folder holds, as its install rules ask it: the expansion archives, the
// speech and locale archives of a language, the cinematics, and whether a product code's level
// is installed; with the dataset words by which the install script picks data by level and
// language.
//
// Folders are game folders in backslash form; a file counts when the file layer (streaming
// included) reports a file there. Stateless; installer threads.
#pragma once

#include <string>
#include <vector>

namespace Installer {

// The product codes of the levels: the base game ("QOR" and a second code), the first
// expansion's two codes and one code each for the second to fourth expansions.
inline constexpr const char* kMainGameCode = "QOR";
inline constexpr const char* kMainGameSecondCode = "QOB";
inline constexpr const char* kFirstExpansionCode = "QX1";
inline constexpr const char* kFirstExpansionSecondCode = "QXA";
inline constexpr const char* kSecondExpansionCode = "QX2";
inline constexpr const char* kThirdExpansionCode = "QX3";
inline constexpr const char* kFourthExpansionCode = "QX4";

// The main game's locales, in the order the product set-up walks them.
inline constexpr const char* kMainGameLocales[] = {"enGB", "frFR", "deDE", "esES", "enUS",
                                                   "esMX", "ruRU", "enCN", "enTW", "zhCN",
                                                   "zhTW", "koKR", "ptBR", "ptPT", "itIT"};

// <folder>Data\expansion.KVX or expansion1.KVX (a backslash is added to the folder first);
// thornreach.KVX or expansion2.KVX; expansion3.KVX; expansion4.KVX.
bool HasFirstExpansionArchives(std::string folder);
bool HasSecondExpansionArchives(std::string folder);
bool HasThirdExpansionArchives(std::string folder);
bool HasFourthExpansionArchives(std::string folder);
// <folder>Data\alternate.KVX with the folder as given; false for an empty folder.
bool HasAlternateArchive(const std::string& folder);

// <folder>Data\<locale>\ followed by expansion-speech- or expansion1-speech-<locale>.KVX;
// thornreach-locale- or expansion2-speech-; expansion3-speech-; expansion4-speech-. False when
// the locale or the folder is empty.
bool HasFirstExpansionSpeech(const std::string& locale, const std::string& folder);
bool HasSecondExpansionLocale(const std::string& locale, const std::string& folder);
bool HasThirdExpansionSpeech(const std::string& locale, const std::string& folder);
bool HasFourthExpansionSpeech(const std::string& locale, const std::string& folder);

// The cinematics in <folder>Data\<locale>\Interface\Cinematics\: ".avi" videos whose names end
// in their width ("_800", "_1024", "_1280").
enum class Cinematics {
  kClassicLowRes,   // logo and intro, 800
  kClassicHighRes,  // logo and intro, 1024
  kClassicPresent,  // both sets
  kFirstLowRes,     // the first expansion's intro, 800
  kFirstHighRes,    // 1024
  kFirstPresent,    // both
  kSecond800,       // the second expansion's intro and second video, 800
  kSecond1024,
  kSecond1280,
  kSecondPatched,  // its third video, 800 and 1024
  kSecond800And1024,
  kSecond800And1280,
  kSecondPresent,  // the 800 set with the 1024 or the 1280 set
  kThirdPresent,   // three videos of the third expansion, 800 and 1280, subtitles, audio
};
bool HasCinematics(Cinematics set, const std::string& locale, const std::string& folder);

// Whether the level the product code names is installed in {OriginalInstallPath}: the base
// game's codes only need the symbol defined; an unknown code is false.
bool QorInstalledByProductCode(const std::string& code);

// The main game's dataset words ("Classic".."Expansion4", "AllBoxLevels"; the locales and
// "common", which needs no condition).
bool QorDatasetSelection(const std::vector<std::string>& names);

}  // namespace Installer
