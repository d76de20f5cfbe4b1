/*
 * Tests the reader on texts it accepts, on faults and their exact places, on its limits and on
 * round trips through the writer. Read and ReadEach cover the two ways of reading, whole or member
 * by member, and Read compares their results, so a text passed to it checks both. ExpectFault does
 * the same for refused texts and lets ExpectPlace compare what was caught. The two ways differ
 * after a fault: Reader::Read may leave earlier members in the caller's object, while ReadMembers
 * must not have handed out any.
 */
#include "shared/Json/Reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

#include "agent/service/http/HttpProtocol.h"
#include "shared/Json/Writer.h"
#include "shared/Json/testing/CommaLocale.h"

namespace json {
namespace {

// The members ReadMembers hands out, gathered into one object. They are copied, so that each
// member is read into the room of the one before.
Object ReadEach(const std::string& text, const Reader::Limits& limits = Reader::Limits()) {
  // Indexing appends a name where it first appears, so this object has the text's member order and
  // can be compared with the one from Reader::Read.
  Object object;
  Reader::ReadMembers(
      text, [&](const std::string& name, UnknownElement& value) { object[name] = value; },
      limits);
  return object;
}

// Read's object; every text is read member by member too, which must give the same.
Object Read(const std::string& text) {
  Object object;
  // The object starts empty, so a duplicate can only come from the text itself. A refused text
  // throws from here and ends the calling test.
  Reader::Read(text, object);
  EXPECT_EQ(ReadEach(text), object) << text;
  return object;
}

Object One(const std::string& name, const UnknownElement& value) {
  Object object;
  object.Insert({name, value});
  return object;
}

TEST(JsonReader, TextsAndTheirValues) {
  Array nested;
  nested.Insert(Array());
  nested.Insert(Object());
  nested.Insert(One("k", Null()));
  struct Case {
    std::string text;
    Object value;
  };
  const Case cases[] = {
      {"{}", Object()},
      {" \t\r\n\v\f{ }\n\v\f ", Object()},
      {"{\"n\":01}", One("n", 1.0)},
      {"{\"n\":1.}", One("n", 1.0)},
      {"{\"n\":-2.5e2}", One("n", -250.0)},
      {"{\"n\":1E+2}", One("n", 100.0)},
      {"{\"n\":1e999}", One("n", HUGE_VAL)},
      {"{\"s\":\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"}", One("s", "a\"b\\c/d\b\f\n\r\t")},
      {"{\"s\":\"raw\nline\t\x01\xc3\xa9\"}", One("s", "raw\nline\t\x01\xc3\xa9")},
      {"{\"t\":true}", One("t", true)},
      {"{\"f\":false}", One("f", false)},
      {"{\"z\":null}", One("z", Null())},
      {"{\"a\":[[],{},{\"k\":null}]}", One("a", nested)},
      {"{\"\":\"\"}", One("", "")},
      // Objects side by side and one inside another keep their names apart.
      {"{\"x\":{\"a\":{\"a\":1}},\"y\":{\"a\":{}}}",
       [] {
         Object both;
         both["x"] = One("a", One("a", 1));
         both["y"] = One("a", Object());
         return both;
       }()},
      // \u escapes: UTF-16 units written as UTF-8, surrogate pairs joined, a lone
      // surrogate replaced, the zero byte kept.
      {"{\"s\":\"\\u0041\\u00e9\\u20AC\"}", One("s", "A\xc3\xa9\xe2\x82\xac")},
      {"{\"s\":\"\\ud83d\\ude00\"}", One("s", "\xf0\x9f\x98\x80")},
      {"{\"s\":\"\\ud800x\\udc00\"}", One("s", "\xef\xbf\xbdx\xef\xbf\xbd")},
      {"{\"\\u0000\":\"\\u0000\"}", One(std::string(1, '\0'), std::string(1, '\0'))},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.text), c.value) << c.text;
}

