// Private folders on this machine's own temporary folder.
#include "platform/PrivateFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace Quillmar::Platform {
namespace {

// Covers the mode of a new folder and three refusals: a name already taken by a folder, one taken
// by a link, and a parent that does not exist.
TEST(PrivateFolderTest, NewFoldersAreTheOwnersOnlyAndExistingNamesAreRefused) {
  char pattern[] = "/tmp/quillmar-private-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  // With no mask the 0700 checked below has to come from CreatePrivateFolder itself; a mask of 077
  // would hide a mode that is too wide.
  const mode_t previous = umask(0);  // as the installer runs: no creation mask
  EXPECT_TRUE(CreatePrivateFolder(root + "/mine"));
  umask(previous);
  struct stat status;
  ASSERT_EQ(stat((root + "/mine").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0700u);

  EXPECT_FALSE(CreatePrivateFolder(root + "/mine"));
  // The link leads to a folder that is itself private, so only the link at that name can be the
  // reason for the refusal.
  ASSERT_EQ(symlink((root + "/mine").c_str(), (root + "/link").c_str()), 0);
  EXPECT_FALSE(CreatePrivateFolder(root + "/link"));
  EXPECT_FALSE(CreatePrivateFolder(root + "/missing/below"));

  unlink((root + "/link").c_str());
  rmdir((root + "/mine").c_str());
  rmdir(root.c_str());
}

// The environment of one case, put back afterwards.
class ScopedVariable {
 public:
  // A null value unsets the variable for the scope. The old text is copied before setenv runs,
  // because the pointer from getenv may not survive a change of the environment.
  ScopedVariable(const char* name, const std::string* value) : m_name(name) {
    if (const char* old = getenv(name)) m_old = old;
    m_had = getenv(name) != nullptr;
    if (value != nullptr) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
  ~ScopedVariable() {
    if (m_had) setenv(m_name, m_old.c_str(), 1);
    else unsetenv(m_name);
  }

 private:
  // Only the pointer is kept, so the name must outlive this object; the callers pass literals.
  const char* m_name;
  std::string m_old;
  // Tells a variable that was unset from one that was set to empty text, so that each is put back
  // as it was.
  bool m_had = false;
};

TEST(PrivateFolderTest, TheRuntimeFolderIsOnlyEverOneNobodyElseCanUse) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
  char pattern[] = "/tmp/quillmar-runtime-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  // Past the skip above the effective user is 0, so this is "quillmar-0" below the folder named by
  // TMPDIR.
  const std::string fallback = root + "/quillmar-" + std::to_string(geteuid());
  const std::string runtime = root + "/run";
  // What stands at the runtime folder and at the fallback before the call, and what is used.
  enum Kind { kNone, kPrivate, kOpen, kOthers, kLink };
  // Puts one kind of entry at the path. A link gets a private folder as its target, so being a
  // link is all that is wrong with it.
  const auto make = [](const std::string& path, Kind kind) {
    if (kind == kNone) return;
    if (kind == kLink) {
      mkdir((path + ".target").c_str(), 0700);
      ASSERT_EQ(symlink((path + ".target").c_str(), path.c_str()), 0);
      return;
    }
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    if (kind == kOpen) {
      // A separate chmod is needed because mkdir applies the creation mask: under 022 a request
      // for 0777 would give 0755.
      ASSERT_EQ(chmod(path.c_str(), 0777), 0);
    }
    if (kind == kOthers) {
      ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    }
  };
  // An unusable runtime folder leads to the fallback, which the call makes if it is missing. The
  // last three cases spoil the fallback too, and then the call reports failure.
  const struct {
    Kind runtime;
    Kind fallback;
    const char* used;  // "run", "fallback" or "" for none
  } cases[] = {
      {kPrivate, kNone, "run"},      {kNone, kNone, "fallback"},   {kOpen, kNone, "fallback"},
      {kOthers, kPrivate, "fallback"}, {kLink, kNone, "fallback"}, {kNone, kOpen, ""},
      {kNone, kOthers, ""},          {kNone, kLink, ""},
  };
  for (const auto& c : cases) {
    make(runtime, c.runtime);
    make(fallback, c.fallback);
    const std::string named = runtime;
    ScopedVariable xdg("XDG_RUNTIME_DIR", c.runtime == kNone ? nullptr : &named);
    ScopedVariable tmp("TMPDIR", &root);
    std::string folder;
    const bool found = UserRuntimeFolder(&folder);
    const std::string expected = std::string(c.used) == "run" ? runtime
                                 : std::string(c.used) == "fallback" ? fallback
                                                                     : std::string();
    EXPECT_EQ(found, !expected.empty()) << c.runtime << " " << c.fallback;
    if (found) {
      EXPECT_EQ(folder, expected) << c.runtime << " " << c.fallback;
    }
    if (!expected.empty()) {
      struct stat facts {};
      // lstat does not follow links, so a link in place of the folder would fail the check below.
      ASSERT_EQ(lstat(expected.c_str(), &facts), 0);
      EXPECT_TRUE(S_ISDIR(facts.st_mode));
      EXPECT_EQ(facts.st_mode & 077, 0u);
      EXPECT_EQ(facts.st_uid, geteuid());
    }
    // Either path may hold a folder, a link or nothing, so each removal is tried and its failure
    // ignored. The next case needs both names free again.
    for (const std::string& path : {runtime, fallback}) {
      unlink(path.c_str());
      rmdir(path.c_str());
      rmdir((path + ".target").c_str());
    }
  }
  rmdir(root.c_str());
}

}  // namespace
}  // namespace Quillmar::Platform
