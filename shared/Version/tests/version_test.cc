// Version numbers, program codes, their orders and the version XML.
#include "shared/Version/Version.h"

#include "core/System/Debug/Assert.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using Version::ProgramCode;
using Version::Quad;

// Pins down version numbers, program codes, code lists, version records and the XML text, mostly
// with tables of inputs and expected results. One quad test installs a recording assertion handler
// to see bad arguments reported, then puts the usual one back. Codes are tested as text, as
// numbers, as prefixes and as map keys. The XML is checked against exact text and also parsed with
// expat, whose callbacks gather the elements into a ParsedXml that is compared with the records
// written.
TEST(QuadTest, ParsesTextsAsFormattedInputWould) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"1.2.3.4", "1.2.3.4"},
      {"  1.2.3.4", "1.2.3.4"},
      {"1. 2.\t3.\n4", "1.2.3.4"},
      {"1.2.3.4 (build 77)", "1.2.3.4"},
      {"1.2.3.4.5", "1.2.3.4"},
      {"+1.02.3.0004", "1.2.3.4"},
      {"-0.0.0.0", "0.0.0.0"},
      {"2147483647.0.0.0", "2147483647.0.0.0"},
      {"0.0.0.0", "0.0.0.0"},
      // Invalid: too few numbers, a negative part, a separator other than a bare ".", junk,
      // a number beyond 32 bits.
      {"", "-1.-1.-1.-1"},
      {"1.2.3", "-1.-1.-1.-1"},
      {"1.2.3.", "-1.-1.-1.-1"},
      {"1.-2.3.4", "-1.-1.-1.-1"},
      {"1 .2.3.4", "-1.-1.-1.-1"},
      {"1,2,3,4", "-1.-1.-1.-1"},
      {"v1.2.3.4", "-1.-1.-1.-1"},
      {"1.2.3.+", "-1.-1.-1.-1"},
      {"2147483648.0.0.0", "-1.-1.-1.-1"},
      {"1.2.3.99999999999999999999", "-1.-1.-1.-1"},
      {"-2147483648.0.0.0", "-1.-1.-1.-1"},
  };
  for (const Case& c : cases) {
    const Quad quad = Quad::FromString(c.text);
    EXPECT_EQ(quad.ToString(), c.expected) << "text \"" << c.text << "\"";
    EXPECT_EQ(quad.IsValid(), std::string(c.expected) != "-1.-1.-1.-1") << c.text;
  }
  EXPECT_EQ(Quad::FromString(nullptr), Quad::Invalid());
  EXPECT_EQ(Quad::FromString(std::string("7.6.5.4")), Quad(7, 6, 5, 4));
}

// The four-value constructor stores what it is given, so a quad may hold good parts and still be
// invalid. Parsing is stricter: it replaces such a quad with the all -1 one.
TEST(QuadTest, NewQuadIsUnsetAndOneNegativePartMakesItInvalid) {
  EXPECT_EQ(Quad().ToString(), "-1.-1.-1.-1");
  EXPECT_FALSE(Quad().IsValid());
  EXPECT_TRUE(Quad(0, 0, 0, 0).IsValid());
  EXPECT_FALSE(Quad(1, 2, 3, -1).IsValid());
  EXPECT_FALSE(Quad(-5, 2, 3, 4).IsValid());
  Quad copy;
  copy.Assign(Quad(9, 8, 7, 6));
  EXPECT_EQ(copy.ToString(), "9.8.7.6");
}

TEST(QuadTest, ComparesAtTheFirstDifferingPart) {
  struct Case {
    Quad a;
    Quad b;
    int expected;
  };
  const Case cases[] = {
      {Quad(1, 2, 3, 4), Quad(1, 2, 3, 4), 0},
      {Quad(1, 2, 3, 4), Quad(1, 2, 3, 5), -1},
      {Quad(1, 2, 3, 5), Quad(1, 2, 3, 4), 1},
      {Quad(2, 0, 0, 0), Quad(1, 9, 9, 9), 1},
      {Quad(1, 10, 0, 0), Quad(1, 9, 0, 0), 1},  // numbers, not text
      {Quad(0, 0, 0, 0), Quad(), 1},
      {Quad(), Quad(), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a.Compare(c.b), c.expected) << c.a.ToString() << " vs " << c.b.ToString();
    // Swapping the sides must flip the sign, which catches a comparison that looks at one side
    // only.
    EXPECT_EQ(c.b.Compare(c.a), -c.expected);
    // NotEquals compares the arrays without going through Compare, so the two must be shown to
    // agree.
    EXPECT_EQ(c.a.NotEquals(c.b), c.expected != 0);
  }
}