TEST(JsonReader, MembersOfChangingShapesReadOneByOneAsAWhole) {
  // Each member is read where the one before lay: containers that grow, shrink, change kind or
  // lose members, strings that shrink, a value taken out (moved) between two others.
  const std::string text =
      "{\"a\":{\"x\":[1,[2],\"a long string, longer than the short kind\"],\"y\":\"s\"},"
      "\"b\":{\"x\":[4]},\"c\":[{\"k\":1},2],\"d\":{\"y\":{\"z\":null}},\"e\":\"t\","
      "\"f\":{\"x\":[\"\",{}],\"y\":true,\"w\":-1}}";
  // This already compares the whole reading with one that copies each value and leaves the old one
  // in place. The second reading below adds the case of a value moved away.
  const Object whole = Read(text);
  EXPECT_EQ(whole["b"], One("x", [] {
              Array four;
              four.Insert(4);
              return four;
            }()));
  Object moved;
  Reader::ReadMembers(text, [&](const std::string& name, UnknownElement& value) {
    // Both branches give a temporary, built by a move for c and by a copy for the others. So d is
    // read into a moved-from value, while the others follow one that is still intact.
    moved[name] = name == "c" ? std::move(value) : value;
  });
  EXPECT_EQ(moved, whole);
}

TEST(JsonReader, MembersKeepTextOrderAndJoinTheCallersObject) {
  // A member the caller had before stays in front, and those read follow in text order. b and B
  // are two different names.
  Object object;
  object["first"] = 0;
  Reader::Read("{\"b\":1, \"a\":2, \"B\":3}", object);
  std::string order;
  for (const Object::Member& member : object) order += member.name + ",";
  EXPECT_EQ(order, "first,b,a,B,");
}

struct Fault {
  std::string text;
  bool scan;  // ScanException, else ParseException
  std::string message;
  uint32_t line, column, offset;
};

// Takes the position apart from the exception because the two exception types keep it in different
// fields, m_position and m_begin.
void ExpectPlace(const Fault& f, bool scan, const std::string& message,
                 const Reader::TextPosition& at) {
  EXPECT_EQ(scan, f.scan);
  EXPECT_EQ(message, f.message);
  EXPECT_EQ(at.line, f.line);
  EXPECT_EQ(at.column, f.column);
  EXPECT_EQ(at.offset, f.offset);
}

// The fault, from Read and from ReadMembers alike; ReadMembers hands out no member first.
void ExpectFault(const Fault& f, const Reader::Limits& limits = Reader::Limits()) {
  SCOPED_TRACE(f.text);
  Object object;
  size_t taken = 0;
  // Both readings go through the same handlers below, so they must agree on the exception type,
  // the message and the place.
  const std::function<void()> readings[] = {
      [&] { Reader::Read(f.text, object, limits); },
      [&] {
        Reader::ReadMembers(
            f.text, [&](const std::string&, UnknownElement&) { ++taken; }, limits);
      },
  };
  for (const auto& read : readings) {
    try {
      read();
      // Records the failure without leaving the function, so the other reading is still checked.
      ADD_FAILURE() << "no fault";
    } catch (const Reader::ScanException& e) {
      ExpectPlace(f, true, e.what(), e.m_position);
    } catch (const Reader::ParseException& e) {
      ExpectPlace(f, false, e.what(), e.m_begin);
    }
  }
  // ReadMembers must find a fault before its first call of the handler, even one that follows a
  // complete member, as in {"a":1,}.
  EXPECT_EQ(taken, 0u);
}

