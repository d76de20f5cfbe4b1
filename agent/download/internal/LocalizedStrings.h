// The download engine's text table: the words in which download status is shown (units, time
// words, information lines, error messages, help links), in 16 locales.
//
// Each row is a key and one text per locale; a text is used as a printf format where its caller
// passes arguments. The table is filled from built-in rows when it is made and only read after;
// a key that the table lacks looks up as the key in braces ("{Foo}").
//
// Locales, in table order: enUS, csCZ, deDE, enGB, esES, esMX, frFR, itIT, jaJP, koKR, plPL, ptBR,
// ptPT, ruRU, zhCN, zhTW. The built-in rows carry the English texts in every locale so far (the
// Korean menu texts aside): the Vedev shows its download texts in English (nothing selects
// another locale), and only German changes how numbers look (LocalizeDecimal in StatusTexts.h).
// A key that two rows give keeps the texts of the later row.
//
// Threads: any; selecting a locale is atomic, so texts looked up while another thread selects
// come from one locale or the other. The process-wide table holds a use of the global use
// registry for its life.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/System/Using/GlobalUse.h"

namespace Quillmar::Util {

class LocalizedStrings : public Using::GlobalUse {
 public:
  static constexpr size_t kLocaleCount = 16;
  static constexpr size_t kEnglish = 0;

  // The process's table (English selected), made while static data is set up.
  static LocalizedStrings& Instance();

  LocalizedStrings();
  ~LocalizedStrings() override;

  // Selects the locale of `locale` (a code such as "deDE", "de_DE" or a language name such as
  // "German", compared ignoring case); English first, so a null or unknown text leaves English.
  void SetLocale(const char* locale);
  // English, and no locale chosen.
  void ResetLocale();
  // The four-character code of the current locale ("enUS").
  std::string LocaleCode() const;
  // Whether SetLocale chose a locale since the table was made or reset.
  bool LocaleChosen() const { return m_chosen.load(std::memory_order_relaxed); }

  // The current locale's text of `key`, or "{key}" when the table lacks it.
  std::string Lookup(const char* key) const;
  // The text, or nothing when the table lacks the key.
  std::optional<std::string> Find(const char* key) const;

  // The locale codes in table order.
  static const std::array<const char*, kLocaleCount>& LocaleCodes();

 private:
  std::array<std::map<std::string, std::string, std::less<>>, kLocaleCount> m_maps;
  std::atomic<size_t> m_current{kEnglish};
  std::atomic<bool> m_chosen{false};
};

// One built-in row: the key and its text per locale in table order; a null text is the English
// one. The rows end at a null key.
struct TextRow {
  const char* key;
  std::array<const char*, LocalizedStrings::kLocaleCount> texts;
};
// The rows the Vedev shows (DownloadTextRows.cc), and those of a downloader window of its own,
// loaded but not shown by the Vedev (DownloadWindowRows.cc).
const TextRow* DownloadTextRows();
const TextRow* DownloadWindowRows();

}  // namespace Quillmar::Util
