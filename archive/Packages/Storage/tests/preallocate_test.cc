// Preallocation: the ways chosen by the mode bits, chunking, status codes, cancelling, and the
// plain layer's Open with a preallocation record.
#include "archive/Packages/Storage/Preallocate.h"

#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "archive/Packages/Storage/testing/StorageTestSupport.h"
#include "core/System/File/FileError.h"
#include "core/System/File/FileHelpers.h"

namespace Quillmar::Storage::Testing {
namespace {

class PreallocateTest : public StorageTest {
 protected:
  // A failed open is recorded but does not end the test: the handle stays null, so callers assert
  // on it before use. The caller also closes the handle.
  File::Handle* OpenPlain(const std::string& name, uint32_t extraMode) {
    File::Handle* handle = nullptr;
    EXPECT_TRUE(
        File::Open(Path(name).c_str(), File::kModeRead | File::kModeWrite | extraMode, &handle));
    return handle;
  }
};

// Collects what a preallocation reports. The record's context must point to a Progress, because
// Record casts it back without a check, and the object must outlive the preallocation call.
struct Progress {
  std::vector<uint64_t> sizes;
  size_t stopAfter = 0;  // 0 = never
  static bool Record(uint64_t done, void* context) {
    auto* self = static_cast<Progress*>(context);
    self->sizes.push_back(done);
    // The count is compared after the push, so stopAfter = 1 already answers false on the first
    // call, and false is what cancels the preallocation.
    return self->stopAfter == 0 || self->sizes.size() < self->stopAfter;
  }
};

// The expected numbers are running totals, not chunk lengths. A chunk size of 0 means steps of
// 1000000, so 2500000 bytes report 1000000, 2000000 and 2500000; the last step is only the 500000
// that remain.
TEST_F(PreallocateTest, SlowWayWritesZerosInClampedChunks) {
  struct Case {
    uint32_t chunk;
    uint64_t target;
    std::vector<uint64_t> expected;
  } cases[] = {
      {0, 2500000, {1000000, 2000000, 2500000}},
      {1500000, 2500000, {1500000, 2500000}},
      {10, 10, {10}},
  };
  for (const Case& c : cases) {
    // The cases share one file name. Without the truncation the second case would find the 2500000
    // bytes of the first and have nothing left to fill.
    File::Handle* handle = OpenPlain("slow", File::kModeTruncate);
    ASSERT_NE(handle, nullptr);
    Progress progress;
    File::PreallocateInfo record;
    record.chunkSize = c.chunk;
    record.targetSize = c.target;
    record.callback = &Progress::Record;
    record.context = &progress;
    EXPECT_TRUE(File::PreallocateSlow(handle, &record));
    EXPECT_EQ(record.status, File::PreallocateInfo::kFilledWithZeros);
    EXPECT_EQ(progress.sizes, c.expected);
    File::Close(handle);
    EXPECT_EQ(SizeOf("slow"), static_cast<int64_t>(c.target));
  }
}

TEST_F(PreallocateTest, ChunkAboveTheCapWritesOneHundredMillionAtATime) {
  File::Handle* handle = OpenPlain("big", 0);
  ASSERT_NE(handle, nullptr);
  Progress progress;
  // Stopping at the first report both ends the test early and exposes the length of a single
  // write: without the cap, the 500000000 chunk would cover the whole 300000000 target at once,
  // and the size at the end would not be 100000000.
  progress.stopAfter = 1;
  File::PreallocateInfo record;
  record.chunkSize = 500000000;
  record.targetSize = 300000000;
  record.callback = &Progress::Record;
  record.context = &progress;
  EXPECT_FALSE(File::PreallocateSlow(handle, &record));
  EXPECT_EQ(record.status, File::PreallocateInfo::kCanceled);
  EXPECT_EQ(File::LastErrorCode(), File::kErrorNotSupported);
  File::Close(handle);
  EXPECT_EQ(SizeOf("big"), 100000000);
}

// Filling appends to what the file holds. The record leaves chunkSize at its default, so the first
// write adds 1000000 bytes to the 100 present, and cancelling neither removes that chunk nor
// touches the old bytes.
TEST_F(PreallocateTest, CancelAfterTheFirstWriteLeavesOneChunkMore) {
  WriteText("file", std::string(100, 'x'));
  File::Handle* handle = OpenPlain("file", 0);
  ASSERT_NE(handle, nullptr);
  Progress progress;
  progress.stopAfter = 1;
  File::PreallocateInfo record;
  record.targetSize = 5000000;
  record.callback = &Progress::Record;
  record.context = &progress;
  EXPECT_FALSE(File::PreallocateSlow(handle, &record));
  EXPECT_EQ(record.status, File::PreallocateInfo::kCanceled);
  File::Close(handle);
  EXPECT_EQ(SizeOf("file"), 100 + 1000000);
  EXPECT_EQ(ReadText("file").substr(0, 100), std::string(100, 'x'));
}

TEST_F(PreallocateTest, TargetBelowTheSizeCutsTheFile) {
  WriteText("file", std::string(100, 'x'));
  File::Handle* handle = OpenPlain("file", 0);
  ASSERT_NE(handle, nullptr);
  File::PreallocateInfo record;
  // No callback is set here, so a record without one has to work. The status is still
  // kFilledWithZeros, although the file only shrinks from 100 to 40 bytes.
  record.targetSize = 40;
  EXPECT_TRUE(File::PreallocateSlow(handle, &record));
  EXPECT_EQ(record.status, File::PreallocateInfo::kFilledWithZeros);
  File::Close(handle);
  EXPECT_EQ(SizeOf("file"), 40);
}

TEST_F(PreallocateTest, FastWayAsSuperuserReservesAndSizes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser";
  File::Handle* handle = OpenPlain("fast", File::kModePreallocateFast);
  ASSERT_NE(handle, nullptr);
  File::PreallocateInfo record;
  record.targetSize = 3000000;
  EXPECT_TRUE(File::Preallocate(handle, &record));
  EXPECT_EQ(record.status, File::PreallocateInfo::kReservedFast);
  File::Close(handle);
  EXPECT_EQ(SizeOf("fast"), 3000000);
}

// Without the superuser's rights the fast way answers false and changes nothing; with both
// bits the file is then filled with zeros.
TEST_F(PreallocateTest, WithoutRootTheFastWayFallsBackToZeros) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to drop rights";
  // The child loses the superuser's rights before it creates its file, so the test folder must be
  // writable for other users.
  ASSERT_EQ(chmod(m_dir.c_str(), 0777), 0);
  // Dropping the user id cannot be undone, so it happens in a child and later tests keep their
  // rights. The child reports through its exit code, a different one for each failed step, since a
  // failed expectation there would not reach the parent's results.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: once the user id is dropped, the process may no longer change its
    // group.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    File::Handle* handle = nullptr;
    if (!File::Open(Path("user").c_str(), 0x600F, &handle)) _exit(11);
    File::PreallocateInfo record;
    record.targetSize = 1500;
    // Calls the fast way directly, past the choice by mode bits. The checks after it need an
    // unchanged status and an empty file, so that Preallocate can then use the same record and
    // handle.
    if (File::Posix::PreallocateFast(handle, &record)) _exit(12);
    if (record.status != File::PreallocateInfo::kNotDone) _exit(13);
    File::FileInfo info;
    if (!File::GetFileInfo(handle, &info) || info.size != 0) _exit(14);
    if (!File::Preallocate(handle, &record)) _exit(15);
    if (record.status != File::PreallocateInfo::kFilledWithZeros) _exit(16);
    File::Close(handle);
    // _exit skips the destructors and exit handlers inherited from the test process, so the child
    // does not run the parent's cleanup.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(SizeOf("user"), 1500);
}

// The runner that the plain layer's Open and OpenWithPreallocation call: the mode bits pick the
// ways as they do on a handle; a mode without them (the plain layer takes them off) tries the
// fast way, then the zeros.
TEST_F(PreallocateTest, RunnerPicksTheWaysByTheModeBits) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser";
  struct Case {
    const char* name;
    uint32_t mode;
    int32_t asSuperuser;  // status as the superuser
    int32_t asUser;       // status as a normal user (1: nothing done, the runner fails)
  };
  const Case cases[] = {
      {"fast", 0x200F, File::PreallocateInfo::kReservedFast, File::PreallocateInfo::kNotDone},
      {"slow", 0x400F, File::PreallocateInfo::kFilledWithZeros,
       File::PreallocateInfo::kFilledWithZeros},
      {"both", 0x600F, File::PreallocateInfo::kReservedFast,
       File::PreallocateInfo::kFilledWithZeros},
      {"none", 0x000F, File::PreallocateInfo::kReservedFast,
       File::PreallocateInfo::kFilledWithZeros},
  };
  ASSERT_EQ(chmod(m_dir.c_str(), 0777), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    File::PreallocateInfo record;
    record.targetSize = 1500;
    // Each row runs twice on separate files, root- and user-, so neither run sees a size that the
    // other left behind.
    EXPECT_TRUE(RunPreallocation(Path(std::string("root-") + c.name).c_str(), c.mode, &record));
    EXPECT_EQ(record.status, c.asSuperuser);
    EXPECT_EQ(SizeOf(std::string("root-") + c.name), 1500);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
      File::PreallocateInfo user;
      user.targetSize = 1500;
      const bool ok = RunPreallocation(Path(std::string("user-") + c.name).c_str(), c.mode, &user);
      // Success must match the expected status: the "fast" row expects kNotDone as a normal user,
      // so the runner must return false there and true in the other three rows.
      if (ok != (c.asUser != File::PreallocateInfo::kNotDone)) _exit(11);
      _exit(user.status == c.asUser ? 0 : 12);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Only the "fast" row expects 0 bytes here, as it has no zero filling to fall back on.
    EXPECT_EQ(SizeOf(std::string("user-") + c.name),
              c.asUser == File::PreallocateInfo::kNotDone ? 0 : 1500);
  }
}

