// The lock file of a partial data file: a lock that its holder stopped touching goes stale
// after the threshold of wall-clock time, measured on the fake clocks.
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "archive/Packages/Storage/internal/LockFile.h"
#include "archive/Packages/Storage/testing/StorageTestSupport.h"
#include "core/System/File/FileHelpers.h"
#include "core/System/Time/Time.h"
#include "platform/MonotonicClock.h"
#include "platform/WallClock.h"

namespace Quillmar::Storage::Testing {
namespace {

int64_t RealUnixNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

class LockFileTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    Time::ResetForTesting();
  }
  void TearDown() override {
    Time::ResetForTesting();
    StorageTest::TearDown();
  }

  // The clocks start at the real time of now, so the lock file's own time is "just now".
  Platform::FakeMonotonicClock m_ticks;
  Platform::FakeWallClock m_wall{RealUnixNanoseconds()};
  Platform::ScopedMonotonicClockForTesting m_installTicks{&m_ticks};
  Platform::ScopedWallClockForTesting m_installWall{&m_wall};
};

TEST_F(LockFileTest, LockOfAHolderThatStoppedTouchingItGoesStaleAfterTheThreshold) {
  const std::string path = Path("data.lock");
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    File::Handle* held = CreateLockFile(path.c_str());
    const char state = held != nullptr ? 'y' : 'n';
    char unused;
    if (write(ready[1], &state, 1) != 1 || read(release[0], &unused, 1) < 0) _exit(2);
    _exit(0);
  }
  char state = 0;
  ASSERT_EQ(read(ready[0], &state, 1), 1);
  ASSERT_EQ(state, 'y');

  LockFile lock;
  lock.Acquire(path.c_str());
  ASSERT_FALSE(lock.IsHeld()) << "the other process holds it";
  constexpr uint32_t kThreshold = 60;
  EXPECT_FALSE(lock.IsStale(kThreshold));
  m_ticks.AdvanceMilliseconds((kThreshold - 2) * 1000);
  EXPECT_FALSE(lock.IsStale(kThreshold)) << "touched within the threshold";
  m_ticks.AdvanceMilliseconds(4 * 1000);
  EXPECT_TRUE(lock.IsStale(kThreshold)) << "not touched for longer than the threshold";
  EXPECT_FALSE(lock.Ensure()) << "stale, but still held by a live process";

  ASSERT_EQ(write(release[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
  EXPECT_TRUE(lock.Ensure()) << "the holder is gone: the lock is ours";
  EXPECT_FALSE(lock.IsStale(kThreshold)) << "a held lock is never stale";
  EXPECT_TRUE(lock.Release());
}

TEST_F(LockFileTest, MissingLockFileIsStale) {
  LockFile lock;
  lock.Acquire(Path("missing/data.lock").c_str());  // its folder does not exist: not held
  ASSERT_FALSE(lock.IsHeld());
  EXPECT_TRUE(lock.IsStale(60));
  LockFile none;
  EXPECT_FALSE(none.IsStale(60)) << "no path, nothing to judge";
}

}  // namespace
}  // namespace Quillmar::Storage::Testing
