/*
 * Pins down the results of the null-terminated string routines, from bounded copying through
 * comparison, searching, wildcard matching and replacing to line splitting. A typical test walks a
 * table of inputs beside the expected text and return value, and a failing row prints its inputs.
 * Writers that take a destination size run inside a GuardedBuffer, so one row can check the
 * answer, the text and the bytes on both sides of the destination. The tests share no state and
 * can run in any order. Null arguments are tested group by group, because equality, ordering and
 * searching each answer them differently.
 */
#include "core/System/String/String.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/System/Memory/Memory.h"

namespace Quillmar::String {
namespace {

// A buffer with guard bytes on both sides, to show writes past a given size.
class GuardedBuffer {
 public:
  // A stray write of this same character would look like an intact guard, so the texts and fill
  // characters used with the buffer must not contain it.
  static constexpr char kGuard = '#';
  // Eight guard bytes go on each side. For size 4 the block has 20 bytes: 0 to 7 are front guards,
  // 8 to 11 the usable part and 12 to 19 back guards.
  explicit GuardedBuffer(size_t size) : m_size(size), m_bytes(size + 16, kGuard) {}
  char* Data() { return m_bytes.data() + 8; }
  size_t Size() const { return m_size; }
  // Reads up to a zero byte, and the guards are not zero. Call it only after the routine under
  // test has terminated the text; the tests for size 0 look at the first byte instead.
  std::string Text() { return Data(); }
  bool GuardsIntact() const {
    for (size_t i = 0; i < 8; ++i) {
      if (m_bytes[i] != kGuard || m_bytes[m_size + 8 + i] != kGuard) return false;
    }
    return true;
  }

