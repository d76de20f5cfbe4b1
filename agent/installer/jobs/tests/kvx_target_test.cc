// The archive repack target: entries written through it are read back file for file by the
// archive library; the archive is created under the conflict manager's working name, reopened
// when it exists, and its growth is counted as installed.
#include <gtest/gtest.h>

#include "agent/installer/archives/KVXFile.h"
#include "agent/installer/archives/testing/ArchiveWriting.h"
#include "agent/installer/jobs/KVXTarget.h"
#include "agent/installer/jobs/testing/JobsFixture.h"
#include "agent/installer/state/InstallerParameters.h"
#include "archive/Packages/Kavex/KFile.h"

namespace Installer::Testing {
namespace {

class CancellingHooks : public RecordingHooks {
 public:
  bool IsCancelRequested() override { return cancel; }
  bool cancel = false;
};

class KVXTargetTest : public PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    m_previous = SetRunHooks(&m_hooks);
    ClearInstallerParameters();
  }
  void TearDown() override {
    SetRunHooks(m_previous);
    ClearInstallerParameters();
    PipelineTest::TearDown();
  }

  // Plans and creates the archive path, as a run does before it writes.
  void Plan(KVXTarget& target) {
    ASSERT_FALSE(target.ConflictCheck().IsFailure());
    StatusVector statuses;
    ASSERT_TRUE(cm.CreateAll(statuses));
  }
  static InstallerStatus Put(KVXTarget& target, const std::string& name, const std::string& bytes) {
    KFileHandle file = nullptr;
    InstallerStatus status = target.Open(name, "", static_cast<uint32_t>(bytes.size()), "", 0, &file);
    if (status.IsFailure()) return status;
    status.Merge(target.Write(file, bytes.data(), static_cast<uint32_t>(bytes.size()), -1));
    status.Merge(target.Close(file));
    return status;
  }
  // The archive's file contents by name, read through the archive library.
  static std::string ReadEntry(const std::string& archive, const std::string& name) {
    uint64_t handle = 0;
    if (!KFileOpenArchive(archive.c_str(), 0, 0, &handle)) return "<no archive>";
    std::string out = "<missing>";
    KFileHandle file = nullptr;
    if (KFileOpenFile(handle, name.c_str(), 0, &file)) {
      out.assign(static_cast<size_t>(KFileGetFileSize(file)), '\0');
      uint32_t read = 0;
      if (!out.empty() &&
          !KFileReadFile(file, out.data(), static_cast<uint32_t>(out.size()), &read)) {
        out = "<unreadable>";
      }
      KFileCloseFile(file);
    }
    KFileCloseArchive(handle);
    return out;
  }

  // Whether the archive keeps the MD5 of the file's contents (readers and checks find damage by
  // it).
  static bool HasDigest(const std::string& archive, const std::string& name) {
    uint64_t handle = 0;
    if (!KFileOpenArchive(archive.c_str(), 0, 0, &handle)) return false;
    KFileHandle file = nullptr;
    uint8_t md5[16];
    const bool kept = KFileOpenFile(handle, name.c_str(), 0, &file) && KFileGetFileMD5(file, md5);
    KFileCloseFile(file);
    KFileCloseArchive(handle);
    return kept;
  }

  CancellingHooks m_hooks;
  IRunHooks* m_previous = nullptr;
  UninstallInfo m_uninstall;
};

