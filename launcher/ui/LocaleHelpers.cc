/*
 * Translates between the forms of a language through one table whose row number is the locale
 * index, and turns byte counts into short texts. Region lookups combine that index with the
 * current product's rules, so their result can change with the product entry. For sizes,
 * SizeUnitIndex picks the unit, FormatNumber scales and rounds, and FormatSizeText joins the two.
 * Unknown locale codes and out-of-range indexes fall back to enUS rather than fail.
 */
#include "launcher/ui/LocaleHelpers.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "launcher/product/ProductRegistry.h"

namespace Corvane {
namespace {

struct LocaleRow {
  const char* compact;
  const char* toolkit;
  const char* display;  // UTF-8; null for the public test
};

// Row order is part of the contract: kLocaleEnUs (3), kLocalePublicTest (16) and the numbers in
// kRegionDefaults point into it. A missing row would compile and leave null pointers at the end.
// Some literals are split because a hex escape swallows following hex digits, such as the "a"
// after \xb1.
constexpr LocaleRow kLocales[kLocaleCount] = {
    {"deDE", "de_DE", "Deutsch"},
    {"enGB", "en_GB", "English (United Kingdom)"},
    {"enSG", "en_SG", "English (Singapore)"},
    {"enUS", "en_US", "English (United States)"},
    {"esES", "es_ES", "Espa\xc3\xb1ol (Espa\xc3\xb1" "a)"},
    {"esMX", "es_MX", "Espa\xc3\xb1ol (Am\xc3\xa9rica Latina)"},
    {"frFR", "fr_FR", "Fran\xc3\xa7" "ais"},
    {"itIT", "it_IT", "Italiano"},
    {"koKR", "ko_KR", "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4"},
    {"plPL", "pl_PL", "Polish"},
    {"ptBR", "pt_BR", "Portugu\xc3\xaas (Brasil)"},
    {"ptPT", "pt_PT", "Portugu\xc3\xaas (Portugal)"},
    {"ruRU", "ru_RU", "\xd0\xa0\xd1\x83\xd1\x81\xd1\x81\xd0\xba\xd0\xb8\xd0\xb9"},
    {"trTR", "tr_TR", "Turkish"},
    {"zhCN", "zh_CN", "\xe7\xae\x80\xe4\xbd\x93\xe4\xb8\xad\xe6\x96\x87"},
    {"zhTW", "zh_TW", "\xe7\xb9\x81\xe9\xab\x94\xe4\xb8\xad\xe6\x96\x87"},
    {"public-test", "public-test", nullptr},
};

// Chinese with English speech: the codes that share the toolkit locale en_US.
constexpr const char* kEnCnName =
    "\xe7\xae\x80\xe4\xbd\x93\xe4\xb8\xad\xe6\x96\x87(\xe8\x8b\xb1\xe6\x96\x87\xe8\xaf\xad\xe9\x9f\xb3)";
constexpr const char* kEnTwName =
    "\xe7\xb9\x81\xe9\xab\x94\xe4\xb8\xad\xe6\x96\x87(\xe8\x8b\xb1\xe6\x96\x87\xe8\xaa\x9e\xe9\x9f\xb3)";

// Locale indexes by region number: region 1 gives row 1 (enGB), region 5 gives row 14 (zhCN).
constexpr int32_t kRegionDefaults[] = {3, 1, 8, 2, 8, 14, kLocalePublicTest};

}  // namespace

QString LocaleNames(int32_t index, bool toolkitForm) {
  if (index < 0 || index >= kLocaleCount) index = kLocaleEnUs;
  return QString::fromLatin1(toolkitForm ? kLocales[index].toolkit : kLocales[index].compact);
}

int32_t LocaleIndexFromCode(const QString& code) {
  QString folded = code.toLower();
  folded.remove(QLatin1Char('_'));
  // Tested before the length check, which would turn this longer code into enUS. Otherwise "de_DE"
  // folds to "dede" and gives 0, while "enCN" has four letters but no row and gives 3.
  if (folded == QLatin1String("public-test")) return kLocalePublicTest;
  if (folded.size() != 4) return kLocaleEnUs;
  for (int32_t i = 0; i < kLocalePublicTest; ++i) {
    if (folded == QString::fromLatin1(kLocales[i].compact).toLower()) return i;
  }
  return kLocaleEnUs;
}

int32_t LocaleIndexFromStdString(const std::string& code) {
  return LocaleIndexFromCode(QString::fromLatin1(code.c_str()));
}

QString LocaleToQtLocale(const std::string& code) {
  const QString text = QString::fromLatin1(code.c_str());
  if (text.contains(QLatin1Char('_')) || text.size() < 4) return text;
  // Characters after the fourth are dropped.
  return text.left(2) + QLatin1Char('_') + text.mid(2, 2);
}

QString LocaleDisplayTable(const QLocale& locale, const std::string& code) {
  for (int32_t i = 0; i < kLocalePublicTest; ++i) {
    if (QLocale(QString::fromLatin1(kLocales[i].toolkit)) != locale) continue;
    // The locale alone cannot tell these codes apart, so the compact code decides; it is consulted
    // for this row only. The loop ends before the public test row, which has no name.
    if (i == kLocaleEnUs) {
      if (code == "enCN") return QString::fromUtf8(kEnCnName);
      if (code == "enTW") return QString::fromUtf8(kEnTwName);
    }
    return QString::fromUtf8(kLocales[i].display);
  }
  return QStringLiteral("Unsupported Locale Code");
}

QString RegionNameText(uint32_t region) {
  static const char* const kNames[] = {
      QT_TRANSLATE_NOOP("Region", "Americas"),      QT_TRANSLATE_NOOP("Region", "Europe"),
      QT_TRANSLATE_NOOP("Region", "Asia"),          QT_TRANSLATE_NOOP("Region", "Southeast Asia"),
      QT_TRANSLATE_NOOP("Region", "Korea / Taiwan"), QT_TRANSLATE_NOOP("Region", "China")};
  // The names are only marked for translation in the table and translated at each call, so they
  // follow a language change. A negative region cast to unsigned is large and ends at "Unknown
  // Region".
  if (region < 6) return QCoreApplication::translate("Region", kNames[region]);
  return QStringLiteral("Unknown Region");
}

int32_t RegionDefaultLocale(uint32_t region) {
  return region < 7 ? kRegionDefaults[region] : kLocaleEnUs;
}

int32_t LocaleForRegion(int32_t region, int32_t localeIndex) {
  // If the product's default region for deDE is 1, region 1 keeps deDE, while region 0 gives row
  // 3, enUS.
  if (CurrentProductSpecific()->DefaultRegionForLocale(localeIndex) == region) return localeIndex;
  return RegionDefaultLocale(static_cast<uint32_t>(region));
}

int32_t CurrentRegion() {
  return CurrentProductSpecific()->DefaultRegionForLocale(
      LocaleIndexFromStdString(CurrentProductEntry().regionText));
}

QString ToUpperLocaleAware(const QString& text) {
  QString result = text;
  // toUpper ignores the locale and would make a plain I, so the letter is replaced first; the
  // dotted capital then passes through unchanged.
  if (CurrentProductEntry().locale == "trTR") result.replace(QChar(0x69), QChar(0x130));
  return result.toUpper();
}

int32_t SizeUnitIndex(uint64_t bytes) {
  if (bytes == 0) return 1;
  double value = static_cast<double>(bytes);
  if (value < 1000.0) return 0;
  // The unit is the first one in which the amount is below 1000: 1500000 bytes becomes 1.5 after
  // two divisions, so MB. From 10^12 bytes on no division is enough, and the amount is shown in
  // bytes.
  for (int32_t divisions = 1; divisions <= 3; ++divisions) {
    value /= 1000.0;
    if (value < 1000.0) return divisions;
  }
  return 0;
}

QString SizeUnitText(int32_t index) {
  switch (index) {
    case 0: return QCoreApplication::translate("Sizes", " Bytes");
    case 1: return QCoreApplication::translate("Sizes", "KB");
    case 2: return QCoreApplication::translate("Sizes", "MB");
    case 3: return QCoreApplication::translate("Sizes", "GB");
    default: return QString();
  }
}

QString FormatNumber(uint64_t amount, int32_t power, int32_t digits) {
  double value = static_cast<double>(amount);
  if (value > 0.0) {
    for (int32_t i = 0; i < power; ++i) value /= 1000.0;
  }
  // The smallest value that already has `digits` digits before the point, 100 for three. For
  // 1234567 bytes in MB, 1.234567 is scaled by two steps to 123.4567, raised to 124 and scaled
  // back to 1.24.
  const double limit = digits <= 1 ? 1.0 : std::pow(10.0, digits - 1);
  // Rounding is always upward, at the last significant digit. Amounts of a terabyte and more
  // (the byte unit) are rounded in 64 bits.
  if (value > 0.0 && value < limit) {
    int steps = 0;
    while (value < limit) {
      value *= 10.0;
      ++steps;
    }
    value = std::ceil(value);
    for (int i = 0; i < steps; ++i) value /= 10.0;
    // Only two decimals are written: a value with more (a small game in gigabytes, 0.0042) is
    // rounded up to them too, so that a size is never shown as less than it is, nor as 0.00.
    // The margin keeps a value that is already whole in hundredths from rising by one.
    if (steps > 2) value = std::max(1.0, std::ceil(value * 100.0 - 1e-6)) / 100.0;
  } else {
    value = std::ceil(value);
  }
  // The largest 64-bit amount has 20 digits, so with point, decimals and terminator it fits well
  // within the buffer.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  QString text;
  int32_t counted = 0;
  for (const char* p = buffer; *p != '\0'; ++p) {
    if (*p == '.') {
      // Whole digits are never cut, but the point is dropped once enough digits stand before it:
      // "12.40" becomes "12.4" and "124.00" becomes "124". A leading zero counts as a digit.
      if (counted >= digits) break;
      text += QLatin1Char('.');
      continue;
    }
    text += QLatin1Char(*p);
    if (++counted >= digits && text.contains(QLatin1Char('.'))) break;
  }
  const QLocale locale;
  // The placeholder keeps the two signs apart: without it, a decimal comma just written for a
  // German locale would be replaced by the group separator.
  text.replace(QLatin1Char(','), QStringLiteral("TEMPGROUPSEPARATOR"));
  text.replace(QLatin1Char('.'), locale.decimalPoint());
  text.replace(QStringLiteral("TEMPGROUPSEPARATOR"), locale.groupSeparator());
  return text;
}

QString FormatSizeText(uint64_t bytes) {
  // The unit is chosen before rounding, so 999999 bytes stays in KB and reads "1000KB".
  const int32_t unit = SizeUnitIndex(bytes);
  return FormatNumber(bytes, unit, 3) + SizeUnitText(unit);
}

}  // namespace Corvane
