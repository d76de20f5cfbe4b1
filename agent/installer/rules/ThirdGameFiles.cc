#include "agent/installer/rules/ThirdGameFiles.h"

#include "agent/installer/rules/BaseProductRules.h"
#include "agent/installer/rules/DatasetSelection.h"
#include "agent/installer/text/FormatString.h"
#include "agent/installer/text/TextHelpers.h"

namespace Installer {
namespace {

const char* ChapterName(Kv2Chapter chapter) {
  switch (chapter) {
    case Kv2Chapter::kCrest:
      return "Crest";
    case Kv2Chapter::kFlock:
      return "Flock";
    case Kv2Chapter::kGulf:
      return "Gulf";
  }
  return "";
}

}  // namespace

bool Kv2ChapterInstalled(Kv2Chapter chapter, std::string folder) {
  EnsureTrailingChar(folder, '\\');
  const char* name = ChapterName(chapter);
  return FileAt(FormatString("%sMods\\%s.Kv2Mod\\Base.Kv2Data", folder, name)) &&
         FileAt(FormatString("%sCampaigns\\%s.Kv2Campaign\\Base.Kv2Data", folder, name));
}

bool Kv2InstalledByProductTypeCode(const std::string& code, const std::string& folder) {
  if (code == "K2") return Kv2ChapterInstalled(Kv2Chapter::kCrest, folder);
  if (code == "KXA") return Kv2ChapterInstalled(Kv2Chapter::kFlock, folder);
  if (code == "KXB") return Kv2ChapterInstalled(Kv2Chapter::kGulf, folder);
  return false;
}

bool Kv2CoreDataPresent(std::string folder) {
  EnsureTrailingChar(folder, '\\');
  return FileAt(folder + "Mods\\Core.Kv2Mod\\Base.Kv2Data");
}

int32_t Kv2ChaptersWithAssets(const std::string& folder) {
  int32_t count = 0;
  for (Kv2Chapter chapter : {Kv2Chapter::kCrest, Kv2Chapter::kFlock, Kv2Chapter::kGulf}) {
    const char* name = ChapterName(chapter);
    if (FileAt(FormatString("%sCampaigns\\%s.Kv2Campaign\\Base.Kv2Assets", folder, name))) ++count;
  }
  return count;
}

bool Kv2DatasetSelection(const std::vector<std::string>& names) {
  static const DatasetTables* const tables =
      new DatasetTables{{{"None", 0}, {"AllBoxLevels", 1}, {"Crest", 2}, {"Flock", 3}, {"Gulf", 4}},
                        {{"None", 0},
                         {"Common", 5},
                         {"deDE", 6},
                         {"enCN", 7},
                         {"enGB", 8},
                         {"enTW", 9},
                         {"enUS", 10},
                         {"esES", 11},
                         {"esMX", 12},
                         {"frFR", 13},
                         {"koKR", 14},
                         {"ruRU", 15},
                         {"zhCN", 16},
                         {"zhTW", 17},
                         {"ptBR", 18},
                         {"itIT", 19}},
                        5};
  return SelectDataset(*tables, names);
}

}  // namespace Installer