TEST_F(KVXTargetTest, FilesAreCompressedUnlessTheirTypeIsCompressedAlready) {
  KVXTarget target(P("a.kvx"), 0, ReplaceResolution(), &m_uninstall);
  const struct {
    const char* name;
    bool compressed;
  } cases[] = {{"Data/Movie.ogv", false},   {"sound\\x.WAV", false},
               {"Shaders/OpenGLShaders/a.txt", false}, {"a.txt", true},
               {"noextension", true},       {"a.ogg.txt", true},
               {"dir.png/file", true},      {"a.swf", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(target.GetFileFlags(c.name, 0x400), c.compressed ? 0x600u : 0x400u);
  }
}

TEST_F(KVXTargetTest, ANewArchiveHoldsEveryFileWrittenAndItsGrowthCountsAsInstalled) {
  const std::string big(300000, 'b');
  {
    KVXTarget target(P("Data/new.kvx"), 0, ReplaceResolution(), &m_uninstall);
    Plan(target);
    // Two files open at once, each closed on its own.
    KFileHandle first = nullptr;
    KFileHandle second = nullptr;
    ASSERT_FALSE(target.Open("Data\\a.txt", "", 5, "", 0, &first).IsFailure());
    ASSERT_FALSE(target.Open("Data\\b.png", "", 3, "", 0, &second).IsFailure());
    EXPECT_NE(first, second);
    ASSERT_FALSE(target.Write(first, "alpha", 5, -1).IsFailure());
    ASSERT_FALSE(target.Close(first).IsFailure());
    ASSERT_FALSE(target.Write(second, "png", 3, -1).IsFailure());
    ASSERT_FALSE(target.Close(second).IsFailure());
    ASSERT_FALSE(Put(target, "Data\\big.bin", big).IsFailure());
    EXPECT_EQ(target.ReleaseTarget().Code(), kStatusOk);
  }
  StatusVector statuses;
  ASSERT_TRUE(cm.ResolveConflicts(statuses));
  const std::string archive = P("Data/new.kvx");
  EXPECT_EQ(ReadEntry(archive, "Data\\a.txt"), "alpha");
  EXPECT_EQ(ReadEntry(archive, "Data\\b.png"), "png");
  EXPECT_EQ(ReadEntry(archive, "Data\\big.bin"), big);
  EXPECT_TRUE(HasDigest(archive, "Data\\big.bin"));
  const uint64_t firstSize = std::filesystem::file_size(archive);
  EXPECT_EQ(InstalledByteCount(), firstSize);
  // Compressed: far below the 300000 bytes written.
  EXPECT_LT(firstSize, 100000u);

  // A later run adds to the existing archive; only the growth counts.
  cm.Reset();
  ResetInstalledByteCount();
  {
    KVXTarget target(archive, 0, ReplaceResolution(), &m_uninstall);
    Plan(target);
    ASSERT_FALSE(Put(target, "Data\\c.txt", std::string(50000, 'c')).IsFailure());
    EXPECT_EQ(target.ReleaseTarget().Code(), kStatusOk);
  }
  ASSERT_TRUE(cm.ResolveConflicts(statuses));
  EXPECT_EQ(ReadEntry(archive, "Data\\a.txt"), "alpha");
  EXPECT_EQ(ReadEntry(archive, "Data\\c.txt"), std::string(50000, 'c'));
  EXPECT_EQ(InstalledByteCount(), std::filesystem::file_size(archive) - firstSize);
}

TEST_F(KVXTargetTest, TheFormatVersionSettingMakesAVersionThreeArchive) {
  for (int32_t version : {0, 3}) {
    SCOPED_TRACE(version);
    cm.Reset();
    const std::string name = "v" + std::to_string(version) + ".kvx";
    KVXTarget target(P(name), version, ReplaceResolution(), &m_uninstall);
    Plan(target);
    uint64_t archive = 0;
    ASSERT_FALSE(target.GetKVXArchive(&archive).IsFailure());
    EXPECT_EQ(KFileGetArchiveFormatVersionWord(archive) == 3, version == 3);
    ASSERT_FALSE(Put(target, "x", "x").IsFailure());
    EXPECT_EQ(target.ReleaseTarget().Code(), kStatusOk);
  }
}

TEST_F(KVXTargetTest, FailuresNameTheArchiveAndTheFile) {
  GetLocalizationTable().Define("CouldntOpenFile%s", "cannot open %s");
  // A file that is not an archive is never written over.
  Write("broken.kvx", "this is not an archive");
  KVXTarget broken(P("broken.kvx"), 0, ReplaceResolution(), &m_uninstall);
  Plan(broken);
  KFileHandle file = nullptr;
  const InstallerStatus status = broken.Open("a.txt", "", 1, "", 0, &file);
  EXPECT_EQ(status.Code(), kStatusError);
  EXPECT_NE(status.Message().find("(KVXTarget::Open/KFile)"), std::string::npos)
      << status.Message();
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(broken.ReleaseTarget().Code(), kStatusOk);

  KVXTarget target(P("good.kvx"), 0, ReplaceResolution(), &m_uninstall);
  Plan(target);
  const InstallerStatus unnamed = target.Open("", "", 1, "", 0, &file);
  EXPECT_EQ(unnamed.Code(), kStatusError);
  EXPECT_NE(unnamed.Message().find("cannot open <unknown>"), std::string::npos)
      << unnamed.Message();
  EXPECT_EQ(target.ReleaseTarget().Code(), kStatusOk);
  StatusVector statuses;
  ASSERT_TRUE(cm.ResolveConflicts(statuses));
  EXPECT_EQ(Read(P("broken.kvx")), "this is not an archive");
}

TEST_F(KVXTargetTest, AReleaseAfterACancelClosesTheArchiveButCountsNothing) {
  KVXTarget target(P("c.kvx"), 0, ReplaceResolution(), &m_uninstall);
  Plan(target);
  ASSERT_FALSE(Put(target, "a.txt", "alpha").IsFailure());
  m_hooks.cancel = true;
  EXPECT_EQ(target.ReleaseTarget().Code(), kStatusOk);
  EXPECT_EQ(InstalledByteCount(), 0u);
}

TEST_F(KVXTargetTest, AFileOfAnotherArchiveIsCopiedInWhole) {
  const std::string text(20000, 'q');
  ASSERT_TRUE(WriteArchive(P("../source.kvx"), {{"Data\\q.txt", {text, kCompressed}},
                                                {"Data\\plain.bin", {"plain", 0}}}));
  uint64_t source = 0;
  ASSERT_TRUE(KFileOpenArchive(P("../source.kvx").c_str(), 0, 0, &source));
  KVXTarget target(P("copy.kvx"), 0, ReplaceResolution(), &m_uninstall);
  Plan(target);
  for (const char* name : {"Data\\q.txt", "Data\\plain.bin"}) {
    KVXFile file;
    ASSERT_FALSE(file.Open(name, source).IsFailure());
    EXPECT_EQ(target.DoKVXCopy(file, name).Code(), kStatusOk);
  }
  EXPECT_EQ(target.ReleaseTarget().Code(), kStatusOk);
  KFileCloseArchive(source);
  StatusVector statuses;
  ASSERT_TRUE(cm.ResolveConflicts(statuses));
  EXPECT_EQ(ReadEntry(P("copy.kvx"), "Data\\q.txt"), text);
  EXPECT_EQ(ReadEntry(P("copy.kvx"), "Data\\plain.bin"), "plain");
}

}  // namespace
}  // namespace Installer::Testing
