// Property lists: a bundle's Info.plist as bundles carry it, every kind written and read back,
// and the faults of hostile or damaged texts, each with its reason.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/System/File/testing/FileTestSupport.h"

#include "shared/PropertyList/PropertyList.h"

namespace Quillmar::PropertyList {
namespace {

// Carries the forms a hand-made or foreign file may use and the writer does not: a DOCTYPE without
// entities, blanks around a hexadecimal number, base64 broken over lines, and containers written
// on a single line.
const char kInfoPlist[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Example//DTD PLIST 1.0//EN\" "
    "\"http://example.com/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n"
    "\t<key>CFBundleExecutable</key>\n\t<string>Vedev</string>\n"
    "\t<key>CFBundleVersion</key>\n\t<string>5</string>\n"
    "\t<key>QuillmarFileVersion</key>\n\t<string>4.3.0.12340</string>\n"
    "\t<key>LSUIElement</key>\n\t<true/>\n"
    "\t<key>Size</key>\n\t<integer> -0x10 </integer>\n"
    "\t<key>Ratio</key>\n\t<real>2.5e-1</real>\n"
    "\t<key>Built</key>\n\t<date>2011-03-04T05:06:07Z</date>\n"
    "\t<key>Icon</key>\n\t<data>\n\tAAEC\n\t/w==\n\t</data>\n"
    "\t<key>Kinds</key>\n\t<array><string>a &amp; b</string><false/><dict/></array>\n"
    "</dict>\n"
    "</plist>\n";

// A failed parse is recorded without ending the test, since EXPECT does not return; the caller
// then goes on with whatever root holds, normally a default Node.
Node MustParse(const std::string& text) {
  Node root;
  std::string error;
  EXPECT_TRUE(Parse(text, &root, &error)) << error;
  return root;
}

TEST(PropertyList, ReadsABundlesInfoPlist) {
  const Node root = MustParse(kInfoPlist);
  // ASSERT stops the test here, because the lines below index entries and dereference the results
  // of Find.
  ASSERT_TRUE(root.Is(Kind::kDict));
  EXPECT_EQ(root.Entries().size(), 9u);
  EXPECT_EQ(root.Entries()[1].key, "CFBundleVersion");  // keys keep their order
  EXPECT_EQ(root.Find("CFBundleVersion")->Text(), "5");
  EXPECT_EQ(root.Find("QuillmarFileVersion")->Text(), "4.3.0.12340");
  EXPECT_TRUE(root.Find("LSUIElement")->BoolValue());
  // The blanks are dropped, the sign stands before the 0x prefix, and hexadecimal 10 is 16, which
  // gives -16.
  EXPECT_EQ(root.Find("Size")->IntegerValue(), -16);
  // 0.25 is a power of two and exact in binary, so plain equality is enough.
  EXPECT_EQ(root.Find("Ratio")->RealValue(), 0.25);
  EXPECT_EQ(root.Find("Built")->Text(), "2011-03-04T05:06:07Z");
  // The length is given because the first byte is zero and would end a C string. AAEC holds 00 01
  // 02 and /w== holds ff, so the line break between them must not count as data.
  EXPECT_EQ(root.Find("Icon")->Bytes(), std::string("\x00\x01\x02\xff", 4));
  const Node& kinds = *root.Find("Kinds");
  ASSERT_EQ(kinds.Items().size(), 3u);
  EXPECT_EQ(kinds.Items()[0].Text(), "a & b");
  EXPECT_TRUE(kinds.Items()[1].Is(Kind::kBool));
  EXPECT_TRUE(kinds.Items()[2].Is(Kind::kDict));
  EXPECT_EQ(root.Find("Missing"), nullptr);
  EXPECT_EQ(root.Find("Size")->Text(), "");  // another kind answers the default
}

TEST(PropertyList, EveryKindIsWrittenAndReadBack) {
  Node nested = Node::Dict();
  nested.Set("empty dict", Node::Dict());
  nested.Set("empty array", Node::Array());
  Node list = Node::Array();
  // The two ends of the 64-bit range show that no digit or sign is lost on the way through text.
  list.Append(Node::Integer(std::numeric_limits<int64_t>::min()));
  list.Append(Node::Integer(std::numeric_limits<int64_t>::max()));
  // 0.1 has no exact binary form, so the tree comparison below holds only if enough digits are
  // written to get the same double back.
  list.Append(Node::Real(0.1));
  list.Append(Node::Real(-1e300));
  list.Append(Node::Real(std::numeric_limits<double>::infinity()));
  list.Append(Node::Bool(false));
  list.Append(nested);
  // A Node made without a kind accepts Set and is written as a dict, as the expected start of the
  // text shows.
  Node root;
  root.Set("text", Node::String("<a href=\"x\">&amp;</a>\r\n\ttabbed\xc3\xa9 "));
  // An empty key and an empty string are both legal and must survive the round trip.
  root.Set("", Node::String(""));
  // The explicit length of 5 keeps the leading zero byte; a plain literal would give an empty
  // value.
  root.Set("bytes", Node::Data(std::string("\x00\r\n\xff\x01", 5)));
  root.Set("no bytes", Node::Data(""));
  // Second 60 is a leap second, which the date check lets through.
  root.Set("when", Node::Date("1999-12-31T23:59:60Z"));
  root.Set("list", list);
  root.Set("text", Node::String("replaced"));  // Set replaces in place
  EXPECT_EQ(root.Entries()[0].value.Text(), "replaced");

  std::string text;
  ASSERT_TRUE(Write(root, &text));
  // rfind with position 0 can match only at the very start, so the result 0 means that the text
  // begins with this header.
  EXPECT_EQ(text.rfind(
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n", 0),
            0u);
  // Empty data keeps its opening and closing tags, unlike empty dicts and arrays, which are
  // written as one self-closing tag.
  EXPECT_NE(text.find("\t<key>no bytes</key>\n\t<data></data>\n"), std::string::npos) << text;
  EXPECT_EQ(MustParse(text), root);

  // Written raw, the first two characters would come back as a single line feed; the other three
  // are the ones that markup reserves.
  root.Set("text", Node::String("\r\n<&>"));
  ASSERT_TRUE(Write(root, &text));
  EXPECT_EQ(MustParse(text).Find("text")->Text(), "\r\n<&>");  // the carriage return survives
}

// Kept apart from the round trip of the other kinds: NaN is unequal to itself, so comparing the
// whole trees would fail even after a correct read.
TEST(PropertyList, NotANumberIsWrittenAndReadBack) {
  Node root;
  root.Set("n", Node::Real(std::nan("")));
  std::string text;
  ASSERT_TRUE(Write(root, &text));
  EXPECT_TRUE(std::isnan(MustParse(text).Find("n")->RealValue()));
}

TEST(PropertyList, TextsThatXmlCannotCarryAreNotWritten) {
  // In order: a control character, a byte that never occurs in UTF-8, a lead byte without its
  // follower, an encoded surrogate, the noncharacter U+FFFF, and an overlong form of the slash.
  // The first is joined from two literals because a hex escape takes in all hex digits after it,
  // so "\x01b" would be one character.
  const std::string bad[] = {
      std::string("a\x01") + "b", "\xff", "\xc3", "\xed\xa0\x80", "\xef\xbf\xbf", "\xc0\xaf"};
  for (const std::string& text : bad) {
    // Starts filled, so that the check below proves a failed write clears the old text.
    std::string out = "old";
    Node root;
    root.Set("k", Node::String(text));
    EXPECT_FALSE(Write(root, &out)) << text;
    EXPECT_EQ(out, "");
    Node keyed;
    // Keys go through the same text check as strings, so a bad key must fail as well, even with a
    // harmless value.
    keyed.Set(text, Node::Bool(true));
    EXPECT_FALSE(Write(keyed, &out)) << text;
  }
  Node date;
  date.Set("d", Node::Date("yesterday"));
  std::string out;
  EXPECT_FALSE(Write(date, &out));
}

std::string Plist(const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

TEST(PropertyList, FaultsAndTheirReasons) {
  struct Case {
    std::string text;
    std::string reason;
  };
  const std::string laughs =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [\n<!ENTITY a \"aaaaaaaaaa\">\n"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n]>\n<plist><string>&b;</string></plist>";
  // The reasons are compared word for word, so a change to a message or to its line count must be
  // made here too. 9223372036854775808 is one more than the largest signed 64-bit number.
  const Case cases[] = {
      {"", "line 1: no element found"},
      {"<plist><dict>", "line 1: no element found"},
      {"<dict/>", "line 1: <dict> outside <plist>"},
      {Plist("<dict><key>a</key><strin/></dict>"), "line 3: unknown element <strin>"},
      {Plist("<array><key>a</key></array>"), "line 3: <key> outside a dict"},
      {Plist("<dict><key>a</key><key>b</key></dict>"), "line 3: two <key>s in a row"},
      {Plist("<dict><string>v</string></dict>"), "line 3: <string> in a dict without its <key>"},
      {Plist("<dict><key>a</key></dict>"), "line 3: <key> \"a\" without a value"},
      {Plist("<dict><key>a</key><true/>\n<key>a</key><false/></dict>"),
       "line 4: duplicate key \"a\""},
      {Plist("<integer>12x</integer>"), "line 3: not a valid <integer>: \"12x\""},
      {Plist("<integer>9223372036854775808</integer>"),
       "line 3: not a valid <integer>: \"9223372036854775808\""},
      {Plist("<integer>0x</integer>"), "line 3: not a valid <integer>: \"0x\""},
      {Plist("<real>1,5</real>"), "line 3: not a valid <real>: \"1,5\""},
      {Plist("<real></real>"), "line 3: not a valid <real>"},
      {Plist("<date>2011-13-04T05:06:07Z</date>"), "line 3: not a valid <date>: \"2011-13-04T05:06:07Z\""},
      {Plist("<data>AA=A</data>"), "line 3: not a valid <data>"},
      {Plist("<data>A</data>"), "line 3: not a valid <data>"},
      {Plist("<true>yes</true>"), "line 3: not a valid <true>: \"yes\""},
      {Plist("<string>a<string/></string>"), "line 3: <string> inside a value that holds text"},
      {Plist("<array>loose<true/></array>"), "line 3: text between the elements of a container"},
      {Plist("<true/><false/>"), "line 3: more than one value in <plist>"},
      {Plist(""), "line 4: <plist> holds no value"},
      {Plist("<plist><true/></plist>"), "line 3: <plist> inside <plist>"},
      {Plist("<string>a & b</string>"), "line 3: not well-formed (invalid token)"},
      {laughs, "line 3: entity declarations are not allowed"},
  };
  for (const Case& c : cases) {
    // Given a value beforehand, so that the last check shows a failed parse leaves the caller's
    // node alone.
    Node root = Node::String("untouched");
    std::string error;
    EXPECT_FALSE(Parse(c.text, &root, &error)) << c.text;
    EXPECT_EQ(error, c.reason) << c.text;
    EXPECT_EQ(root, Node::String("untouched"));
  }
}

TEST(PropertyList, LimitsOnOutsideInput) {
  ReadLimits limits;
  limits.maxDepth = 3;  // plist, array, array
  Node root;
  std::string error;
  EXPECT_TRUE(Parse(Plist("<array><array/></array>"), &root, &error, limits)) << error;
  // Here plist and three arrays make four levels, one above the limit of 3.
  EXPECT_FALSE(Parse(Plist("<array><array><array/></array></array>"), &root, &error, limits));
  EXPECT_EQ(error, "line 3: nesting too deep");

  // The default depth holds hostile nesting.
  std::string deep;
  // None of these arrays is closed. The reason must still be the depth and not a missing end,
  // which shows that the reader stops at the limit.
  for (int i = 0; i < 100000; ++i) deep += "<array>";
  EXPECT_FALSE(Parse(Plist(deep), &root, &error));
  EXPECT_EQ(error, "line 3: nesting too deep");

  // Back to the defaults first, so that only the byte limit can cause the next failure.
  limits = ReadLimits();
  // The two lines that Plist puts before the body already take 44 bytes, so the text is over the
  // limit whatever the body holds. The reason has no line number, as it concerns the whole text.
  limits.maxBytes = 40;
  EXPECT_FALSE(
      Parse(Plist("<string>this text is longer than forty</string>"), &root, &error, limits));
  EXPECT_EQ(error, "text too long");
}

// Write stores a text in the test's folder and returns its path, so a call can stand directly as
// the argument of ParseFile. Inside the fixture it hides the namespace's Write for nodes.
class PropertyListFile : public Quillmar::File::Testing::FileTest {
 protected:
  std::string Write(const std::string& name, const std::string& text) {
    WriteText(name, text);
    return Path(name);
  }
};

TEST_F(PropertyListFile, ReadsAFileAndRefusesMissingLargeOrDamagedOnes) {
  Node root;
  std::string error;
  ASSERT_TRUE(ParseFile(Write("Info.plist", kInfoPlist), &root, &error)) << error;
  EXPECT_EQ(root.Find("CFBundleVersion")->Text(), "5");

  EXPECT_FALSE(ParseFile(m_dir + "/missing.plist", &root, &error));
  EXPECT_EQ(error, "cannot open " + m_dir + "/missing.plist");

  const std::string empty = Write("empty.plist", "");
  EXPECT_FALSE(ParseFile(empty, &root, &error));
  EXPECT_EQ(error, empty + ", line 1: no element found");

  ReadLimits limits;
  limits.maxBytes = 100;
  const std::string large = Write("large.plist", kInfoPlist);
  EXPECT_FALSE(ParseFile(large, &root, &error, limits));
  EXPECT_EQ(error, large + " is too large");

  // The first 200 bytes end in the middle of the document. Only the start of the error is
  // compared, so the test does not depend on the line where the parser notices the cut.
  const std::string cut = Write("cut.plist", std::string(kInfoPlist, 200));
  EXPECT_FALSE(ParseFile(cut, &root, &error));
  EXPECT_EQ(error.rfind(cut + ", line ", 0), 0u) << error;
  EXPECT_EQ(root.Find("CFBundleVersion")->Text(), "5");  // unchanged by the faults
}

}  // namespace
}  // namespace Quillmar::PropertyList
