// The plain-file and fork targets: where a file goes, its options, forks and their trailers,
// the bytes counted as installed, and the bundle touched after its Info.plist.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "agent/installer/jobs/FileTargets.h"
#include "agent/installer/jobs/testing/JobsFixture.h"

namespace Installer::Testing {
namespace {

using ::testing::HasSubstr;

// Drives a plain-file target and a fork target directly, with no job pipeline between, and checks
// what lands on disk. A test first plans a destination, which makes the conflict manager create
// its working file, then opens, writes and closes through the target and reads the working path of
// pass 1. Nothing is committed here, so results are looked for under working names, not final
// ones. Both targets share one uninstall record and the fixture's conflict manager, which is reset
// before a test plans a new case.
class FileTargetTest : public PipelineTest {
 protected:
  // Plans and creates the destination, as the conflict check and CreateAll do.
  void Plan(RepackTarget& target, const std::string& destination) {
    // A warning passes as well as success. ASSERT leaves only this helper, so the calling test
    // goes on after a failure here.
    ASSERT_LE(target.ConflictCheckFile(destination).Code(), kStatusWarning);
    StatusVector statuses;
    ASSERT_TRUE(cm.CreateAll(statuses));
  }
  std::string WriteThrough(RepackTarget& target, const std::string& destination,
                           const std::string& source, const std::string& bytes,
                           const std::string& options = {}) {
    KFileHandle handle = nullptr;
    // EXPECT is used because ASSERT needs a function that returns void.
    EXPECT_TRUE(
        target.Open(destination, source, static_cast<uint32_t>(bytes.size()), options, 0, &handle)
            .IsOk());
    EXPECT_TRUE(target.Write(handle, bytes.data(), static_cast<uint32_t>(bytes.size()), -1).IsOk());
    EXPECT_TRUE(target.Close(handle).IsOk());
    return Working(1, destination);
  }

