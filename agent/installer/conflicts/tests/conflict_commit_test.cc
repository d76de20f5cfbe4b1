// Creating, committing and undoing on disk, and what a crash at any step of them leaves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/installer/conflicts/testing/ConflictFixture.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/TextHelpers.h"
#include "core/System/File/FileStack.h"
#include "core/System/File/FileTypes.h"

namespace Installer::Testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

const UninstallInfo kRule{UninstallInfo::kNormal, {}};

class CommitTest : public ConflictTest {
 protected:
  // Declares and creates, then writes `contents` under the working paths of pass 1.
  void Prepare(const std::map<std::string, std::string>& contents) {
    StatusVector statuses;
    ASSERT_TRUE(cm.CreateAll(statuses)) << (statuses.empty() ? "" : statuses[0].Message());
    for (const auto& [name, bytes] : contents) WriteAt(Working(1, name), bytes);
  }
};

TEST_F(CommitTest, ReplacedFileTakesItsPlaceAndTheOldOneGoes) {
  Write("Game/a", "old");
  Write("Game/keep", "kept");
  ASSERT_EQ(cm.AddFile(1, P("Game/a"), kRule, ReplaceResolution(), false).Code(), kStatusOk);
  ASSERT_TRUE(cm.AddFile(1, P("Game/New/b"), kRule, ReplaceResolution(), false).IsOk());
  Prepare({{"Game/a", "new"}, {"Game/New/b", "bee"}});
  EXPECT_EQ(Read(P("Game/a")), "old");  // nothing changes before the commit

  StatusVector statuses;
  ASSERT_TRUE(cm.ResolveConflicts(statuses));
  EXPECT_TRUE(statuses.empty());
  EXPECT_EQ(Snapshot(Root()), (Tree{{"Game", "<dir>"},
                                    {"Game/a", "new"},
                                    {"Game/keep", "kept"},
                                    {"Game/New", "<dir>"},
                                    {"Game/New/b", "bee"}}));
  // After the commit the records lead to the final places.
  EXPECT_EQ(Working(1, "Game/New/b"), P("Game/New/b"));
}

// What the layer below the installer is asked to flush and to rename, in order.
std::vector<std::string>& FileSteps() {
  static std::vector<std::string> steps;
  return steps;
}
bool RecordedFlush(const Quillmar::File::StackRef& layer, Quillmar::File::Request* request) {
  FileSteps().push_back(std::string("flush ") +
                        (request->handle != nullptr && request->handle->name != nullptr
                             ? request->handle->name
                             : "?"));
  return Quillmar::File::Forward(layer, request);
}
bool RecordedMove(const Quillmar::File::StackRef& layer, Quillmar::File::Request* request) {
  FileSteps().push_back(std::string("move ") + (request->path != nullptr ? request->path : "?"));
  return Quillmar::File::Forward(layer, request);
}
constexpr Quillmar::File::OperationTable MakeRecordingTable() {
  Quillmar::File::OperationTable table{};
  table.slots[Quillmar::File::SlotOf(Quillmar::File::kOpFlush)] = &RecordedFlush;
  table.slots[Quillmar::File::SlotOf(Quillmar::File::kOpMove)] = &RecordedMove;
  return table;
}
const Quillmar::File::OperationTable kRecordingTable = MakeRecordingTable();

