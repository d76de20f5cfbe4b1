// Shared system utilities: conversions as tables, system versions, access checks with the probe
// beside the path, the permission repair, the data folders and problem reports.
#include "shared/System/System.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/System/File/testing/FileTestSupport.h"
#include "platform/OSInfo.h"
#include "platform/Testing/RunAsNobody.h"
#include "shared/Json/testing/CommaLocale.h"
#include "shared/System/Report.h"

namespace {

using Quillmar::Testing::CanRunAsNobody;
using Quillmar::Testing::kNobody;
using Quillmar::Testing::RunAsNobody;

TEST(SharedConversions, NumbersFromText) {
  struct Case {
    const char* text;
    int32_t value;
    int64_t value64;
  };
  const Case cases[] = {
      {"42", 42, 42},
      {" \t\n-17x", -17, -17},
      {"+5", 5, 5},
      {"", 0, 0},
      {nullptr, 0, 0},
      {"abc", 0, 0},
      {"- 5", 0, 0},
      {"2147483647", 2147483647, 2147483647},
      {"2147483648", INT32_MAX, 2147483648LL},
      {"-2147483648", INT32_MIN, -2147483648LL},
      {"-99999999999999999999", INT32_MIN, INT64_MIN},
      {"9223372036854775807", INT32_MAX, INT64_MAX},
      {"99999999999999999999", INT32_MAX, INT64_MAX},
      {"007.9", 7, 7},
  };
  for (const Case& c : cases) {
    const char* shown = c.text != nullptr ? c.text : "<null>";
    EXPECT_EQ(Quillmar::Util::ParseInt(c.text), c.value) << shown;
    EXPECT_EQ(Quillmar::Util::ParseInt64(c.text), c.value64) << shown;
  }
  EXPECT_EQ(Quillmar::Util::ParseInt(std::string(" 12 ")), 12);
  EXPECT_EQ(Quillmar::Util::ParseInt64(std::string("-8")), -8);
}

TEST(SharedConversions, TextFromNumbers) {
  struct Case {
    double value;
    const char* text;
  };
  for (const Case& c : {Case{2.5, "2.50"}, Case{0, "0.00"}, Case{-0.125, "-0.12"},
                        Case{1.005, "1.00"}, Case{1e20, "100000000000000000000.00"}}) {
    EXPECT_EQ(Quillmar::Util::FormatDouble(c.value), c.text);
  }
  EXPECT_EQ(Quillmar::Util::FormatInt64(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(Quillmar::Util::FormatInt64(1120), "1120");

  Quillmar::Testing::ScopedCommaLocale comma;
  if (!comma.Ok()) GTEST_SKIP() << "no locale could be built";
  EXPECT_EQ(Quillmar::Util::FormatDouble(2.5), "2.50");  // a point in every locale
}

OSVersion Version(int32_t major, int32_t minor, int32_t bugfix, int32_t build = 0,
                  int32_t servicePack = 0, int32_t servicePackMinor = 0) {
  OSVersion version;
  version.Set(major, minor, bugfix, build, servicePack, servicePackMinor);
  return version;
}

TEST(SharedOSVersion, ComparedFieldByFieldServicePackBeforeBuild) {
  struct Case {
    OSVersion a, b;
    int result;
  };
  const Case cases[] = {
      {Version(10, 6, 8, 0, 1), Version(10, 6, 8, 5), 1},
      {Version(10, 6, 8), Version(10, 6, 8), 0},
      {Version(10, 5, 9), Version(10, 6, 0), -1},
      {Version(11, 0, 0), Version(10, 9, 9), 1},
      {Version(10, 6, 8, 0, 1, 2), Version(10, 6, 8, 0, 1, 3), -1},
      {Version(10, 6, 8, 7), Version(10, 6, 8, 6), 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OSVersion::Compare(c.a, c.b), c.result) << c.a.ToString() << " " << c.b.ToString();
    EXPECT_EQ(OSVersion::Compare(c.b, c.a), -c.result);
  }
  OSVersion other = Version(1, 2, 3, 4, 5, 6);
  other.kind = 2;
  EXPECT_EQ(OSVersion::Compare(other, Version(1, 2, 3, 4, 5, 6)), 0);  // the kind is not compared
  other.Clear();
  EXPECT_EQ(OSVersion::Compare(other, OSVersion()), 0);
  EXPECT_EQ(other.kind, 2);
}

TEST(SharedOSVersion, TheRunningSystemFromThePlatformsFacts) {
  Quillmar::Platform::OSRelease release;
  release.known = true;
  release.major = 6;
  release.minor = 1;
  release.patch = 38;
  release.build = "6.1.38-4-amd64";
  Quillmar::Platform::FakeOSInfo info(release);
  Quillmar::Platform::ScopedOSInfoForTesting installed(&info);
  OSVersion version = Version(9, 9, 9, 9, 9, 9);
  version.kind = 1;
  GetSystemOSVersion(&version);
  EXPECT_EQ(OSVersion::Compare(version, Version(6, 1, 38)), 0);
  EXPECT_EQ(version.kind, OSVersion::kKindRunningSystem);
  EXPECT_EQ(GetSystemOSVersionText(), "Linux 6.1.38");

  Quillmar::Platform::FakeOSInfo unknown{Quillmar::Platform::OSRelease()};
  Quillmar::Platform::ScopedOSInfoForTesting none(&unknown);
  GetSystemOSVersion(&version);
  EXPECT_EQ(OSVersion::Compare(version, OSVersion()), 0);
}

class SharedPaths : public Quillmar::File::Testing::FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    ASSERT_EQ(chmod(m_dir.c_str(), 0755), 0);
  }
  std::string MakeFolder(const std::string& name, mode_t mode) {
    const std::string path = Path(name);
    EXPECT_EQ(mkdir(path.c_str(), mode), 0);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }
  std::string MakeFile(const std::string& name, mode_t mode) {
    WriteText(name, "x");
    EXPECT_EQ(chmod(Path(name).c_str(), mode), 0);
    return Path(name);
  }
  uint32_t Mode(const std::string& path) {
    struct stat status;
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
  }
  std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    Quillmar::File::ProcessDirFast(
        folder.c_str(), &names,
        [](const Quillmar::File::DirEntry* entry) {
          static_cast<std::vector<std::string>*>(entry->context)->push_back(entry->name);
          return true;
        },
        true);
    return names;
  }
};