// Equality compares the arrays directly while the other five operators are built on Compare.
// Running all six on the same pair shows that the two ways give one consistent order.
TEST(QuadTest, OperatorsFollowCompare) {
  struct Case {
    const char* a;
    const char* b;
    int order;  // Compare(a, b)
  };
  const Case cases[] = {
      {"1.2.3.4", "1.2.3.3", 1},     {"1.2.3.4", "1.2.4.0", -1},
      {"2.0.0.0", "1.99.99.99", 1},  {"10.6.8.0", "10.6.8.0", 0},
      {"", "0.0.0.0", -1},           // the invalid quad is below every valid one
      {"1.2.3", "x", 0},             // two invalid quads are equal
  };
  for (const Case& c : cases) {
    const Quad a = Quad::FromString(c.a);
    const Quad b = Quad::FromString(c.b);
    const std::string what = std::string(c.a) + " vs " + c.b;
    EXPECT_EQ(a.Compare(b), c.order) << what;
    EXPECT_EQ(a == b, c.order == 0) << what;
    EXPECT_EQ(a != b, c.order != 0) << what;
    EXPECT_EQ(a < b, c.order < 0) << what;
    EXPECT_EQ(a <= b, c.order <= 0) << what;
    EXPECT_EQ(a > b, c.order > 0) << what;
    EXPECT_EQ(a >= b, c.order >= 0) << what;
  }
  // All four numbers are read here, and the quad is rejected afterwards for its negative part. It
  // equals Invalid() because the parts 1, 2 and 3 are not kept.
  EXPECT_EQ(Quad::FromString("1.2.3.-5"), Quad::Invalid());
  EXPECT_EQ(Quad::FromString("1.2.3.4beta"), Quad(1, 2, 3, 4));
}

// The handler is a plain function without a context argument, so it finds the test's list through
// this pointer.
std::vector<std::string>* g_assertions = nullptr;
// Uses g_assertions unchecked: the pointer must be set before this handler is installed. The line
// number is left out of the record so that edits to the source do not break the expected texts.
void RecordAssertion(const char* expression, const char* message, const char* file, int line) {
  g_assertions->push_back(std::string(file) + ": " + expression);
}

// Valid calls come first and must leave the list empty; the bad calls after them must each add one
// entry and leave the quad's parts alone.
TEST(QuadTest, ClearsAndChecksItsArguments) {
  std::vector<std::string> assertions;
  g_assertions = &assertions;
  Quillmar::Debug::SetAssertHandler(&RecordAssertion);

  Quad quad(1, 2, 3, 4);
  quad.ClearTo(0);
  EXPECT_EQ(quad.ToString(), "0.0.0.0");
  quad.Clear();
  EXPECT_EQ(quad, Quad::Invalid());
  // FromValues goes through the checked At on both sides, so this also shows that indexes 0 to 3
  // report nothing.
  quad.FromValues(Quad(5, 6, 7, 8));
  EXPECT_EQ(quad.ToString(), "5.6.7.8");
  quad.At(2) = 9;
  EXPECT_EQ(quad.At(2), 9);
  EXPECT_TRUE(assertions.empty());

  // Programming errors are reported with this type's file name and change nothing.
  quad.ClearTo(-2);
  EXPECT_EQ(quad.At(4), -1);
  EXPECT_EQ(quad.At(-1), -1);
  quad.At(7) = 3;
  EXPECT_EQ(quad.ToString(), "5.6.9.8");
  // One entry per bad call, in call order: ClearTo(-2), At(4), At(-1), At(7).
  EXPECT_EQ(assertions, (std::vector<std::string>{
                            "Shared/Version/Quad: clearTo >= 0 || clearTo == k_invalidValue",
                            "Shared/Version/Quad: index < Size()",
                            "Shared/Version/Quad: index >= 0",
                            "Shared/Version/Quad: index < Size()"}));
  // The recording handler must not stay installed past this test, because the list it writes to is
  // a local of the test.
  Quillmar::Debug::SetAssertHandler(&Quillmar::Debug::AssertFailed);
}

