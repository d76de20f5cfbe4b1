#include "shared/Json/Writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "shared/Json/Reader.h"
#include "shared/Json/testing/CommaLocale.h"

namespace json {
namespace {

std::string Written(const Object& object) {
  std::string text;
  Writer::Write(object, text);
  return text;
}

std::string WrittenValue(const UnknownElement& value) {
  Object object;
  object["v"] = value;
  std::string text = Written(object);
  // "{\n\t\"v\" : " ... "\n}"
  return text.substr(9, text.size() - 11);
}

TEST(JsonWriter, WorkedExample) {
  Object object;
  object["name"] = "a\"b";
  object["n"] = 3;
  Array list;
  list.Insert(1);
  list.Insert("x");
  object["list"] = list;
  object["e"] = Object();
  object["z"];
  EXPECT_EQ(Written(object),
            "{\n"
            "\t\"name\" : \"a\\\"b\",\n"
            "\t\"n\" : 3.000000,\n"
            "\t\"list\" : [\n"
            "\t\t1.000000,\n"
            "\t\t\"x\"\n"
            "\t],\n"
            "\t\"e\" : {},\n"
            "\t\"z\" : null\n"
            "}");
}

TEST(JsonWriter, EmptyAndNestedContainers) {
  EXPECT_EQ(Written(Object()), "{}");
  Object object;
  object["a"] = Array();
  EXPECT_EQ(Written(object), "{\n\t\"a\" : []\n}");

  Object inner;
  inner["k"] = true;
  Array deep;
  deep.Insert(inner);
  deep.Insert(Array());
  Object outer;
  outer["d"] = deep;
  outer["f"] = false;
  EXPECT_EQ(Written(outer),
            "{\n\t\"d\" : [\n\t\t{\n\t\t\t\"k\" : true\n\t\t},\n\t\t[]\n\t],\n\t\"f\" : false\n}");
}

TEST(JsonWriter, AppendsToTheText) {
  std::string text = "head:";
  Writer::Write(Object(), text);
  Writer::Write(Object(), text);
  EXPECT_EQ(text, "head:{}{}");
}

// Writes `value` through the stream piece by piece, containers opened and closed one by one.
void Stream(const UnknownElement& value, Writer::Stream& stream);

void StreamObject(const Object& object, Writer::Stream& stream) {
  stream.BeginObject();
  for (const Object::Member& member : object) {
    stream.Name(member.name);
    Stream(member.element, stream);
  }
  stream.End();
}

void Stream(const UnknownElement& value, Writer::Stream& stream) {
  if (value.IsObject()) {
    StreamObject(value.ConstCast<Object>(), stream);
  } else if (value.IsArray()) {
    stream.BeginArray();
    for (const UnknownElement& element : value.ConstCast<Array>()) Stream(element, stream);
    stream.End();
  } else if (value.IsString()) {
    stream.String(value.ConstCast<String>().Value());
  } else {
    stream.Value(value);
  }
}

// A writer and its stream must agree: agent.db is written piece by piece and read back whole.
TEST(JsonWriter, StreamedPiecesGiveTheTextOfTheWholeObject) {
  Object inner;
  inner["k"] = true;
  inner["s"] = "a\tb\"";
  Array deep;
  deep.Insert(inner);
  deep.Insert(Array());
  deep.Insert(Object());
  deep.Insert(2.5);
  Object outer;
  outer["d"] = deep;
  outer["e"] = Object();
  outer["n"];
  outer["\"q\""] = "x";
  Object one;
  one["only"] = 1;
  for (const Object& object : {Object(), one, outer}) {
    std::string streamed = "head:";
    Writer::Stream stream(streamed);
    StreamObject(object, stream);
    EXPECT_EQ(streamed, "head:" + Written(object));
    // Whole values handed to the stream at any depth are written as at that depth.
    std::string whole = "head:";
    Writer::Stream values(whole);
    values.BeginObject();
    for (const Object::Member& member : object) {
      values.Name(member.name);
      values.Value(member.element);
    }
    values.End();
    EXPECT_EQ(whole, "head:" + Written(object));
  }
}

TEST(JsonWriter, Values) {
  struct Case {
    UnknownElement value;
    std::string text;
  };
  const Case cases[] = {
      {3, "3.000000"},
      {-0.5, "-0.500000"},
      {1004, "1004.000000"},
      {0.0000004, "0.000000"},
      {0.1, "0.100000"},
      {9007199254740992.0, "9007199254740992.000000"},
      {1e30, "1000000000000000019884624838656.000000"},  // longer than 31 bytes, never cut
      {std::numeric_limits<double>::infinity(), "1e999"},
      {-std::numeric_limits<double>::infinity(), "-1e999"},
      {std::nan(""), "null"},
      {"tab\tlf\nquote\"", "\"tab\\tlf\\nquote\\\"\""},
      {"\b\f\r\\/", "\"\\b\\f\\r\\\\/\""},
      // Control bytes are escaped as JSON requires; DEL and UTF-8 pass unchanged.
      {std::string("\x00\x01\x0b\x1f\x7f\xc3\xa9", 7),
       "\"\\u0000\\u0001\\u000b\\u001f\x7f\xc3\xa9\""},
      {true, "true"},
      {false, "false"},
      {Null(), "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(WrittenValue(c.value), c.text);
}

// Strings are searched for bytes to escape several bytes at a time: every byte value at every
// place of a string of any length up to 20, between plain and high bytes, comes out escaped
// exactly where it is.
TEST(JsonWriter, EveryByteIsEscapedWhereverItStandsInAString) {
  auto escaped = [](unsigned char byte) -> std::string {
    switch (byte) {
      case '\b': return "\\b";
      case '\t': return "\\t";
      case '\n': return "\\n";
      case '\f': return "\\f";
      case '\r': return "\\r";
      case '"': return "\\\"";
      case '\\': return "\\\\";
      default: break;
    }
    if (byte < 0x20) {
      char text[8];
      std::snprintf(text, sizeof text, "\\u%04x", byte);
      return text;
    }
    return std::string(1, static_cast<char>(byte));
  };
  // Every length up to past the short strings that are tested a word or two at a time.
  for (size_t length = 1; length <= 20; ++length) {
    for (int byte = 0; byte < 256; ++byte) {
      for (size_t at = 0; at < length; ++at) {
        std::string plain(length, 'x');
        plain[(at + 7) % length] = '\xe9';
        plain[at] = static_cast<char>(byte);
        std::string expected = "\"";
        for (char c : plain) expected += escaped(static_cast<unsigned char>(c));
        expected += '"';
        ASSERT_EQ(WrittenValue(plain), expected)
            << "byte " << byte << " at " << at << " of " << length;
      }
    }
  }
}

// Short strings are quoted in one piece: every length up to past that form's limit, plain and
// ending in a byte to escape, comes out whole.
TEST(JsonWriter, StringsOfEveryLengthAreQuotedWhole) {
  for (size_t length = 0; length <= 80; ++length) {
    const std::string plain(length, 'a');
    ASSERT_EQ(WrittenValue(plain), "\"" + plain + "\"") << "length " << length;
    if (length == 0) continue;
    std::string quoted = plain;
    quoted.back() = '"';
    ASSERT_EQ(WrittenValue(quoted), "\"" + plain.substr(1) + "\\\"\"") << "length " << length;
  }
}

TEST(JsonWriter, NumbersAreWrittenWithAPointInEveryLocale) {
  Quillmar::Testing::ScopedCommaLocale comma;
  if (!comma.Ok()) GTEST_SKIP() << "no locale could be built";
  char printed[32];
  std::snprintf(printed, sizeof printed, "%f", 2.5);
  ASSERT_STREQ(printed, "2,500000");  // the locale is in force
  EXPECT_EQ(WrittenValue(2.5), "2.500000");
  EXPECT_EQ(WrittenValue(-1234567.125), "-1234567.125000");
}

TEST(JsonWriter, HugeNumbersKeepAllTheirDigits) {
  std::string text = WrittenValue(std::numeric_limits<double>::max());
  EXPECT_EQ(text.size(), 309u + 7u);
  EXPECT_EQ(text.substr(text.size() - 7), ".000000");
}

TEST(JsonWriter, MemberNamesAreEscapedSoTheTextReadsBack) {
  Object object;
  object["a\"b\\c\td"] = 1;
  std::string text = Written(object);
  EXPECT_EQ(text, "{\n\t\"a\\\"b\\\\c\\td\" : 1.000000\n}");
  Object back;
  Reader::Read(text, back);
  EXPECT_EQ(back, object);
}

}  // namespace
}  // namespace json