  // Declared before the targets, which take its address: members are built in this order and
  // destroyed in reverse.
  UninstallInfo m_uninstall;
  FileTarget m_file{ReplaceResolution(), &m_uninstall};
  ForkTarget m_fork{ReplaceResolution(), &m_uninstall};
};

TEST_F(FileTargetTest, FileIsWrittenUnderItsWorkingPathAndCountedInWholeUnits) {
  Plan(m_file, "Data/a.bin");
  const std::string written = WriteThrough(m_file, "Data/a.bin", "a", std::string(10000, 'x'));
  EXPECT_EQ(written, P("Data.temp/a.bin.temp"));
  EXPECT_EQ(Read(written), std::string(10000, 'x'));
  // 10000 bytes fill two units of 4096 and part of a third, so 3 * 4096 = 12288 are counted.
  EXPECT_EQ(InstalledByteCount(), 12288u);
}

TEST_F(FileTargetTest, AbortEmptiesTheFile) {
  Plan(m_file, "a");
  KFileHandle handle = nullptr;
  ASSERT_TRUE(m_file.Open("a", "a", 4, {}, 0, &handle).IsOk());
  ASSERT_TRUE(m_file.Write(handle, "abcd", 4, -1).IsOk());
  EXPECT_TRUE(m_file.Abort(handle).IsOk());
  EXPECT_EQ(Read(Working(1, "a")), "");
}

// The codes are taken only where the key stands at the start or after whole path parts and exactly
// eight characters follow. Seven or nine characters, other letter case or an empty part before the
// key do not give them.
TEST_F(FileTargetTest, TypeAndCreatorComeFromTheOptions) {
  struct Case {
    const char* options;
    bool set;
  } cases[] = {
      {"type_and_creator/ABCDWXYZ", true},  {"x/y/type_and_creator/ABCDWXYZ", true},
      {"type_and_creator/ABCDWXY", false},  {"type_and_creator/ABCDWXYZZ", false},
      {"Type_And_Creator/ABCDWXYZ", false}, {"x//type_and_creator/ABCDWXYZ", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "f" + std::to_string(n++);
    cm.Reset();
    Plan(m_file, name);
    const std::string written = WriteThrough(m_file, name, name, "z", c.options);
    TypeAndCreator codes;
    InstallerFile::GetTypeAndCreator(written, &codes);
    // The first letter is the highest byte: A is 0x41, so ABCD reads 0x41424344.
    EXPECT_EQ(codes.type == 0x41424344 && codes.creator == 0x5758595A, c.set) << c.options;
  }
}

TEST_F(FileTargetTest, ForkIsChosenByTheSourcePrefix) {
  Plan(m_fork, "Icon");
  WriteThrough(m_fork, "Icon", "data/df.Icon", "data fork");
  EXPECT_EQ(Read(Working(1, "Icon")), "data fork");
  WriteThrough(m_fork, "Icon", "RF.Icon", "resource fork");
  EXPECT_EQ(Read(Working(1, "Icon") + ".rsrc"), "resource fork");
  // The forks are counted apart: 9 and 13 bytes take one unit each.
  EXPECT_EQ(InstalledByteCount(), 2 * 4096u);

  KFileHandle handle = nullptr;
  const InstallerStatus status = m_fork.Open("Icon", "dir\\Icon", 1, {}, 0, &handle);
  EXPECT_EQ(status.Code(), kStatusError);
  EXPECT_THAT(status.Message(), HasSubstr("Couldn't identify destination fork of \"dir/Icon\""));
  EXPECT_EQ(handle, nullptr);
}

TEST_F(FileTargetTest, TrailerAtTheEndOfADataForkIsApplied) {
  // 8 bytes of data, then the 32-byte trailer: magic, unused, flags, type, creator.
  auto trailer = [](uint32_t flags) {
    std::string t(32, '\0');
    auto put = [&](size_t at, uint32_t v) {
      // Lowest byte first, so put(8, 3) makes the bytes 3, 0, 0, 0.
      for (int i = 0; i < 4; ++i) t[at + i] = static_cast<char>(v >> (8 * i));
    };
    put(0, 0x5245563A);
    put(8, flags);
    put(12, 0x54455854);
    put(16, 0x74747874);
    return t;
  };
  Plan(m_fork, "kept");
  WriteThrough(m_fork, "kept", "DF.kept", "8 bytes." + trailer(0));
  // Without flags the trailer stays part of the file: 8 + 32 = 40 bytes.
  EXPECT_EQ(Read(Working(1, "kept")).size(), 40u);

  cm.Reset();
  Plan(m_fork, "cut");
  const std::string written = WriteThrough(m_fork, "cut", "DF.cut", "8 bytes." + trailer(1 | 2));
  EXPECT_EQ(Read(written), "8 bytes.");
  TypeAndCreator codes;
  ASSERT_TRUE(InstallerFile::GetTypeAndCreator(written, &codes).IsOk());
  EXPECT_EQ(codes.type, 0x54455854u);
  EXPECT_EQ(codes.creator, 0x74747874u);
}

TEST_F(FileTargetTest, InfoPlistTouchesItsBundleUnderTheTargetPath) {
  Write("Game.app/Contents/Info.plist", "<plist/>");
  // The folder touched lies two levels above the plist and needs no .app ending, and the file name
  // may be in lower case.
  Write("Plain/Sub/info.plist", "<plist/>");
  for (const char* folder : {"Game.app", "Plain"}) {
    // A time far in the past makes a touch visible without waiting for the clock to move on.
    const struct utimbuf old { 1000, 1000 };
    ASSERT_EQ(::utime(P(folder).c_str(), &old), 0);
  }
  EXPECT_TRUE(m_file.Postflight("Game.app/Contents/Info.plist").IsOk());
  EXPECT_TRUE(m_file.Postflight("Plain/Sub/info.plist").IsOk());
  for (const char* folder : {"Game.app", "Plain"}) {
    struct stat info {};
    ASSERT_EQ(::stat(P(folder).c_str(), &info), 0);
    EXPECT_GT(info.st_mtime, 1000) << folder;
  }
  EXPECT_TRUE(m_file.Postflight("Other/readme.txt").IsOk());
}

TEST_F(FileTargetTest, ArchiveOperationsAreRefused) {
  uint64_t archive = 0;
  KFileHandle handle = nullptr;
  EXPECT_EQ(m_file.GetKVXArchive(&archive).Message(),
            "Current target is not an KVX archive. (RepackTarget::GetKVXArchive)");
  EXPECT_EQ(m_file.OpenCompressor(1, 0, &handle).DetailCode(), kDetailScriptOrArchive);
  EXPECT_EQ(m_file.SetKVXVersion(3).Code(), kStatusError);
  EXPECT_FALSE(m_file.IsArchive());
  EXPECT_FALSE(m_fork.IsBlockWritable());
}

}  // namespace
}  // namespace Installer::Testing
