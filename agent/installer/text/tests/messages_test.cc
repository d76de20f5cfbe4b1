/*
 * Checks the way from table text to finished message: entries are read or defined, keys in braces
 * are expanded, and the resulting format is filled with arguments. The tests of symbol tables and
 * of FormatString work on local objects. Those that go through LocalizeFormat, FormatSize or
 * PrettyValue depend on the process-wide localization table, so they run on a fixture that resets
 * it around each test. Many tests are lists of inputs with the exact text expected, so a change of
 * wording or spacing shows up here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "agent/installer/text/Messages.h"
#include "agent/installer/text/OwnTexts.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/text/TextHelpers.h"
#include "agent/installer/text/TextReader.h"

namespace Installer {
namespace {

// Keeps the lines in call order and without line ends, so a test can compare each one whole.
class RecordingWriter final : public LineWriter {
 public:
  InstallerStatus WriteLine(std::string_view text) override {
    lines.emplace_back(text);
    return {};
  }
  std::vector<std::string> lines;
};

// The reader only refers to the bytes of `text`, which is enough because it is gone before the
// caller's string is; the table keeps its own strings.
InstallerStatus ReadText(SymbolTable& table, const std::string& text) {
  TextReader reader;
  reader.Attach(text.data(), text.size());
  return table.ReadTable(reader);
}

// The tables outlive a test, so entries or a locale left behind would change what the next one
// sees. Clearing before as well as after keeps a test independent of whatever ran earlier in the
// process.
class InstallerMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearInstallerTablesForTesting(); }
  void TearDown() override { ClearInstallerTablesForTesting(); }
};

TEST(InstallerSymbolTable, ExpandReplacesOnceAndLeavesUnmatchedBracesAlone) {
  struct Case {
    const char* text;
    const char* plain;      // a SymbolTable with A=x, B=y, C={B}, ""=empty key
    const char* localized;  // a LocalizationTable with the same entries
  };
  // The empty key has the value "E", so "{}" shows that it is looked up like any other key. The
  // columns differ only where a key is unknown.
  const Case cases[] = {
      {"{A}{B}", "xy", "xy"},
      {"{C}{B}", "{B}y", "{B}y"},  // a value is never scanned again
      {"{{A}}", "{{A}}", "<{A>}"},   // the key is "{A"; the "}" after it is text
      {"a {b", "a {b", "a {b"},
      {"x } {A}", "x } x", "x } x"},
      {"{}", "E", "E"},
      {"{Z} and {A", "{Z} and {A", "<Z> and {A"},
      {"", "", ""},
  };
  SymbolTable plain;
  LocalizationTable localized;
  // The cast gives both list elements the same pointer type, without which the loop's list would
  // not compile.
  for (SymbolTable* table : {&plain, static_cast<SymbolTable*>(&localized)}) {
    table->Define("A", "x");
    table->Define("B", "y");
    table->Define("C", "{B}");
    table->Define("", "E");
  }
  for (const Case& c : cases) {
    EXPECT_EQ(plain.Expand(c.text), c.plain) << c.text;
    EXPECT_EQ(localized.Expand(c.text), c.localized) << c.text;
  }
}

// The tables are empty temporaries, so each answer comes from that class's rule for unknown keys.
// No locale is set for PageVisuals, hence the angle brackets.
TEST(InstallerSymbolTable, UnknownKeysOfEachTableKind) {
  EXPECT_EQ(Symbols().Value("K"), "{K}");
  EXPECT_EQ(InstallerProductDefs().Value("K"), "{K}");
  EXPECT_EQ(PageVisuals().Value("K"), "<K>");
  EXPECT_EQ(InstallerProductData().Value("DisplayProductName"), "Installer");
  EXPECT_EQ(InstallerProductData().Value("MacOS_SupportedOS"), "");
  EXPECT_EQ(InstallerTomeSymbolTable().Expand("{CD1}x.KVX"), "?x.KVX");
}

TEST(InstallerSymbolTable, ReadTableLinesCommentsAndDuplicates) {
  SymbolTable table;
  // Mixes all the line ends the reader knows: CR LF, LF, a single CR, and none after the last
  // entry. The comment line and the blank line add nothing and "Key" comes twice, which leaves the
  // five keys counted below.
  const std::string text =
      "Key  value # note\r\n"
      "Bare\n"
      "#Hidden value\r"
      "   \t\n"
      "\tIndented   spaced  out  \n"
      "Hash a#b\n"
      "Key second\n"
      "Last final";
  const InstallerStatus status = ReadText(table, text);
  // The comment sign cuts the value, but the blank before it stays. The later "second" does not
  // replace the first value.
  EXPECT_EQ(table.Value("Key"), "value ");
  EXPECT_TRUE(table.HasSymbol("Bare"));
  EXPECT_EQ(table.Value("Bare"), "");
  EXPECT_FALSE(table.HasSymbol("#Hidden"));
  EXPECT_EQ(table.Value("Indented"), "spaced  out  ");
  EXPECT_EQ(table.Value("Hash"), "a");
  EXPECT_EQ(table.Value("Last"), "final");
  EXPECT_EQ(table.Size(), 5u);
  // "Last" follows the duplicate and was still read, so the warning neither stops the reading nor
  // is overwritten by the good lines after it.
  EXPECT_EQ(status.Code(), kStatusWarning);
  EXPECT_EQ(status.Message(),
            "A symbol table contains multiple entries with the key \"Key\". "
            "(SymbolTable::ReadTable)");
}

TEST(InstallerSymbolTable, RestoreUndoesSetsAndClearEmptiesBoth) {
  SymbolTable table;
  ASSERT_TRUE(ReadText(table, "A 1\n").IsOk());
  table.Set("A", "2");
  // Set writes the current map only, so this key has no default and must vanish on Restore instead
  // of keeping its value.
  table.Set("New", "n");
  EXPECT_EQ(table.Value("A"), "2");
  table.Restore();
  EXPECT_EQ(table.Value("A"), "1");
  EXPECT_FALSE(table.HasSymbol("New"));
  table.Clear();
  // Restoring after Clear shows that the defaults were emptied too; otherwise "A" would come back
  // as "1".
  table.Restore();
  EXPECT_FALSE(table.HasSymbol("A"));
}

TEST(InstallerSymbolTable, WriteTableEscapesAndKeepsLongValuesWhole) {
  SymbolTable table;
  const std::string longValue(5000, 'v');
  table.Define("Amp&Key", "a<b> \"q\"");
  table.Define("Long", longValue);
  RecordingWriter writer;
  ASSERT_TRUE(table.WriteTable(writer).IsOk());
  ASSERT_EQ(writer.lines.size(), 2u);
  // The table is an unordered map, so the lines may come in either order. Sorting puts "Amp"
  // before "Long".
  std::sort(writer.lines.begin(), writer.lines.end());
  // The column is padded by the escaped length: "Amp&amp;Key" has 11 characters, so 38 blanks fill
  // it to 49, and one more separates the value.
  EXPECT_EQ(writer.lines[0],
            "Amp&amp;Key" + std::string(49 - 11, ' ') + " a&lt;b&gt; &quot;q&quot;");
  EXPECT_EQ(writer.lines[1], "Long" + std::string(45, ' ') + " " + longValue);

  // Read back (without the XML layer, the long line is plain text) the value is whole.
  SymbolTable back;
  ASSERT_TRUE(ReadText(back, writer.lines[1] + "\r\n").IsOk());
  EXPECT_EQ(back.Value("Long"), longValue);
}

TEST(InstallerFormatString, ConversionsAsTheCLibraryWritesThem) {
  struct Case {
    std::string expected;
    std::string actual;
  };
  // The conversion decides how an integer's bits are read, not the argument's C++ type: 0xFFFFFFFF
  // under %d is -1, and -1 under %u is 4294967295. Length modifiers cut the value first, so 300
  // under %hhd is 300 - 256 = 44. A "*" takes its width or precision from the argument before the
  // text.
  const Case cases[] = {
      {"3 files in /a", FormatString("%d files in %s", 3, "/a")},
      {"b before a", FormatString("%2$s before %1$s", "a", "b")},
      {"[   42|42   |00042]", FormatString("[%5d|%-5d|%05d]", 42, 42, 42)},
      {"[  abc|ab]", FormatString("[%*s|%.*s]", 5, "abc", 2, "abc")},
      {"ff FF 0x1f 17", FormatString("%x %X %#x %o", 255, 255, 31, 15)},
      {"-1 4294967295", FormatString("%d %u", 0xFFFFFFFFu, -1)},
      {"12345678901 -5", FormatString("%lld %I64d", 12345678901LL, -5LL)},
      {"44 -1", FormatString("%hhd %hd", 300, 65535)},
      {"1.5 2.50e+00 1000.0", FormatString("%.1f %.2e %.1f", 1.5, 2.5, 999.999999 * 1.0000001)},
      {"100% x", FormatString("100%% %c", 'x')},
      {"+7  7", FormatString("%+d % d", 7, 7)},
      {"key \"K\"", FormatString("key \"%1$s\"", "K")},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(InstallerFormatString, HostileFormatsNeverReachTheCLibrary) {
  struct Case {
    std::string expected;
    std::string actual;
  };
  // When conversion and argument disagree, the argument's own type wins: 42 under %s is written as
  // a number, and 3.9 under %d loses its fraction. A conversion without an argument stays in the
  // message as it was written, as do unknown ones and a lone "%". %n writes nothing, and a null
  // text counts as empty.
  const Case cases[] = {
      {"42 is a number", FormatString("%s is a number", 42)},
      {"text here", FormatString("%d here", "text")},
      {"1 and %d", FormatString("%d and %d", 1)},
      {"%s %x", FormatString("%s %x")},
      {"written: ", FormatString("written: %n", 5)},
      {"%9$s", FormatString("%9$s", "only")},
      {"50%", FormatString("50%")},
      {"%y %", FormatString("%y %", 1)},
      {"2.5", FormatString("%s", 2.5)},
      {"3", FormatString("%d", 3.9)},
      {"", FormatString("%s", static_cast<const char*>(nullptr))},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);

  // Huge fields are held to the output limit.
  EXPECT_EQ(FormatString("%999999999d", 1).size(), kFormatLimit);
  // "1." takes two characters of the limit, which leaves kFormatLimit - 2 for the zeros.
  EXPECT_EQ(FormatString("%.999999999f", 1.0), "1." + std::string(kFormatLimit - 2, '0'));
  // The limit holds for the finished message, not for each conversion: the two texts of 3000
  // characters are cut together.
  EXPECT_EQ(FormatString("%s%s", std::string(3000, 'a'), std::string(3000, 'b')).size(),
            kFormatLimit);
}

TEST_F(InstallerMessagesTest, LocalizeFormatExpandsTheFormatOnly) {
  InstallerLocalization& localization = GetLocalizationTable();
  // Keys carry the conversions of their message. Expansion comes first and swaps the whole key for
  // the translation, whose own conversions are then filled.
  localization.Define("Error%dOpening%s", "Error %d opening %s.");
  localization.Define("ContactTechSupport", "Contact support.");
  localization.Define("Evil", "%s%s%s%n%d %f");

  // "{Evil}" arrives inside an argument and must come out unchanged. Were the message expanded
  // after filling, a path could pull in a translation.
  EXPECT_EQ(LocalizeFormat("{Error%dOpening%s} {ContactTechSupport} (KVXArchive::Open)", 2,
                           "/a/{Evil}"),
            "Error 2 opening /a/{Evil}. Contact support. (KVXArchive::Open)");
  // The unknown key first becomes "<CouldntOpenFile%s>", and its %s is then filled like any other,
  // which puts the path inside the brackets.
  EXPECT_EQ(LocalizeFormat("{CouldntOpenFile%s}", "/x"), "<CouldntOpenFile/x>");
  // A translation that asks for more and other arguments than the code gives shows them as text.
  EXPECT_EQ(LocalizeFormat("{Evil}", 7), "7%s%s%d %f");
}

TEST_F(InstallerMessagesTest, FormatSizeAndPrettyValue) {
  InstallerLocalization& localization = GetLocalizationTable();
  // FormatSize looks its unit texts up under these keys; without an entry the size itself would
  // appear in angle brackets, as "<1.5MB>".
  localization.Define("%.1fMB", "%.1f MB");
  localization.Define("%.1fGB", "%.1f GB");
  localization.Define("Pretty_yes", "Yes");
  struct Case {
    uint64_t bytes;
    bool dash;
    const char* expected;
  };
  // Units are decimal, and the unit is chosen by the byte count before rounding: 999999999 is
  // still below the step to GB and rounds to "1000.0 MB". 5368709120 / 1000000000 is 5.37, shown
  // as 5.4. The dash replaces only a size of zero, so the last case prints its value although the
  // flag is set.
  const Case cases[] = {
      {0, true, "--"},
      {0, false, "0.0 MB"},
      {1500000, false, "1.5 MB"},
      {999999999, false, "1000.0 MB"},
      {1000000000, false, "1.0 GB"},
      {5368709120ull, true, "5.4 GB"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatSize(c.bytes, c.dash), c.expected) << c.bytes;
  EXPECT_EQ(PrettyValue("yes"), "Yes");
  // The lookup key is "Pretty_" followed by the value, so a value without an entry shows that
  // whole key.
  EXPECT_EQ(PrettyValue("no"), "<Pretty_no>");
}

}  // namespace
// A key the install data's texts lack is told in the installer's own words, in the player's
// language, once a run names one: a full disk read "<CertainDiskHasTales of Emberfal
// DemoButNeeds<16.8MB>ToInstall<50.3MB>>" in a German window.
TEST_F(InstallerMessagesTest, KeysTheDataLacksAreToldInTheInstallersOwnWords) {
  ASSERT_TRUE(OwnTextsSortedForTesting());
  InstallerLocalization& localization = GetLocalizationTable();
  // A lambda, so that each call formats again under the locale set at that moment. The two sizes
  // go through the same table and are therefore localized as well: bracketed without a locale,
  // "16.8 MB" with one.
  const auto full = [] {
    return LocalizeFormat("{CertainDiskHas%sButNeeds%sToInstall%s}", "Tales of Emberfal Demo",
                          FormatSize(16800000, false), FormatSize(50300000, false));
  };
  // No language named: the key as it stands, as before (and for keys of no own text at all).
  EXPECT_EQ(full(), "<CertainDiskHasTales of Emberfal Demo"
                    "ButNeeds<16.8MB>ToInstall<50.3MB>>");
  const struct {
    const char* locale;
    const char* expected;
  } cases[] = {
      {"deDE", "Auf dem Datenträger sind 16.8 MB frei, für die Installation von Tales of "
               "Emberfal Demo werden aber 50.3 MB benötigt. Bitte schaffen Sie Platz."},
      {"de_DE", "Auf dem Datenträger sind 16.8 MB frei, für die Installation von Tales of "
                "Emberfal Demo werden aber 50.3 MB benötigt. Bitte schaffen Sie Platz."},
      {"zhCN", "磁盘上只有 16.8 MB 可用空间，但安装 Tales of Emberfal Demo 需要 50.3 MB。"
               "请释放空间。"},
      {"enUS", "The disk has 16.8 MB free, but 50.3 MB are needed to install Tales of "
               "Emberfal Demo. Please free up space."},
      {"frFR", "The disk has 16.8 MB free, but 50.3 MB are needed to install Tales of "
               "Emberfal Demo. Please free up space."},  // no French texts: English
  };
  // The arguments keep the order of the key, product name first, while the expected sentences
  // begin with the free space, so an own text must be able to take its arguments in another order.
  // "de_DE" has to give the same text as "deDE".
  for (const auto& c : cases) {
    localization.SetOwnTextsLocale(c.locale);
    EXPECT_EQ(full(), c.expected) << c.locale;
  }
  // The data's own text wins; a key the installer has no words for stays as it was.
  localization.SetOwnTextsLocale("deDE");
  // This key now has an entry in the table, which is found before the rule for unknown keys is
  // asked. "{Evil}" has neither an entry nor an own text and keeps its brackets even with a
  // language set.
  localization.Define("CouldntOpenFile%s", "Kann %s nicht öffnen");
  EXPECT_EQ(LocalizeFormat("{CouldntOpenFile%s} {Evil}", "/x"), "Kann /x nicht öffnen <Evil>");
  // Neither key is defined here, so both sentences are own texts; the words outside the braces
  // pass through untouched.
  EXPECT_EQ(LocalizeFormat("{CouldntCreateFolder%s} {ContactTechSupport} (ExtractKVXFile)", "/g"),
            "Der Ordner /g konnte nicht erstellt werden. Wenn dies weiterhin geschieht, wenden "
            "Sie sich bitte an den Kundendienst. (ExtractKVXFile)");
  // Loading other data keeps the language; the tests' reset forgets it.
  localization.Clear();
  EXPECT_EQ(localization.OwnTextsLocale(), "deDE");
  // Unlike Clear, this also resets the locale. Otherwise later tests that expect "<K>" would get
  // own texts instead.
  ClearInstallerTablesForTesting();
  EXPECT_EQ(localization.OwnTextsLocale(), "");
}

// Every own text, in every language, takes the arguments its key names: no conversion is left
// without one and none is left over.
TEST_F(InstallerMessagesTest, EveryOwnTextFillsInWhatItsKeyNames) {
  const char* const keys[] = {"CertainDiskHas%sButNeeds%sToInstall%s", "Error%dWriting%s",
                              "CouldntRename%sTo%s", "DiskIsTooFullFor%s", "InstallFailed"};
  for (const char* locale : {"enUS", "deDE", "zhCN"}) {
    for (const char* key : keys) {
      const char* own = OwnText(key, locale);
      // Ends the test here, before a null pointer could be used as the format below.
      ASSERT_NE(own, nullptr) << key;
      // Each text gets three arguments, the most that a key in the list names; shorter keys simply
      // leave some unused. Texts are given even for %d, since FormatString writes an argument by
      // its own type. A "%" that remains therefore points to a conversion that could not be
      // filled.
      const std::string text = FormatString(own, "A1", "B2", "C3");
      EXPECT_EQ(text.find('%'), std::string::npos) << locale << " " << key << ": " << text;
      EXPECT_EQ(text.find('<'), std::string::npos) << locale << " " << key << ": " << text;
    }
  }
  // An unknown key answers null even when the language is known, which lets a caller tell it from
  // a real text.
  EXPECT_EQ(OwnText("NoSuchKey", "deDE"), nullptr);
}

}  // namespace Installer
