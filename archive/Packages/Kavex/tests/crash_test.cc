// Crash safety of archive changes: a child process changes an archive and is killed with SIGKILL
// at each step of writing the changes, or at random moments of a loop of changes; whoever opens
// the archive next (reading or writing) finds every file of the last completed set of changes,
// byte for byte, and nothing of the interrupted one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/internal/ArchiveWriter.h"
#include "archive/Packages/Kavex/tests/FaultyArchiveFile.h"
#include "archive/Packages/Kavex/tests/WriteFixture.h"

namespace {

namespace K = Quillmar::Kavex;
using KavexFixture::Bytes;
using KavexFixture::Content;
using KavexFixture::FaultPlan;
using KavexFixture::FaultyOpener;
using KavexFixture::WriteTest;

// What an archive holds: name -> contents.
using Model = std::map<std::string, Bytes>;

// How a child ended: its exit code, or -signal.
int RunChild(const std::function<void()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1000;
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
}

K::WriteStep g_killAt = K::WriteStep::kFilesWritten;
void KillAtStep(K::WriteStep step) {
  if (step == g_killAt) kill(getpid(), SIGKILL);
}

class CrashTest : public WriteTest {
 protected:
  void TearDown() override {
    K::SetWriteStepHookForTesting(nullptr);
    WriteTest::TearDown();
  }

  // A committed archive "a.kvx" holding the model.
  void Commit(const Model& model) {
    const uint64_t archive = Create("a.kvx");
    for (const auto& [name, bytes] : model) {
      ASSERT_TRUE(Add(archive, name, bytes, name.back() == 'z' ? 0x200 : 0, 7000)) << name;
    }
    ASSERT_TRUE(KFileCloseArchive(archive));
  }

  // Opens the archive with `flags` and checks that it holds exactly the model.
  void ExpectHolds(const Model& model, uint32_t flags) {
    uint64_t archive = 0;
    ASSERT_TRUE(KFileOpenArchive(Path("a.kvx").c_str(), 0, flags, &archive))
        << K::ThreadLastDetailText();
    std::string listed;
    for (const auto& [name, bytes] : model) {
      EXPECT_EQ(ReadBack(archive, name), bytes) << name;
    }
    // "(listfile)" lists the names sorted without regard to case, which for these is byte order.
    std::string expected;
    for (const auto& entry : model) expected += entry.first + "\r\n";
    const Bytes list = ReadBack(archive, "(listfile)");
    EXPECT_EQ(std::string(list.begin(), list.end()), expected);
    KFileCloseArchive(archive);
  }

  // One set of changes: adds d, replaces a, deletes c.
  static void ChangeSet(uint64_t archive) {
    Add(archive, "d.z", Content(70000, 4), 0x200);
    Add(archive, "a.bin", Content(12000, 5), kCreateReplace);
    KFileDeleteFile(archive, "c.bin", 0);
  }

  static Model Start() {
    return {{"a.bin", Content(30000, 1)}, {"b.z", Content(50000, 2)}, {"c.bin", Content(900, 3)}};
  }
};

TEST_F(CrashTest, KilledAtEachStepOfWritingTheChangesLeavesTheLastCommittedArchive) {
  const K::WriteStep steps[] = {K::WriteStep::kFilesWritten, K::WriteStep::kListFileWritten,
                                K::WriteStep::kTablesWritten, K::WriteStep::kHeaderWritten};
  for (const K::WriteStep step : steps) {
    SCOPED_TRACE(static_cast<int>(step));
    for (const uint32_t reopen : {0u, uint32_t{K::kOpenWritable}}) {
      TearDown();
      SetUp();
      const Model model = Start();
      Commit(model);
      const Bytes before = Read(Path("a.kvx"));
      g_killAt = step;
      const int end = RunChild([this] {
        uint64_t archive = 0;
        if (!KFileOpenArchive(Path("a.kvx").c_str(), 0, K::kOpenWritable, &archive)) _exit(2);
        ChangeSet(archive);
        K::SetWriteStepHookForTesting(&KillAtStep);
        KFileCloseArchive(archive);
        _exit(3);
      });
      ASSERT_EQ(end, -SIGKILL);
      ASSERT_TRUE(Exists(Path("a.kvx.writeCacheBackup")));
      ExpectHolds(model, reopen);
      EXPECT_FALSE(Exists(Path("a.kvx.writeCacheBackup")));
      EXPECT_EQ(Read(Path("a.kvx")), before);
    }
  }
}

TEST_F(CrashTest, KilledAtRandomMomentsOfALoopOfChangesLosesNothingCommitted) {
  std::mt19937 random(20260615);
  Model committed = Start();
  Commit(committed);
  int killed = 0, completed = 0;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    // The changes of this round, decided here so that the test knows what a completed round
    // leaves.
    struct Change {
      enum { kAdd, kReplace, kDelete } kind;
      std::string name;
      Bytes bytes;
      uint32_t flags;
    };
    std::vector<Change> changes;
    Model planned = committed;
    const int count = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < count; ++i) {
      const uint32_t pick = random() % 3;
      const std::string name = "f" + std::to_string(random() % 12) + (random() % 2 ? ".z" : ".bin");
      const Bytes bytes = Content(random() % 60000, random());
      const uint32_t flags = name.back() == 'z' ? 0x200u : 0u;
      if (pick == 2 && planned.count(name) != 0) {
        changes.push_back({Change::kDelete, name, {}, 0});
        planned.erase(name);
      } else if (planned.count(name) != 0) {
        changes.push_back({Change::kReplace, name, bytes, flags | kCreateReplace});
        planned[name] = bytes;
      } else {
        changes.push_back({Change::kAdd, name, bytes, flags});
        planned[name] = bytes;
      }
    }
    const int64_t killAfter = static_cast<int64_t>(random() % 30);
    const int end = RunChild([&] {
      auto plan = std::make_shared<FaultPlan>();
      FaultyOpener opener(Path("a.kvx"), plan);
      uint64_t archive = 0;
      if (!KFileOpenArchive(Path("a.kvx").c_str(), 0, K::kOpenWritable, &archive)) _exit(2);
      plan->changesBeforeKill = killAfter;
      for (const Change& c : changes) {
        const bool ok = c.kind == Change::kDelete
                            ? KFileDeleteFile(archive, c.name.c_str(), 0) == 1
                            : WriteTest::Add(archive, c.name, c.bytes, c.flags, 9000);
        if (!ok) _exit(4);
      }
      _exit(KFileCloseArchive(archive) ? 0 : 5);
    });
    ASSERT_TRUE(end == 0 || end == -SIGKILL) << end;
    if (end == 0) {
      committed = planned;
      ++completed;
    } else {
      ++killed;
    }
    ExpectHolds(committed, round % 2 == 0 ? 0u : uint32_t{K::kOpenWritable});
    ASSERT_FALSE(HasFailure());
  }
  // Both endings happened often enough to mean something.
  EXPECT_GE(killed, 10);
  EXPECT_GE(completed, 5);
}

