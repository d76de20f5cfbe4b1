// Known folders follow the desktop's environment variables and are made when missing.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "platform/KnownFolders.h"

namespace Quillmar::Platform {
namespace {

TEST(KnownFolders, EnvironmentAndOverridesPickTheFolder) {
  char pattern[] = "/tmp/quillmar-known-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string base = pattern;
  const char* saved = getenv("XDG_DATA_HOME");
  const std::string savedValue = saved ? saved : "";
  setenv("XDG_DATA_HOME", (base + "/data/").c_str(), 1);

  std::string folder;
  ASSERT_TRUE(GetKnownFolder(KnownFolder::kSharedData, &folder));
  EXPECT_EQ(folder, base + "/data");
  struct stat status;
  EXPECT_EQ(stat(folder.c_str(), &status), 0);  // made when missing

  const char* home = getenv("HOME");
  const std::string savedHome = home ? home : "";
  setenv("HOME", base.c_str(), 1);
  setenv("XDG_DATA_HOME", "relative/ignored", 1);  // not absolute: falls back to the home
  ASSERT_TRUE(GetKnownFolder(KnownFolder::kSharedData, &folder));
  EXPECT_EQ(folder, base + "/.local/share");
  if (home)
    setenv("HOME", savedHome.c_str(), 1);
  else
    unsetenv("HOME");

  SetKnownFolderForTesting(KnownFolder::kSharedData, base + "/fixed");
  ASSERT_TRUE(GetKnownFolder(KnownFolder::kSharedData, &folder));
  EXPECT_EQ(folder, base + "/fixed");
  SetKnownFolderForTesting(KnownFolder::kSharedData, "");

  if (saved)
    setenv("XDG_DATA_HOME", savedValue.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(system(("rm -rf '" + base + "'").c_str()), 0);
}

}  // namespace
}  // namespace Quillmar::Platform