TEST(JsonReader, FaultsAndTheirPlaces) {
  const bool kScan = true, kParse = false;
  // An unexpected token or a bad number is placed at its start: 1.2.3 is reported whole at offset
  // 5. A misspelt keyword is placed behind its characters: in {"a":tru} four of them from offset 5
  // lead to 9. A bad escape is placed just after its first two characters, an unclosed string at
  // the end of the text. A text that stops too early has no token to point at and gets 0, 0, 0.
  const Fault faults[] = {
      {"", kParse, "Unexpected End of token stream", 0, 0, 0},
      {" \n\t ", kParse, "Unexpected End of token stream", 0, 0, 0},
      {"[1]", kParse, "Unexpected token: [", 0, 0, 0},
      {"{\"a\":1,}", kParse, "Unexpected token: }", 0, 7, 7},
      {"{\"a\":1 \"b\":2}", kParse, "Unexpected token: b", 0, 7, 7},
      {"{\"a\":[1,]}", kParse, "Unexpected token: ]", 0, 8, 8},
      {"{\"a\":1,\n \"a\":2}", kParse, "Duplicate object member token: a", 1, 1, 9},
      {"{\"a\":1,\"\\u0061\":2}", kParse, "Duplicate object member token: a", 0, 7, 7},
      {"{\"x\":{\"a\":{\"b\":1,\"c\":2},\"a\":3}}", kParse, "Duplicate object member token: a",
       0, 24, 24},
      {"{\"a\":-}", kParse, "Unexpected character in NUMBER token: -", 0, 5, 5},
      {"{\"a\":1e}", kParse, "Unexpected character in NUMBER token: 1e", 0, 5, 5},
      {"{\"a\":1.2.3}", kParse, "Unexpected character in NUMBER token: 1.2.3", 0, 5, 5},
      {"{\"a\":5-3}", kParse, "Unexpected character in NUMBER token: 5-3", 0, 5, 5},
      {"{\"a\":+1}", kScan, "Unexpected character in stream: +", 0, 5, 5},
      {"{\"a\":.5}", kScan, "Unexpected character in stream: .", 0, 5, 5},
      {"{\"a\":tru}", kScan, "Expected string: true", 0, 9, 9},
      {"{\"a\":nulx}", kScan, "Expected string: null", 0, 9, 9},
      {"{\"a\":fals", kScan, "Expected string: false", 0, 9, 9},
      {"{\"a\":\"abc}", kScan, "Expected string: \"", 0, 10, 10},
      {"{\"a\":\"x\\", kScan, "Expected string: \"", 0, 8, 8},
      {"{\"a\":\"\\u00G1\"}", kScan, "Unrecognized escape sequence found in string: \\u", 0, 8, 8},
      {"{\"a\":\"\\u12", kScan, "Unrecognized escape sequence found in string: \\u", 0, 8, 8},
      {"{\"a\":\"\\x\"}", kScan, "Unrecognized escape sequence found in string: \\x", 0, 8, 8},
      {"{} x", kScan, "Unexpected character in stream: x", 0, 3, 3},
      {"{}} x", kScan, "Unexpected character in stream: x", 0, 4, 4},
      {"{} 5", kParse, "Expected End of token stream; found 5", 0, 3, 3},
      {"{}{}", kParse, "Expected End of token stream; found {", 0, 2, 2},
      {"{\"a\"", kParse, "Unexpected End of token stream", 0, 0, 0},
      {"{\"a\":", kParse, "Unexpected end of token stream", 0, 0, 0},
      {"{\"a\":1", kParse, "Unexpected End of token stream", 0, 0, 0},
      {"{\"a\":1,", kParse, "Unexpected End of token stream", 0, 0, 0},
      {"{\"a\":[1,", kParse, "Unexpected end of token stream", 0, 0, 0},
      {"{\"a\":[1", kParse, "Unexpected End of token stream", 0, 0, 0},
      {"{\"a\":}", kParse, "Unexpected token: }", 0, 5, 5},
      {"{\"a\"::1}", kParse, "Unexpected token: :", 0, 5, 5},
      {"{1:2}", kParse, "Unexpected token: 1", 0, 1, 1},
      {"{\"a\" 1}", kParse, "Unexpected token: 1", 0, 5, 5},
      {"{\"a\":truex}", kScan, "Unexpected character in stream: x", 0, 9, 9},
      {"{\"s\":\"a\nb\" x}", kScan, "Unexpected character in stream: x", 1, 3, 11},
      {"\r\r{\"a\":@}", kScan, "Unexpected character in stream: @", 0, 7, 7},
      {"{\n\t\"a\" : 1,\n\t\"b\" : @\n}", kScan, "Unexpected character in stream: @", 2, 7, 19},
      {std::string("{\"a\":1\0}", 8), kParse, "Unexpected character in NUMBER token: 1", 0, 5,
       5},  // what() ends at the zero byte,
      {"{\"a\":\x80}", kScan, "Unexpected character in stream: \x80", 0, 5, 5},
  };
  for (const Fault& f : faults) ExpectFault(f);
}