 private:
  size_t m_size;
  std::vector<char> m_bytes;
};

// ---- Copy and append ----

TEST(StringCopy, CutsAtSizeMinusOneAndTerminates) {
  struct Case {
    const char* src;
    size_t size;
    const char* expected;
    size_t result;
  };
  // The result is the number of characters copied, not the length of the source: "abcdef" into 4
  // bytes gives "abc" and 3. A null source still produces a terminated empty text.
  const Case cases[] = {
      {"abcdef", 4, "abc", 3}, {"abcdef", 7, "abcdef", 6}, {"abcdef", 100, "abcdef", 6},
      {"abc", 1, "", 0},       {nullptr, 4, "", 0},        {"", 4, "", 0},
  };
  for (const Case& c : cases) {
    GuardedBuffer buffer(c.size);
    EXPECT_EQ(Copy(buffer.Data(), c.src, c.size), c.result) << c.src << " " << c.size;
    EXPECT_EQ(buffer.Text(), c.expected);
    EXPECT_TRUE(buffer.GuardsIntact());
  }
}

TEST(StringCopy, NullDestOrSizeZeroWritesNothing) {
  GuardedBuffer buffer(4);
  EXPECT_EQ(Copy(buffer.Data(), "abcdef", 0), 0u);
  // With size 0 there is no room even for a terminator, so the first byte must still hold the
  // guard value.
  EXPECT_EQ(buffer.Data()[0], GuardedBuffer::kGuard);
  EXPECT_EQ(Copy(nullptr, "abcdef", 4), 0u);
  EXPECT_EQ(Append(buffer.Data(), "x", 0), 0u);
  EXPECT_EQ(buffer.Data()[0], GuardedBuffer::kGuard);
  EXPECT_EQ(CopyN(buffer.Data(), 0, "abc"), 0u);
  // A null destination is answered with the given size, here 4, while 0 is also what a complete
  // copy returns.
  EXPECT_EQ(CopyN(nullptr, 4, "abc"), 4u);
}

TEST(StringAppend, BoundsTheWholeResult) {
  struct Case {
    const char* start;
    const char* src;
    // The size of the whole destination, not the room left in it. "ab" plus "cdef" with size 5
    // keeps four characters and the terminator, giving "abcd".
    size_t size;
    const char* expected;
    size_t result;
  };
  const Case cases[] = {
      {"ab", "cdef", 5, "abcd", 4}, {"ab", "cd", 10, "abcd", 4}, {"ab", nullptr, 10, "ab", 2},
      {"abcd", "x", 5, "abcd", 4},  {"", "xyz", 3, "xy", 2},
  };
  for (const Case& c : cases) {
    GuardedBuffer buffer(c.size);
    Copy(buffer.Data(), c.start, c.size);
    EXPECT_EQ(Append(buffer.Data(), c.src, c.size), c.result) << c.start << "+" << c.src;
    EXPECT_EQ(buffer.Text(), c.expected);
    EXPECT_TRUE(buffer.GuardsIntact());
  }
}

TEST(StringAppend, UnterminatedDestinationIsLeftAlone) {
  char dest[4] = {'a', 'b', 'c', 'd'};
  // No terminator lies within the four bytes, so there is no end to append at. The answer is then
  // the size itself, which a terminated text cannot reach, since its length is at most 3 here.
  EXPECT_EQ(Append(dest, "x", sizeof dest), sizeof dest);
  // Compares by byte count because the array has no terminator for a string comparison to stop at.
  EXPECT_EQ(std::memcmp(dest, "abcd", 4), 0);
}

TEST(StringCopyN, AnswersZeroWhenFittedElseTheLastCharacterCopied) {
  char dest[4];
  EXPECT_EQ(CopyN(dest, sizeof dest, "abc"), 0u);
  EXPECT_STREQ(dest, "abc");
  // Only "wxy" fits beside the terminator, and its last character is the answer. A nonzero result
  // therefore signals a cut and is not a length.
  EXPECT_EQ(CopyN(dest, sizeof dest, "wxyz"), static_cast<size_t>('y'));
  EXPECT_STREQ(dest, "wxy");
  EXPECT_EQ(CopyN(dest, sizeof dest, "\xE9\xE9\xE9\xE9"), 0xE9u);  // unsigned, not negative
  EXPECT_EQ(CopyN(dest, sizeof dest, nullptr), sizeof dest);
  EXPECT_STREQ(dest, "");
}

TEST(StringDuplicate, CopiesIntoAFreeableBlock) {
  // The caller owns the copy and hands it back through Memory::Free, as below.
  char* copy = Duplicate("hello");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "hello");
  Memory::Free(copy);
  EXPECT_EQ(Duplicate(nullptr), nullptr);
}

TEST(StringLength, NullCountsAsEmpty) {
  EXPECT_EQ(Length(nullptr), 0u);
  EXPECT_EQ(Length("abc"), 3u);
  EXPECT_EQ(SizeWithTerminator(nullptr), 1u);
  EXPECT_EQ(SizeWithTerminator("abc"), 4u);
}

TEST(StringPadToWidth, PadsUpToWidthWithinTheBuffer) {
  GuardedBuffer buffer(6);
  Copy(buffer.Data(), "ab", buffer.Size());
  PadToWidth(buffer.Data(), buffer.Size(), 4, '.');
  EXPECT_EQ(buffer.Text(), "ab..");
  // Six bytes hold five characters and the terminator, so a width of 40 adds a single '-' to the
  // four characters already there.
  PadToWidth(buffer.Data(), buffer.Size(), 40, '-');
  EXPECT_EQ(buffer.Text(), "ab..-");
  EXPECT_TRUE(buffer.GuardsIntact());
  PadToWidth(buffer.Data(), buffer.Size(), 40, '\0');  // must not spin
  EXPECT_EQ(buffer.Text(), "ab..-");
}

// ---- Comparison ----

TEST(StringCompare, EqualityFormsAreFalseForNull) {
  const char* same = "abc";
  // Two nulls are unequal here, yet the ordering forms return 0 for the same pair. Replacing an
  // equality call with a comparison against 0 would change that case.
  EXPECT_FALSE(Equals(nullptr, nullptr));
  EXPECT_FALSE(Equals(nullptr, "a"));
  EXPECT_FALSE(EqualsN("a", nullptr, 1));
  EXPECT_FALSE(EqualsNoCase(nullptr, nullptr));
  EXPECT_FALSE(EqualsNoCaseN(nullptr, "a", 1));
  EXPECT_TRUE(Equals(same, same));
  EXPECT_TRUE(EqualsN("abcX", "abcY", 3));
  EXPECT_FALSE(EqualsN("abcX", "abcY", 4));
  EXPECT_TRUE(EqualsNoCase("Data.TXT", "data.txt"));
  EXPECT_TRUE(EqualsNoCaseN("DATAx", "datay", 4));
  EXPECT_FALSE(EqualsNoCase("abc", "abd"));
}

TEST(StringCompare, OrderingPutsNullFirst) {
  using OrderFn = int (*)(const char*, const char*);
  // The bounded forms take a third argument, so lambdas without captures adapt them to the same
  // function pointer type. Their bound of 10 exceeds the one-character texts in the loop and does
  // not affect the result.
  const OrderFn forms[] = {
      &Compare,
      &CompareNoCase,
      [](const char* a, const char* b) { return CompareN(a, b, 10); },
      [](const char* a, const char* b) { return CompareNoCaseN(a, b, 10); },
  };
  for (OrderFn order : forms) {
    EXPECT_LT(order(nullptr, "a"), 0);
    EXPECT_GT(order("a", nullptr), 0);
    EXPECT_EQ(order(nullptr, nullptr), 0);
    EXPECT_LT(order("a", "b"), 0);
    EXPECT_GT(order("b", "a"), 0);
  }
  EXPECT_EQ(CompareNoCase("ABC", "abc"), 0);
  EXPECT_NE(Compare("ABC", "abc"), 0);
  EXPECT_EQ(CompareN("abX", "abY", 2), 0);
  EXPECT_EQ(CompareNoCaseN("ABx", "aby", 2), 0);
}

TEST(StringCompare, IndirectForms) {
  const char* a = "Key";
  const char* b = "key";
  const char* none = nullptr;
  // These forms take the address of a string pointer. A null is refused at either level: behind a
  // valid address, as with none, or as the address itself.
  EXPECT_FALSE(EqualsIndirect(&a, &b));
  EXPECT_TRUE(EqualNoCase(&a, &b));
  EXPECT_FALSE(EqualNoCase(&a, &none));
  EXPECT_FALSE(EqualsIndirect(nullptr, &a));
}

TEST(StringCompare, MapComparatorIsAStrictOrder) {
  const char* key = "abc";
  // An ordered container needs a comparator that is false for a key against itself; the two checks
  // here cover a shared pointer and a pair of nulls.
  EXPECT_FALSE(LessNoCaseCompare(key, key));
  EXPECT_FALSE(LessNoCaseCompare(nullptr, nullptr));
  EXPECT_TRUE(LessNoCaseCompare(nullptr, "a"));
  EXPECT_FALSE(LessNoCaseCompare("a", nullptr));
  EXPECT_TRUE(LessNoCase{}("ABC", "abd"));
  // False in both directions makes the two spellings equivalent, so a map using this comparator
  // holds them as one key.
  EXPECT_FALSE(LessNoCase{}("ABC", "abc"));
  EXPECT_FALSE(LessNoCase{}("abc", "ABC"));
}

TEST(StringCompare, LessNoCaseThenNumberSortsNamesThenNumbers) {
  const char* shared = "same";
  // The two entries using shared have the same text pointer, so a shortcut for identical pointers
  // must still go on to compare the numbers. No two entries tie completely, which matters because
  // std::sort does not keep the order of equal elements.
  std::vector<TextNumberPair> pairs = {
      {"beta", 1}, {"Alpha", 9}, {nullptr, 5}, {"ALPHA", 2}, {shared, 8}, {shared, 3}, {nullptr, 4},
  };
  std::sort(pairs.begin(), pairs.end(), &LessNoCaseThenNumber);
  const std::vector<std::pair<std::string, uint32_t>> expected = {
      {"(null)", 4}, {"(null)", 5}, {"alpha", 2}, {"alpha", 9},
      {"beta", 1},   {"same", 3},   {"same", 8},
  };
  ASSERT_EQ(pairs.size(), expected.size());
  for (size_t i = 0; i < pairs.size(); ++i) {
    std::string name = pairs[i].text == nullptr ? "(null)" : pairs[i].text;
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    EXPECT_EQ(name, expected[i].first) << i;
    EXPECT_EQ(pairs[i].number, expected[i].second) << i;
  }
}

// ---- Searches ----

TEST(StringFind, FirstOccurrenceWithinTheBound) {
  const char* s = "one two Two two";
  struct Case {
    const char* pattern;
    size_t n;
    bool noCase;
    ptrdiff_t at;  // -1 = not found
  };
  // A match must lie wholly inside the bound. The first "two" occupies indices 4 to 6, so n = 7
  // finds it and n = 6 does not. An empty pattern matches at the start even when n is 0.
  const Case cases[] = {
      {"two", kNoLimit, false, 4},
      {"Two", kNoLimit, false, 8},
      {"TWO", kNoLimit, true, 4},
      {"two", 7, false, 4},
      {"two", 6, false, -1},
      {"", 0, false, 0},
      {"xyz", kNoLimit, false, -1},
      {"two two", kNoLimit, true, 4},
      {"two two", kNoLimit, false, -1},
      {"one two Two two and more", kNoLimit, false, -1},
  };
  for (const Case& c : cases) {
    const char* found = c.noCase ? FindNoCase(s, c.pattern, c.n) : Find(s, c.pattern, c.n);
    EXPECT_EQ(found == nullptr ? -1 : found - s, c.at) << c.pattern << " n=" << c.n;
  }
  EXPECT_EQ(Find(static_cast<const char*>(nullptr), "a", 5), nullptr);
  EXPECT_EQ(Find(s, nullptr, 5), nullptr);
  EXPECT_EQ(FindSubstring(nullptr, nullptr, 5), nullptr);
  EXPECT_EQ(FindSubstringNoCase(s, "ONE", 3), s);
}

TEST(StringFind, BoundLongerThanTheTextStopsAtTheTerminator) {
  // The text sits in a buffer with nothing readable after it: a search that
  // ran on to n would be caught by the sanitizer.
  std::vector<char> exact = {'a', 'b', 'c', '\0'};
  EXPECT_EQ(Find(exact.data(), "bc", kNoLimit), exact.data() + 1);
  // The 'c' at index 2 matches, then 'd' meets the terminator. The search has to give up there,
  // since index 4 is already outside the buffer.
  EXPECT_EQ(Find(exact.data(), "cd", kNoLimit), nullptr);
  EXPECT_EQ(FindLast(exact.data(), "a", kNoLimit), exact.data());
  EXPECT_EQ(FindChar(exact.data(), 'z', kNoLimit), nullptr);
  EXPECT_EQ(FindAnyChar(exact.data(), "xyz", kNoLimit), nullptr);
}

TEST(StringFindLast, LastOccurrenceWithinTheBound) {
  const char* s = "a/b/c/d";
  EXPECT_EQ(FindLast(s, "/", kNoLimit), s + 5);
  // The bound covers indices 0 to 4, which leaves out the '/' at 5 and makes the one at 3 the
  // last.
  EXPECT_EQ(FindLast(s, "/", 5), s + 3);
  EXPECT_EQ(FindLast(s, "b/c", 4), nullptr);  // the match would end past the bound
  EXPECT_EQ(FindLast(s, "b/c", 5), s + 2);
  EXPECT_EQ(FindLastNoCase("xAbab", "AB", kNoLimit), static_cast<const char*>("xAbab") + 3);
  EXPECT_EQ(FindLast(s, nullptr, kNoLimit), nullptr);
  EXPECT_EQ(FindLast(nullptr, "a", kNoLimit), nullptr);
  EXPECT_EQ(FindLastSubstring(s, "zz", kNoLimit), nullptr);
}

TEST(StringFindWord, OnlyWholeWordsCount) {
  const char* s = "cat_x cats Cat cat";
  // The first "cat" is followed by '_' and the second by 's', both of which continue a word. The
  // third differs in case, so the case-sensitive search goes on to index 15 while the other form
  // stops at 11.
  EXPECT_EQ(FindWord(s, "cat", kNoLimit), s + 15);
  EXPECT_EQ(FindWordNoCase(s, "cat", kNoLimit), s + 11);
  EXPECT_EQ(FindWord("cat", "cat", kNoLimit), static_cast<const char*>("cat"));
  EXPECT_EQ(FindWord("xcat", "cat", kNoLimit), nullptr);
  EXPECT_EQ(FindWord("cat9", "cat", kNoLimit), nullptr);
  const char* punct = "(cat).";
  EXPECT_EQ(FindWord(punct, "cat", kNoLimit), punct + 1);
}

TEST(StringFindChar, FirstLastAndAnyWithinTheBound) {
  const char* s = "a.b.c";
  EXPECT_EQ(FindChar(s, '.', kNoLimit), s + 1);
  EXPECT_EQ(FindChar(s, '.', 1), nullptr);
  // Unlike strchr, a search for the zero character does not find the terminator.
  EXPECT_EQ(FindChar(s, '\0', kNoLimit), nullptr);
  EXPECT_EQ(FindChar(static_cast<const char*>(nullptr), '.', 5), nullptr);
  EXPECT_EQ(FindCharInRange(s, 'c', kNoLimit), s + 4);
  EXPECT_EQ(FindLastChar(s, '.', kNoLimit), s + 3);
  EXPECT_EQ(FindLastChar(s, '.', 3), s + 1);
  EXPECT_EQ(FindLastChar2(s, 'z', kNoLimit), nullptr);
  // Position in the text decides, not order in the set: 'b' at index 2 comes before 'c' at 4,
  // although 'c' is listed first.
  EXPECT_EQ(FindAnyChar(s, "cb", kNoLimit), s + 2);
  EXPECT_EQ(FindAnyChar(s, "cb", 2), nullptr);
  EXPECT_EQ(FindAnyChar(s, "", kNoLimit), nullptr);
  EXPECT_EQ(FindAnyChar(s, "a", 0), nullptr);
  EXPECT_EQ(FindAnyChar2(s, nullptr, kNoLimit), nullptr);
}

// ---- Case and wildcards ----

TEST(StringCase, FoldsInPlaceAndAcceptsNull) {
  // A writable array, because folding changes the text in place. Only the ASCII letters change;
  // the byte 0xC4 keeps its value in both directions.
  char text[] = "MiXed 123 \xC4";
  ToLower(text);
  EXPECT_STREQ(text, "mixed 123 \xC4");
  ToUpper(text);
  EXPECT_STREQ(text, "MIXED 123 \xC4");
  ToLower(nullptr);
  ToUpper(nullptr);
}

TEST(StringWildcard, MatchesWholeTextIgnoringCase) {
  struct Case {
    const char* text;
    const char* pattern;
    bool matches;
  };
  // '?' takes exactly one character, '*' any run including an empty one, and a backslash makes the
  // next pattern character literal. For "abcbd" against "a*bd", the star first takes nothing, 'd'
  // then fails against 'c', and the match succeeds once the star takes "bc". A null text behaves
  // like an empty one under "*", but a null pattern matches nothing.
  const Case cases[] = {
      {"Data\\File.TXT", "*.txt", true},
      {"abc", "a?", false},
      {"a*c", "a\\*c", true},
      {"abc", "a\\*c", false},
      {"abc", "a?c", true},
      {"ABC", "abc", true},
      {"abc", "*", true},
      {"", "*", true},
      {"", "", true},
      {"", "?", false},
      {"ab", "ab*x", false},
      {"ab", "ab**", true},
      {"a\\", "a\\", true},  // a '\' at the end of the pattern is literal
      {"aXbXc", "a*b*c", true},
      {"abcbd", "a*bd", true},  // needs a retry after the first 'b'
      {"mississippi", "*sip*", true},
      {"mississippi", "m*iss*ppi", true},
      {"mississippi", "m*x*", false},
      {"a?b", "a\\?b", true},
      {"axb", "a\\?b", false},
      // After the last '*' the rest can only match the text's last characters.
      {"Data/Models/Unit.M2", "data/*.m2", true},
      {"Data/Models/Unit.M2x", "data/*.m2", false},
      {"x.m2", "*?.m2", true},
      {".m2", "*?.m2", false},
      {"a*b", "*\\*b", true},
      {"axb", "*\\*b", false},
      {"dir\\", "*\\", true},
      {"ab", "*abc", false},
      {nullptr, "*", true},
      {"x", nullptr, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchWildcardNoCase(c.text, c.pattern), c.matches)
        << (c.text ? c.text : "(null)") << " ~ " << (c.pattern ? c.pattern : "(null)");
  }
}

TEST(StringWildcard, ManyStarsDoNotBacktrackExponentially) {
  // A recursive matcher needs on the order of 30^8 steps here.
  const std::string text(30, 'a');
  EXPECT_FALSE(MatchWildcardNoCase(text.c_str(), "*a*a*a*a*a*a*a*a*b"));
}

// ---- Replace ----

TEST(StringReplaceAll, ReplacesWithinTheBoundAndAnswersDestOrSrc) {
  struct Case {
    const char* src;
    const char* pattern;
    const char* replacement;
    size_t size;
    bool caseSensitive, wholeWord;
    const char* expected;
    bool answersDest;
  };
  // The destination is filled even without a match, but the answer is then the source: "abc" with
  // size 2 leaves "a" and returns src. A replacement may be cut in the middle, as "a::b::c"
  // becomes "a::b:" in 6 bytes. With size 1, ".b" still answers dest, because a match was found
  // even though only the terminator fits.
  const Case cases[] = {
      {"a.b.c", ".", "::", 6, true, false, "a::b:", true},
      {"a.b.c", ".", "::", 100, true, false, "a::b::c", true},
      {"abc", ".", "::", 100, true, false, "abc", false},
      {"abc", ".", "::", 2, true, false, "a", false},
      {"aaa", "aa", "b", 100, true, false, "ba", true},      // no overlapping matches
      {"aaa", "a", "aa", 100, true, false, "aaaaaa", true},  // the replacement is not searched
      {"Foo foo", "FOO", "x", 100, false, false, "x x", true},
      {"Foo foo", "FOO", "x", 100, true, false, "Foo foo", false},
      {"cat cats cat", "cat", "dog", 100, true, true, "dog cats dog", true},
      {"a.b", ".", nullptr, 100, true, false, "ab", true},
      {"a.b", nullptr, "x", 100, true, false, "a.b", false},
      {"a.b", "", "x", 100, true, false, "a.b", false},  // an empty pattern matches nothing
      {"a.b", "", "", 100, true, false, "a.b", false},
      {"x.", ".", "12345", 4, true, false, "x12", true},
      {".b", ".", "y", 1, true, false, "", true},
  };
  for (const Case& c : cases) {
    GuardedBuffer buffer(c.size);
    const char* result = ReplaceAll(c.src, buffer.Data(), c.size, c.pattern, c.replacement,
                                    c.caseSensitive, c.wholeWord);
    EXPECT_EQ(buffer.Text(), c.expected) << c.src << " size " << c.size;
    // Both sides are character pointers, so this compares addresses, not text. That is what tells
    // dest from src when their contents are equal.
    EXPECT_EQ(result, c.answersDest ? buffer.Data() : c.src) << c.src << " size " << c.size;
    EXPECT_TRUE(buffer.GuardsIntact()) << c.src << " size " << c.size;
  }
}

TEST(StringReplaceAll, NullSourceOrDestinationWritesNothing) {
  GuardedBuffer buffer(8);
  EXPECT_EQ(ReplaceAll(nullptr, buffer.Data(), 8, ".", "x", true, false), nullptr);
  EXPECT_EQ(buffer.Data()[0], GuardedBuffer::kGuard);
  const char* src = "a.b";
  EXPECT_EQ(ReplaceAll(src, nullptr, 8, ".", "x", true, false), src);
  // The answer is dest although nothing was written to it, so a caller passing size 0 must not
  // read the result as text.
  EXPECT_EQ(ReplaceAll(src, buffer.Data(), 0, ".", "x", true, false), buffer.Data());
  EXPECT_EQ(buffer.Data()[0], GuardedBuffer::kGuard);
  EXPECT_EQ(Replace(src, buffer.Data(), 8, ".", "-"), buffer.Data());
  EXPECT_EQ(buffer.Text(), "a-b");
}

// ---- SplitLines ----

TEST(StringSplitLines, BreaksAtCrLfAndDropsTheUnterminatedTail) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  // A break is one CR or LF plus a directly following CR or LF, if there is one. In "a\n\n\nb\n"
  // the first two LFs end "a", the third becomes the first character of the next line, and the LF
  // after 'b' ends that line as "\nb".
  const Case cases[] = {
      {"a\r\nb\n", {"a", "b"}},
      {"a\nb", {"a"}},
      {"a\n\nb\n", {"a", "b"}},  // LF LF is one break
      {"a\rb\r", {"a", "b"}},
      {"\nx\n", {"", "x"}},
      {"a\n\n\nb\n", {"a", "\nb"}},  // the third LF starts a line and is not tested
      {"", {}},
      {"abc", {}},
  };
  for (const Case& c : cases) {
    // The split works in place and returns pointers into this buffer, so it needs a writable copy
    // that outlives the lines. Taking the bytes without a terminator also lets the sanitizer
    // notice a read past the length.
    std::vector<char> buffer(c.bytes.begin(), c.bytes.end());
    std::vector<char*> lines;
    SplitLines(lines, buffer.data(), buffer.size());
    std::vector<std::string> got;
    for (char* line : lines) got.emplace_back(line);
    EXPECT_EQ(got, c.lines) << testing::PrintToString(c.bytes);
  }
}

