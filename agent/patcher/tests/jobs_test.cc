// Patch application jobs: loose files written only when they differ, guarded by a backup and
// reverted on a bad read; deletions; patched files into a cache; sound conversion.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "agent/patcher/FileContainer.h"
#include "agent/patcher/PatchJobs.h"
#include "agent/patcher/tests/PatcherTestSupport.h"
#include "agent/service/base/Log.h"

namespace Vedev::Testing {
namespace {

// Runs patch jobs one at a time by calling Run directly, with no patcher around them, and judges
// them by what is left on disk. The fixture writes one archive with a good entry, an entry whose
// digest is wrong and an empty one, and keeps it open for the whole test. Extract turns an entry
// into a job; the tests then compare bytes, inode numbers and the error log. The cache and sound
// tests set up their own target or converter.
class JobsTest : public PatcherTest {
 protected:
  void SetUp() override {
    PatcherTest::SetUp();
    Entry bad = Plain("bad.bin", Contents(2, 0));
    bad.md5 = MD5Of(Contents(2, 1));  // its data fail the archive's digest
    WriteArchive(Path("loose.KVX"), {Plain("file.bin", m_contents), bad, Plain("empty", {})});
    ASSERT_TRUE(KFileOpenArchive(Path("loose.KVX").c_str(), 0, 0, &m_archive));
  }
  void TearDown() override {
    KFileCloseArchive(m_archive);
    PatcherTest::TearDown();
  }

  Scoped<ExtractJob> Extract(const char* name, const std::string& path) {
    KFileHandle file = nullptr;
    EXPECT_TRUE(KFileOpenFile(m_archive, name, 0, &file)) << name;
    return MakeScoped<ExtractJob>(MakeScoped<AutocloseFile>(file), path);
  }

  // Comparing inode numbers from before and after a run tells a replaced file from one left alone,
  // even where the bytes are equal. 0 stands for no file, so a first write counts as a change too.
  static ino_t Inode(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  }
  static bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
  }

