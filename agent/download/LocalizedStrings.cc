/*
 * Holds the download texts in every supported language and looks them up by key in the current
 * one. The constructor fills one map per locale from the text rows; afterwards SetLocale and
 * ResetLocale change only an atomic index that selects the map, so lookups need no lock. Find
 * reports a missing key, while Lookup always gives something to show.
 */
#include "agent/download/internal/LocalizedStrings.h"

#include <strings.h>

#include <initializer_list>

namespace Quillmar::Util {
namespace {

// The position of a code is its locale index: it selects the map in m_maps and the column in each
// row's texts. Changing the order here without reordering the rows would show texts in the wrong
// language.
constexpr std::array<const char*, LocalizedStrings::kLocaleCount> kCodes = {
    "enUS", "csCZ", "deDE", "enGB", "esES", "esMX", "frFR", "itIT",
    "jaJP", "koKR", "plPL", "ptBR", "ptPT", "ruRU", "zhCN", "zhTW",
};

// The names that select a locale, in the order they are tried.
struct Alias {
  const char* names[3];
  const char* code;
};
constexpr Alias kAliases[] = {
    {{"English", "enUS", "en_US"}, "enUS"}, {{"Korean", "koKR", "ko_KR"}, "koKR"},
    {{"French", "frFR", "fr_FR"}, "frFR"},  {{"German", "deDE", "de_DE"}, "deDE"},
    {{"Spanish", "esES", "es_ES"}, "esES"}, {{"zh_TW", "zhTW", "enTW"}, "zhTW"},
    {{"zh_CN", "zhCN", "enCN"}, "zhCN"},    {{"en_GB", "enGB"}, "enGB"},
    {{"es_MX", "esMX"}, "esMX"},            {{"Russian", "ru_RU", "ruRU"}, "ruRU"},
    {{"cs_CZ", "csCZ"}, "csCZ"},            {{"it_IT", "itIT"}, "itIT"},
    {{"ja_JP", "jaJP"}, "jaJP"},            {{"pl_PL", "plPL"}, "plPL"},
    {{"pt_BR", "ptBR"}, "ptBR"},            {{"pt_PT", "ptPT"}, "ptPT"},
};

size_t IndexOf(const char* code) {
  for (size_t i = 0; i < kCodes.size(); ++i) {
    if (std::string_view(kCodes[i]) == code) return i;
  }
  return LocalizedStrings::kEnglish;
}

}  // namespace

LocalizedStrings& LocalizedStrings::Instance() {
  static LocalizedStrings table;
  return table;
}

namespace {
// The table is made while static data is set up, on one thread, as the use registry wants.
[[maybe_unused]] const LocalizedStrings& g_madeAtStart = LocalizedStrings::Instance();
}  // namespace

const std::array<const char*, LocalizedStrings::kLocaleCount>& LocalizedStrings::LocaleCodes() {
  return kCodes;
}

LocalizedStrings::LocalizedStrings() {
  for (const TextRow* rows : {DownloadTextRows(), DownloadWindowRows()}) {
    // A row with a null key ends each list. If both lists have the same key, the later one,
    // DownloadWindowRows, wins.
    for (const TextRow* row = rows; row->key != nullptr; ++row) {
      const char* english = row->texts[kEnglish];
      for (size_t locale = 0; locale < kLocaleCount; ++locale) {
        const char* text = row->texts[locale];
        // A missing translation falls back to English here, once, so lookups need no fallback of
        // their own.
        m_maps[locale][row->key] = text != nullptr ? text : english;
      }
    }
  }
}

LocalizedStrings::~LocalizedStrings() = default;

// Matching ignores case: "FR_fr" meets the alias "fr_FR", whose code "frFR" has index 6. An
// unknown or null name selects English and still sets m_chosen.
void LocalizedStrings::SetLocale(const char* locale) {
  m_chosen.store(true, std::memory_order_relaxed);
  size_t chosen = kEnglish;
  if (locale != nullptr) {
    for (const Alias& alias : kAliases) {
      bool match = false;
      for (const char* name : alias.names) {
        // Aliases with only two names have null in the third place.
        if (name != nullptr && strcasecmp(name, locale) == 0) match = true;
      }
      if (match) {
        chosen = IndexOf(alias.code);
        break;
      }
    }
  }
  m_current.store(chosen, std::memory_order_relaxed);
}

void LocalizedStrings::ResetLocale() {
  m_current.store(kEnglish, std::memory_order_relaxed);
  m_chosen.store(false, std::memory_order_relaxed);
}

std::string LocalizedStrings::LocaleCode() const {
  return kCodes[m_current.load(std::memory_order_relaxed)];
}

std::optional<std::string> LocalizedStrings::Find(const char* key) const {
  if (key == nullptr) return std::nullopt;
  const auto& map = m_maps[m_current.load(std::memory_order_relaxed)];
  auto it = map.find(std::string_view(key));
  if (it == map.end()) return std::nullopt;
  return it->second;
}

// A key without text comes back in braces, so "Foo" gives "{Foo}" and null gives "{}".
std::string LocalizedStrings::Lookup(const char* key) const {
  if (std::optional<std::string> text = Find(key)) return *text;
  return "{" + std::string(key != nullptr ? key : "") + "}";
}

}  // namespace Quillmar::Util