TEST(StringSplitLines, NeverLooksPastTheLength) {
  // "a\r" followed by an LF outside the given length: the LF is not part of
  // the buffer and must be left as it is.
  char bytes[] = {'a', '\r', '\n', 'b'};
  std::vector<char*> lines;
  SplitLines(lines, bytes, 2);
  // Stops the test on a wrong count, since reading lines[0] from an empty vector would be
  // undefined.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_STREQ(lines[0], "a");
  EXPECT_EQ(bytes[2], '\n');
}

TEST(FindFirstNotOf, FirstCharacterOutsideTheSetWithinN) {
  const char* text = "  \t value";
  struct Case {
    const char* text;
    const char* set;
    // Signed, so a negative count is possible; like 0, it gives back the text itself.
    int n;
    const char* expected;
  } cases[] = {
      {text, " \t", 20, text + 4}, {text, " \t", 4, text},  // all of the first four are in the set
      {text, " \t", 5, text + 4},  {text, "", 20, text},
      {text, nullptr, 20, text},   {text, " \t", 0, text},
      {text, " \t", -3, text},     {"", " ", 5, nullptr},  // replaced below: the empty text itself
      {nullptr, " ", 5, nullptr},
  };
  const char* empty = "";
  // Row 7 needs the same pointer as input and expected result, because the check compares
  // addresses. The index is tied to the table, so inserting a row before it means changing it here
  // too.
  cases[7].text = empty;
  cases[7].expected = empty;
  for (const Case& c : cases) {
    // The text itself is returned both when its first character is outside the set and when the
    // first n characters are all inside it. A caller cannot tell these apart from the pointer
    // alone: n = 4 stops before the 'v' at index 4 and gives text, n = 5 gives text + 4.
    EXPECT_EQ(FindFirstNotOf(c.text, c.set, c.n), c.expected)
        << (c.text ? c.text : "(null)") << " n " << c.n;
  }
}

}  // namespace
}  // namespace Quillmar::String
