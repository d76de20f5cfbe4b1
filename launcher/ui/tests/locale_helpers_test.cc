// Language codes, size texts, label fitting and the translator's capitals.
#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>

#include "launcher/product/ProductRegistry.h"
#include "launcher/ui/LabelFitting.h"
#include "launcher/ui/LocaleHelpers.h"
#include "launcher/ui/UiLoader.h"
#include "launcher/ui/testing/UiTestSupport.h"

namespace Corvane::Testing {
namespace {

using LocaleHelpersTest = UiFixture;

// Pins the text helpers down with tables of inputs and exact results, and the layout helpers with
// widths measured in the label's own font, so that they hold for whatever font the machine has.
// Two separate settings steer the results: the default QLocale gives the decimal sign, while the
// product entry's locale decides capitals and style sheets. A test that depends on one of them
// sets it just before the call.
TEST_F(LocaleHelpersTest, SizesAreDecimalAndRoundedUpToThreeDigits) {
  // The unit is chosen before rounding: 999999 bytes are 999.999KB, which rounds up to 1000KB and
  // does not move on to 1.00MB. Likewise 12345 gives 12.345 and then 12.4KB. Zero is written in
  // KB, not in bytes.
  const struct {
    uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0.00KB"},          {1, "1.00 Bytes"},       {999, "999 Bytes"},
      {1000, "1.00KB"},       {1001, "1.01KB"},        {12345, "12.4KB"},
      {999999, "1000KB"},     {1234567, "1.24MB"},     {123456789, "124MB"},
      {4500000000, "4.50GB"}, {14500000000, "14.5GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatSizeText(c.bytes), c.text) << c.bytes;
}

// Below a hundredth of the unit the two decimals written are rounded up as well: a small game
// is never "0.00GB", and a size never reads less than it is.
TEST_F(LocaleHelpersTest, AmountsBelowTheSecondDecimalRoundUpToIt) {
  // The amounts are in units of 1000000000 bytes. Exactly 10000000 is 0.01 and stays so, one byte
  // more gives 0.02, and 999000000 is 0.999 and becomes 1.00. Only zero itself reads 0.00.
  const struct {
    uint64_t bytes;
    const char* gigabytes;
  } cases[] = {
      {0, "0.00"},           {1, "0.01"},           {4194304, "0.01"},   {10000000, "0.01"},
      {10000001, "0.02"},    {25165824, "0.03"},    {42000000, "0.05"},  {100000000, "0.10"},
      {120000000, "0.12"},   {999000000, "1.00"},   {15100000000, "15.1"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatNumber(c.bytes, 3, 3), c.gigabytes) << c.bytes;
}

TEST_F(LocaleHelpersTest, NumbersTakeTheDefaultLocalesDecimalSign) {
  // The default locale is shared by the whole process, and the formatter reads it at the time of
  // the call.
  QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
  EXPECT_EQ(FormatSizeText(1500), "1,50KB");
}

TEST_F(LocaleHelpersTest, CodesConvertBetweenTheirForms) {
  const struct {
    const char* code;
    int index;
  } indexes[] = {{"de_DE", 0}, {"deDE", 0}, {"DEde", 0}, {"zhTW", 15},    {"public-test", 16},
                 {"en", 3},    {"", 3},     {"xxYY", 3}, {"ko_KR", 8}};
  // Case and underscore do not matter, so "de_DE", "deDE" and "DEde" share index 0. Short, empty
  // and unknown codes fall back to 3.
  for (const auto& c : indexes) EXPECT_EQ(LocaleIndexFromCode(c.code), c.index) << c.code;
  EXPECT_EQ(LocaleToQtLocale("enUS"), "en_US");
  // Two letters, an underscore and the next two letters are kept, and the rest is dropped. A code
  // too short for that comes back as it is.
  EXPECT_EQ(LocaleToQtLocale("enUSx"), "en_US");
  EXPECT_EQ(LocaleToQtLocale("en_US"), "en_US");
  EXPECT_EQ(LocaleToQtLocale("en"), "en");
  // An index outside the table yields the fallback name instead of reading past the end.
  EXPECT_EQ(LocaleNames(99, true), "en_US");
  EXPECT_EQ(LocaleDisplayTable(QLocale("de_DE"), "deDE"), "Deutsch");
  EXPECT_EQ(LocaleDisplayTable(QLocale("en_US"), "enTW"),
            QString::fromUtf8("\xe7\xb9\x81\xe9\xab\x94\xe4\xb8\xad\xe6\x96\x87("
                              "\xe8\x8b\xb1\xe6\x96\x87\xe8\xaa\x9e\xe9\x9f\xb3)"));
  EXPECT_EQ(LocaleDisplayTable(QLocale("nl_NL"), "nlNL"), "Unsupported Locale Code");
  EXPECT_EQ(RegionNameText(7), "Unknown Region");
  EXPECT_EQ(RegionNameText(1), "Europe");
}

TEST_F(LocaleHelpersTest, TurkishCapitalsKeepTheDotOfTheI) {
  CurrentProductEntry().locale = "trTR";
  EXPECT_EQ(ToUpperLocaleAware("bilgi"), QString::fromUtf8("B\xc4\xb0LG\xc4\xb0"));
  CurrentProductEntry().locale = "deDE";
  EXPECT_EQ(ToUpperLocaleAware("bilgi"), "BILGI");
}

TEST_F(LocaleHelpersTest, TheTranslatorCapitalisesOnlyTranslationsMarkedAllcaps) {
  QBTranslator translator;
  ASSERT_TRUE(translator.load("de_DE", ":/loc"));
  CurrentProductEntry().locale = "deDE";
  EXPECT_EQ(translator.translate("InstallScreenClass", "Install", "allcaps"), "INSTALLIEREN");
  // The German catalogue stays loaded and only the entry's locale changes, which shows that the
  // capitals follow the entry and not the catalogue's language.
  CurrentProductEntry().locale = "trTR";
  // The E is written as \x45 because a hex escape takes in every hex digit that follows: a plain E
  // would become part of the byte before it.
  EXPECT_EQ(translator.translate("InstallScreenClass", "Install", "allcaps"),
            QString::fromUtf8("INSTALL\xc4\xb0\x45REN"));
  // No translation: nothing to capitalise (the toolkit shows the source text).
  EXPECT_EQ(translator.translate("InstallScreenClass", "Missing", "allcaps"), QString());
  // Without the "allcaps" comment the translation keeps its own case.
  EXPECT_EQ(translator.translate("Prompt", "Cancel", nullptr), "Abbrechen");
}

TEST_F(LocaleHelpersTest, LongPathsBreakAfterASeparatorNearTheirMiddle) {
  QLabel label;
  const QFontMetrics metrics(label.font());
  const QString path = "/Users/someone/Applications/Games/Tales of Emberfal/Data/Archives";
  // The folder name's own spaces are removed first, so every space in the result is a break that
  // the helper put in.
  const QString word = QString(path).remove(' ');
  // A third of the full width forces at least two breaks.
  const QString broken = BreakLongPathWords(word, metrics, metrics.horizontalAdvance(word) / 3);
  EXPECT_GT(broken.count(' '), 1) << broken.toStdString();
  EXPECT_EQ(QString(broken).remove(' '), word);
  // Each piece ends with a separator except the last, which is simply the tail of the path.
  for (const QString& piece : broken.split(' ')) EXPECT_TRUE(piece.endsWith('/') || word.endsWith(piece));
  // With no separator there is nowhere to break, so the text comes back unchanged although it is
  // far wider than 10.
  const QString plain = QString(40, 'x');
  EXPECT_EQ(BreakLongPathWords(plain, metrics, 10), plain);
}

TEST_F(LocaleHelpersTest, LinesAreBalancedRatherThanFilledAndRichTextIsLeftAlone) {
  QLabel label;
  const QFontMetrics metrics(label.font());
  const QString sentence = "one two three four five six seven eight nine ten eleven twelve";
  // Half the sentence plus a little slack: two lines are enough, but filling the first would leave
  // the second clearly shorter. Balanced lines may differ by less than one word.
  const int width = metrics.horizontalAdvance(sentence) / 2 + metrics.horizontalAdvance("xxxx");
  const QStringList lines = BalanceTextLines(sentence, metrics, width).split('\n');
  ASSERT_EQ(lines.size(), 2);
  EXPECT_LT(std::abs(metrics.horizontalAdvance(lines[0]) - metrics.horizontalAdvance(lines[1])),
            metrics.horizontalAdvance("eleven "));
  label.setText("<b>" + sentence + "</b>");
  label.resize(width, 100);
  WrapLabelBalanced(&label);
  EXPECT_EQ(label.text(), "<b>" + sentence + "</b>");
}

TEST_F(LocaleHelpersTest, AvailableWidthLeavesRoomForShadowAndMargin) {
  QWidget parent;
  parent.resize(400, 100);
  QLabel label(&parent);
  label.resize(380, 20);
  label.setProperty("shadowRadius", 10);
  label.setProperty("margin", 5);
  // Shadow and margin count on both sides: 2 x 10 + 2 x 5 = 30. The label's own 380 is the base,
  // not the parent's 400.
  EXPECT_EQ(AvailableTextWidth(&label), 380 - 30);
}

TEST_F(LocaleHelpersTest, StyleSheetsAreLocalisedFromTheFormsOwnText) {
  // Marks each sheet with the locale it was made for. Nothing here installs the object, so its
  // construction alone has to make it the service in use.
  struct Doubling : RecordingServices {
    QString LocalizeStyleSheet(const QString& sheet, const QString& locale) override {
      return sheet + "/*" + locale + "*/";
    }
  } doubling;
  QWidget widget;
  QWidget child(&widget);
  widget.setStyleSheet("QWidget{}");
  CurrentProductEntry().locale = "koKR";
  ApplyLocaleFonts(&widget);
  CurrentProductEntry().locale = "deDE";
  // The second call must start from the form's original sheet; starting from the current one would
  // leave the koKR mark in front of the deDE one.
  ApplyLocaleFonts(&widget);
  EXPECT_EQ(widget.styleSheet(), "QWidget{}/*deDE*/");
  // A widget with no sheet of its own is passed over: it gets neither a sheet nor a stored
  // original.
  EXPECT_TRUE(child.styleSheet().isEmpty());
  EXPECT_FALSE(child.property("original-styleSheet").isValid());
}

}  // namespace
}  // namespace Corvane::Testing
