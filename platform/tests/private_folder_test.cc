// Private folders on this machine's own temporary folder.
#include "platform/PrivateFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace Quillmar::Platform {
namespace {

TEST(PrivateFolderTest, NewFoldersAreTheOwnersOnlyAndExistingNamesAreRefused) {
  char pattern[] = "/tmp/quillmar-private-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  const mode_t previous = umask(0);  // as the installer runs: no creation mask
  EXPECT_TRUE(CreatePrivateFolder(root + "/mine"));
  umask(previous);
  struct stat status;
  ASSERT_EQ(stat((root + "/mine").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0700u);

  EXPECT_FALSE(CreatePrivateFolder(root + "/mine"));
  ASSERT_EQ(symlink((root + "/mine").c_str(), (root + "/link").c_str()), 0);
  EXPECT_FALSE(CreatePrivateFolder(root + "/link"));
  EXPECT_FALSE(CreatePrivateFolder(root + "/missing/below"));

  unlink((root + "/link").c_str());
  rmdir((root + "/mine").c_str());
  rmdir(root.c_str());
}

}  // namespace
}  // namespace Quillmar::Platform
