// The product's data sets and locales: which parts of the game data are active, and which
// locales exist, are installed and are selected for texts and assets.
#include <strings.h>

#include <algorithm>

#include "agent/products/Product.h"
#include "agent/service/base/Log.h"

namespace Vedev {
namespace {

constexpr char kBaseDataSet[] = "base";
constexpr char kAlternateDataSet[] = "ALT";
constexpr char kExpansionPrefix[] = "EXP";
// The most "EXP%d" data sets a product takes; a larger level is refused as damaged input.
constexpr int32_t kMaxExpansionLevel = 100;

bool Contains(const std::vector<std::string>& list, const std::string& tag) {
  return std::find(list.begin(), list.end(), tag) != list.end();
}

void AppendMissing(std::vector<std::string>& list, const std::string& tag) {
  if (!Contains(list, tag)) {
    list.push_back(tag);
  }
}

std::vector<std::string> Strings(const json::Array& array) {
  std::vector<std::string> strings;
  for (const json::UnknownElement& element : array) {
    strings.push_back(element.ConstCast<json::String>().Value());
  }
  return strings;
}

std::string ExpansionTag(int32_t number) {
  return kExpansionPrefix + std::to_string(number);
}

}  // namespace

std::vector<std::string> Product::RequiredDataSets() const {
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  std::vector<std::string> tags = {kBaseDataSet};
  if (!m_fields.selectedLocale.empty()) {
    tags.push_back(m_fields.selectedLocale);
  }
  if (!m_fields.selectedAssetLocale.empty() &&
      strcasecmp(m_fields.selectedAssetLocale.c_str(), m_fields.selectedLocale.c_str()) != 0) {
    tags.push_back(m_fields.selectedAssetLocale);
  }
  for (int32_t number = 1; number <= m_fields.expansionLevel; ++number) {
    tags.push_back(ExpansionTag(number));
  }
  tags.push_back(kPlatformWord);
  if (m_fields.alternate) {
    tags.push_back(kAlternateDataSet);
  }
  return tags;
}

bool Product::SetActiveDataSets(const json::Array& array) {
  const std::vector<std::string> tags = Strings(array);
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  for (const std::string& required : RequiredDataSets()) {
    if (!Contains(tags, required)) {
      LogAndPrint(kLogErrors, "SetActiveDataSets: missing required tag %s\n", required.c_str());
      return false;
    }
  }
  m_fields.activeDataSets = tags;
  return true;
}

void Product::SetAlternate(bool alternate) {
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  std::erase_if(m_fields.activeDataSets, [](const std::string& tag) {
    return strcasecmp(tag.c_str(), kAlternateDataSet) == 0;
  });
  m_fields.alternate = alternate;
  if (alternate) {
    m_fields.activeDataSets.push_back(kAlternateDataSet);
  }
}

void Product::SetExpansionLevel(int32_t level) {
  if (level > kMaxExpansionLevel) {
    LogAndPrint(kLogErrors, "Product %s: expansion level %d refused (at most %d).\n",
                GetUid().c_str(), level, kMaxExpansionLevel);
    return;
  }
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  std::erase_if(m_fields.activeDataSets, [](const std::string& tag) {
    return strncasecmp(tag.c_str(), kExpansionPrefix, sizeof kExpansionPrefix - 1) == 0;
  });
  m_fields.expansionLevel = level;
  for (int32_t number = 1; number <= level; ++number) {
    m_fields.activeDataSets.push_back(ExpansionTag(number));
  }
}

bool Product::SetSelectedLocale(const std::string& locale) {
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  return SelectLocale(m_fields.selectedLocale, locale);
}

bool Product::SetSelectedAssetLocale(const std::string& locale) {
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  return SelectLocale(m_fields.selectedAssetLocale, locale);
}

bool Product::SelectLocale(std::string& selected, const std::string& locale) {
  if (!m_fields.supportedLocales.empty() && !Contains(m_fields.supportedLocales, locale)) {
    return false;
  }
  if (!selected.empty() && selected != locale && !m_restoring) {
    ClearStateFlags();
  }
  AppendMissing(m_fields.installedLocales, locale);
  AppendMissing(m_fields.activeDataSets, locale);
  selected = locale;
  const std::string versionPath = GetBinaryVersionPath();
  std::lock_guard<std::mutex> version(m_versionMutex);
  m_binaryVersion.path = versionPath;
  return true;
}

void Product::SetInstalledLocales(const json::Array& array) {
  std::vector<std::string> locales = Strings(array);
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  m_fields.installedLocales = std::move(locales);
  if (m_fields.selectedLocale.empty() && !m_fields.installedLocales.empty()) {
    SetSelectedLocale(m_fields.installedLocales.front());
  }
  if (m_fields.selectedAssetLocale.empty() && !m_fields.selectedLocale.empty()) {
    SetSelectedAssetLocale(m_fields.selectedLocale);
  }
}

std::vector<std::string> Product::GetDataSetTags() const {
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  return m_fields.activeDataSets;
}

void Product::ClearStateFlags() {
  m_fields.downloadComplete = false;
  m_fields.patchApplicationComplete = false;
  m_fields.playable = false;
}

}  // namespace Vedev
