/*
 * Checks the text helpers and the line and word reader at their edges: empty fields, repeated
 * separators, mixed line ends and NUL bytes inside the text. The editing helpers change the
 * caller's string and also answer the result, so their table compares both. The reader is attached
 * to local buffers that stay alive until the last read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/installer/text/TextHelpers.h"
#include "agent/installer/text/TextReader.h"

namespace Installer {
namespace {

TEST(InstallerTextHelpers, FieldsAndLists) {
  // The index runs one past the end: the text has fields 0 to 3, the empty one between the two
  // commas counts, and field 4 answers empty.
  for (size_t n = 0; n < 5; ++n) {
    const char* expected[] = {"a", "b", "", "c", ""};
    EXPECT_EQ(GetField("a,b,,c", ',', n), expected[n]) << n;
  }
  std::vector<std::string> split;
  // Unlike GetField, this split drops empty fields, and the answer counts the kept ones.
  EXPECT_EQ(SplitString(",a,,b,", ',', split), 2u);
  EXPECT_EQ(split, (std::vector<std::string>{"a", "b"}));

  EXPECT_EQ(LeadingFields("A, B,C", ','), (std::vector<std::string>{"A", " B", "C"}));
  // The list ends at the first empty field, so C is not reached; blanks around a field are kept,
  // as " B" above shows.
  EXPECT_EQ(LeadingFields("A,,C", ','), (std::vector<std::string>{"A"}));
  EXPECT_TRUE(LeadingFields(",A", ',').empty());
  EXPECT_TRUE(LeadingFields("", ',').empty());

  std::vector<int32_t> numbers;
  ParseIntList("3,,5", numbers);
  // The first call stops at the empty field and gives just 3; this one appends. " 7x" reads as 7,
  // and 99999999999 is held at the largest int32_t, 2147483647.
  ParseIntList(" 7x,-2,99999999999", numbers);
  EXPECT_EQ(numbers, (std::vector<int32_t>{3, 7, -2, 2147483647}));
}

TEST(InstallerTextHelpers, EditsInPlaceAndAnswerTheResult) {
  struct Case {
    // The lambdas capture nothing and so convert to this pointer; each fixes the extra arguments,
    // which lets helpers of different signatures share one table.
    std::string (*edit)(std::string&);
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {[](std::string& t) { return XmlEscape(t); }, "a<b & \"c\" 'd'",
       "a&lt;b &amp; &quot;c&quot; 'd'"},
      {[](std::string& t) { return RemoveChar(t, '"'); }, "\"x\"y\"", "xy"},
      {[](std::string& t) { return ReplaceCharacter(t, '/', '\\'); }, "a/b/", "a\\b\\"},
      {[](std::string& t) { return TrimTrailingChar(t, '\\'); }, "a\\\\", "a"},
      {[](std::string& t) { return EnsureTrailingChar(t, '\\'); }, "", "\\"},
      {[](std::string& t) { return EnsureTrailingChar(t, '\\'); }, "a\\", "a\\"},
      {[](std::string& t) { return ToUpper(t); }, "enUS-1", "ENUS-1"},
      {[](std::string& t) { return StripTrailingSlashes(t); }, "a/b\\/", "a/b"},
      {[](std::string& t) { return EnsureTrailingSeparator(t); }, "C:\\Games", "C:\\Games\\"},
      {[](std::string& t) { return EnsureTrailingSeparator(t); }, "Games", "Games/"},
      {[](std::string& t) { return EnsureTrailingSeparator(t); }, "/a/", "/a/"},
  };
  for (const Case& c : cases) {
    std::string text = c.input;
    const std::string answer = c.edit(text);
    EXPECT_EQ(text, c.expected) << c.input;
    EXPECT_EQ(answer, c.expected) << c.input;
  }
  // Matches are taken from the left without overlap: the first two letters become "b" and the
  // third stays.
  EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), "ba");
  EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
  EXPECT_EQ(ReplaceAll("a.b.c", ".", "::"), "a::b::c");
}

TEST(InstallerTextHelpers, PathForms) {
  EXPECT_EQ(ToSlashPath("C:\\a\\b/"), "C:/a/b/");
  EXPECT_EQ(ToBackslashPath("/a/b"), "\\a\\b");
  EXPECT_EQ(VolumeNameOfPath("\\tmp\\x"), "/");
  EXPECT_EQ(VolumeNameOfPath("relative/x"), "<unknown>");
}

TEST(InstallerTextReader, LineEndsOfEveryKind) {
  const std::string text = "x\r\ny\rz\n\n\r\rlast";
  TextReader reader;
  reader.Attach(text.data(), text.size());
  std::vector<std::string> lines;
  while (!reader.AtEnd()) lines.push_back(reader.ReadLine());
  // CR LF is one line end, a lone CR or LF is one each, and LF followed by CR is two. After "z"
  // and its own line feed, the remaining LF, CR, CR give three empty lines.
  EXPECT_EQ(lines, (std::vector<std::string>{"x", "y", "z", "", "", "", "last"}));

  const std::string three = "x\r\ny\rz\n";
  reader.AttachCopy(three.data(), three.size());
  EXPECT_EQ(reader.ReadLine(), "x");
  EXPECT_EQ(reader.ReadLine(), "y");
  EXPECT_EQ(reader.ReadLine(), "z");
  // A line end at the very end of the text starts no further empty line.
  EXPECT_TRUE(reader.AtEnd());
}

TEST(InstallerTextReader, WordsStopAtWhiteSpaceAndNul) {
  const char bytes[] = {'\0', ' ', 'k', 'e', 'y', '\t', ' ', 'v', '\0', 'w', '\n', 'n'};
  TextReader reader;
  // The length has to be passed, since the first byte is a NUL and the array has no terminator.
  reader.Attach(bytes, sizeof bytes);
  reader.SkipBlanks();
  EXPECT_EQ(reader.ReadWord(), "key");
  EXPECT_EQ(reader.ReadWord(), "v");
  EXPECT_EQ(reader.ReadWord(), "w");
  EXPECT_EQ(reader.ReadWord(), "");  // stops at the line feed
  EXPECT_EQ(reader.ReadLine(), "");
  EXPECT_EQ(reader.ReadLine(), "n");
  EXPECT_TRUE(reader.AtEnd());
}

}  // namespace
}  // namespace Installer
