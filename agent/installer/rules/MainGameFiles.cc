/*
 * Answers questions about a game folder by building file names and testing for them, so each
 * answer reflects the disk at the time of the call. An archive question is met by any one of its
 * alternative names, while a cinematics set needs all of its files. QorInstalledByProductCode maps
 * product codes onto the archive tests for the original install folder. QorDatasetSelection hands
 * fixed word tables to the shared selection code.
 */
#include "agent/installer/rules/MainGameFiles.h"

#include "agent/installer/rules/BaseProductRules.h"
#include "agent/installer/rules/DatasetSelection.h"
#include "agent/installer/text/FormatString.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/text/TextHelpers.h"

namespace Installer {
namespace {

// The folder comes by value so that the backslash goes onto a copy. Unlike AnyLanguageArchive,
// this has no early exit for an empty folder.
bool AnyArchive(std::string folder, std::initializer_list<const char*> names) {
  EnsureTrailingChar(folder, '\\');
  for (const char* name : names) {
    if (FileAt(FormatString("%sData\\%s.KVX", folder, name))) return true;
  }
  return false;
}

// The folder must already end in a backslash, as none is added here. With "C:\Game\", "deDE" and
// "expansion3-speech" the file tested is C:\Game\Data\deDE\expansion3-speech-deDE.KVX; the
// numbered arguments let the locale appear twice.
bool AnyLanguageArchive(const std::string& locale, const std::string& folder,
                        std::initializer_list<const char*> prefixes) {
  if (locale.empty() || folder.empty()) return false;
  for (const char* prefix : prefixes) {
    if (FileAt(FormatString("%1$sData\\%2$s\\%3$s-%2$s.KVX", folder, locale, prefix))) {
      return true;
    }
  }
  return false;
}

// Every named file of the cinematics folder exists, tested in order.
bool AllCinematics(const std::string& locale, const std::string& folder,
                   std::initializer_list<const char*> names) {
  // An empty locale is not refused here as it is for the language archives; it just leaves two
  // backslashes in a row in the path.
  const std::string base = FormatString("%1$sData\\%2$s\\Interface\\Cinematics\\", folder, locale);
  for (const char* name : names) {
    if (!FileAt(base + name)) return false;
  }
  return true;
}

// The third expansion's video `name` at 800 and 1280 with its subtitles and audio.
bool ThirdExpansionVideo(const std::string& locale, const std::string& folder,
                         const std::string& name) {
  // The c_str() pointers belong to temporary strings that live until the end of this full
  // expression, which covers the call. Keeping the list in a variable first would leave the
  // pointers dangling.
  return AllCinematics(locale, folder,
                       {(name + "_800.avi").c_str(), (name + "_1280.avi").c_str(),
                        (name + ".sbt").c_str(), (name + ".mp3").c_str()});
}

}  // namespace

bool HasFirstExpansionArchives(std::string folder) {
  return AnyArchive(std::move(folder), {"expansion", "expansion1"});
}
bool HasSecondExpansionArchives(std::string folder) {
  return AnyArchive(std::move(folder), {"thornreach", "expansion2"});
}
bool HasThirdExpansionArchives(std::string folder) {
  return AnyArchive(std::move(folder), {"expansion3"});
}
bool HasFourthExpansionArchives(std::string folder) {
  return AnyArchive(std::move(folder), {"expansion4"});
}
bool HasAlternateArchive(const std::string& folder) {
  return !folder.empty() && FileAt(FormatString("%1$sData\\alternate.KVX", folder));
}

bool HasFirstExpansionSpeech(const std::string& locale, const std::string& folder) {
  return AnyLanguageArchive(locale, folder, {"expansion-speech", "expansion1-speech"});
}
bool HasSecondExpansionLocale(const std::string& locale, const std::string& folder) {
  return AnyLanguageArchive(locale, folder, {"thornreach-locale", "expansion2-speech"});
}
bool HasThirdExpansionSpeech(const std::string& locale, const std::string& folder) {
  return AnyLanguageArchive(locale, folder, {"expansion3-speech"});
}
bool HasFourthExpansionSpeech(const std::string& locale, const std::string& folder) {
  return AnyLanguageArchive(locale, folder, {"expansion4-speech"});
}

// Combined sets call back into this function for their single-width parts, one level deep, so a
// change to the file list of such a part carries over to them. kFirstPresent is the exception: it
// repeats both of its file names and must be kept in step by hand.
bool HasCinematics(Cinematics set, const std::string& locale, const std::string& folder) {
  const auto all = [&](std::initializer_list<const char*> names) {
    return AllCinematics(locale, folder, names);
  };
  switch (set) {
    case Cinematics::kClassicLowRes:
      return all({"Logo_800.avi", "Intro_800.avi"});
    case Cinematics::kClassicHighRes:
      return all({"Logo_1024.avi", "Intro_1024.avi"});
    case Cinematics::kClassicPresent:
      return HasCinematics(Cinematics::kClassicLowRes, locale, folder) &&
             HasCinematics(Cinematics::kClassicHighRes, locale, folder);
    case Cinematics::kFirstLowRes:
      return all({"Expansion1Intro_800.avi"});
    case Cinematics::kFirstHighRes:
      return all({"Expansion1Intro_1024.avi"});
    case Cinematics::kFirstPresent:
      return all({"Expansion1Intro_800.avi", "Expansion1Intro_1024.avi"});
    case Cinematics::kSecond800:
      return all({"Expansion2Intro_800.avi", "Expansion2Second_800.avi"});
    case Cinematics::kSecond1024:
      return all({"Expansion2Intro_1024.avi", "Expansion2Second_1024.avi"});
    case Cinematics::kSecond1280:
      return all({"Expansion2Intro_1280.avi", "Expansion2Second_1280.avi"});
    case Cinematics::kSecondPatched:
      return all({"Expansion2Third_800.avi", "Expansion2Third_1024.avi"});
    case Cinematics::kSecond800And1024:
    case Cinematics::kSecond800And1280:
      // Both cases need the 800 set; only the second width differs.
      return HasCinematics(Cinematics::kSecond800, locale, folder) &&
             HasCinematics(set == Cinematics::kSecond800And1024 ? Cinematics::kSecond1024
                                                                 : Cinematics::kSecond1280,
                           locale, folder);
    case Cinematics::kSecondPresent:
      // The widths are alternatives here: a folder with the 800 and 1280 files but no 1024 files
      // counts as present, although kSecond1024 is false for it.
      return HasCinematics(Cinematics::kSecond800, locale, folder) &&
             (HasCinematics(Cinematics::kSecond1024, locale, folder) ||
              HasCinematics(Cinematics::kSecond1280, locale, folder));
    case Cinematics::kThirdPresent:
      return ThirdExpansionVideo(locale, folder, "Expansion3Intro") &&
             ThirdExpansionVideo(locale, folder, "Expansion3Second") &&
             ThirdExpansionVideo(locale, folder, "Expansion3Third");
  }
  return false;
}

// Each expansion code tests its own archives only, and nothing is inferred from a higher level:
// "QX2" is false for a folder that holds just expansion4.KVX.
bool QorInstalledByProductCode(const std::string& code) {
  const Symbols& symbols = GetScriptSymbols();
  std::string folder = symbols.Expand("{OriginalInstallPath}");
  EnsureTrailingChar(folder, '\\');
  if (code == kMainGameCode || code == kMainGameSecondCode) {
    return symbols.HasSymbol("OriginalInstallPath");
  }
  if (code == kFirstExpansionCode || code == kFirstExpansionSecondCode) {
    return HasFirstExpansionArchives(folder);
  }
  if (code == kSecondExpansionCode) return HasSecondExpansionArchives(folder);
  if (code == kThirdExpansionCode) return HasThirdExpansionArchives(folder);
  if (code == kFourthExpansionCode) return HasFourthExpansionArchives(folder);
  return false;
}

bool QorDatasetSelection(const std::vector<std::string>& names) {
  // Built on the first call, which C++ makes thread-safe for a local static, and never freed, so
  // no destructor can run at exit while another thread still reads it. The numbers serve only to
  // tell words of one kind apart, with 0 reserved for "None". The closing 7 must stay equal to the
  // number of "common", or that word would start to need an "Install-common" condition.
  static const DatasetTables* const tables = new DatasetTables{{{"None", 0},
                                                                {"AllBoxLevels", 1},
                                                                {"Classic", 2},
                                                                {"Expansion1", 3},
                                                                {"Expansion2", 4},
                                                                {"Expansion3", 5},
                                                                {"Expansion4", 6}},
                                                               {{"None", 0},
                                                                {"common", 7},
                                                                {"deDE", 8},
                                                                {"enCN", 9},
                                                                {"enGB", 10},
                                                                {"enTW", 11},
                                                                {"enUS", 12},
                                                                {"esES", 13},
                                                                {"esMX", 14},
                                                                {"frFR", 15},
                                                                {"koKR", 16},
                                                                {"ruRU", 17},
                                                                {"zhCN", 18},
                                                                {"zhTW", 19},
                                                                {"ptBR", 20},
                                                                {"ptPT", 21},
                                                                {"itIT", 22}},
                                                               7};
  return SelectDataset(*tables, names);
}

}  // namespace Installer
