#include "core/System/String/UTF8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Quillmar::String {
namespace {

// ---- CountUTF8Chars ----

TEST(StringCountUTF8, CountsWellFormedAndStopsAtTheFirstMalformedSequence) {
  struct Case {
    const char* text;
    size_t n;
    bool wellFormed;
    size_t count;
  };
  const Case cases[] = {
      {"abc", 100, true, 3},
      {"a\xC3\xA9z", 100, true, 3},              // 2-byte
      {"\xE2\x82\xAC", 100, true, 1},            // 3-byte
      {"\xF0\x9F\x98\x80!", 100, true, 2},       // 4-byte
      {"ab", 1, true, 1},                        // the bound ends the walk
      {"a\xC3\xA9", 2, false, 1},                // a sequence cut by the bound
      {"a\xC3", 100, false, 1},                  // cut by the terminator
      {"a\x80z", 100, false, 1},                 // stray continuation byte
      {"a\xF8\x88\x80\x80\x80", 100, false, 1},  // no 5-byte sequences
      {"\xE2\x82z", 100, false, 0},
      {"", 100, true, 0},
      {nullptr, 100, true, 0},
  };
  for (const Case& c : cases) {
    size_t count = 99;
    EXPECT_EQ(CountUTF8Chars(c.text, c.n, &count), c.wellFormed)
        << testing::PrintToString(c.text ? c.text : "(null)");
    EXPECT_EQ(count, c.count) << testing::PrintToString(c.text ? c.text : "(null)");
  }
  EXPECT_TRUE(CountUTF8Chars("abc", 3, nullptr));
}

// ---- UTF-8 to UTF-16 ----

// What a conversion wrote and answered.
template <typename Out>
struct Converted {
  int result;
  std::basic_string<Out> output;  // the written part, terminator included when written
  size_t written;
  size_t read;
};

// Runs a converter with the source in an exactly sized buffer and guard
// units after the destination, so that reads and writes past either show.
template <typename Out, typename In, typename Converter>
Converted<Out> Run(Converter converter, const std::basic_string<In>& source, ptrdiff_t length,
                   size_t destSize) {
  std::vector<Out> dest(destSize + 4, Out('#'));
  std::vector<In> src(source.begin(), source.end());
  Converted<Out> out{};
  out.result = converter(dest.data(), destSize, src.data(), length, &out.written, &out.read);
  out.output.assign(dest.data(), out.written);
  EXPECT_EQ(dest[destSize], Out('#')) << "wrote past the destination";
  return out;
}

Converted<char16_t> ConvertToUTF16(const std::string& bytes, ptrdiff_t length, size_t units) {
  return Run<char16_t>(&ConvertUTF8ToUTF16, bytes, length, units);
}

Converted<char> ConvertToUTF8(const std::u16string& units, ptrdiff_t length, size_t bytes) {
  return Run<char>(&ConvertUTF16ToUTF8, units, length, bytes);
}

TEST(StringUTF8ToUTF16, ConvertsEachSequenceLength) {
  struct Case {
    std::string bytes;
    std::u16string units;
  };
  const Case cases[] = {
      {std::string("A\0", 2), std::u16string(u"A\0", 2)},
      {std::string("\xC3\xA9\0", 3), std::u16string(u"\u00E9\0", 2)},
      {std::string("\xE2\x82\xAC\0", 4), std::u16string(u"\u20AC\0", 2)},
      {std::string("\xF0\x9F\x98\x80\0", 5), std::u16string(u"\xD83D\xDE00\0", 3)},
      {std::string("\xF4\x8F\xBF\xBF\0", 5), std::u16string(u"\xDBFF\xDFFF\0", 3)},  // U+10FFFF
      {std::string("\xF4\x90\x80\x80\0", 5), std::u16string(u"\xFFFD\0", 2)},      // above U+10FFFF
      {std::string("\xF8\x88\x80\x80\x80\0", 6), std::u16string(u"\xFFFD\0", 2)},  // 5 bytes
      {std::string("\xFC\x84\x80\x80\x80\x80\0", 7), std::u16string(u"\xFFFD\0", 2)},  // 6 bytes
      {std::string("\x80z\0", 3), std::u16string(u"\u0080z\0", 3)},  // stray byte stands for itself
      {std::string("\xED\xA0\x80\0", 4), std::u16string(u"\xD800\0", 2)},  // encoded surrogate
  };
  for (const Case& c : cases) {
    const auto out = ConvertToUTF16(c.bytes, -1, 16);
    EXPECT_EQ(out.result, kConvertDone) << testing::PrintToString(c.bytes);
    EXPECT_EQ(out.output, c.units) << testing::PrintToString(c.bytes);
    EXPECT_EQ(out.read, c.bytes.size() - 1);  // the terminator is not counted
    EXPECT_EQ(out.written, c.units.size());   // ... but written
  }
}

TEST(StringUTF8ToUTF16, ResultCodesForShortSourcesAndDestinations) {
  struct Case {
    std::string bytes;
    ptrdiff_t length;
    size_t destUnits;
    int result;
    size_t unitsWritten, bytesRead;
  };
  const Case cases[] = {
      {std::string("ab\0", 3), -1, 2, kConvertFull, 2, 2},  // no room for the terminator
      {std::string("ab\0", 3), -1, 0, kConvertFull, 0, 0},
      {std::string("a\xF0\x9F\x98\x80\0", 6), -1, 2, kConvertFull, 1, 1},  // pair needs two
      {"abc", 3, 8, kConvertSourceEnd, 3, 3},            // no terminator within the length
      {"a\xE2\x82", 3, 8, -3, 1, 1},                     // sequence cut by the length
      {std::string("a\xE2\x82\0", 4), -1, 8, -3, 1, 1},  // ... or by the terminator
      {std::string("a\xC3\0zz", 5), 5, 8, -2, 1, 1},     // a zero inside a sequence
  };
  for (const Case& c : cases) {
    const auto out = ConvertToUTF16(c.bytes, c.length, c.destUnits);
    EXPECT_EQ(out.result, c.result) << testing::PrintToString(c.bytes);
    EXPECT_EQ(out.written, c.unitsWritten) << testing::PrintToString(c.bytes);
    EXPECT_EQ(out.read, c.bytesRead) << testing::PrintToString(c.bytes);
  }
}

TEST(StringUTF8ToUTF16, StoppedOutputIsStillTerminatedWhenRoomIsLeft) {
  char16_t dest[4] = {u'#', u'#', u'#', u'#'};
  EXPECT_EQ(ConvertUTF8ToUTF16(dest, 4, "a\xF0\x9F", 3, nullptr, nullptr), -4);
  EXPECT_EQ(dest[0], u'a');
  EXPECT_EQ(dest[1], 0);
  EXPECT_EQ(ConvertUTF8ToUTF16(dest, 2, "xyz", -1, nullptr, nullptr), kConvertFull);
  EXPECT_EQ(dest[2], u'#');  // only two units may be written, and both were used
}

TEST(StringUTF8ToUTF16, NullArguments) {
  size_t written = 9, read = 9;
  char16_t dest[2] = {u'#', u'#'};
  EXPECT_EQ(ConvertUTF8ToUTF16(dest, 2, nullptr, -1, &written, &read), kConvertDone);
  EXPECT_EQ(dest[0], 0);
  EXPECT_EQ(written, 1u);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(ConvertUTF8ToUTF16(nullptr, 8, "a", -1, &written, &read), kConvertFull);
  EXPECT_EQ(written, 0u);
}

// ---- UTF-16 to UTF-8 ----

TEST(StringUTF16ToUTF8, EncodesPairsAndLoneSurrogates) {
  struct Case {
    std::u16string units;
    std::string bytes;
  };
  const Case cases[] = {
      {std::u16string(u"A\0", 2), std::string("A\0", 2)},
      {std::u16string(u"\u00E9\0", 2), std::string("\xC3\xA9\0", 3)},
      {std::u16string(u"\u20AC\0", 2), std::string("\xE2\x82\xAC\0", 4)},
      {std::u16string(u"\xD83D\xDE00\0", 3), std::string("\xF0\x9F\x98\x80\0", 5)},
      {std::u16string(u"\xDBFF\xDFFF\0", 3), std::string("\xF4\x8F\xBF\xBF\0", 5)},
      {std::u16string(u"\xD800x\0", 3), std::string("\xED\xA0\x80x\0", 5)},  // lone high
      {std::u16string(u"\xDC00\0", 2), std::string("\xED\xB0\x80\0", 4)},    // lone low
      {std::u16string(u"\xD800\0", 2), std::string("\xED\xA0\x80\0", 4)},    // high, then end
  };
  for (const Case& c : cases) {
    const auto out = ConvertToUTF8(c.units, -1, 16);
    EXPECT_EQ(out.result, kConvertDone) << testing::PrintToString(c.bytes);
    EXPECT_EQ(out.output, c.bytes);
    EXPECT_EQ(out.read, c.units.size() - 1);
  }
}

TEST(StringUTF16ToUTF8, ResultCodesForShortSourcesAndDestinations) {
  struct Case {
    std::u16string units;
    ptrdiff_t length;
    size_t destSize;
    int result;
    size_t bytesWritten, unitsRead;
  };
  const Case cases[] = {
      {std::u16string(u"ab\0", 3), -1, 2, kConvertFull, 2, 2},  // terminator
      {std::u16string(u"a\u00E9\0", 3), -1, 2, 2, 1, 1},        // 2-byte char
      {std::u16string(u"a\u20AC\0", 3), -1, 3, 3, 1, 1},        // 3-byte char
      {std::u16string(u"a\xD83D\xDE00\0", 4), -1, 4, 4, 1, 1},  // 4-byte char
      {u"ab", 2, 8, kConvertSourceEnd, 2, 2},                   // no terminator
      {u"a\xD83D", 2, 8, kConvertSourceEnd, 1, 1},              // ends after a high one
      {std::u16string(u"\0", 1), -1, 0, kConvertFull, 0, 0},
  };
  for (const Case& c : cases) {
    const auto out = ConvertToUTF8(c.units, c.length, c.destSize);
    EXPECT_EQ(out.result, c.result) << c.destSize;
    EXPECT_EQ(out.written, c.bytesWritten) << c.destSize;
    EXPECT_EQ(out.read, c.unitsRead) << c.destSize;
  }
}

TEST(StringUTF16ToUTF8, RoundTripsThroughUTF16) {
  const std::string text = "Grüße, € und \xF0\x9F\x98\x80 — fin";
  char16_t wide[64];
  size_t units = 0;
  ASSERT_EQ(ConvertUTF8ToUTF16(wide, 64, text.c_str(), -1, &units, nullptr), kConvertDone);
  char back[128];
  size_t bytes = 0;
  ASSERT_EQ(ConvertUTF16ToUTF8(back, sizeof back, wide, -1, &bytes, nullptr), kConvertDone);
  EXPECT_EQ(std::string(back), text);
  EXPECT_EQ(bytes, text.size() + 1);
}

// ---- ElideMiddleUTF8 ----

TEST(StringElideMiddle, KeepsHeadAndTailAroundThreeDots) {
  struct Case {
    const char* src;
    size_t maxChars;
    const char* expected;
  };
  const Case cases[] = {
      {"abcdefghij", 7, "ab...ij"},
      {"abcdefghij", 8, "ab...hij"},
      {"abcdefghij", 10, "abcdefghij"},
      {"abcdefghij", 3, "..."},
      {"abcdefghij", 4, "...j"},
      {"\xC3\xA4\xC3\xB6\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80xyz", 6,
       "\xC3\xA4...yz"},  // whole sequences on both sides
  };
  for (const Case& c : cases) {
    char dest[64];
    EXPECT_EQ(ElideMiddleUTF8(c.src, dest, sizeof dest, c.maxChars), dest);
    EXPECT_STREQ(dest, c.expected) << c.src << " " << c.maxChars;
  }
}

TEST(StringElideMiddle, NeverWritesPastTheDestination) {
  // Nine two-byte characters elided to 7 characters need 11 bytes; a
  // destination of 8 (>= maxChars, so accepted) gets whole characters only.
  const char* src = "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4";
  std::string dest(16, '#');
  ASSERT_EQ(ElideMiddleUTF8(src, dest.data(), 8, 7), dest.data());
  EXPECT_EQ(std::string(dest.c_str()), "\xC3\xA4\xC3\xA4...");
  EXPECT_EQ(dest.substr(8), std::string(8, '#'));

  // A short text that does not fit is cut between characters, not inside one.
  ASSERT_EQ(ElideMiddleUTF8("\xC3\xA4\xC3\xB6\xC3\xBC", dest.data(), 4, 3), dest.data());
  EXPECT_EQ(std::string(dest.c_str()), "\xC3\xA4");
}

TEST(StringElideMiddle, RefusesUnusableArguments) {
  char dest[16];
  EXPECT_EQ(ElideMiddleUTF8(nullptr, dest, sizeof dest, 7), nullptr);
  EXPECT_EQ(ElideMiddleUTF8("abc", nullptr, sizeof dest, 7), nullptr);
  EXPECT_EQ(ElideMiddleUTF8("abc", dest, 0, 7), nullptr);
  EXPECT_EQ(ElideMiddleUTF8("abc", dest, sizeof dest, 2), nullptr);
  EXPECT_EQ(ElideMiddleUTF8("abc", dest, 6, 7), nullptr);
}

TEST(StringElideMiddle, MalformedBytesCountAsCharactersAndNothingIsOverread) {
  // A lead byte announcing three bytes right before the terminator.
  std::vector<char> src = {'a', 'b', 'c', 'd', 'e', 'f', '\xE2', '\0'};
  char dest[16];
  ASSERT_EQ(ElideMiddleUTF8(src.data(), dest, sizeof dest, 5), dest);
  EXPECT_STREQ(dest, "a...\xE2");
}

}  // namespace
}  // namespace Quillmar::String