TEST_F(PreallocateTest, PlainOpenRunsTheInstalledPreallocator) {
  File::PreallocateInfo record;
  record.targetSize = 2000;
  File::Handle* handle = nullptr;
  // With no runner installed, an open that carries a record must fail rather than hand out a file
  // without its reserved space. InstallPreallocator has to come before the remaining opens, which
  // all depend on the runner.
  File::SetPreallocateRunner(nullptr);
  EXPECT_FALSE(File::OpenEx(Path("sub/opened").c_str(), 0x400F, &record, &handle));
  EXPECT_EQ(File::LastErrorCode(), File::kErrorNotSupported);

  InstallPreallocator();
  ASSERT_TRUE(File::OpenEx(Path("sub/opened").c_str(), 0x600F, &record, &handle));
  // Both ways are allowed by 0x600F, and which one succeeds depends on the rights the test runs
  // with, so either status is right.
  EXPECT_TRUE(record.status == File::PreallocateInfo::kFilledWithZeros ||
              record.status == File::PreallocateInfo::kReservedFast);
  File::FileInfo info;
  ASSERT_TRUE(File::GetFileInfo(handle, &info));
  EXPECT_EQ(info.size, 2000);
  File::Close(handle);

  // The helper hands the mode bits on: 0x4000 alone takes the slow way, and a cancelling
  // callback makes it fail.
  Progress progress;
  progress.stopAfter = 1;
  File::PreallocateInfo canceled;
  canceled.targetSize = 3000000;
  canceled.callback = &Progress::Record;
  canceled.context = &progress;
  EXPECT_FALSE(File::OpenWithPreallocation(Path("cancel").c_str(), 0x400F, &canceled));
  EXPECT_EQ(canceled.status, File::PreallocateInfo::kCanceled);

  // A new record, since the previous one now carries kCanceled.
  File::PreallocateInfo viaHelper;
  viaHelper.targetSize = 10;
  EXPECT_TRUE(File::OpenWithPreallocation(Path("helper").c_str(), 0x400F, &viaHelper));
  EXPECT_EQ(viaHelper.status, File::PreallocateInfo::kFilledWithZeros);
  EXPECT_EQ(SizeOf("helper"), 10);
}

}  // namespace
}  // namespace Quillmar::Storage::Testing
