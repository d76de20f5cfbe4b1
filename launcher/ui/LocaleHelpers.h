// The Launcher's forms of a language and its size texts.
//
// Languages come as compact codes ("deDE", the Vedev's and the product rules' form), as toolkit
// locale names ("de_DE") and as native display names; regions are numbers 0 to 7. Data amounts
// are shown in decimal units (1000 bytes to the KB), rounded up to three significant digits and
// written with the default locale's decimal sign.
//
// Threads: the GUI thread (the functions read the default locale and the current product entry).
#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>
#include <string>

namespace Corvane {

inline constexpr int32_t kLocaleCount = 17;
inline constexpr int32_t kLocalePublicTest = 16;
inline constexpr int32_t kLocaleEnUs = 3;

// The code of the index, compact ("deDE") or in the toolkit's form ("de_DE"); an index outside
// the table gives enUS's.
QString LocaleNames(int32_t index, bool toolkitForm);
// The index of a code in either form, ignoring case; 3 for an unknown or malformed code.
int32_t LocaleIndexFromCode(const QString& code);
int32_t LocaleIndexFromStdString(const std::string& code);
// "enUS" gives "en_US"; a code with an underscore or shorter than four characters is unchanged.
QString LocaleToQtLocale(const std::string& code);
// The native name of a language ("Deutsch"); "Unsupported Locale Code" for others.
QString LocaleDisplayTable(const QLocale& locale, const std::string& code);
// The translated region name of 0 to 5, else "Unknown Region".
QString RegionNameText(uint32_t region);
// The default locale index of a region.
int32_t RegionDefaultLocale(uint32_t region);
// The locale a region choice stands for: the language's own when the product's default region
// of that language is the region, else the region's default locale.
int32_t LocaleForRegion(int32_t region, int32_t localeIndex);
// The region of the current product entry's region text, by the product's default region of
// that locale (a text that is no locale code counts as enUS).
int32_t CurrentRegion();

// The text in capitals; with the interface locale "trTR" a lower-case i becomes the dotted
// capital I.
QString ToUpperLocaleAware(const QString& text);

// 0 bytes, 1 KB, 2 MB, 3 GB: the unit a byte count is shown in.
int32_t SizeUnitIndex(uint64_t bytes);
// The translated unit text (" Bytes", "KB", "MB", "GB"); empty for another index.
QString SizeUnitText(int32_t index);
// The amount in units of 1000^power, rounded up to `digits` significant digits, in the default
// locale's number format.
QString FormatNumber(uint64_t amount, int32_t power, int32_t digits);
// The amount in its own unit, followed by the unit text: "1.24MB", "999 Bytes".
QString FormatSizeText(uint64_t bytes);

}  // namespace Corvane