// Every new file is on the disk before the first of them takes its final name: a crash after
// the commit never finds a final name over bytes the cache had not written yet.
TEST_F(CommitTest, EveryNewFileIsFlushedBeforeAnyRename) {
  Write("Game/a", "old");
  ASSERT_EQ(cm.AddFile(1, P("Game/a"), kRule, ReplaceResolution(), false).Code(), kStatusOk);
  ASSERT_TRUE(cm.AddFile(1, P("Game/New/b"), kRule, ReplaceResolution(), false).IsOk());
  ASSERT_TRUE(cm.AddFile(1, P("Game/New/c"), kRule, ReplaceResolution(), false).IsOk());
  Prepare({{"Game/a", "new"}, {"Game/New/b", "bee"}, {"Game/New/c", "sea"}});
  const std::vector<std::string> working = {Working(1, "Game/a"), Working(1, "Game/New/b"),
                                            Working(1, "Game/New/c")};
  FileSteps().clear();
  Quillmar::File::PushLayerOnDefault(&kRecordingTable);
  StatusVector statuses;
  const bool committed = cm.ResolveConflicts(statuses);
  Quillmar::File::PopLayer(&kRecordingTable);
  ASSERT_TRUE(committed) << (statuses.empty() ? "" : statuses[0].Message());
  const std::vector<std::string>& steps = FileSteps();
  const auto firstMove = std::find_if(steps.begin(), steps.end(), [](const std::string& step) {
    return step.rfind("move ", 0) == 0;
  });
  ASSERT_NE(firstMove, steps.end());
  for (const std::string& file : working) {
    const auto flushed = std::find_if(steps.begin(), firstMove, [&](const std::string& step) {
      return step.rfind("flush ", 0) == 0 && ToSlashPath(step.substr(6)) == ToSlashPath(file);
    });
    EXPECT_NE(flushed, firstMove) << file << " was not flushed before the renames";
  }
  EXPECT_EQ(Snapshot(Root()), (Tree{{"Game", "<dir>"},
                                    {"Game/a", "new"},
                                    {"Game/New", "<dir>"},
                                    {"Game/New/b", "bee"},
                                    {"Game/New/c", "sea"}}));
}

TEST_F(CommitTest, RemovedAndReplacedFoldersGoAfterTheRenames) {
  Write("Game/Old/x", "1");
  Write("Game/Twin/y", "2");
  ASSERT_EQ(cm.DeleteFolder(1, P("Game/Old")).Code(), kStatusOk);
  ASSERT_EQ(cm.DeleteFolder(1, P("Game/Twin")).Code(), kStatusOk);
  ASSERT_TRUE(cm.AddFile(1, P("Game/Twin"), kRule, ReplaceResolution(), false).IsOk());
  Prepare({{"Game/Twin", "now a file"}});
  StatusVector statuses;
  ASSERT_TRUE(cm.ResolveConflicts(statuses));
  EXPECT_EQ(Snapshot(Root()), (Tree{{"Game", "<dir>"}, {"Game/Twin", "now a file"}}));
}

TEST_F(CommitTest, ReplacedFolderLosesItsLinksButNotWhatTheyPointAt) {
  Write("Game/own", "1");
  const std::string outside = m_temp.Path() + "/outside";
  std::filesystem::create_directories(outside);
  WriteAt(outside + "/precious", "keep me");
  std::filesystem::create_directory_symlink(outside, P("Game/link"));
  ASSERT_LE(cm.AddFolder(1, P("Game"), kRule, ReplaceResolution(), false, true).Code(),
            kStatusWarning);
  StatusVector statuses;
  ASSERT_TRUE(cm.CreateAll(statuses));
  ASSERT_TRUE(cm.ResolveConflicts(statuses));
  EXPECT_TRUE(statuses.empty()) << statuses[0].Message();
  EXPECT_EQ(Snapshot(Root()), (Tree{{"Game", "<dir>"}}));
  EXPECT_EQ(Read(outside + "/precious"), "keep me");
}

TEST_F(CommitTest, NewFolderMergesIntoOneThatAppearedMeanwhile) {
  ASSERT_TRUE(cm.AddFile(1, P("Data/a"), kRule, ReplaceResolution(), false).IsOk());
  Prepare({{"Data/a", "mine"}});
  Write("Data/other", "theirs");  // made by someone else after the check
  StatusVector statuses;
  ASSERT_TRUE(cm.ResolveConflicts(statuses));
  EXPECT_EQ(Snapshot(Root()),
            (Tree{{"Data", "<dir>"}, {"Data/a", "mine"}, {"Data/other", "theirs"}}));
}

TEST_F(CommitTest, MergeOverASharedNameFailsAndPutsEverythingBack) {
  ASSERT_TRUE(cm.AddFile(1, P("Data/a"), kRule, ReplaceResolution(), false).IsOk());
  ASSERT_TRUE(cm.AddFile(1, P("Data/b"), kRule, ReplaceResolution(), false).IsOk());
  Prepare({{"Data/a", "mine"}, {"Data/b", "mine too"}});
  Write("Data/a", "theirs");
  StatusVector statuses;
  EXPECT_FALSE(cm.ResolveConflicts(statuses));
  ASSERT_FALSE(statuses.empty());
  EXPECT_THAT(statuses[0].Message(), HasSubstr("(ConflictManager::ResolveConflicts/4)"));
  EXPECT_EQ(Snapshot(P("Data")), (Tree{{"a", "theirs"}}));
  cm.UncreateAll(statuses);
  EXPECT_EQ(Snapshot(Root()), (Tree{{"Data", "<dir>"}, {"Data/a", "theirs"}}));
}

