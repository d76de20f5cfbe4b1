// File helpers: the lock file, whole-file loading, collecting walks, temporary files, throttle.
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/System/File/FileHelpers.h"
#include "core/System/File/testing/FileTestSupport.h"
#include "core/System/Memory/Memory.h"
#include "platform/MonotonicClock.h"

namespace Quillmar::File::Testing {
namespace {

using HelpersTest = FileTest;

// Two pipes keep the processes in step. The child sends 'y' over the first once it holds the lock,
// and then blocks on the second until the parent has made its own attempt. Without this order the
// parent could try before the lock is taken or after it is gone.
TEST_F(HelpersTest, LockFileHeldByAnotherProcessRefusesASecondHolder) {
  const std::string lock = Path("data.lock");
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Handle* held = CreateLockFile(lock.c_str());
    const char state = held != nullptr ? 'y' : 'n';
    if (write(ready[1], &state, 1) != 1) _exit(2);
    char unused;
    if (read(release[0], &unused, 1) < 0) _exit(3);
    _exit(held != nullptr ? 0 : 1);
  }
  char state = 0;
  ASSERT_EQ(read(ready[0], &state, 1), 1);
  ASSERT_EQ(state, 'y');

  // The error record is compared straight after the refused call, before another file call can
  // change it.
  EXPECT_EQ(CreateLockFile(lock.c_str()), nullptr);
  EXPECT_EQ(LastErrorCode(), kErrorLockCreate);
  EXPECT_EQ(LastErrorDetail(), "CreateLockFile - Fail to create lock: " + lock);
  EXPECT_EQ(LastErrorDetailTag(), kDetailTagLockFile);

  ASSERT_EQ(write(release[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);

  // The child ended through _exit without calling Close, so the end of a process has to be enough
  // to release its lock.
  Handle* mine = CreateLockFile(lock.c_str());
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(CreateLockFile(lock.c_str()), nullptr);  // a second holder in this process too
  EXPECT_TRUE(Close(mine));
  Handle* again = CreateLockFile(lock.c_str());
  EXPECT_NE(again, nullptr);
  EXPECT_TRUE(Close(again));

  // Outside CreateLockFile nothing is locked.
  Handle* plain = nullptr;
  Handle* plain2 = nullptr;
  EXPECT_TRUE(Open(lock.c_str(), kModeWrite | kModeRead, &plain));
  EXPECT_TRUE(Open(lock.c_str(), kModeWrite | kModeRead, &plain2));
  Close(plain);
  Close(plain2);
}

// The buffer holds one byte more than the reported size: ten characters and a terminating zero,
// hence the comparison over 11 bytes. The caller owns it and frees it with Memory::Free.
TEST_F(HelpersTest, LoadWholeFileTerminatesAndRefusesEmptyOrMissing) {
  WriteText("ten", "0123456789");
  char* data = nullptr;
  uint64_t size = 0;
  ASSERT_TRUE(LoadWholeFile(Path("ten").c_str(), &data, &size, 0));
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(std::string(data, 11), std::string("0123456789\0", 11));
  Quillmar::Memory::Free(data);

  WriteText("empty", "");
  EXPECT_FALSE(LoadWholeFile(Path("empty").c_str(), &data, &size, 0));
  // data still held the freed pointer from the first load, so this shows that a refused load
  // resets it.
  EXPECT_EQ(data, nullptr);
  EXPECT_FALSE(LoadWholeFile(Path("missing").c_str(), &data, &size, 0));
  EXPECT_FALSE(Exists("missing"));
}

// Follows one file through the calls: "abcdef" is cut to "abcd", reading three bytes from the
// start leaves the position at 3, 'Z' replaces the 'd', and the formatted "n=7" is appended,
// giving "abcZn=7".
TEST_F(HelpersTest, ExactReadsAndCountedWrites) {
  Handle* handle = nullptr;
  ASSERT_TRUE(Open(Path("f").c_str(), kModeRead | kModeWrite, &handle));
  EXPECT_TRUE(WriteAtCount(handle, "abcdef", 0, 6, 0));
  EXPECT_TRUE(SetFileSize(handle, 4));
  char buffer[8];
  EXPECT_TRUE(ReadAtExact(handle, buffer, 0, 4, 0));
  EXPECT_FALSE(ReadAtExact(handle, buffer, 2, 4, 0));  // only two bytes left
  ASSERT_TRUE(SetPosition(handle, 0, 0));
  EXPECT_TRUE(ReadExact(handle, buffer, 3));
  EXPECT_TRUE(WriteCount(handle, "Z", 1));

  struct Source : TextSource {
    // Returns the length without the terminating zero, here 3, so no zero byte ends up in the
    // file.
    size_t Format(char* out, size_t size) override { return snprintf(out, size, "n=%d", 7); }
  } source;
  EXPECT_TRUE(WriteFormatted(handle, &source));
  EXPECT_TRUE(Close(handle));
  EXPECT_EQ(ReadText("f"), "abcZn=7");
}

TEST_F(HelpersTest, CollectedWalkHandsFilesBeforeFolders) {
  // c sorts between a and b in no particular listing order; make several folders and files.
  for (const char* name : {"a", "b", "e"}) WriteText(name, "");
  for (const char* name : {"c", "d"})
    ASSERT_TRUE(CreateDirectory(Path(name).c_str(), false, false));
  std::vector<std::pair<std::string, int>> order;
  // The callback captures nothing; the vector reaches it through the context pointer that each
  // entry carries.
  EXPECT_TRUE(ProcessDirCollected(
      m_dir.c_str(), &order,
      [](const DirEntry* entry) {
        auto* seen = static_cast<std::vector<std::pair<std::string, int>>*>(entry->context);
        seen->emplace_back(entry->name, entry->isFolder);
        return true;
      },
      true));
  ASSERT_EQ(order.size(), 5u);
  // Three files and two folders were made, so indexes 0 to 2 must be files and 3 to 4 folders. The
  // order within each group is left open.
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i].second, i >= 3 ? 1 : 0);