TEST_F(SharedPaths, AccessRightsAsAsked) {
  const std::string file = MakeFile("file", 0644);
  const std::string tool = MakeFile("tool", 0755);
  EXPECT_TRUE(CheckPathAccess(file.c_str(), kPathReadable | kPathWritable));
  EXPECT_FALSE(CheckPathAccess(file.c_str(), kPathExecutable));
  EXPECT_TRUE(CheckPathAccess(tool.c_str(), kPathReadable | kPathExecutable));
  EXPECT_TRUE(CheckPathAccess(file.c_str(), 0));
  EXPECT_FALSE(CheckPathAccess(Path("missing").c_str(), kPathReadable));
  EXPECT_FALSE(CheckPathAccess(nullptr, kPathReadable));
  EXPECT_EQ(IsRunningAsRoot(), geteuid() == 0);
}

TEST_F(SharedPaths, TheProbeBesideThePathLeavesNothingBehind) {
  if (!CanRunAsNobody()) GTEST_SKIP() << "needs root to become nobody";
  // nobody's folder with a read-only file: not writable by the check, but the probe beside it
  // can be made. In root's folder the probe cannot be made.
  const std::string mine = MakeFolder("mine", 0755);
  ASSERT_EQ(chown(mine.c_str(), kNobody, kNobody), 0);
  const std::string readOnly = MakeFile("mine/readonly", 0444);
  ASSERT_EQ(chown(readOnly.c_str(), kNobody, kNobody), 0);
  const std::string theirs = MakeFolder("theirs", 0755);
  const std::string locked = MakeFile("theirs/locked", 0444);
  EXPECT_EQ(RunAsNobody([&] {
              return (CheckPathAccess(readOnly.c_str(), kPathWritable) ? 0 : 1) |
                     (CheckPathAccess((mine + "/").c_str(), kPathWritable) ? 0 : 2) |
                     (CheckPathAccess(locked.c_str(), kPathWritable) ? 4 : 0) |
                     (CheckPathAccess(theirs.c_str(), kPathWritable) ? 8 : 0);
            }),
            0);
  EXPECT_EQ(Listing(mine), std::vector<std::string>{"readonly"});
  EXPECT_EQ(Listing(theirs), std::vector<std::string>{"locked"});
  const std::vector<std::string> top = Listing(m_dir);
  EXPECT_EQ(top.size(), 2u);  // mine and theirs: the probe of "mine/" stood beside it, and went
}