TEST(ProgramCodeTest, TextRoundTripsAndZeroFill) {
  struct Case {
    const char* text;
    const char* expected;
    uint32_t number;
  };
  // Each number is the ASCII bytes in order: Q, o, r are 0x51, 0x6F, 0x72, and the missing fourth
  // character adds 0x00. "enUSx" loses its fifth character before the number is formed.
  const Case cases[] = {
      {"CLNT", "CLNT", 0x434C4E54u},
      {"K2", "K2", 0x4B320000u},
      {"Qor", "Qor", 0x516F7200u},
      {"enUSx", "enUS", 0x656E5553u},
      {"", "", 0u},
  };
  for (const Case& c : cases) {
    const ProgramCode code = ProgramCode::FromText(c.text);
    EXPECT_EQ(code.ToString(), c.expected) << c.text;
    EXPECT_EQ(Version::ToNumber(code), c.number) << c.text;
    EXPECT_EQ(ProgramCode::FromText(std::string(c.text)), code) << c.text;
    // Neither ToString nor ToNumber reads this fifth byte, so the terminator needs a check of its
    // own.
    EXPECT_EQ(code.Chars()[4], '\0');
  }
  EXPECT_EQ(ProgramCode::FromText(static_cast<const char*>(nullptr)).ToString(), "");
  EXPECT_EQ(ProgramCode('K', '2', '\0', '\0'), ProgramCode::FromText("K2"));
  EXPECT_EQ(ProgramCode(std::array<char, 4>{'Q', 'o', 'r', 'T'}).ToString(), "QorT");
  // A zero byte inside the code is skipped by the text form but kept in the number.
  const ProgramCode gap('A', '\0', 'B', '\0');
  // Two different codes can therefore share one text: this gap code and "AB" both print as AB but
  // have different numbers.
  EXPECT_EQ(gap.ToString(), "AB");
  EXPECT_EQ(Version::ToNumber(gap), 0x41004200u);
}

// A code sorts before its own extensions because the fill byte is the smallest one: "K2" is
// 0x4B320000 and "K2B" is 0x4B324200.
TEST(ProgramCodeTest, CodesSortByNumberNotText) {
  std::vector<ProgramCode> codes;
  for (const char* text : {"QorT", "K2B", "Qor", "CLNT", "QorB", "Gm3", "K2"}) {
    codes.push_back(ProgramCode::FromText(text));
  }
  std::sort(codes.begin(), codes.end());
  std::vector<std::string> order;
  for (const ProgramCode& code : codes) {
    order.push_back(code.ToString());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"CLNT", "Gm3", "K2", "K2B", "Qor", "QorB", "QorT"}));
  // A high-bit character is the largest byte, not a negative one.
  EXPECT_LT(ProgramCode::FromText("zzzz"), ProgramCode::FromText("\xC3\xA9"));
}

// The match works in one direction. "Qor" accepts "QorT" because comparing ends at the code's zero
// byte, while "QorT" refuses "Qor". An empty code accepts up to four characters; "abcde" fails on
// length before any character is compared.
TEST(ProgramCodeTest, MatchesTextsThatBeginWithTheCode) {
  struct Case {
    const char* code;
    const char* text;
    bool expected;
  };
  const Case cases[] = {
      {"Qor", "Qor", true},   {"Qor", "QorT", true},   {"Qor", "Qo", false},
      {"Qor", "Kor", false},  {"QorT", "QorT", true},  {"QorT", "QorB", false},
      {"QorT", "Qor", false}, {"Qor", "QorTx", false}, {"", "", true},
      {"", "abcd", true},     {"", "abcde", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgramCode::FromText(c.code).MatchesText(c.text), c.expected)
        << c.code << " / " << c.text;
  }
  EXPECT_FALSE(ProgramCode::FromText("Qor").MatchesText(nullptr));
}

