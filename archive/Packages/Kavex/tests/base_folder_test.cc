// Paths inside the archive library's base folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/internal/BaseFolder.h"

namespace Quillmar::File {
namespace {

class BaseFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quillmar-base-XXXXXX";
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array, and
    // m_dir copies it only afterwards.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    KFileSetBasePath((m_dir + "/game").c_str());
  }
  void TearDown() override {
    // The base path outlives the fixture object, so it is set anew before the folder it points
    // into is removed.
    KFileSetBasePath("");
    rmdir(m_dir.c_str());
  }
  std::string m_dir;
};

TEST_F(BaseFolderTest, TheFileNameOfAnyPathLandsInTheBaseFolder) {
  struct Case {
    const char* path;
    std::string expected;
  };
  // Both kinds of slash separate folders, even mixed in one path, and only what follows the last
  // one is kept, with its case. Leading ".." parts therefore cannot lead out of the base folder.
  const Case cases[] = {
      {"C:\\Games\\Data\\a.kvx", m_dir + "/game/a.kvx"},
      {"Data/sub/b.kvx", m_dir + "/game/b.kvx"},
      {"/elsewhere/Mixed\\c.KVX", m_dir + "/game/c.KVX"},
      {"plain.kvx", m_dir + "/game/plain.kvx"},
      {"../../up.kvx", m_dir + "/game/up.kvx"},
  };
  for (const Case& c : cases) {
    // The filler text makes a call that answers true without writing anything fail the comparison.
    char out[1024] = "unchanged";
    ASSERT_TRUE(FileNameInBaseFolder(c.path, out)) << c.path;
    EXPECT_EQ(std::string(out), c.expected) << c.path;
  }
  char out[1024];
  EXPECT_FALSE(FileNameInBaseFolder(nullptr, out));
  EXPECT_FALSE(FileNameInBaseFolder("a.kvx", nullptr));
}

TEST_F(BaseFolderTest, FollowsTheBasePathAsItIsNow) {
  char out[1024];
  KFileSetBasePath((m_dir + "/other").c_str());
  ASSERT_TRUE(FileNameInBaseFolder("x/y.kvx", out));
  EXPECT_EQ(std::string(out), m_dir + "/other/y.kvx");
}

}  // namespace
}  // namespace Quillmar::File
