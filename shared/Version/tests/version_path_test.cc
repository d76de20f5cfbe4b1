// The version services' path join.
#include <gtest/gtest.h>

#include <string>

#include "shared/Version/VersionPath.h"

namespace {

// Checks the path join against a table of folders and names, then its length limit and its use
// with one string as both input and output. The output holds old text before each table case, so a
// join that appended would fail.
TEST(VersionJoinPathTest, JoinsWithOneSeparatorAndReplacesTheOldText) {
  struct Case {
    const char* folder;
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {"/games/base", "Data/a.kvx", "/games/base/Data/a.kvx"},
      {"/games/base/", "/Data/a.kvx", "/games/base/Data/a.kvx"},
      {"", "Data/a.kvx", "Data/a.kvx"},
      {"C:\\games", "Data/a.kvx", "C:\\games\\Data\\a.kvx"},
  };
  for (const Case& c : cases) {
    std::string out = "left over";
    Version::JoinPath(out, c.folder, c.name);
    EXPECT_EQ(out, c.expected) << c.folder << " + " << c.name;
  }
}

TEST(VersionJoinPathTest, CutsAt1024CharactersAndMayWorkInPlace) {
  std::string out;
  Version::JoinPath(out, std::string(1000, 'f'), std::string(100, 'n'));
  // The full join would have 1000 + 1 + 100 = 1101 characters, so 23 of the name's 100 remain.
  EXPECT_EQ(out.size(), 1024u);
  EXPECT_EQ(out.substr(0, 1001), std::string(1000, 'f') + "/");

  std::string folder = "/base";
  Version::JoinPath(folder, folder, "file");
  EXPECT_EQ(folder, "/base/file");
}

}  // namespace