TEST(ProgramCodeTest, PairsOrderByProgramThenComponent) {
  const auto pair = [](const char* program, const char* component) {
    return Version::ProgramCodePair(ProgramCode::FromText(program),
                                    ProgramCode::FromText(component));
  };
  const Version::ProgramCodePairLess less;
  EXPECT_TRUE(less(pair("K2", "enUS"), pair("K2", "frFR")));
  EXPECT_FALSE(less(pair("K2", "frFR"), pair("K2", "enUS")));
  // A key must not be less than itself: std::map treats two keys as the same when neither is less
  // than the other.
  EXPECT_FALSE(less(pair("K2", "enUS"), pair("K2", "enUS")));
  // The program code decides alone when it differs, although "zhTW" is above "enUS".
  EXPECT_TRUE(less(pair("Gm3", "zhTW"), pair("K2", "enUS")));
  EXPECT_FALSE(less(pair("K2", "enUS"), pair("Gm3", "zhTW")));

  std::map<Version::ProgramCodePair, int, Version::ProgramCodePairLess> table;
  table[pair("Qor", "deDE")] = 1;
  table[pair("K2", "frFR")] = 2;
  table[pair("K2", "enUS")] = 3;
  table[pair("K2", "enUS")] = 4;  // same key again
  std::vector<int> values;
  for (const auto& entry : table) {
    values.push_back(entry.second);
  }
  // Iteration follows key order, not insertion order: K2/enUS (its 3 overwritten by 4), K2/frFR,
  // then Qor/deDE.
  EXPECT_EQ(values, (std::vector<int>{4, 2, 1}));
}

// Turns codes into strings so that a list can be compared with literals in one step, order and
// length included.
std::vector<std::string> Texts(const std::vector<ProgramCode>& codes) {
  std::vector<std::string> texts;
  for (const ProgramCode& code : codes) {
    texts.push_back(code.ToString());
  }
  return texts;
}

TEST(CodeListTest, ListsAndProductNamesInTheirFixedOrder) {
  using List = std::vector<std::string>;
  EXPECT_EQ(Texts(Version::GetClientCodes()), (List{"CLNT"}));
  EXPECT_EQ(Texts(Version::GetSecondGameCodes()), (List{"Gm3"}));
  EXPECT_EQ(Texts(Version::GetThirdGameCodes()), (List{"K2", "K2B"}));
  EXPECT_EQ(Texts(Version::GetMainGameCodes()), (List{"Qor", "QorT", "QorB"}));
  EXPECT_EQ(Texts(Version::GetLocales()), (List{"enUS", "enGB", "esMX", "esES", "frFR", "deDE",
                                                "ruRU", "ptBR", "ptPT", "koKR", "zhCN", "zhTW"}));
  // The same address twice shows that the list is built once and shared, not rebuilt per call.
  EXPECT_EQ(&Version::GetLocales(), &Version::GetLocales());

  const char* const names[] = {"None", "Qor", "K2", "K2", "Gm3", "CLNT"};
  for (int kind = 0; kind < 6; ++kind) {
    EXPECT_STREQ(Version::GetProgramCodeName(kind), names[kind]) << kind;
  }
  // The values just outside the table on each side, -1 and 6, fall back to the first name.
  EXPECT_STREQ(Version::GetProgramCodeName(-1), "None");
  EXPECT_STREQ(Version::GetProgramCodeName(6), "None");
}

// Reads version XML with an independent XML parser, back into a program name and records.
struct ParsedXml {
  bool wellFormed = false;
  std::string program;
  std::vector<std::map<std::string, std::string>> records;
  // Raised by OnStart and lowered by OnEnd, so it is the number of elements open at the moment.
  int depth = 0;
  // The deepest nesting seen; 2 means that no record was written inside another.
  int maxDepth = 0;
};

// Called by expat at each opening tag. Only a root "version" and "record" elements directly below
// it are collected; any other element just counts towards the depth.
void OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  ParsedXml& parsed = *static_cast<ParsedXml*>(data);
  // The depth is raised before use, so the root element is at depth 1.
  parsed.maxDepth = std::max(parsed.maxDepth, ++parsed.depth);
  std::map<std::string, std::string> values;
  // Expat passes names and values alternately and ends the array with a null, hence the step of
  // two.
  for (size_t i = 0; attributes[i] != nullptr; i += 2) {
    values[attributes[i]] = attributes[i + 1];
  }
  if (std::string(name) == "version" && parsed.depth == 1) {
    parsed.program = values["program"];
  } else if (std::string(name) == "record" && parsed.depth == 2) {
    parsed.records.push_back(values);
  }
}

void OnEnd(void* data, const XML_Char*) {
  --static_cast<ParsedXml*>(data)->depth;
}

