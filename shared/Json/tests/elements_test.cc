/*
 * Tests the JSON value types on their own, with no text read or written. UnknownElement holds one
 * kind of value at a time: ConstCast views it as a given kind and throws if it holds another,
 * while Cast turns it into that kind and drops what it held. Object keeps its members in insertion
 * order under unique names, and comparison respects that order, so one equality checks both
 * content and order. MakeObject builds the sample objects from a list of members.
 */
#include "shared/Json/Elements.h"

#include <gtest/gtest.h>

namespace json {
namespace {

// Inserts in list order, which the comparisons below depend on. A name listed twice makes Insert
// throw, so a wrong sample ends the test instead of losing a member.
Object MakeObject(std::initializer_list<Object::Member> members) {
  Object object;
  for (const Object::Member& member : members) object.Insert(member);
  return object;
}

TEST(JsonElements, EachKindIsKnownByItsTestsAndDefaults) {
  EXPECT_TRUE(UnknownElement().IsNull());
  EXPECT_TRUE(UnknownElement(Object()).IsObject());
  EXPECT_TRUE(UnknownElement(Array()).IsArray());
  EXPECT_TRUE(UnknownElement(2.5).IsNumber());
  EXPECT_TRUE(UnknownElement("x").IsString());
  EXPECT_TRUE(UnknownElement(true).IsBool());
  UnknownElement number(2.5);
  EXPECT_FALSE(number.IsString());
  EXPECT_FALSE(number.IsObject());
  EXPECT_EQ(number.ConstCast<Number>().Value(), 2.5);
}

// ConstCast converts nothing: the string "5" does not pass as a number, and the failed cast must
// leave it a string.
TEST(JsonElements, ConstCastOfAnotherKindThrowsAndKeepsTheValue) {
  UnknownElement element("5");
  try {
    element.ConstCast<Number>();
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Bad cast");
  }
  EXPECT_EQ(element.ConstCast<String>().Value(), "5");
}

// A Cast to a new kind starts from that kind's default, so "5" becomes 0.0 and not 5. Cast returns
// a reference into the element, which is why the 7.0 assigned through it is found by the next Cast
// to Number.
TEST(JsonElements, CastOfAnotherKindReplacesByTheDefault) {
  UnknownElement element("5");
  EXPECT_EQ(element.Cast<Number>().Value(), 0.0);
  EXPECT_TRUE(element.IsNumber());
  element.Cast<Number>() = 7.0;
  EXPECT_EQ(element.Cast<Number>().Value(), 7.0);  // same kind: kept
  EXPECT_TRUE(element.Cast<Object>().Empty());
  element.Cast<Array>().Insert(1);
  EXPECT_EQ(element.ConstCast<Array>().Size(), 1u);
  EXPECT_EQ(element.Cast<String>().Value(), "");
  EXPECT_FALSE(element.Cast<Boolean>().Value());
  // The returned reference is not needed: the call alone turns the element into null.
  element.Cast<Null>();
  EXPECT_TRUE(element.IsNull());
}

TEST(JsonElements, CopiesAreDeepAndIndependent) {
  UnknownElement original(MakeObject({{"list", Array()}}));
  UnknownElement copy(original);
  // Changes the copy two levels down, where an array shared by both objects would show the new
  // item in the source too.
  copy.Cast<Object>()["list"].Cast<Array>().Insert("x");
  copy.Cast<Object>()["added"] = 1;
  EXPECT_TRUE(original.ConstCast<Object>()["list"].ConstCast<Array>().Empty());
  EXPECT_EQ(original.ConstCast<Object>().Size(), 1u);
  EXPECT_NE(original, copy);
}

TEST(JsonElements, AssigningFromInsideItselfKeepsACopyOfTheSource) {
  UnknownElement element(MakeObject({{"inner", MakeObject({{"a", 1}})}, {"b", 2}}));
  // The source lies inside the value being replaced. Releasing the old value before the source is
  // copied would read destroyed memory.
  element = element.ConstCast<Object>()["inner"];
  EXPECT_EQ(element, UnknownElement(MakeObject({{"a", 1}})));

  UnknownElement self("same");
  UnknownElement& alias = self;
  self = alias;
  EXPECT_EQ(self.ConstCast<String>().Value(), "same");
}

TEST(JsonObject, ModifiableIndexAppendsAMissingMemberAsNull) {
  Object object = MakeObject({{"a", 1}});
  // On a modifiable object the lookup itself is a change: the size goes from 1 to 2.
  EXPECT_TRUE(object["b"].IsNull());
  ASSERT_EQ(object.Size(), 2u);
  EXPECT_EQ(std::next(object.begin())->name, "b");
  EXPECT_EQ(object["a"], UnknownElement(1));  // present: nothing appended
  EXPECT_EQ(object.Size(), 2u);
}

TEST(JsonObject, ReadOnlyIndexOfAMissingMemberThrows) {
  // const selects the read-only index, which cannot append and so has to throw.
  const Object object = MakeObject({{"a", 1}});
  try {
    object["missing"];
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Object member not found: missing");
  }
  EXPECT_EQ(object.Size(), 1u);
}

TEST(JsonObject, InsertRefusesADuplicateNameAndKeepsTheObject) {
  Object object = MakeObject({{"a", 1}, {"b", 2}});
  object.Insert({"A", 3});  // names are case-sensitive
  try {
    // The duplicate is refused with an explicit position too, and must neither move nor overwrite
    // the existing b.
    object.Insert({"b", 9}, object.begin());
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Object member already exists: b");
  }
  EXPECT_EQ(object, MakeObject({{"a", 1}, {"b", 2}, {"A", 3}}));
}

TEST(JsonObject, InsertBeforeAPositionAndFind) {
  Object object = MakeObject({{"a", 1}, {"c", 3}});
  auto it = object.Insert({"b", 2}, object.Find("c"));
  EXPECT_EQ(it->name, "b");
  std::string order;
  for (const Object::Member& member : object) order += member.name;
  EXPECT_EQ(order, "abc");
  EXPECT_EQ(object.Find("z"), object.end());
  const Object& constant = object;
  EXPECT_EQ(constant.Find("c")->element, UnknownElement(3));
}

TEST(JsonObject, AssignmentMakesAnExactCopy) {
  // Three members are replaced by one, then one by four, so members left over from a longer target
  // or missing from a longer source would both show.
  Object target = MakeObject({{"x", 1}, {"y", 2}, {"z", 3}});
  Object shorter = MakeObject({{"a", "s"}});
  target = shorter;
  EXPECT_EQ(target, shorter);
  Object longer = MakeObject({{"p", 1}, {"q", 2}, {"r", 3}, {"s", 4}});
  target = longer;
  EXPECT_EQ(target, longer);
}

TEST(JsonElements, Equality) {
  struct Case {
    UnknownElement a, b;
    bool equal;
  };
  Array ones, onesAgain, twoOnes;
  ones.Insert(1);
  onesAgain.Insert(1.0);
  twoOnes.Insert(1);
  twoOnes.Insert(1);
  // Member order and the case of names count, and kinds are not converted: 0 differs from false
  // and "1" from 1. The integer 1 equals 1.0 because both are held as a double.
  const Case cases[] = {
      {MakeObject({{"a", 1}, {"b", 2}}), MakeObject({{"b", 2}, {"a", 1}}), false},
      {MakeObject({{"a", 1}, {"b", 2}}), MakeObject({{"a", 1}, {"b", 2}}), true},
      {MakeObject({{"a", 1}}), MakeObject({{"A", 1}}), false},
      {ones, onesAgain, true},
      {ones, twoOnes, false},
      {UnknownElement(), Null(), true},
      {UnknownElement(), false, false},
      {0, false, false},
      {"1", 1, false},
      {"abc", "abc", true},
      {Object(), Array(), false},
      {9007199254740993.0, 9007199254740992.0, true},  // past 2^53 a double loses the 1
  };
  // Each pair is compared both ways, since equality must not depend on which side a value stands.
  for (const Case& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.b == c.a, c.equal);
  }
}

}  // namespace
}  // namespace json
