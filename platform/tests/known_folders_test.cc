// Known folders follow the desktop's environment variables and are made when missing; the
// temporary items of each user stay that user's own in a shared temporary folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

#include "platform/KnownFolders.h"
#include "platform/Testing/RunAsNobody.h"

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

// Sets an environment variable (nullopt: removes it) for the life of the object.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value) : m_name(name) {
    if (const char* old = getenv(name)) m_old = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (m_old) {
      setenv(m_name, m_old->c_str(), 1);
    } else {
      unsetenv(m_name);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

TEST(KnownFolders, TemporaryItemsInASharedFolderAreEachUsersOwn) {
  if (!Testing::CanRunAsNobody()) GTEST_SKIP() << "needs root to become nobody";
  char pattern[] = "/tmp/quillmar-known-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string shared = std::string(pattern) + "/tmp";
  ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);  // as /tmp is
  ASSERT_EQ(chmod(pattern, 0755), 0);
  const std::string nobodys = shared + "/quillmar-65534";
  auto OwnerAndMode = [](const std::string& path) {
    struct stat status{};
    if (lstat(path.c_str(), &status) != 0) return std::string("missing");
    return std::to_string(status.st_uid) + " " + std::to_string(status.st_mode & 07777);
  };
  // 0: the user's folder (0700, its own); 1: no folder; 2: another one.
  auto NobodysFolder = [&] {
    return Testing::RunAsNobody([&] {
      std::string folder;
      if (!GetKnownFolder(KnownFolder::kTemporaryItems, &folder)) return 1;
      return folder == nobodys ? 0 : 2;
    });
  };
  {
    ScopedVariable runtime("XDG_RUNTIME_DIR", std::nullopt);
    ScopedVariable temporary("TMPDIR", shared + "/");
    std::string folder;
    ASSERT_TRUE(GetKnownFolder(KnownFolder::kTemporaryItems, &folder));
    EXPECT_EQ(folder, shared + "/quillmar-" + std::to_string(geteuid()));
    EXPECT_EQ(OwnerAndMode(folder), std::to_string(geteuid()) + " 448");  // 0700
    // Another user beside it gets a folder of its own.
    EXPECT_EQ(NobodysFolder(), 0);
    EXPECT_EQ(OwnerAndMode(nobodys), "65534 448");
    // Its own folder that others could enter is closed to them again.
    ASSERT_EQ(chmod(nobodys.c_str(), 0777), 0);
    EXPECT_EQ(NobodysFolder(), 0);
    EXPECT_EQ(OwnerAndMode(nobodys), "65534 448");

    // A folder that someone else put at the user's name, or a link there (even to a folder of
    // the user's), is never used: the user gets a private folder in its cache folder instead.
    const std::string cache = std::string(pattern) + "/cache";
    ASSERT_EQ(mkdir(cache.c_str(), 0700), 0);
    ASSERT_EQ(chown(cache.c_str(), Testing::kNobody, Testing::kNobody), 0);
    ScopedVariable cacheHome("XDG_CACHE_HOME", cache);
    auto PrivateFolder = [&] {
      return Testing::RunAsNobody([&] {
        std::string folder;
        std::string again;
        if (!GetKnownFolder(KnownFolder::kTemporaryItems, &folder)) return 1;
        if (folder.rfind(cache + "/quillmar-tmp-", 0) != 0) return 2;
        struct stat status{};
        if (lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
            status.st_uid != Testing::kNobody || (status.st_mode & 07777) != 0700)
          return 3;
        // The process keeps to it, and looking it up names it too.
        if (!GetKnownFolder(KnownFolder::kTemporaryItems, &again) || again != folder) return 4;
        if (!FindKnownFolder(KnownFolder::kTemporaryItems, &again) || again != folder) return 5;
        return 0;
      });
    };
    ASSERT_EQ(rmdir(nobodys.c_str()), 0);
    ASSERT_EQ(mkdir(nobodys.c_str(), 0700), 0);
    ASSERT_EQ(chmod(nobodys.c_str(), 0777), 0);
    EXPECT_EQ(PrivateFolder(), 0);
    EXPECT_EQ(OwnerAndMode(nobodys), "0 511");  // root's 0777, left as it was
    ASSERT_EQ(rmdir(nobodys.c_str()), 0);
    const std::string elsewhere = std::string(pattern) + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    ASSERT_EQ(chown(elsewhere.c_str(), Testing::kNobody, Testing::kNobody), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), nobodys.c_str()), 0);
    EXPECT_EQ(PrivateFolder(), 0);
    // A file at the name does not stop it either.
    ASSERT_EQ(unlink(nobodys.c_str()), 0);
    std::ofstream(nobodys) << "squat";
    EXPECT_EQ(PrivateFolder(), 0);
    // Without a cache folder of its own there is no folder at all.
    ASSERT_EQ(chown(cache.c_str(), 0, 0), 0);
    EXPECT_EQ(NobodysFolder(), 1);
  }
  {
    // The desktop's runtime folder is the user's own already: used as it is.
    ScopedVariable runtime("XDG_RUNTIME_DIR", std::string(pattern) + "/run");
    std::string folder;
    ASSERT_TRUE(GetKnownFolder(KnownFolder::kTemporaryItems, &folder));
    EXPECT_EQ(folder, std::string(pattern) + "/run");
  }
  EXPECT_EQ(system(("rm -rf '" + std::string(pattern) + "'").c_str()), 0);
}

}  // namespace
}  // namespace Quillmar::Platform
