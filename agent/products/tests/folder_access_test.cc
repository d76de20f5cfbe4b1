// The access check of a game folder: a tree the Vedev may fully use passes; an entry this user
// may not use fails a check and is handed to the elevated instance by a repair. Entries this
// user may not use are tried as "nobody", since the superuser may use anything.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent/products/FolderAccess.h"
#include "agent/products/tests/ProductTestSupport.h"

namespace Vedev::Testing {
namespace {

using Strings = std::vector<std::string>;

class FolderAccessTest : public ProductTest {
 protected:
  void SetUp() override {
    ProductTest::SetUp();
    m_folder = GameFolder("One");
    std::filesystem::create_directories(m_folder + "/Data/Sub");
    WriteText("Games/One/Data/Sub/a.kvx", "a");
    WriteText("Games/One/Data/b.kvx", "b");
  }
  // A fix that notes what it is asked and answers `answer`.
  std::function<int32_t(const std::string&, AccessFix)> Fix(int32_t answer) {
    return [this, answer](const std::string& path, AccessFix fix) {
      m_asked.push_back(path);
      return answer;
    };
  }
  std::string m_folder;
  Strings m_asked;
};

TEST_F(FolderAccessTest, AFolderTheVedevMayUseWhollyPasses) {
  testing::internal::CaptureStdout();
  EXPECT_TRUE(WalkFolderAccess(m_folder, false, Fix(3)));
  EXPECT_TRUE(WalkFolderAccess(m_folder, true, Fix(3)));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(m_asked.empty());
  EXPECT_FALSE(WalkFolderAccess(m_folder + "/Data/b.kvx", false, Fix(3)));  // a file
  EXPECT_FALSE(WalkFolderAccess(Path("Games/Gone"), true, Fix(3)));
  EXPECT_FALSE(WalkFolderAccess("", true, Fix(3)));
}

// Runs the walk as "nobody" in a child; the exit code carries the answer (0 false, 1 true) and
// what the fix was asked ("-" nothing, "f" folder rights, "r" file rights, more than one: "m").
std::pair<int, char> WalkAsNobody(const std::string& folder, bool repair, int32_t answer) {
  const pid_t child = fork();
  if (child == 0) {
    if (setuid(65534) != 0) _exit(100);
    char asked = '-';
    const bool result = WalkFolderAccess(folder, repair, [&](const std::string&, AccessFix fix) {
      const char what = fix == AccessFix::kFolderPermissions ? 'f' : fix == AccessFix::kFilePermissions ? 'r' : 'a';
      asked = asked == '-' ? what : 'm';
      return answer;
    });
    _exit((result ? 1 : 0) + 10 * (asked == '-' ? 0 : asked == 'f' ? 1 : asked == 'r' ? 2 : 3));
  }
  int status = 0;
  waitpid(child, &status, 0);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 99;
  const char kinds[] = {'-', 'f', 'r', 'm'};
  return {code % 10, code / 10 < 4 ? kinds[code / 10] : '?'};
}

TEST_F(FolderAccessTest, EntriesThisUserMayNotUseAreHandedToTheElevatedInstance) {
  // The whole tree open to everyone but one file of the superuser's own.
  chmod(m_dir.c_str(), 0755);
  ASSERT_EQ(system(("chmod -R a+rwX '" + Path("Games") + "'").c_str()), 0);
  EXPECT_EQ(WalkAsNobody(m_folder, false, 3), std::make_pair(1, '-'));
  // Entries the walk passes over may be anything.
  WriteText("Games/One/.DS_Store", "");
  WriteText("Games/One/Data/crash.LOG", "");
  chmod((m_folder + "/.DS_Store").c_str(), 0600);
  chmod((m_folder + "/Data/crash.LOG").c_str(), 0600);
  EXPECT_EQ(WalkAsNobody(m_folder, false, 3), std::make_pair(1, '-'));
  chmod((m_folder + "/Data/Sub/a.kvx").c_str(), 0600);
  EXPECT_EQ(WalkAsNobody(m_folder, false, 3), std::make_pair(0, '-'));
  // By the elevated instance's answer: fixed, failed (the walk goes on), not reached (it
  // stops), anything else (no judgement).
  EXPECT_EQ(WalkAsNobody(m_folder, true, 3), std::make_pair(1, 'r'));
  EXPECT_EQ(WalkAsNobody(m_folder, true, 4), std::make_pair(0, 'r'));
  EXPECT_EQ(WalkAsNobody(m_folder, true, -1), std::make_pair(0, 'r'));
  EXPECT_EQ(WalkAsNobody(m_folder, true, 7), std::make_pair(1, 'r'));
  // A folder of its own: its rights are fixed first, and the walk goes on inside it.
  chmod((m_folder + "/Data/Sub/a.kvx").c_str(), 0666);
  chmod((m_folder + "/Data/Sub").c_str(), 0700);
  EXPECT_EQ(WalkAsNobody(m_folder, false, 3), std::make_pair(0, '-'));
  EXPECT_EQ(WalkAsNobody(m_folder, true, 4), std::make_pair(0, 'f'));
}

}  // namespace
}  // namespace Vedev::Testing
