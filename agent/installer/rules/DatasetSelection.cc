/*
 * Sorts each word into level, locale or plain condition in one pass and stops at the first that
 * fails; the two "Install-" checks wait until the whole list is read.
 */
#include "agent/installer/rules/DatasetSelection.h"

#include "agent/installer/state/Conditions.h"

namespace Installer {
namespace {

// Takes the word's number for its kind; false when the kind already holds another number.
bool Choose(int number, const std::string& word, int* chosen, std::string* chosenWord) {
  // Zero also means "nothing chosen yet", so "None" then "Classic" ends with 2, while "None" after
  // "Classic" compares 0 with 2 and refuses.
  if (*chosen == 0) {
    *chosen = number;
    *chosenWord = word;
    return true;
  }
  return number == *chosen;
}

}  // namespace

bool SelectDataset(const DatasetTables& tables, const std::vector<std::string>& names) {
  int level = 0;
  int locale = 0;
  std::string levelWord;
  std::string localeWord;
  for (const std::string& name : names) {
    if (auto found = tables.levels.find(name); found != tables.levels.end()) {
      if (!Choose(found->second, name, &level, &levelWord)) return false;
    } else if (auto entry = tables.locales.find(name); entry != tables.locales.end()) {
      if (!Choose(entry->second, name, &locale, &localeWord)) return false;
    } else if (!ConditionSet::IsSet(name)) {
      return false;
    }
  }
  // An empty list leaves both numbers at 0 and passes.
  if (level != 0 && !ConditionSet::IsSet("Install-" + levelWord)) return false;
  if (locale != 0 && locale != tables.commonLocale &&
      !ConditionSet::IsSet("Install-" + localeWord)) {
    return false;
  }
  return true;
}

}  // namespace Installer