TEST_F(CommitTest, FailedRenameReversesTheRenamesDoneBefore) {
  Write("a", "old a");
  Write("b", "old b");
  for (const char* name : {"a", "b", "c"}) {
    ASSERT_LE(cm.AddFile(1, P(name), kRule, ReplaceResolution(), false).Code(), kStatusOk);
  }
  Prepare({{"a", "new a"}, {"b", "new b"}, {"c", "new c"}});
  // The commit walks from the last key: c, b, then a, whose working file is gone.
  std::filesystem::remove(Working(1, "a"));
  StatusVector statuses;
  EXPECT_FALSE(cm.ResolveConflicts(statuses));
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_THAT(statuses[0].Message(), HasSubstr("(ConflictManager::ResolveConflicts/2)"));
  // The old files stand; the new ones are back under their working names.
  EXPECT_EQ(Read(P("a")), "old a");
  EXPECT_EQ(Read(P("b")), "old b");
  EXPECT_FALSE(Exists(P("c")));
  EXPECT_EQ(Read(Working(1, "b")), "new b");
  cm.UncreateAll(statuses);
  EXPECT_EQ(Snapshot(Root()), (Tree{{"a", "old a"}, {"b", "old b"}}));
}

TEST_F(CommitTest, UndoDeletesWhatWasCreatedAndTheRepackArchive) {
  Write("a", "old");
  ASSERT_LE(cm.AddFile(1, P("a"), kRule, ReplaceResolution(), false).Code(), kStatusOk);
  ASSERT_TRUE(cm.AddFile(2, P("New/Deep/b"), kRule, ReplaceResolution(), false).IsOk());
  StatusVector statuses;
  ASSERT_TRUE(cm.CreateAll(statuses));
  EXPECT_TRUE(Exists(Working(2, "New/Deep/b")));
  Write("target.kvx", "half an archive");
  GetInstallerState().repackTargetFile = P("target.kvx");
  cm.UncreateAll(statuses);
  GetInstallerState().repackTargetFile.clear();
  EXPECT_TRUE(statuses.empty());
  EXPECT_EQ(Snapshot(Root()), (Tree{{"a", "old"}}));
}

// Hooks of an elevated instance whose folder delete makes the parent writable again first (as
// root may) and deletes.
class ElevatedDeleteHooks : public RecordingHooks {
 public:
  int32_t ElevatedDeleteFolder(const std::string& path) override {
    deleted.push_back(path);
    std::error_code failed;
    std::filesystem::permissions(std::filesystem::path(path).parent_path(),
                                 std::filesystem::perms::owner_all, failed);
    return std::filesystem::remove_all(path, failed) > 0 && !failed ? kRepairDone
                                                                     : kElevationFailed;
  }
  std::vector<std::string> deleted;
};

TEST_F(CommitTest, UndoDeletesAFolderItMayNotRemoveThroughTheElevatedInstance) {
  if (geteuid() != 0) GTEST_SKIP() << "becoming the user nobody needs root";
  // The install folder belongs to nobody, who runs the install; once the working folder is
  // made, the folder holding it is closed to the user (a target that only rights may change).
  std::filesystem::permissions(m_temp.Path(), std::filesystem::perms::owner_all |
                                                  std::filesystem::perms::group_exec |
                                                  std::filesystem::perms::others_exec);
  ASSERT_EQ(chown(Root().c_str(), 65534, 65534), 0);
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    ElevatedDeleteHooks elevated;
    SetRunHooks(&elevated);
    if (!cm.AddFile(1, P("Data/file.bin"), kRule, ReplaceResolution(), false).IsOk()) _exit(11);
    StatusVector statuses;
    if (!cm.CreateAll(statuses)) _exit(12);
    const std::string working = Working(1, "Data");
    if (!Exists(working)) _exit(13);
    if (chmod(Root().c_str(), 0555) != 0) _exit(14);
    cm.UncreateAll(statuses);
    if (!statuses.empty()) _exit(15);
    if (Exists(working)) _exit(16);
    if (elevated.deleted.size() != 1 || elevated.deleted[0] != working) _exit(17);
    _exit(0);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the step that failed (see the child)";
  EXPECT_EQ(Snapshot(Root()), Tree{}) << "nothing of the run stays";
}

