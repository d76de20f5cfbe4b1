/*
 * Checks that ownership of a path can be handed to a named user or to the login user, against real
 * files in a temporary folder. Each test reads the owner back with lstat, so a link and its target
 * are told apart. Changing owners takes superuser rights, so the tests that depend on them skip
 * themselves otherwise, while the checks for bad arguments run under any user.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/System/File/FileOwner.h"

namespace Quillmar::File {
namespace {

// A fresh folder with one file and a symbolic link to it, removed with the test.
class FileOwnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quillmar-owner-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_folder = pattern;
    m_file = m_folder + "/file";
    m_link = m_folder + "/link";
    std::FILE* file = std::fopen(m_file.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    ASSERT_EQ(symlink(m_file.c_str(), m_link.c_str()), 0);
  }
  // The folder has to be empty before rmdir can remove it, so the link and the file go first.
  void TearDown() override {
    unlink(m_link.c_str());
    unlink(m_file.c_str());
    rmdir(m_folder.c_str());
  }

  // Does not follow a symbolic link: for m_link it answers the link's own owner. On failure the
  // test is marked failed and a zeroed record is returned.
  static struct stat Lstat(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info;
  }

  std::string m_folder, m_file, m_link;
};

// Has to be the number the system's user "nobody" resolves to, because the tests hand files over
// by name and compare by number.
constexpr uid_t kNobody = 65534;

TEST_F(FileOwnerTest, GivesThePathItselfToTheNamedUserAndKeepsItsGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser may give files away";
  const gid_t group = Lstat(m_file).st_gid;

  ASSERT_TRUE(ChownToUser(m_link.c_str(), "nobody"));
  EXPECT_EQ(Lstat(m_link).st_uid, kNobody);
  EXPECT_EQ(Lstat(m_file).st_uid, 0u);  // the link's target stays as it was

  ASSERT_TRUE(ChownToUser(m_file.c_str(), "nobody"));
  EXPECT_EQ(Lstat(m_file).st_uid, kNobody);
  EXPECT_EQ(Lstat(m_file).st_gid, group);
}

TEST_F(FileOwnerTest, FailsWithoutAPathAUserOrAFile) {
  EXPECT_FALSE(ChownToUser(nullptr, "nobody"));
  EXPECT_FALSE(ChownToUser(m_file.c_str(), nullptr));
  EXPECT_FALSE(ChownToUser(m_file.c_str(), "no-such-user-of-quillmar"));
  EXPECT_FALSE(ChownToUser((m_folder + "/missing").c_str(), "nobody"));
  EXPECT_FALSE(ChownToLoginUser(nullptr));
}

// Rights given up with setuid cannot be taken back, so a child process gives them up and the test
// process stays superuser. The child reports by exit status: 0 when the change was refused, 1 when
// it was granted, 2 when it could not become the other user.
TEST_F(FileOwnerTest, AnUnprivilegedProcessMayNotGiveAFileAway) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to become another user";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: once the user id is changed, the process may no longer change its
    // group.
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    // The file belongs to the superuser; neither nobody nor the superuser may be made its owner.
    _exit(ChownToUser(m_file.c_str(), "nobody") ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit status has a meaning only if the child ended by itself and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Lstat(m_file).st_uid, 0u);
}

TEST_F(FileOwnerTest, LoginUserIsTheSessionsLoginName) {
  const char* login = getlogin();
  if (login == nullptr) {
    // No session (a service or a container): nothing to give the file to.
    EXPECT_FALSE(ChownToLoginUser(m_file.c_str()));
    return;
  }
  const passwd* user = getpwnam(login);
  // The expected owner comes from the user database, so a login name unknown there cannot be
  // checked.
  if (user == nullptr || geteuid() != 0) GTEST_SKIP() << "needs the superuser and a known login";
  ASSERT_TRUE(ChownToLoginUser(m_file.c_str()));
  EXPECT_EQ(Lstat(m_file).st_uid, user->pw_uid);
}

}  // namespace
}  // namespace Quillmar::File