TEST(JsonReader, LimitsOnOutsideInput) {
  Reader::Limits limits;
  // The outermost object is level one, and objects and arrays count alike.
  limits.maxDepth = 3;
  Object object;
  Reader::Read("{\"a\":[[1]]}", object, limits);  // exactly three levels
  // The brackets at offsets 5, 6 and 7 are levels two, three and four, so the third one is the
  // fault.
  ExpectFault({"{\"a\":[[[1]]]}", false, "Nesting too deep", 0, 7, 7}, limits);
  ExpectFault({"{\"a\":[{\"b\":{}}]}", false, "Nesting too deep", 0, 11, 11}, limits);
  // The whole text is scanned before its grammar is judged: a nesting too deep after a fault
  // of the grammar is the fault.
  ExpectFault({"{\"a\":1,} [[[[", false, "Nesting too deep", 0, 12, 12}, limits);
  // With no level allowed even the empty text is refused, and for its nesting rather than for the
  // missing object.
  limits.maxDepth = 0;
  ExpectFault({"", false, "Nesting too deep", 0, 0, 0}, limits);

  // Starts again from the defaults, as a depth of 0 would refuse the next texts before their size
  // could matter.
  limits = Reader::Limits();
  // The limit is inclusive: the text of four bytes is read, the one of five is refused.
  limits.maxBytes = 4;
  Reader::Read("{  }", object, limits);
  ExpectFault({"{   }", true, "Text too long", 0, 0, 0}, limits);

  // The default depth holds hostile nesting without exhausting the stack.
  std::string deep = "{\"a\":" + std::string(100000, '[');
  // The opening part is 5 bytes long and its brace is level one, so the bracket at offset 5 is
  // level two and the one at 5 + 255 is level 257. The default therefore allows 256 levels.
  ExpectFault({deep, false, "Nesting too deep", 0, 5 + 255, 5 + 255});
}

TEST(JsonReader, HostileNestingIsRefusedWhileScanning) {
  // The nesting fault is found by the scan, which keeps no values: the bad
  // byte at the very end is never reached.
  std::string text = "{\"a\":" + std::string(16u << 20, '[') + "@";
  // Reaching the @ or refusing the text for its length would raise a scan fault. The nesting fault
  // is a parse fault, so the false here tells them apart.
  ExpectFault({text, false, "Nesting too deep", 0, 5 + 255, 5 + 255});
}

TEST(JsonReader, ContainersAreSizedByTheScan) {
  // A container must count only its direct elements: [2,3] adds one to the size of the list, not
  // three.
  Object object = Read("{\"list\":[1,[2,3],{\"k\":[]},\"x\",[]],\"e\":{}}");
  const Array& list = object["list"].ConstCast<Array>();
  // Fatal on purpose, because the iterator steps below would run past the end of a shorter list.
  ASSERT_EQ(list.Size(), 5u);
  EXPECT_EQ((list.begin() + 1)->ConstCast<Array>().Size(), 2u);
  EXPECT_TRUE((list.begin() + 4)->ConstCast<Array>().Empty());
  EXPECT_TRUE(object["e"].ConstCast<Object>().Empty());
}

TEST(JsonReader, LargeObjectsFindDuplicatesAmongAllTheirMembers) {
  // The text is left ending in a comma, so that each use below can add its own last member and
  // closing brace.
  std::string text = "{";
  for (int i = 0; i < 1000; ++i)
    text += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  Object object = Read(text + "\"last\":0}");
  EXPECT_EQ(object.Size(), 1001u);
  EXPECT_EQ(object["m999"], UnknownElement(999));
  // The repeated name comes right after the shared text, so its offset is the length of that text.
  // With no line feed in it the column is the same number.
  ExpectFault({text + "\"m3\":0}", false, "Duplicate object member token: m3", 0,
               static_cast<uint32_t>(text.size()), static_cast<uint32_t>(text.size())});
}