TEST_F(CommitTest, OptionalObjectThatCannotBeCreatedOnlyWarns) {
  ASSERT_TRUE(cm.AddFile(1, P("New/a"), kRule, ReplaceResolution(), true).IsOk());
  Write("New.temp", "in the way");  // the working folder's place is taken by a file
  StatusVector statuses;
  EXPECT_TRUE(cm.CreateAll(statuses));
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses[0].Code(), kStatusWarning);
}

uint32_t g_fakeNow = 0;

TEST_F(CommitTest, RetryLimitFollowsThePlannedBytes) {
  // Pauses of 100, 200, 300 ... ms; the series ends at the first attempt made after the limit,
  // or at the 50th. The limit is fixed at its first use in a process: one child per case.
  struct Case {
    uint64_t bytes;
    uint32_t pausedMs;
  } cases[] = {
      {0, 5500},                // limit 5000: 10 pauses
      {104857600, 6600},        // limit 6291: 11 pauses
      {5000000000ull, 122500},  // limit 300000: 50 attempts, 49 pauses
  };
  Write("from", "x");
  Write("to", "occupied");
  for (const Case& c : cases) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      GetInstallerState().byteTotal = c.bytes;
      g_fakeNow = 0;
      ConflictManager::SetRetryClockForTesting([] { return g_fakeNow; });
      ConflictManager::SetRetrySleepForTesting([](uint32_t ms) { g_fakeNow += ms; });
      const bool moved = ConflictManager::Instance().MoveWithRetry(P("from"), P("to"));
      _exit(!moved && g_fakeNow == c.pausedMs ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.bytes;
  }
}

TEST_F(CommitTest, RetriedMoveLogsEachAttemptAndGivesUp) {
  Write("from", "x");
  Write("to", "y");
  EXPECT_FALSE(cm.MoveWithRetry(P("from"), P("to")));
  const std::vector<std::string> lines = hooks.Lines();
  ASSERT_EQ(lines.size(), 50u);
  EXPECT_THAT(lines[0], HasSubstr("Error moving " + P("from") + " to " + P("to") +
                                  ".  Will retry.  (1 attempt(s) in "));
  EXPECT_THAT(lines[49], HasSubstr("Failed to move " + P("from") + " to " + P("to") +
                                   ".  (50 attempt(s) in "));
  EXPECT_FALSE(cm.DeleteWithRetry(P("nothing here")));
}

// ---- Crashes ----

// The scene of every crash test: a replaced file, a removed file, a removed folder, a new file
// in a new folder and a file replaced in a second pass.
const Tree kOld = {{"Game", "<dir>"},         {"Game/a", "old a"},     {"Game/gone", "bye"},
                   {"Game/Trashed", "<dir>"}, {"Game/Trashed/t", "t"}, {"Game/z", "old z"}};
const Tree kNew = {{"Game", "<dir>"},
                   {"Game/a", "new a"},
                   {"Game/New", "<dir>"},
                   {"Game/New/b", "new b"},
                   {"Game/z", "newer z"}};

int32_t g_killAt = 0;

void KillAtStep(int32_t step) {
  if (step == g_killAt) raise(SIGKILL);
}

class CrashTest : public CommitTest {
 public:
  using CommitTest::Working;

  void Scene() {
    for (const auto& [name, bytes] : kOld) {
      if (bytes == "<dir>") {
        Folder(name);
      } else {
        Write(name, bytes);
      }
    }
  }
  // Plans and creates the scene's changes in this process; false on any refusal.
  bool PlanAndCreate() {
    cm.Reset();
    cm.SetJournalPath(m_journal);
    StatusVector statuses;
    bool ok = cm.AddFile(1, P("Game/a"), kRule, ReplaceResolution(), false).Code() <= 2 &&
              cm.DeleteFile(1, P("Game/gone")).IsOk() &&
              cm.DeleteFolder(1, P("Game/Trashed")).IsOk() &&
              cm.AddFile(1, P("Game/New/b"), kRule, ReplaceResolution(), false).IsOk() &&
              cm.AddFile(2, P("Game/z"), kRule, ReplaceResolution(), false).Code() <= 2 &&
              cm.CreateAll(statuses);
    if (!ok) return false;
    WriteAt(Working(1, "Game/a"), "new a");
    WriteAt(Working(1, "Game/New/b"), "new b");
    WriteAt(Working(2, "Game/z"), "newer z");
    return true;
  }

