// Reading JSON the Vedev's way: ParseJson's one log line with 1-based places, parsed bodies, the
// tolerant member getters as tables, and the parent folder of a path.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "agent/service/base/Log.h"
#include "agent/service/util/Json.h"
#include "core/System/Log/testing/LogTestSupport.h"
#include "shared/Json/Reader.h"

namespace Vedev {
namespace {

// Checks how JSON text is parsed and read: the fault message on standard output and in the error
// log, JsonBody's verdict on a text, and the getters' answers for odd values. The fixture clears
// the log stamp around each test, since ErrorLog() builds the log's file name from it. The getter
// tests read no log and build their input with Parsed(), which goes straight to the reader. Their
// outputs start from a value that the getter must either replace or leave, so a wrong write shows
// as well as a wrong return.
class VedevParseJson : public Quillmar::Log::Testing::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    ResetLogStampForTesting();
  }
  void TearDown() override {
    ResetLogStampForTesting();
    LogTest::TearDown();
  }
  std::string ErrorLog() const {
    return ReadText(std::string("Logs/ZozuvEzaroz-") + GetLogStamp() + ".log");
  }
};

TEST_F(VedevParseJson, FaultsAreOneLogLineWithPlacesCountedFromOne) {
  struct Case {
    std::string text;
    std::string line;  // "" for none
  };
  const Case cases[] = {
      {"", ""},
      {"@",
       "JSON Parser failed to parse \" Unexpected character in stream: @ \" at line 1, "
       "offset 1\n"},
      {"{\n\t\"a\" : 1,\n\t\"b\" : @\n}",
       "JSON Parser failed to parse \" Unexpected character in stream: @ \" at line 3, offset 8\n"},
      {" \n ",
       "JSON Parser failed to parse \" Unexpected End of token stream \" at line 1, "
       "offset 1\n"},
      {"{\"a\":1,\n\"a\":2}",
       "JSON Parser failed to parse \" Duplicate object member token: a \" "
       "at line 2, offset 1\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    json::Object object;
    EXPECT_FALSE(ParseJson(c.text, object)) << c.text;
    const std::string printed = testing::internal::GetCapturedStdout();
    // The whole output is compared, so a second line would fail too, and the empty text must print
    // nothing.
    EXPECT_EQ(printed, c.line);
    if (!c.line.empty()) {
      // The log is searched and not compared, because lines of earlier cases may already be in the
      // same file.
      EXPECT_NE(ErrorLog().find(c.line), std::string::npos) << ErrorLog();
    }
  }
  json::Object object;
  EXPECT_TRUE(ParseJson("{\"ok\":true}", object));
  EXPECT_TRUE(object["ok"].IsBool());
}

TEST_F(VedevParseJson, BodiesTellAFaultyTextFromAMissingMember) {
  JsonBody empty("");
  EXPECT_FALSE(empty.IsValid());
  EXPECT_TRUE(empty.Root().Empty());
  EXPECT_EQ(ErrorLog(), "");  // no line for an empty body

  JsonBody good("{\"port\":1120}");
  EXPECT_TRUE(good.IsValid());
  uint32_t port = 0;
  EXPECT_TRUE(Json::GetUInt32(good.Root(), "port", port));
  EXPECT_EQ(port, 1120u);
  bool flag = true;
  EXPECT_FALSE(Json::GetBool(good.Root(), "missing", flag));

  // The capture only keeps the fault line out of the test's own output; its text is dropped.
  testing::internal::CaptureStdout();
  JsonBody partial("{\"a\":1,\"b\":}");
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(partial.IsValid());
  EXPECT_EQ(partial.Root().Size(), 1u);  // the member read before the fault
}

// Ignores the reader's verdict: a faulty text would come back as whatever was read before the
// fault, so callers pass valid JSON.
json::Object Parsed(const std::string& text) {
  json::Object object;
  json::Reader::Read(text, object);
  return object;
}

TEST(VedevJsonGetters, NumbersAsUnsigned32) {
  struct Case {
    const char* number;
    uint32_t value;
  };
  // The fraction is cut off towards zero and the result is held to 0..4294967295: 7.9 gives 7,
  // -0.5 and -7 give 0, and 4294967296.5 gives 4294967295. 1e999 is beyond the range of a double
  // and must land on one of the same bounds by its sign, not fail.
  const Case cases[] = {
      {"5e9", 4294967295u},
      {"4294967296.5", 4294967295u},
      {"4294967295", 4294967295u},
      {"-0.5", 0},
      {"-7", 0},
      {"7.9", 7},
      {"3.99", 3},
      {"0", 0},
      {"1e999", 4294967295u},
      {"-1e999", 0},
  };
  for (const Case& c : cases) {
    // Equals none of the expected values, so a getter that returned true without writing would be
    // caught.
    uint32_t value = 12345;
    EXPECT_TRUE(Json::GetUInt32(Parsed(std::string("{\"n\":") + c.number + "}"), "n", value));
    EXPECT_EQ(value, c.value) << c.number;
  }
  // NaN compares false with any bound, so clamping alone would not settle it, and converting it
  // straight to an integer is undefined in C++. It must still count as a number and give 0.
  json::Object nan;
  nan["n"] = std::nan("");
  uint32_t value = 9;
  EXPECT_TRUE(Json::GetUInt32(nan, "n", value));
  EXPECT_EQ(value, 0u);
}

TEST(VedevJsonGetters, WrongKindsAndMissingMembersLeaveTheOutput) {
  const json::Object object = Parsed(
      "{\"one\":1,\"text\":\"true\",\"yes\":true,\"list\":[],\"inner\":{\"k\":\"v\"},\"nil\":"
      "null}");
  bool flag = false;
  std::string text = "old";
  uint32_t number = 77;
  // Holds one member so that both outcomes show: the refused call must leave it in place, and the
  // successful one must drop it.
  json::Object inner;
  inner["keep"] = 1;
  EXPECT_FALSE(Json::GetBool(object, "one", flag));
  EXPECT_FALSE(Json::GetBool(object, "text", flag));
  EXPECT_FALSE(Json::GetBool(object, "Yes", flag));  // names are exact
  // Still the starting value after three refusals: neither the number 1 nor the text "true" is
  // converted to a bool.
  EXPECT_FALSE(flag);
  EXPECT_TRUE(Json::GetBool(object, "yes", flag));
  EXPECT_TRUE(flag);
  EXPECT_FALSE(Json::GetString(object, "one", text));
  EXPECT_FALSE(Json::GetString(object, "nil", text));
  EXPECT_EQ(text, "old");
  EXPECT_TRUE(Json::GetString(object, "text", text));
  EXPECT_EQ(text, "true");
  EXPECT_FALSE(Json::GetUInt32(object, "text", number));
  EXPECT_EQ(number, 77u);
  EXPECT_FALSE(Json::GetObject(object, "list", inner));
  EXPECT_EQ(inner.Size(), 1u);
  EXPECT_TRUE(Json::GetObject(object, "inner", inner));
  EXPECT_EQ(inner, Parsed("{\"k\":\"v\"}"));  // members replaced, not merged
}

TEST(VedevJsonGetters, KeyValueFlagsKeepWhatWasReadBeforeAMissingField) {
  const json::Object object = Parsed(
      "{\"full\":{\"key\":\"InstallPath\",\"value\":\"/Games\",\"flags\":4},"
      "\"noflags\":{\"key\":\"k\",\"value\":\"v\"},\"novalue\":{\"key\":\"k2\",\"flags\":1},"
      "\"text\":\"x\"}");
  // One record serves all the calls, so the checks also show what an earlier call left behind.
  Json::KeyValueFlags record;
  EXPECT_TRUE(Json::GetKeyValueFlags(object, "full", record));
  EXPECT_EQ(record.key, "InstallPath");
  EXPECT_EQ(record.value, "/Games");
  EXPECT_EQ(record.flags, 4u);
  // Key and value are stored before flags is missed, so the call fails with a half-changed record:
  // k and v are new, while the 4 is from "full".
  EXPECT_FALSE(Json::GetKeyValueFlags(object, "noflags", record));
  EXPECT_EQ(record.key, "k");
  EXPECT_EQ(record.value, "v");
  EXPECT_EQ(record.flags, 4u);
  // Here the read stops at value: key is already k2, but value is still the v of the call before.
  EXPECT_FALSE(Json::GetKeyValueFlags(object, "novalue", record));
  EXPECT_EQ(record.key, "k2");
  EXPECT_EQ(record.value, "v");
  EXPECT_FALSE(Json::GetKeyValueFlags(object, "text", record));
  EXPECT_FALSE(Json::GetKeyValueFlags(object, "missing", record));
}

TEST(VedevJsonGetters, IntegerLists) {
  struct Case {
    std::string value;
    bool result;
    std::vector<int32_t> list;
  };
  // Elements that are not numbers are skipped; numbers are cut towards zero and held to the
  // int32_t range, so -2.5 gives -2 and 3e9 gives INT32_MAX. An array with elements but no number
  // among them is a failure, an empty array is not.
  const Case cases[] = {
      {"[1.9, \"s\", -2.5]", true, {1, -2}},
      {"[\"a\", \"b\"]", false, {}},
      {"[]", true, {}},
      {"\"text\"", false, {99}},  // not an array: the list stays
      {"[3e9, -3e9, true, null, {}]", true, {INT32_MAX, INT32_MIN}},
  };
  for (const Case& c : cases) {
    const json::Object object = Parsed("{\"m\":" + c.value + "}");
    // The 99 must be gone after an array, even one that gives false; it stays only when the member
    // is no array.
    std::vector<int32_t> list = {99};
    EXPECT_EQ(Json::GetIntList(*object.begin(), list), c.result) << c.value;
    EXPECT_EQ(list, c.list) << c.value;
  }
}

TEST(VedevJsonGetters, TypeIgnoresTheCaseOfItsName) {
  std::string type;
  EXPECT_TRUE(Json::GetType(Parsed("{\"a\":1,\"TyPe\":\"install\",\"type\":\"x\"}"), type));
  EXPECT_EQ(type, "install");  // the first in member order
  type = "old";
  // The first name that matches decides: its value 5 is not text, so the call fails without trying
  // "Type" after it.
  EXPECT_FALSE(Json::GetType(Parsed("{\"type\":5,\"Type\":\"later\"}"), type));
  EXPECT_FALSE(Json::GetType(Parsed("{\"types\":\"x\"}"), type));
  EXPECT_EQ(type, "old");
  EXPECT_TRUE(Json::GetElementString(json::UnknownElement("s"), type));
  EXPECT_EQ(type, "s");
  EXPECT_FALSE(Json::GetElementString(json::UnknownElement(1), type));
}

TEST(VedevParentFolder, FolderPartsOfPaths) {
  struct Case {
    std::string path;
    std::string folder;
  };
  const std::string longest(kMaxParentFolder - 1, 'f');
  // The cut is at the last slash or backslash, which is itself dropped unless it is the root: a/b/
  // gives a/b, but /x gives /. A folder one byte below kMaxParentFolder comes back whole; one byte
  // more gives an empty answer, not a shortened folder.
  const Case cases[] = {
      {"a/b/c", "a/b"},
      {"/x", "/"},
      {"name", ""},
      {"a\\b", "a"},
      {"a/b/", "a/b"},
      {"/", "/"},
      {"", ""},
      {"c:\\g\\x.exe", "c:\\g"},
      {longest + "/x", longest},
      {longest + "f/x", ""},  // past 5095 bytes
  };
  for (const Case& c : cases) EXPECT_EQ(ParentFolderOf(c.path), c.folder) << c.path;
}

}  // namespace
}  // namespace Vedev