  // The walker starts with one folder in its list to show that listing appends: "earlier" plus c
  // and d makes three.
  DirectoryWalker walker;
  walker.folders.push_back("earlier");
  bool grew = false;
  EXPECT_TRUE(ListDirectoryInto(&walker, m_dir.c_str(), &grew));
  EXPECT_TRUE(grew);
  EXPECT_EQ(walker.folders.size(), 3u);
  EXPECT_EQ(walker.files.size(), 3u);
  // A result of 0 from rfind with start 0 means "begins with", so the collected names are full
  // paths.
  EXPECT_EQ(walker.files.front().rfind(m_dir + "/", 0), 0u);

  EXPECT_FALSE(IsDirectoryEmpty(m_dir.c_str()));
  EXPECT_TRUE(IsDirectoryEmpty(Path("c").c_str()));
  EXPECT_FALSE(IsDirectoryEmpty(Path("missing").c_str()));
}

// A buffer of 512 bytes has to be refused with its text untouched, while one of 1024 is accepted.
TEST_F(HelpersTest, SpecialFoldersAndTemporaryFiles) {
  char small[512] = "unchanged";
  EXPECT_FALSE(GetTemporaryItemsFolder(small, sizeof small));
  EXPECT_STREQ(small, "unchanged");
  char big[1024];
  EXPECT_TRUE(GetTemporaryItemsFolder(big, sizeof big));
  EXPECT_TRUE(IsDirectory(big));

  char path[1023];
  ASSERT_TRUE(MakeTempFile((m_dir + "/").c_str(), "pre", path));
  EXPECT_EQ(std::string(path).rfind(m_dir + "/pre", 0), 0u);
  // The folder was passed with a trailing slash, which must not be doubled when the name is added.
  EXPECT_EQ(std::string(path).find("//"), std::string::npos);
  EXPECT_TRUE(IsFile(path));

  // Backslashes become slashes and the "." step disappears, so "\x\.\y" ends up as "/x/y".
  EXPECT_EQ(GetAbsolutePathText((m_dir + "\\x\\.\\y").c_str()), m_dir + "/x/y");
}

// The status starts at 99 so that the effect of Init shows. The same record then serves a
// successful and a failing open: the second has to put back kNotDone and not leave kOpenedWithout
// from the first.
TEST_F(HelpersTest, OpenWithoutPreallocationReportsTheStatus) {
  PreallocateInfo record;
  record.status = 99;
  PreallocateInfo::Init(&record);
  EXPECT_EQ(record.status, PreallocateInfo::kNotDone);
  EXPECT_EQ(record.chunkSize, 1000000u);
  EXPECT_TRUE(OpenWithPreallocation(Path("f").c_str(), kModeWrite, &record));
  EXPECT_EQ(record.status, PreallocateInfo::kOpenedWithout);
  EXPECT_TRUE(Exists("f"));
  EXPECT_FALSE(OpenWithPreallocation(Path("g").c_str(), kModeWrite | kModeExistingOnly, &record));
  EXPECT_EQ(record.status, PreallocateInfo::kNotDone);
  // Without an installed preallocator an Open that asks for one fails.
  Handle* handle = nullptr;
  EXPECT_FALSE(OpenEx(Path("h").c_str(), kModeWrite | kModePreallocateSlow, &record, &handle));
  EXPECT_EQ(LastErrorCode(), kErrorNotSupported);
  // The refused open must not leave a new file behind.
  EXPECT_FALSE(Exists("h"));
}

// The fake clock records sleeps instead of waiting, so the test can check exact times.
TEST_F(HelpersTest, ThrottleSleepsOffTheBudget) {
  Quillmar::Platform::FakeMonotonicClock clock;
  Quillmar::Platform::ScopedMonotonicClockForTesting installed(&clock);
  ThrottleSettings& settings = GetThrottleSettings();
  // The settings are shared by the whole process. They are saved here and put back at the end, and
  // the defaults in between keep a delay or budget from earlier reads out of the sums.
  const ThrottleSettings saved = settings;
  settings = ThrottleSettings{};
  settings.bytesPerSecond = 1000;

  WriteText("f", std::string(100, 'x'));
  EXPECT_TRUE(IsFile(Path("f").c_str()));
  PushLayerOnDefault(&FileStack_Throttle);
  Handle* handle = nullptr;
  ASSERT_TRUE(Open(Path("f").c_str(), kModeRead | kModeExistingOnly, &handle));
  char buffer[100];
  EXPECT_TRUE(ReadAtExact(handle, buffer, 0, 100, 0));  // 100 bytes at 1000/s: 100 ms
  EXPECT_TRUE(Close(handle));
  ASSERT_FALSE(clock.SleptMicroseconds().empty());
  uint64_t slept = 0;
  for (uint64_t us : clock.SleptMicroseconds()) slept += us;
  // The fake clock shows no time passing during the read, so the full 100 ms are slept, which is
  // 100000 microseconds however many sleeps they are split into.
  EXPECT_EQ(slept, 100000u);

  // A deep debt is capped at one second.
  Quillmar::Util::RateLimitWait(0, 5000000000LL);
  // The 100 ms sleep left a budget of 0. Taking off 5 seconds gives -5000000000, which is raised
  // to the floor.
  EXPECT_EQ(settings.budgetNanoseconds, -1000000000);
  settings = saved;
}

}  // namespace
}  // namespace Quillmar::File::Testing