  // Runs `work` in a child killed at step `step`; answers false when the child finished.
  bool RunKilledAt(int32_t step, bool (*work)(CrashTest*)) {
    const pid_t child = fork();
    if (child == 0) {
      g_killAt = step;
      ConflictManager::SetStepHookForTesting(KillAtStep);
      _exit(work(this) ? 0 : 3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), SIGKILL);
      return true;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "step " << step;
    return false;
  }

  // Kills `work` at every step in turn; after each crash the recovery must leave the old or
  // the new tree whole. Answers how many crashes left each.
  std::pair<int, int> KillAtEveryStep(bool (*work)(CrashTest*)) {
    int old = 0;
    int fresh = 0;
    for (int32_t step = 1; step < 200; ++step) {
      std::filesystem::remove_all(Root());
      std::filesystem::remove_all(m_journal);
      Scene();
      const bool killed = RunKilledAt(step, work);
      StatusVector statuses;
      EXPECT_TRUE(ConflictManager::RecoverInterruptedCommit(m_journal, statuses)) << step;
      EXPECT_FALSE(Exists(m_journal)) << step;
      const Tree tree = Snapshot(Root());
      if (tree == kOld) {
        ++old;
      } else if (tree == kNew) {
        ++fresh;
      } else {
        ADD_FAILURE() << "a mix after a crash at step " << step << ": "
                      << ::testing::PrintToString(tree);
      }
      if (!killed) break;
    }
    return {old, fresh};
  }
};

TEST_F(CrashTest, CommitKilledAtAnyStepLeavesTheOldOrTheNewFiles) {
  const auto [old, fresh] = KillAtEveryStep([](CrashTest* test) {
    if (!test->PlanAndCreate()) return false;
    StatusVector statuses;
    return ConflictManager::Instance().ResolveConflicts(statuses);
  });
  EXPECT_GT(old, 3);    // killed while creating and while renaming
  EXPECT_GT(fresh, 2);  // killed while deleting what the commit replaced
}

TEST_F(CrashTest, UndoKilledAtAnyStepLeavesTheOldFiles) {
  const auto [old, fresh] = KillAtEveryStep([](CrashTest* test) {
    if (!test->PlanAndCreate()) return false;
    StatusVector statuses;
    ConflictManager::Instance().UncreateAll(statuses);
    return statuses.empty();
  });
  EXPECT_GT(old, 3);
  EXPECT_EQ(fresh, 0);
}

TEST_F(CrashTest, FailedCommitKilledWhileRollingBackLeavesTheOldFiles) {
  const auto [old, fresh] = KillAtEveryStep([](CrashTest* test) {
    if (!test->PlanAndCreate()) return false;
    // The first object committed (the last key) cannot move: everything is rolled back.
    std::filesystem::remove(test->Working(2, "Game/z"));
    StatusVector statuses;
    if (ConflictManager::Instance().ResolveConflicts(statuses)) return false;
    ConflictManager::Instance().UncreateAll(statuses);
    return true;
  });
  EXPECT_GT(old, 3);
  EXPECT_EQ(fresh, 0);
}

TEST_F(CrashTest, NewRunRefusesToStartOverAnUnfinishedOne) {
  Scene();
  ASSERT_TRUE(RunKilledAt(6, [](CrashTest* test) {
    if (!test->PlanAndCreate()) return false;
    StatusVector statuses;
    return ConflictManager::Instance().ResolveConflicts(statuses);
  }));
  ASSERT_TRUE(Exists(m_journal));
  cm.SetJournalPath(m_journal);
  ASSERT_TRUE(cm.AddFile(1, P("Game/other"), kRule, ReplaceResolution(), false).IsOk());
  StatusVector statuses;
  EXPECT_FALSE(cm.CreateAll(statuses));
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_THAT(statuses[0].Message(), HasSubstr("unfinished"));
  EXPECT_FALSE(Exists(Working(1, "Game/other")));
}

}  // namespace
}  // namespace Installer::Testing