TEST_F(CrashTest, ReadOnlyOpenUndoesAnInterruptedChange) {
  const Model model = Start();
  Commit(model);
  const Bytes before = Read(Path("a.kvx"));
  ASSERT_EQ(DieAfterAdding("a.kvx", "new.z", Content(200000, 9), 0x200), 0);
  ASSERT_TRUE(Exists(Path("a.kvx.writeCacheBackup")));
  ExpectHolds(model, 0);
  EXPECT_FALSE(Exists(Path("a.kvx.writeCacheBackup")));
  EXPECT_EQ(Read(Path("a.kvx")), before);
}

TEST_F(CrashTest, AnInterruptedChangeThatCannotBeUndoneIsNotOpened) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to run the open as another user";
  const Model model = Start();
  Commit(model);
  ASSERT_EQ(DieAfterAdding("a.kvx", "new.z", Content(200000, 9), 0x200), 0);
  const Bytes interrupted = Read(Path("a.kvx"));
  // A user who may read the archive and its backup but not write them.
  ASSERT_EQ(chmod(m_dir.c_str(), 0755), 0);
  ASSERT_EQ(chmod(Path("a.kvx").c_str(), 0644), 0);
  ASSERT_EQ(chmod(Path("a.kvx.writeCacheBackup").c_str(), 0644), 0);
  const int end = RunChild([this] {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    uint64_t archive = 0;
    if (KFileOpenArchive(Path("a.kvx").c_str(), 0, 0, &archive)) _exit(3);
    _exit(KFileGetLastError() == K::KFILE_ERROR_OPEN_FAILED ? 0 : 4);
  });
  EXPECT_EQ(end, 0);
  EXPECT_EQ(Read(Path("a.kvx")), interrupted);
  ASSERT_TRUE(Exists(Path("a.kvx.writeCacheBackup")));
  ExpectHolds(model, 0);  // one who may write undoes it
}

TEST_F(CrashTest, FileDeletedByAnInterruptedChangeComesBackWithItsBytes) {
  // c.bin is the last file before the special files: deleting it gives space back at the end of
  // the data, which the new file must not take while the change is not written.
  const Model model = Start();
  Commit(model);
  const int end = RunChild([this] {
    uint64_t archive = 0;
    if (!KFileOpenArchive(Path("a.kvx").c_str(), 0, K::kOpenWritable, &archive)) _exit(2);
    if (KFileDeleteFile(archive, "c.bin", 0) != 1) _exit(3);
    if (!WriteTest::Add(archive, "e.bin", Content(5000, 8), 0)) _exit(4);
    g_killAt = K::WriteStep::kFilesWritten;
    K::SetWriteStepHookForTesting(&KillAtStep);
    KFileCloseArchive(archive);
    _exit(5);
  });
  ASSERT_EQ(end, -SIGKILL);
  ExpectHolds(model, 0);
}

}  // namespace
