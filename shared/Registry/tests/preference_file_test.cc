// The escaped form of names and strings as tables, and preference file texts: every kind read
// back, and damaged texts and entries refused with their reasons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/Registry/PreferenceFile.h"
#include "shared/Registry/ValueEscape.h"

namespace Quillmar::Registry {
namespace {

// Each row is checked in both directions, so the forms listed here are exactly what the writer
// produces.
TEST(ValueEscape, BytesAndTheirEscapedForms) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // Some literals are split after "\x01" because a C++ hexadecimal escape takes every hex digit
  // that follows: "\x01ab" would be one oversized escape, not three bytes. The first row passes
  // its length, since its zero byte would otherwise end the string after "A".
  const Case cases[] = {
      {std::string("A\x00\x01"
                   "BC",
                   5),
       "A%0001%BC"},
      {"\x01x\x02", "%017802%"},
      {"50%", "50%%"},
      {"\x01%a", "%0125%a"},
      {"", ""},
      {"plain text ~", "plain text ~"},
      {"line\nfeed", "line%0A%feed"},
      {"\x01", "%01%"},
      {"%\x01", "%%%01%"},
      {"\x01%", "%0125%"},
      {"\x01"
       "ab",
       "%01%ab"},
      {"\x01"
       "a%",
       "%016125%"},
      {"\x01"
       "a",
       "%01%a"},
      {"Gr\xc3\xb6\xc3\x9f"
       "e",
       "Gr%C3B6C39F%e"},
      {"\x7f\x80", "\x7f%80%"},  // 0x7F counts as printable
      {"a\r\n", "a%0D0A%"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeBytes(c.bytes), c.text);
    EXPECT_EQ(UnescapeBytes(c.text), c.bytes) << c.text;
  }
}

// These texts are read only and not written back: the writer would choose another form for them,
// such as "%0A%" for the first row and "%%41" never for a plain "A".
TEST(ValueEscape, ReadingIsLenient) {
  struct Case {
    std::string text;
    std::string bytes;
  };
  const Case cases[] = {
      {"%0a%", "\n"},                  // lower case digits
      {"%zz%", std::string(1, '\0')},  // other characters count as 0
      {"%%", "%"},                     // an empty run is one "%"
      {"%", ""},                       // a run open at the end
      {"%1%", "\x10"},                 // a "%" in place of a low digit
      {"%4142", "AB"},                 // a run never closed
      {"a\rb", "a\rb"},                // raw bytes outside a run stay
      {"%41%%%42%", "A%42"},  // "%%" after a run is one "%"; "42" stands outside a run
  };
  for (const Case& c : cases) EXPECT_EQ(UnescapeBytes(c.text), c.bytes) << c.text;
}

std::string Plist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body +
         "\n</plist>\n";
}

