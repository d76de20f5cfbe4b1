// The run's net changes as the uninstall data and the install log see them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "agent/installer/conflicts/testing/ConflictFixture.h"

namespace Installer::Testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Plans changes over one or more passes and checks the three ways the manager tells of them.
// CollectChanges sorts the net result into six lists, comparing what was there before the run with
// what the last pass leaves; ReportChanges sends lines to the recording hooks; the dumps write to
// stderr. Only the ReportChanges test creates and commits first, since the lists and dumps can be
// had from the plan alone.
const UninstallInfo kRule{UninstallInfo::kNormal, {}};
// Differs from kRule so that a test can tell whether a declaration's rule arrives in the list.
const UninstallInfo kRecursive{UninstallInfo::kRecursive, {}};

using Lists = RunChanges;

// Keeps the map's own order and drops the rules. Lists of more than one key are compared without
// regard to order, so the tests don't depend on it.
std::vector<std::string> Keys(const UninstallChangeMap& map) {
  std::vector<std::string> keys;
  for (const auto& [key, rule] : map) keys.push_back(key);
  return keys;
}
std::vector<std::string> Keys(const RemovedPathSet& set) {
  return {set.begin(), set.end()};
}

class ReportsTest : public ConflictTest {
 protected:
  Lists Collect() {
    Lists lists;
    // The lists are told apart by position alone: added, replaced, removed for files, then the
    // same for folders.
    cm.CollectChanges(lists.addedFiles, lists.replacedFiles, lists.removedFiles, lists.addedFolders,
                      lists.replacedFolders, lists.removedFolders);
    return lists;
  }
  // The lists are keyed by normalized paths, while the log lines further down are compared with
  // the plain path from P.
  std::string K(const std::string& name) const { return NormalizeConflictPath(P(name)); }
};

TEST_F(ReportsTest, NetChangesOverThePasses) {
  Write("replaced", "old");
  Write("becomes folder", "old");
  Folder("Existing");
  // replaced: replaced once; temporary: created and removed again; twice: created, removed and
  // created again; becomes folder: a file replaced by a folder.
  ASSERT_LE(cm.AddFile(1, P("replaced"), kRule, ReplaceResolution(), false).Code(), 2);
  ASSERT_TRUE(cm.AddFile(1, P("temporary"), kRule, ReplaceResolution(), false).IsOk());
  ASSERT_TRUE(cm.DeleteFile(2, P("temporary")).IsOk());
  ASSERT_TRUE(cm.AddFile(1, P("twice"), kRule, ReplaceResolution(), false).IsOk());
  ASSERT_TRUE(cm.DeleteFile(2, P("twice")).IsOk());
  ASSERT_TRUE(cm.AddFile(3, P("twice"), kRule, ReplaceResolution(), false).IsOk());
  ASSERT_TRUE(cm.DeleteFile(1, P("becomes folder")).IsOk());
  ASSERT_TRUE(
      cm.AddFolder(1, P("becomes folder"), kRecursive, ReplaceResolution(), false, true).IsOk());
  // Existing is only passed through on the way to the new file and was never declared, so it must
  // appear in none of the folder lists.
  ASSERT_TRUE(cm.AddFile(1, P("Existing/new"), kRule, ReplaceResolution(), false).IsOk());

  const Lists lists = Collect();
  EXPECT_THAT(Keys(lists.replacedFiles), ElementsAre(K("replaced")));
  // "twice" is listed once, because nothing was there at the start and a file is there at the end;
  // "temporary" ends as it began and is in no list.
  EXPECT_THAT(Keys(lists.addedFiles), UnorderedElementsAre(K("twice"), K("Existing/new")));
  // A change of kind is two entries under one key: the old file is removed and the new folder is
  // added.
  EXPECT_THAT(Keys(lists.removedFiles), ElementsAre(K("becomes folder")));
  EXPECT_THAT(Keys(lists.addedFolders), ElementsAre(K("becomes folder")));
  EXPECT_EQ(lists.addedFolders.at(K("becomes folder")).type, UninstallInfo::kRecursive);
  EXPECT_THAT(Keys(lists.replacedFolders), IsEmpty());
  EXPECT_THAT(Keys(lists.removedFolders), IsEmpty());
}

TEST_F(ReportsTest, ClaimedFolderIsInstalledAndRemovedFolderIsDeleted) {
  Folder("Claimed");
  Write("Old/x", "1");
  ASSERT_TRUE(
      cm.AddFolder(1, P("Claimed"), kRule, {ConflictResolution::kOverlayFolders, {}}, false, true).IsOk());
  ASSERT_TRUE(cm.DeleteFolder(1, P("Old")).IsOk());
  const Lists lists = Collect();
  // The folder was on the disk already, yet declaring it puts it among the added ones, unlike
  // Existing in the test above.
  EXPECT_THAT(Keys(lists.addedFolders), ElementsAre(K("Claimed")));
  EXPECT_THAT(Keys(lists.removedFolders), ElementsAre(K("Old")));
  // Deleting a folder also lists the files it held, not just the folder.
  EXPECT_THAT(Keys(lists.removedFiles), ElementsAre(K("Old/x")));
}

TEST_F(ReportsTest, ReportAfterACommitNamesTheFinalPathsInListOrder) {
  Write("Game/a", "old");
  ASSERT_LE(cm.AddFile(1, P("Game/a"), kRule, ReplaceResolution(), false).Code(), 2);
  ASSERT_TRUE(cm.AddFile(1, P("Game/New/b"), kRule, ReplaceResolution(), false).IsOk());
  StatusVector statuses;
  ASSERT_TRUE(cm.CreateAll(statuses));
  ASSERT_TRUE(cm.ResolveConflicts(statuses));
  // Drops anything logged while creating and committing, because the match below allows no extra
  // line.
  hooks.lines.clear();
  cm.ReportChanges();
  // The replaced Game/a is reported as "installed" just like the new file, and no path carries its
  // ".temp" working name.
  EXPECT_THAT(hooks.Lines(),
              ElementsAre("installed folder " + P("Game/New"), "installed file " + P("Game/New/b"),
                          "installed file " + P("Game/a")));
}

TEST_F(ReportsTest, DumpsWriteTheirFormats) {
  Write("a", "old");
  ASSERT_LE(cm.AddFile(1, P("a"), kRule, ReplaceResolution(), false).Code(), 2);
  ::testing::internal::CaptureStderr();
  // Both dumps go into the one captured text, so the checks look for fragments; the blank before
  // the line end in the first is part of the format.
  cm.DumpChangeList();
  cm.DumpKnownObjects();
  const std::string text = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(text.find("Replaced file  : " + K("a") + " \n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n  ==== PASS 1 ====\n"), std::string::npos);
  EXPECT_NE(text.find(" : .. fileWillBeReplacedByFile   "), std::string::npos) << text;
}

}  // namespace
}  // namespace Installer::Testing
