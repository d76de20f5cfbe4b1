// The platform words in patterns, and the choice of the next update archive from a folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent/products/update/Platform.h"
#include "platform/Testing/TempFolder.h"

namespace Vedev {
namespace {

// Checks the replacement of the bracketed platform words in a pattern, and which archive the
// finder chooses by the builds in the file names. Each parameterised case fills a temporary
// folder, adds a folder with an archive's name, and compares the full path found with the expected
// one. The files must exist before a finder's first FindBest, because it keeps the answer of that
// walk.
std::string In(const Quillmar::Testing::TempFolder& folder, const std::string& name) {
  return folder.Path() + "/" + name;
}

TEST(PlatformTest, TokensAreReplacedEverywhere) {
  // {OS} stands twice, so stopping after the first match would leave the last word unreplaced.
  std::string pattern = "{OS}-{CPU}/{EXT}.{PLATFORM}-{OS}";
  Platform::SubstituteTokens(pattern);
  EXPECT_EQ(pattern, "OSX-PPC/app.Mac-OSX");
  std::string empty;
  Platform::SubstituteTokens(empty);
  EXPECT_EQ(empty, "");
}

struct FinderCase {
  const char* name;
  std::vector<const char*> files;
  int32_t current;
  const char* expected;  // "" for none
};

class UpdateArchiveFinderTest : public ::testing::TestWithParam<FinderCase> {};

TEST_P(UpdateArchiveFinderTest, PicksTheArchiveToApplyNext) {
  const FinderCase& c = GetParam();
  Quillmar::Testing::TempFolder folder("finder");
  // The stream is a temporary, so each file is closed before the finder looks at the folder.
  for (const char* file : c.files) std::ofstream(In(folder, file)) << file;
  // A folder that matches the pattern is never an archive.
  std::filesystem::create_directories(In(folder, "qor-0-99999-OSX-final.KVX"));
  UpdateArchiveFinder finder(folder.Path(), c.current);
  const std::string best = finder.FindBest();
  // An empty expected name means an empty result, not the folder's own path.
  EXPECT_EQ(best, *c.expected ? In(folder, c.expected) : std::string()) << c.name;
}

// In the first case the patch 14900-15000 starts at the current build, yet the full archive to
// 15100 wins because it leads higher.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateArchiveFinderTest,
    ::testing::Values(
        FinderCase{"highest full archive above",
                   {"qor-0-15000-OSX-final.KVX", "qor-0-15100-OSX-final.KVX",
                    "qor-14900-15000-OSX-patch.KVX"},
                   14900, "qor-0-15100-OSX-final.KVX"},
        FinderCase{"nothing above and no patch from here",
                   {"qor-0-15000-OSX-final.KVX", "qor-0-15100-OSX-final.KVX",
                    "qor-14900-15000-OSX-patch.KVX"},
                   15100, ""},
        FinderCase{"a patch from the current build",
                   {"qor-14900-15000-OSX-patch.KVX", "qor-14800-14900-OSX-patch.KVX"}, 14900,
                   "qor-14900-15000-OSX-patch.KVX"},
        FinderCase{"letter case does not matter", {"QOR-0-15100-osx-FINAL.kvx"}, 0,
                   "QOR-0-15100-osx-FINAL.kvx"},
        FinderCase{"ptr archives and the other prefixes",
                   {"k2-0-300-OSX-Ptr-final.KVX", "gm3-0-200-OSX-final.KVX"}, 100,
                   "k2-0-300-OSX-Ptr-final.KVX"},
        FinderCase{"another platform or prefix does not match",
                   {"qor-0-15100-Win-final.KVX", "abc-0-15100-OSX-final.KVX",
                    "qor-0-15100-OSX-final.KVX.part"},
                   0, ""}),
    [](const ::testing::TestParamInfo<FinderCase>& info) {
      std::string name = info.param.name;
      for (char& c : name) {
        // gtest takes just letters, digits and underscores in a parameter name, so spaces become
        // underscores. The cast keeps isalnum defined for negative chars.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

TEST(UpdateArchiveFinderTest, TheFolderIsWalkedOnce) {
  Quillmar::Testing::TempFolder folder("finder");
  UpdateArchiveFinder finder(folder.Path(), 100);
  EXPECT_EQ(finder.FindBest(), "");
  std::ofstream(In(folder, "qor-0-200-OSX-final.KVX")) << "x";
  EXPECT_EQ(finder.FindBest(), "");
  // A new finder walks the folder again and sees build 200 above 100.
  EXPECT_EQ(UpdateArchiveFinder(folder.Path(), 100).FindBest(),
            In(folder, "qor-0-200-OSX-final.KVX"));
  EXPECT_EQ(UpdateArchiveFinder(In(folder, "missing"), 100).FindBest(), "");
}

}  // namespace
}  // namespace Vedev