TEST(PreferenceFile, EveryKindIsWrittenAndReadBack) {
  std::vector<PreferenceRecord> records(4);
  records[0].displayKey = "Local Machine\\Ironspire II Retail\\Flags";
  records[0].value.type = RegistryValue::kNumber;
  // The lowest 32-bit number is written as a subtraction because 2147483648 by itself does not fit
  // an int, and the minus sign would apply only afterwards.
  records[0].value.number = -2147483647 - 1;
  records[1].displayKey = "Local Machine\\Ironspire II Retail\\InstallPath";
  records[1].value.type = RegistryValue::kString;
  // Holds what the two layers of escaping must each handle: "%" and unprintable bytes for the
  // value escape, and "<", ">" and "&" for XML.
  records[1].value.bytes = "/Games/50% <Ironspire> & \"II\"\n\x01";
  records[2].displayKey = std::string("Local Machine\\Odd\x01Key\\x", 22);
  records[2].value.type = RegistryValue::kData;
  records[2].value.bytes = std::string("\x00\xff", 2);
  // The bytes stay empty here, so a data value of length zero must survive as a value and not
  // vanish.
  records[3].displayKey = "Local Machine\\Ironspire II Retail\\Empty";
  records[3].value.type = RegistryValue::kData;

  const std::string text = PreferenceText(records);
  EXPECT_NE(text.find("\t<key>Local Machine\\Ironspire II Retail\\Flags</key>\n"
                      "\t<integer>-2147483648</integer>\n"),
            std::string::npos)
      << text;
  // The line feed and the byte 01 are neighbours and share one run, "%0A01%". The markup
  // characters become XML entities, while the double quotes stay as they are.
  EXPECT_NE(text.find("<string>/Games/50%% &lt;Ironspire&gt; &amp; \"II\"%0A01%</string>"),
            std::string::npos)
      << text;
  std::vector<PreferenceRecord> back;
  std::vector<std::string> problems;
  ASSERT_TRUE(ParsePreferences(text, &back, &problems));
  EXPECT_TRUE(problems.empty());
  ASSERT_EQ(back.size(), records.size());
  for (size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].displayKey, records[i].displayKey);
    EXPECT_EQ(back[i].value.type, records[i].value.type);
    EXPECT_EQ(back[i].value.number, records[i].value.number);
    EXPECT_EQ(back[i].value.bytes, records[i].value.bytes);
  }
}

// Two grades of damage: a text that cannot be read as a whole gives false and no records, while a
// bad entry in a sound text costs only that entry and the reading still returns true.
TEST(PreferenceFile, DamagedTextsAndEntries) {
  struct Case {
    std::string text;
    bool read;
    size_t records;
    std::string problem;
  };
  // The number 2147483648 is one above the 32-bit maximum, so "big" is dropped and "ok" remains as
  // the single record. In the last row three entries give two records, because the first two share
  // one key.
  const Case cases[] = {
      {"", false, 0, "line 1: no element found"},
      {"#Current User\\x\\y\n5\n", false, 0, "line 1: syntax error"},
      {Plist("<array/>"), false, 0, "no dict of values"},
      {Plist("<dict><key>a</key><integer>1</integer><key>b</key>"), false, 0,
       "line 4: mismatched tag"},
      {Plist("<dict><key>big</key><integer>2147483648</integer>"
             "<key>ok</key><integer>7</integer></dict>"),
       true, 1, "value big is neither a 32-bit number, a string nor data"},
      {Plist("<dict><key>r</key><real>1.5</real><key>t</key><true/></dict>"), true, 0,
       "value r is neither a 32-bit number, a string nor data"},
      // "%4142" and "%4142%" both read as "AB": one display key named twice, the later wins.
      {Plist("<dict><key>%4142</key><integer>1</integer><key>%4142%</key><integer>2</integer>"
             "<key>c</key><integer>3</integer></dict>"),
       true, 2, "value %4142% names a key given before"},
  };
  for (const Case& c : cases) {
    std::vector<PreferenceRecord> records;
    std::vector<std::string> problems;
    EXPECT_EQ(ParsePreferences(c.text, &records, &problems), c.read) << c.text;
    EXPECT_EQ(records.size(), c.records) << c.text;
    // Must stop the test when it fails, since the next check takes the first element.
    ASSERT_FALSE(problems.empty()) << c.text;
    // Only the first problem is compared; a text may have several bad entries, as the row with "r"
    // and "t" does.
    EXPECT_EQ(problems[0], c.problem) << c.text;
    // What was read is written and read back to the same records.
    std::vector<PreferenceRecord> again;
    // For the refused texts the record list is empty, so this also requires that a file text
    // without values can be read.
    ASSERT_TRUE(ParsePreferences(PreferenceText(records), &again, &problems)) << c.text;
    ASSERT_EQ(again.size(), records.size()) << c.text;
    for (size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(again[i].displayKey, records[i].displayKey) << c.text;
      EXPECT_EQ(again[i].value.number, records[i].value.number) << c.text;
    }
  }
}

}  // namespace
}  // namespace Quillmar::Registry