TEST_F(SharedPaths, RepairAddsOwnerAndGroupBitsOnly) {
  const std::string top = MakeFolder("top", 0700);
  const std::string file = MakeFile("top/file", 0600);
  const std::string tool = MakeFile("top/tool", 0700);
  const std::string sub = MakeFolder("top/sub", 0300);
  const std::string deep = MakeFile("top/sub/deep", 0200);
  const std::string outside = MakeFile("outside", 0600);
  ASSERT_EQ(symlink(outside.c_str(), (top + "/link").c_str()), 0);

  EXPECT_TRUE(EnsureOpenPermissions(top.c_str()));
  EXPECT_EQ(Mode(top), 0750u);
  EXPECT_EQ(Mode(file), 0640u);
  EXPECT_EQ(Mode(tool), 0740u);
  EXPECT_EQ(Mode(sub), 0750u);
  EXPECT_EQ(Mode(deep), 0640u);
  EXPECT_EQ(Mode(outside), 0600u);  // not reached through the link

  // Already open: nothing is taken away, and the answer is true.
  const std::string open = MakeFolder("open", 0777);
  EXPECT_TRUE(EnsureOpenPermissions(open.c_str()));
  EXPECT_EQ(Mode(open), 0777u);
  EXPECT_FALSE(EnsureOpenPermissions((top + "/link").c_str()));
  EXPECT_FALSE(EnsureOpenPermissions(Path("missing").c_str()));
}

TEST_F(SharedPaths, RepairChecksEveryChange) {
  if (!CanRunAsNobody()) GTEST_SKIP() << "needs root to become nobody";
  const std::string top = MakeFolder("top", 0700);
  const std::string first = MakeFile("top/first", 0600);
  const std::string theirs = MakeFile("top/theirs", 0600);
  const std::string last = MakeFile("top/last", 0600);
  for (const std::string& path : {top, first, last})
    ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
  EXPECT_EQ(RunAsNobody([&] { return EnsureOpenPermissions(top.c_str()) ? 1 : 0; }), 0);
  EXPECT_EQ(Mode(first), 0640u);
  EXPECT_EQ(Mode(last), 0640u);
  EXPECT_EQ(Mode(theirs), 0600u);
}

TEST_F(SharedPaths, DataFoldersLiveInTheSettingsFolder) {
  setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1);
  EXPECT_EQ(GetSharedDataFolder(), Path("config/Shared/Quillmar"));
  EXPECT_EQ(GetUserPrefsPath(), Path("config"));
  EXPECT_FALSE(CanUseDataFolder(false));
  EXPECT_TRUE(EnsureDataFolder(false));
  EXPECT_TRUE(CanUseDataFolder(false));
  EXPECT_TRUE(CanUseDataFolder(true));
  ASSERT_EQ(chmod(GetSharedDataFolder().c_str(), 0300), 0);
  EXPECT_TRUE(EnsureDataFolder(false));  // present: repaired
  EXPECT_EQ(Mode(GetSharedDataFolder()), 0750u);
  unsetenv("XDG_CONFIG_HOME");
}

std::string g_sunk;

TEST(SharedReport, ProblemsGoToStandardErrorOrTheInstalledSink) {
  testing::internal::CaptureStderr();
  Quillmar::Util::ReportProblem("Damaged %s at %d\n", "file", 7);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Damaged file at 7\n");
  EXPECT_EQ(Quillmar::Util::SetProblemSink([](const char* line) { g_sunk += line; }), nullptr);
  Quillmar::Util::ReportProblem("one %s\n", "line");
  EXPECT_EQ(g_sunk, "one line\n");
  EXPECT_NE(Quillmar::Util::SetProblemSink(nullptr), nullptr);
}

}  // namespace