  const Bytes m_contents = Contents(1, 0, 5000);
  uint64_t m_archive = 0;
};

TEST_F(JobsTest, LooseFileIsWrittenOnlyWhenItDiffers) {
  Bytes sameSizeOther = m_contents;
  // Flips one bit and keeps the length of 5000 bytes, so a job that compared sizes alone would
  // take this file for the archive's copy.
  sameSizeOther[100] ^= 1;
  struct Case {
    const char* what;
    bool before;  // a loose file is there
    Bytes old;
    bool rewritten;
  };
  const Case cases[] = {
      {"missing", false, {}, true},
      {"the archive's copy", true, m_contents, false},
      {"same size, other bytes", true, sameSizeOther, true},
      {"other size", true, Contents(1, 0, 10), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Path("game/sub folder/file.bin");
    std::remove(path.c_str());
    if (c.before) WriteBytes(path, c.old);
    const ino_t before = Inode(path);
    auto job = Extract("file.bin", path);
    EXPECT_EQ(job->NeedsUpdate(), c.rewritten);
    EXPECT_TRUE(job->Run());
    EXPECT_EQ(ReadBytes(path), m_contents);
    EXPECT_EQ(Inode(path) != before, c.rewritten);
    EXPECT_FALSE(Exists(path + ".temp"));
    // Asked again after the run, the same job must look at the disk anew: an answer kept from
    // before would still be true in the three rewritten cases.
    EXPECT_FALSE(job->NeedsUpdate());
  }
}

TEST_F(JobsTest, NewLooseFileGetsItsFolders) {
  const std::string path = Path("game/new/deep/folder/file.bin");
  EXPECT_TRUE(Extract("file.bin", path)->Run());
  EXPECT_EQ(ReadBytes(path), m_contents);
  EXPECT_TRUE(Extract("empty", Path("game/new/empty"))->Run());
  // ReadBytes also gives no bytes for a file that is not there, so only this check shows that an
  // entry of length zero still creates its file.
  EXPECT_TRUE(Exists(Path("game/new/empty")));
  EXPECT_EQ(ReadBytes(Path("game/new/empty")), Bytes());
}

TEST_F(JobsTest, DataFailingTheirDigestLeaveTheOldFileInPlace) {
  const std::string path = Path("game/bad.bin");
  const Bytes old = Contents(9, 9, 300);
  WriteBytes(path, old);
  EXPECT_FALSE(Extract("bad.bin", path)->Run());
  EXPECT_EQ(ReadBytes(path), old);
  EXPECT_FALSE(Exists(path + ".temp"));
  EXPECT_NE(LogText(kLogErrors).find("MD5 Mismatch while reading archive file 'bad.bin'."),
            std::string::npos);

  // Without an old file there is none afterwards either.
  const std::string fresh = Path("game/fresh.bin");
  EXPECT_FALSE(Extract("bad.bin", fresh)->Run());
  EXPECT_FALSE(Exists(fresh));
  EXPECT_FALSE(Exists(fresh + ".temp"));
}

TEST_F(JobsTest, FolderInTheWayIsMovedAsideAndRemoved) {
  const std::string path = Path("game/file.bin");
  // WriteBytes makes the folders it needs, so file.bin becomes a folder with another folder and a
  // file inside. Removing it as an empty directory would fail; the job has to clear the whole
  // tree.
  WriteBytes(path + "/inner/x.txt", Bytes(5, 1));
  EXPECT_TRUE(Extract("file.bin", path)->Run());
  EXPECT_EQ(ReadBytes(path), m_contents);
  EXPECT_FALSE(Exists(path + ".temp"));
}

TEST_F(JobsTest, DeleteTouchesOnlyFiles) {
  WriteBytes(Path("game/old.txt"), Bytes(4, 2));
  WriteBytes(Path("game/folder/keep.txt"), Bytes(4, 2));
  EXPECT_TRUE(MakeScoped<DeleteJob>(Path("game/old.txt"))->Run());
  EXPECT_FALSE(Exists(Path("game/old.txt")));
  // Having nothing to delete is a success, and so is a folder, which stays with its contents;
  // neither may put a line in the error log.
  EXPECT_TRUE(MakeScoped<DeleteJob>(Path("game/never.txt"))->Run());
  EXPECT_TRUE(MakeScoped<DeleteJob>(Path("game/folder"))->Run());
  EXPECT_TRUE(Exists(Path("game/folder/keep.txt")));
  EXPECT_EQ(LogText(kLogErrors), "");
}

TEST_F(JobsTest, PatchJobWritesTheNewestVersionIntoItsCache) {
  const Bytes v0 = Contents(3, 0), v1 = Contents(3, 1);
  WriteArchive(Path("base-100.KVX"), {Plain("f.bin", v0)});
  WriteArchive(Path("base-101.KVX"), {Patch("f.bin", v0, v1)});
  uint64_t a = 0, b = 0;
  ASSERT_TRUE(KFileOpenArchive(Path("base-100.KVX").c_str(), 100, 0, &a));
  ASSERT_TRUE(KFileOpenArchive(Path("base-101.KVX").c_str(), 101, 0, &b));
  auto cache = MakeScoped<ArchiveHelper>(Path("Cache/patch-101.KVX"), 101, kKindBase, false, true,
                                         nullptr);
  ASSERT_TRUE(cache->Open(true));
  KFileHandle file = nullptr;
  // Found by name over both open archives, the patch in 101 applies to the whole file in 100, so
  // the bytes read are v1. Both have to stay open until the job has run.
  ASSERT_TRUE(KFileOpenFileByPath("f.bin", &file));
  auto source = MakeScoped<AutocloseFile>(file);
  EXPECT_TRUE(MakeScoped<PatchJob>(source, "f.bin", cache->GetArchiveHandle())->Run());
  // A second copy under the same name is refused, and says so.
  EXPECT_FALSE(MakeScoped<PatchJob>(source, "f.bin", cache->GetArchiveHandle())->Run());
  EXPECT_NE(LogText(kLogErrors).find("Failed to write 'f.bin' into its cache archive"),
            std::string::npos);
  cache.Reset();
  KFileCloseArchive(a);
  KFileCloseArchive(b);
  EXPECT_EQ(ReadFromArchive(Path("Cache/patch-101.KVX"), "f.bin"), v1);
}

TEST_F(JobsTest, OggJobHandsTheFileToTheConverter) {
  KFileHandle file = nullptr;
  ASSERT_TRUE(KFileOpenFile(m_archive, "file.bin", 0, &file));
  auto source = MakeScoped<AutocloseFile>(file);
  std::string seen;
  uint64_t seenTarget = 0;
  SoundConverter converter = [&](KFileHandle in, uint64_t target, const std::string& name) {
    seen = name;
    seenTarget = target;
    return in == file;
  };
  EXPECT_TRUE(MakeScoped<OggJob>(source, "music\\a.wav", 77, converter)->Run());
  EXPECT_EQ(seen, "music\\a.wav");
  EXPECT_EQ(seenTarget, 77u);
  // An empty std::function would throw when called, so the job has to test for it first and report
  // failure.
  EXPECT_FALSE(MakeScoped<OggJob>(source, "music\\a.wav", 77, SoundConverter())->Run());
  EXPECT_EQ(MakeScoped<OggJob>(source, "x", 1, converter)->GetPoolKey(), kJobKindOgg);
}

}  // namespace
}  // namespace Vedev::Testing
