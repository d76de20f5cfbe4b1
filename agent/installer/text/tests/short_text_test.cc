#include <gtest/gtest.h>

#include <string>

#include "agent/installer/text/ShortText.h"

namespace Installer {
namespace {

TEST(ShortTextTest, EachTextReadsBackWhateverWasHeldBefore) {
  // In place, on the heap, a longer and a shorter heap text, back in place: each assignment
  // crosses from one kind of storage to the other or reuses it.
  const std::string texts[] = {"",
                               "Data/a.bin",
                               std::string(8, 'p'),
                               std::string(9, 'q'),
                               std::string(40, 'r'),
                               std::string(12, 's'),
                               std::string("zero\0byte", 9),
                               std::string(41, 't'),
                               ""};
  ShortText<8> text;
  EXPECT_TRUE(text.empty());
  for (const std::string& expected : texts) {
    text.Assign(expected);
    EXPECT_EQ(text.View(), expected);
    EXPECT_EQ(text.size(), expected.size());
    EXPECT_EQ(text.empty(), expected.empty());
    EXPECT_EQ(text.String(), expected);
  }
}

}  // namespace
}  // namespace Installer
