// The conflict check: what each declaration does to the records, and the intents it refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "agent/installer/conflicts/testing/ConflictFixture.h"

namespace Installer::Testing {
namespace {

using ::testing::HasSubstr;

// Declares file and folder changes to the conflict manager and checks the status that comes back
// and the state recorded for the path. Nothing is created or committed here, so the disk keeps
// what Write and Folder put there while the records move ahead of it. Records are indexed by pass:
// index 0 is what the disk held, and declarations start at pass 1. Where a test runs several cases
// over one path, Reset clears the records between them if a case must start from the disk again.
const UninstallInfo kRule{UninstallInfo::kNormal, {}};

class PlanningTest : public ConflictTest {
 protected:
  // Looks the object up by its normalized path. An unknown object fails the test, but a known one
  // whose records stop before `pass` quietly answers nothingIsHere. An expected nothingIsHere
  // therefore proves something only if a later record of the same object has been seen as well.
  ObjectState StateOf(const std::string& name, int32_t pass) {
    const ConflictObject* object = cm.FindObject(NormalizeConflictPath(P(name)));
    EXPECT_NE(object, nullptr) << name;
    if (object == nullptr || static_cast<int32_t>(object->passes.size()) <= pass) {
      return nothingIsHere;
    }
    return object->passes[pass].state;
  }
};

TEST_F(PlanningTest, DeclarationsOutsideAPassAreRefusedAndRecordNothing) {
  const std::string where = P("a");
  bool empty = false;
  // The calls are wrapped in lambdas so that they run one at a time in the loop, with LastPass
  // checked after each: a refused call must not open a pass.
  const std::vector<std::pair<const char*, std::function<InstallerStatus()>>> calls = {
      {"AddFile", [&] { return cm.AddFile(0, where, kRule, ReplaceResolution(), false); }},
      {"AddFolder",
       [&] { return cm.AddFolder(0, where, kRule, ReplaceResolution(), false, true); }},
      {"DeleteFile", [&] { return cm.DeleteFile(0, where); }},
      {"DeleteFolder", [&] { return cm.DeleteFolder(0, where); }},
  };
  for (const auto& [name, call] : calls) {
    const InstallerStatus status = call();
    EXPECT_EQ(status.Code(), kStatusError) << name;
    EXPECT_EQ(status.Message(),
              std::string("File operations must be wrapped inside a <pass> block. "
                          "(ConflictManager::") +
                  name + ")");
    EXPECT_EQ(cm.LastPass(), 0) << name;
  }
  // Here the pass is valid and the path is relative, so the query is refused as well as the
  // declarations.
  EXPECT_FALSE(cm.IsFolderEmpty(1, "relative/a", &empty).IsOk());
}

TEST_F(PlanningTest, RelativePathIsRefused) {
  const InstallerStatus status = cm.AddFile(1, "Game/a", kRule, ReplaceResolution(), false);
  EXPECT_EQ(status.Code(), kStatusError);
  EXPECT_THAT(status.Message(), HasSubstr("(IsAbsolutePath/path is not absolute)"));
  EXPECT_THAT(status.Message(), HasSubstr("Game/a"));
}

// The rule decides only the status. The planned state is the same in every case, even when the
// answer is an error, so a caller can't take an error to mean that nothing was recorded. An `own
// text` in the rule takes the place of the built-in message.
TEST_F(PlanningTest, AddFileOverAnExistingFileAppliesTheRule) {
  struct Case {
    ConflictResolution resolution;
    int32_t code;
    const char* message;
  } cases[] = {
      {{ConflictResolution::kWarn, {}}, kStatusWarning, "overwrite "},
      {{ConflictResolution::kWarn, "own text"}, kStatusWarning, "own text"},
      {{ConflictResolution::kReplace, {}}, kStatusOk, ""},
      {{ConflictResolution::kAlreadyInstalled, {}}, kStatusError, "AlreadyInstalled"},
      // Merging folders says nothing about a file in the way: the file is not replaced quietly.
      {{ConflictResolution::kOverlayFolders, {}}, kStatusError, "Folder-overlay isn't a valid file conflict"},
  };
  Write("a", "old");
  for (const Case& c : cases) {
    // Without this the next AddFile would meet the record of the case before it instead of the old
    // file on the disk.
    cm.Reset();
    const InstallerStatus status = cm.AddFile(1, P("a"), kRule, c.resolution, false);
    EXPECT_EQ(status.Code(), c.code) << c.message;
    EXPECT_THAT(status.Message(), HasSubstr(c.message));
    EXPECT_EQ(StateOf("a", 1), fileWillBeReplacedByFile);
  }
}

TEST_F(PlanningTest, NewFileInNewFoldersGetsWorkingNamesAtEveryNewLevel) {
  Folder("Game");
  ASSERT_TRUE(cm.AddFile(2, P("Game/Data/Sub/a.bin"), kRule, ReplaceResolution(), false).IsOk());
  // Game exists and keeps its name; Data, Sub and the file are new, so each carries ".temp" until
  // the commit.
  EXPECT_EQ(Working(2, "Game/Data/Sub/a.bin"), P("Game/Data.temp/Sub.temp/a.bin.temp"));
  EXPECT_EQ(StateOf("Game", 2), folderIsHere);
  EXPECT_EQ(StateOf("Game/Data", 2), folderWillBeCreated);
  EXPECT_EQ(StateOf("Game/Data/Sub/a.bin", 2), fileWillBeCreated);
  // Record 0 is what the disk held; pass 1 kept it.
  EXPECT_EQ(StateOf("Game/Data", 1), nothingIsHere);
  EXPECT_EQ(cm.GetObjectKind(2, P("Game/Data")), kObjectFolder);
  EXPECT_EQ(cm.GetObjectKindBefore(2, P("Game/Data")), kObjectNothing);
  // Before pass 2 the file had no working name, so the answer is the final path.
  EXPECT_EQ(cm.GetWorkingPathBefore(2, P("Game/Data/Sub/a.bin")),
            NormalizeConflictPath(P("Game/Data/Sub/a.bin")));
  // The same file again in the same pass is accepted.
  EXPECT_TRUE(cm.AddFile(2, P("Game/Data/Sub/a.bin"), kRule, ReplaceResolution(), false).IsOk());
}

TEST_F(PlanningTest, TakenTemporaryNameDrawsANumberedOne) {
  Write("a", "old");
  Write("a.temp", "someone else's");
  ASSERT_TRUE(cm.AddFile(1, P("a"), kRule, ReplaceResolution(), false).IsOk());
  const std::string name = std::filesystem::path(Working(1, "a")).filename().string();
  // With "a.temp" taken, eight lowercase hex digits go between the name and the suffix, as in
  // "a.0123abcd.temp".
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(a\.[0-9a-f]{8}\.temp)"))) << name;
}

TEST_F(PlanningTest, FileStandingInTheParentChainFailsTheFolder) {
  Write("Game", "a file");
  const InstallerStatus status = cm.AddFile(1, P("Game/a"), kRule, ReplaceResolution(), false);
  EXPECT_EQ(status.Code(), kStatusError);
  EXPECT_THAT(status.Message(), HasSubstr("no folder " + P("Game") + " "));
  EXPECT_THAT(status.Message(),
              HasSubstr("file Game exists (ConflictManager::CreateFoldersForPath)"));
  // Optional declarations never fail.
  const InstallerStatus optional = cm.AddFile(1, P("Game/b"), kRule, ReplaceResolution(), true);
  EXPECT_EQ(optional.Code(), kStatusWarning);
  EXPECT_EQ(optional.DetailCode(), kDetailNone);
}

TEST_F(PlanningTest, CreatingAndDeletingInOnePassIsRefusedButNotAcrossPasses) {
  ASSERT_TRUE(cm.AddFile(1, P("a"), kRule, ReplaceResolution(), false).IsOk());
  const InstallerStatus same = cm.DeleteFile(1, P("a"));
  EXPECT_EQ(same.Code(), kStatusError);
  EXPECT_THAT(same.Message(), HasSubstr("is being created and deleted in the same pass"));
  // The refused delete has left the creation of pass 1 standing, and a later pass may remove that
  // file.
  EXPECT_TRUE(cm.DeleteFile(2, P("a")).IsOk());
  EXPECT_EQ(StateOf("a", 2), fileWillBeRemoved);
  // "Later" is strict: the removal in pass 2 counts when asked from pass 1, but not when asked
  // from pass 2 itself.
  EXPECT_TRUE(cm.IsChangedInLaterPass(1, P("a")));
  EXPECT_FALSE(cm.IsChangedInLaterPass(2, P("a")));

  Folder("Old");
  ASSERT_TRUE(cm.AddFile(3, P("Old/new"), kRule, ReplaceResolution(), false).IsOk());
  // The folder itself was there before the run; the file planned inside it in the same pass is
  // what blocks the delete, and the message names that file.
  const InstallerStatus folder = cm.DeleteFolder(3, P("Old"));
  EXPECT_EQ(folder.Code(), kStatusError);
  EXPECT_THAT(folder.Message(), HasSubstr("File \"" + P("Old/new") + "\" is being created"));
}

TEST_F(PlanningTest, DeletingWhatIsNotThereWarns) {
  Folder("F");
  EXPECT_EQ(cm.DeleteFile(1, P("missing")).Code(), kStatusWarning);
  EXPECT_EQ(cm.DeleteFolder(1, P("missing")).Code(), kStatusWarning);
  // Something of the wrong kind is an error, while a missing object above is only a warning.
  EXPECT_EQ(cm.DeleteFile(1, P("F")).Code(), kStatusError);
}

TEST_F(PlanningTest, ExistingFolderUnderReplaceMarksItsContentsForRemoval) {
  Write("Game/a", "1");
  Write("Game/Sub/b", "2");
  Folder("Empty");
  const InstallerStatus status =
      cm.AddFolder(1, P("Game"), kRule, ReplaceResolution(), false, true);
  EXPECT_EQ(status.Code(), kStatusWarning);
  // " erased" is added because the folder has contents to lose; the empty folder below gets the
  // same text without it.
  EXPECT_EQ(status.Message(), "folder " + P("Game") + " exists erased");
  EXPECT_EQ(StateOf("Game/a", 1), fileWillBeRemoved);
  EXPECT_EQ(StateOf("Game/Sub", 1), folderWillBeRemoved);
  EXPECT_EQ(StateOf("Game/Sub/b", 1), fileWillBeRemoved);
  // The folder itself stays and is marked as claimed by the run; only what it holds is planned for
  // removal.
  EXPECT_TRUE(cm.FindObject(NormalizeConflictPath(P("Game")))->claimed);

  const InstallerStatus empty =
      cm.AddFolder(1, P("Empty"), kRule, ReplaceResolution(), false, true);
  EXPECT_EQ(empty.Message(), "folder " + P("Empty") + " exists");

  bool isEmpty = false;
  // The answer comes from the plan: Game/a and Game/Sub/b are still on the disk but marked for
  // removal, so the folder counts as empty until Game/new is declared.
  EXPECT_TRUE(cm.IsFolderEmpty(1, P("Game"), &isEmpty).IsOk());
  EXPECT_TRUE(isEmpty);
  ASSERT_TRUE(cm.AddFile(1, P("Game/new"), kRule, ReplaceResolution(), false).IsOk());
  EXPECT_TRUE(cm.IsFolderEmpty(1, P("Game"), &isEmpty).IsOk());
  EXPECT_FALSE(isEmpty);
}

TEST_F(PlanningTest, ExistingFolderUnderTheOtherRules) {
  Folder("Game");
  // The three rules are tried in one pass without a Reset, so repeating a folder's declaration
  // must still apply the rule given with it.
  EXPECT_EQ(cm.AddFolder(1, P("Game"), kRule, {ConflictResolution::kWarn, {}}, false, true).Code(),
            kStatusWarning);
  EXPECT_EQ(
      cm.AddFolder(1, P("Game"), kRule, {ConflictResolution::kAlreadyInstalled, "here"}, false, true).Message(),
      "here");
  EXPECT_TRUE(cm.AddFolder(1, P("Game"), kRule, {ConflictResolution::kOverlayFolders, {}}, false, true).IsOk());
}

TEST_F(PlanningTest, TooDeepFolderFailsTheReplacement) {
  std::string deep = "Top";
  // The folders reach 16 levels below Top. The test shows that this depth is refused, not at which
  // depth the refusal begins.
  for (int level = 0; level < 16; ++level) deep += "/d";
  Write(deep + "/f", "x");
  const InstallerStatus status = cm.AddFolder(1, P("Top"), kRule, ReplaceResolution(), false, true);
  EXPECT_EQ(status.Code(), kStatusError);
  EXPECT_THAT(status.Message(), HasSubstr("(ConflictManager::FindObjectsRecursive/too deep)"));
}

TEST_F(PlanningTest, WorkingPathOf1024CharactersIsTooLong) {
  // The working name adds ".temp"; fill the rest so the working path is 1023 or 1024 long.
  const size_t fixed = NormalizeConflictPath(Root()).size() + 1 + std::string(".temp").size();
  for (size_t total : {size_t{1023}, size_t{1024}}) {
    cm.Reset();
    const std::string name(total - fixed, 'n');
    // A single name this long could not be created on the usual Linux file systems, which stop at
    // 255 bytes; it works here because the file is only planned.
    const InstallerStatus status = cm.AddFile(1, P(name), kRule, ReplaceResolution(), false);
    if (total == 1023) {
      EXPECT_TRUE(status.IsOk()) << status.Message();
    } else {
      EXPECT_EQ(status.Message(), "too long");
      EXPECT_EQ(status.Code(), kStatusError);
      EXPECT_EQ(cm.AddFile(1, P(name), kRule, ReplaceResolution(), true).Code(), kStatusWarning);
    }
  }
}

}  // namespace
}  // namespace Installer::Testing