ParsedXml ParseXml(const std::string& text) {
  ParsedXml parsed;
  XML_Parser parser = XML_ParserCreate("UTF-8");
  // The callbacks get this address as their data argument. The parser is freed before the function
  // returns, so it never uses the local after its life ends.
  XML_SetUserData(parser, &parsed);
  XML_SetElementHandler(parser, &OnStart, &OnEnd);
  // The last argument marks this as the final piece, so an element left open counts as an error
  // too.
  parsed.wellFormed =
      XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return parsed;
}

// The path is the same for every record because the XML writer does not use it.
Version::VersionRecord Record(const char* program, const char* component, const char* version) {
  return Version::VersionRecord(ProgramCode::FromText(program), ProgramCode::FromText(component),
                                "/Applications/Game/Data", version);
}

TEST(VersionXmlTest, WritesTheExactText) {
  std::string out = "old text";
  // Without records the element is still written as an opening and a closing tag, and the old text
  // is gone.
  Version::WriteVersionXml(out, Version::GetProgramCodeName(1), {});
  EXPECT_EQ(out, "<version program=\"Qor\"></version>");

  Version::WriteVersionXml(out, "Qor",
                           {Record("Qor", "Qor", "1.13.2.7"), Record("Qor", "enUS", "1.13.2.7"),
                            Record("CLNT", "CLNT", "2.0.0.123")});
  EXPECT_EQ(out,
            "<version program=\"Qor\">"
            "<record program=\"Qor\" component=\"Qor\" version=\"1.13.2.7\" />"
            "<record program=\"Qor\" component=\"enUS\" version=\"1.13.2.7\" />"
            "<record program=\"CLNT\" component=\"CLNT\" version=\"2.0.0.123\" />"
            "</version>");
}

TEST(VersionXmlTest, RecordsReadBackThroughAnXmlParser) {
  const std::string longVersion(3000, '7');  // well past the old 1024-byte element
  // The values cover quotes, markup characters, an empty component, white space that a parser
  // would otherwise normalise, control characters, non-ASCII bytes and great length.
  const std::vector<Version::VersionRecord> records = {
      Record("K2", "K2B", "4.3.2.1"),
      Record("Gm3", "frFR", "1.0 \"beta\" <x> & 'y'"),
      Record("K2", "", "tab\there\nline\rcr"),
      Record("K2", "deDE", "caf\xC3\xA9 \x01\x1f"),
      Record("K2", "enGB", longVersion.c_str()),
  };
  std::string out;
  Version::WriteVersionXml(out, "K2 & <co>", records);
  const ParsedXml parsed = ParseXml(out);
  // Stops the test here on failure, since the comparisons below mean nothing for text that did not
  // parse.
  ASSERT_TRUE(parsed.wellFormed) << out;
  EXPECT_EQ(parsed.maxDepth, 2);
  EXPECT_EQ(parsed.program, "K2 & <co>");
  // The loop below indexes both lists with one counter, so a difference in size must end the test
  // first.
  ASSERT_EQ(parsed.records.size(), records.size());
  // Only the fourth value differs from its input: the bytes 0x01 and 0x1F are dropped, while the
  // space before them and the two bytes of the accented letter stay.
  const char* const expectedVersions[] = {"4.3.2.1", "1.0 \"beta\" <x> & 'y'",
                                          "tab\there\nline\rcr", "caf\xC3\xA9 ",
                                          longVersion.c_str()};
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(parsed.records[i].at("program"), records[i].program.ToString()) << i;
    EXPECT_EQ(parsed.records[i].at("component"), records[i].component.ToString()) << i;
    EXPECT_EQ(parsed.records[i].at("version"), expectedVersions[i]) << i;
    // Exactly three attributes, so the path has not slipped into the output.
    EXPECT_EQ(parsed.records[i].size(), 3u) << i;
  }
}

TEST(VersionRecordTest, CopiesAndAssignsEveryField) {
  Version::VersionRecord record = Record("Qor", "ruRU", "1.2.3.4");
  Version::VersionRecord copy(record);
  // Changing the original after the copy shows that the copy owns its strings.
  record.path = "/elsewhere";
  record.version = "9.9.9.9";
  EXPECT_EQ(copy.program.ToString(), "Qor");
  EXPECT_EQ(copy.component.ToString(), "ruRU");
  EXPECT_EQ(copy.path, "/Applications/Game/Data");
  EXPECT_EQ(copy.version, "1.2.3.4");
  copy = record;
  EXPECT_EQ(copy.path, "/elsewhere");
  EXPECT_EQ(copy.version, "9.9.9.9");
}

}  // namespace
