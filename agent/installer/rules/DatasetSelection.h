// Whether the commands inside the install script's open `dataset` elements are installed, from
// the words of those elements: a level word and a locale word each choose their kind once (a
// second, different word of the same kind refuses the data), any other word names a condition
// that must be set, and the chosen level and locale need their "Install-<word>" conditions.
//
//   DatasetTables tables{{{"None", 0}, {"Classic", 2}}, {{"None", 0}, {"common", 7}}, 7};
//   SelectDataset(tables, {"Classic", "common"})   // "Install-Classic" set
//
// Words match exactly, letter case included; the level table is asked first. A word numbered 0
// ("None") chooses nothing. Reads the condition set; any thread that may read it.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace Installer {

struct DatasetTables {
  std::map<std::string, int> levels;
  std::map<std::string, int> locales;
  int commonLocale = 0;  // the locale number that needs no condition
};

bool SelectDataset(const DatasetTables& tables, const std::vector<std::string>& names);

}  // namespace Installer