TEST(JsonReader, NumbersReadTheSameInEveryLocale) {
  // Must stay alive through the whole test, since its destructor brings the "C" locale back.
  Quillmar::Testing::ScopedCommaLocale comma;
  if (!comma.Ok()) GTEST_SKIP() << "no locale could be built";
  // Without this check the test would also pass under a locale with a decimal point and prove
  // nothing.
  ASSERT_EQ(std::strtod("2,5", nullptr), 2.5);  // the locale is in force
  EXPECT_EQ(Read("{\"n\":2.5,\"m\":-1e-3}"), Read("{\"n\":2.5,\"m\":-0.001}"));
  // Compares with a constant from the compiler. The line above reads both sides at run time, so a
  // reader that cut both numbers at the point in the same way could go unnoticed there.
  EXPECT_EQ(Read("{\"n\":2.5}")["n"], UnknownElement(2.5));
  // The comma stays a separator even in this locale: the number ends at 2, and the 5 stands where
  // a member name has to come.
  ExpectFault({"{\"a\":2,5}", false, "Unexpected token: 5", 0, 7, 7});
}

TEST(JsonReader, TheDefaultSizeIsTheHttpBodyLimit) {
  // Ties two limits defined in different places, so a change to just one of them fails here.
  EXPECT_EQ(Reader::Limits().maxBytes, static_cast<size_t>(HttpProtocol::Limits().body));
}

TEST(JsonReader, MembersBeforeAFaultStay) {
  Object object;
  // Member a is complete before the fault and stays. Member b is not added, not even with the part
  // of its array already read.
  EXPECT_THROW(Reader::Read("{\"a\":1,\"b\":[2,}", object), Reader::ParseException);
  EXPECT_EQ(object, One("a", 1));
}

// Names are checked against what the caller's object already holds, not just within the text. The
// caller's value 1 must survive the refused 3.
TEST(JsonReader, ANameAlreadyInTheCallersObjectIsADuplicate) {
  Object object;
  object["a"] = 1;
  try {
    Reader::Read("{\"b\":2,\"a\":3}", object);
    FAIL() << "no fault";
  } catch (const Reader::ParseException& e) {
    EXPECT_STREQ(e.what(), "Duplicate object member token: a");
  }
  EXPECT_EQ(object["a"], UnknownElement(1));
}

// One text fails in the scan and the other in the grammar, so a caller that catches Exception gets
// both kinds.
TEST(JsonReader, FaultsAreJsonExceptions) {
  Object object;
  EXPECT_THROW(Reader::Read("{\"a\":?}", object), Exception);
  EXPECT_THROW(Reader::Read("{\"a\":}", object), Exception);
}

TEST(JsonRoundTrip, WrittenTextReadsBackEqual) {
  Object inner;
  inner["names \"quoted\" \\ and\ttabbed\x02"] =
      std::string("value\n\"x\"\\\b\f\r\t\x01\x00\xff", 16);
  inner["empty"] = Object();
  Array list;
  // The numbers in this test survive six decimals. A value like 0.0000004 would be written
  // 0.000000 and read back as 0, and not-a-number would come back as null, so neither could
  // compare equal.
  list.Insert(-0.25);
  list.Insert(1e300);
  // Written as -1e999, which overflows back to negative infinity when read.
  list.Insert(-HUGE_VAL);
  list.Insert(true);
  list.Insert(Null());
  list.Insert(Array());
  list.Insert(inner);
  Object object;
  object["list"] = list;
  object["n"] = 123456.5;
  std::string text;
  Writer::Write(object, text);
  Object back = Read(text);
  EXPECT_EQ(back, object);
  std::string again;
  Writer::Write(back, again);
  // Equal values alone would not show a change in the text, so the second writing must match the
  // first byte for byte.
  EXPECT_EQ(again, text);
}

// Spacing and number style of the input are not kept, while member order is: b stays before a, and
// 1 becomes 1.000000.
TEST(JsonRoundTrip, ReadTextIsWrittenInTheFixedForm) {
  EXPECT_EQ(
      [] {
        std::string text;
        Writer::Write(Read("{ \"b\" : [ 1 , \"x\" ] , \"a\" : { } }"), text);
        return text;
      }(),
      "{\n\t\"b\" : [\n\t\t1.000000,\n\t\t\"x\"\n\t],\n\t\"a\" : {}\n}");
}

}  // namespace
}  // namespace json
