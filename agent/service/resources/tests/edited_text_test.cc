// A text made of ranges of the text before and new bytes: whether it is made in the room of the
// text before or copied together afresh, it is the ranges and new bytes in their order.
#include "agent/service/resources/EditedText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vedev {
namespace {

// One step of a text: a range of the text before (`text` empty) or new bytes.
struct Step {
  size_t from;
  size_t bytes;
  const char* text;
};

TEST(EditedTextTest, TheTextIsItsRangesAndNewBytesInOrder) {
  const std::string kBefore = "{one,two,three,four}";
  struct Case {
    const char* what;
    std::vector<Step> steps;
    const char* expected;
  };
  const Case cases[] = {
      {"nothing changed", {{0, 20, ""}}, "{one,two,three,four}"},
      {"the same bytes written anew at both ends", {{0, 0, "{"}, {1, 18, ""}, {0, 0, "}"}},
       "{one,two,three,four}"},
      {"a longer middle", {{0, 5, ""}, {0, 0, "TWO-TWO"}, {8, 12, ""}},
       "{one,TWO-TWO,three,four}"},
      {"a shorter middle", {{0, 5, ""}, {0, 0, "2"}, {8, 12, ""}}, "{one,2,three,four}"},
      {"a range left out", {{0, 5, ""}, {9, 11, ""}}, "{one,three,four}"},
      {"new bytes at the front", {{0, 0, "[x]"}, {0, 20, ""}}, "[x]{one,two,three,four}"},
      {"new bytes at the end", {{0, 20, ""}, {0, 0, "[x]"}}, "{one,two,three,four}[x]"},
      {"ranges that meet are one", {{0, 4, ""}, {4, 16, ""}}, "{one,two,three,four}"},
      {"changes all over", {{0, 1, ""}, {0, 0, "1"}, {4, 5, ""}, {0, 0, "3333333"}, {14, 6, ""}},
       "{1,two,3333333,four}"},
      {"ranges out of order", {{15, 4, ""}, {0, 0, ","}, {1, 3, ""}}, "four,one"},
      {"no range at all", {{0, 0, "fresh"}}, "fresh"},
      {"much longer than the room before",
       {{0, 5, ""}, {0, 0, "0123456789012345678901234567890123456789"}, {8, 12, ""}},
       "{one,0123456789012345678901234567890123456789,three,four}"},
  };
  EditedText edited;
  for (const Case& test : cases) {
    std::string before = kBefore;
    before.shrink_to_fit();
    std::string into = "left over";
    edited.Begin();
    for (const Step& step : test.steps) {
      if (step.text[0] != '\0') {
        edited.New() += step.text;
      } else {
        edited.Copy(step.from, step.bytes);
      }
    }
    EXPECT_EQ(edited.Size(), std::string(test.expected).size()) << test.what;
    edited.Finish(before, into);
    EXPECT_EQ(into, test.expected) << test.what;
  }
}

}  // namespace
}  // namespace Vedev
