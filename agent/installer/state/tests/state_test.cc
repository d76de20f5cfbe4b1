/*
 * Tests the installer's shared state object: its archive stacks, the reuse and patch archives, the
 * repack target and the fields that last for a phase or for a run. Real archives are opened
 * through the archive library and then handed to the state, which closes them when they are
 * popped, cleared or reset. PopAllArchives ends a phase, while Reset ends a run and clears more.
 * The state is one object shared by all tests, so the fixture resets it on both sides of each
 * test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/installer/archives/KVXFile.h"
#include "agent/installer/archives/testing/ArchiveWriting.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/text/TextHelpers.h"
#include "archive/Packages/Kavex/KFile.h"

namespace Installer {
namespace {

// Counts its Close calls and answers each with a fixed status, so a test can see that the target
// was closed and what became of its answer. The state only borrows it; the test owns it.
class RecordingTarget final : public IRepackTarget {
 public:
  explicit RecordingTarget(InstallerStatus answer = {}) : m_answer(std::move(answer)) {}
  InstallerStatus Close() override {
    ++closes;
    return m_answer;
  }
  int closes = 0;

 private:
  InstallerStatus m_answer;
};

class InstallerStateTest : public Testing::ArchiveTest {
 protected:
  void SetUp() override {
    ClearInstallerTablesForTesting();
    ResetInstallerStateForTesting();
  }
  void TearDown() override { ResetInstallerStateForTesting(); }

  // Opens a new archive named `name` as an archive element would, at the next order.
  uint64_t OpenNext(const std::string& name, int32_t priorityOffset = 0) {
    const std::string path = Archive(name, {{"x.txt", {name}}});
    // The order must be taken before the handle is pushed, because a push records the order taken
    // last. The archive's own priority is that order less the offset: with offset 0 the first
    // archive gets 6001.
    const int32_t order = State().NextArchiveOrder();
    uint64_t handle = 0;
    EXPECT_TRUE(KFileOpenArchive(path.c_str(), static_cast<uint32_t>(order - priorityOffset), 0,
                                 &handle));
    return handle;
  }
  // Relies on the display name of a closed handle being "<unknown>", so it needs no access to the
  // archive library's tables.
  static bool IsOpen(uint64_t handle) { return ArchiveDisplayName(handle) != "<unknown>"; }
  static InstallerState& State() { return GetInstallerState(); }
};

TEST_F(InstallerStateTest, ArchivesCloseNewestFirstAcrossChannels) {
  const uint64_t a = OpenNext("a.kvx");
  State().PushArchive(2, a);
  const uint64_t b = OpenNext("b.kvx");
  State().PushArchive(0, b);
  uint32_t priority = 0;
  ASSERT_TRUE(KFileGetArchivePriority(a, &priority));
  EXPECT_EQ(priority, 6001u);

  // The newest archive is found by order and not by channel: b was opened second, so channel 0 is
  // on top although channel 2 was filled first.
  EXPECT_EQ(State().TopArchiveChannel(), 0);
  ASSERT_TRUE(State().PopArchive().IsOk());
  EXPECT_FALSE(IsOpen(b));
  EXPECT_TRUE(IsOpen(a));
  ASSERT_TRUE(State().PopArchive().IsOk());
  EXPECT_FALSE(IsOpen(a));

  // A pop with nothing left is an error with a message, not a silent success.
  const InstallerStatus unbalanced = State().PopArchive();
  EXPECT_EQ(unbalanced.Code(), kStatusError);
  EXPECT_EQ(unbalanced.Message(), "Archive stack is unbalanced. (InstallerState::PopArchive)");
  EXPECT_EQ(State().TopArchive(), nullptr);
}

TEST_F(InstallerStateTest, EqualOrdersPopTheLowerChannelFirst) {
  const uint64_t opened = OpenNext("opened.kvx");
  State().PushArchive(5, opened);
  State().PushArchive(1, 0);  // a missing optional archive: same order, no new one taken
  EXPECT_EQ(State().TopArchiveChannel(), 1);
  EXPECT_EQ(State().TopArchive()->handle, 0u);
  // This entry has handle 0, so its pop succeeds without closing an archive, and the opened one on
  // channel 5 stays open.
  ASSERT_TRUE(State().PopArchive().IsOk());
  EXPECT_TRUE(IsOpen(opened));
  EXPECT_EQ(State().TopArchiveChannel(), 5);
  ASSERT_TRUE(State().PopArchive().IsOk());
  EXPECT_FALSE(IsOpen(opened));
}

TEST_F(InstallerStateTest, SearchListOrderAndItsChanges) {
  const uint64_t reuse = OpenNext("reuse.kvx", kReusePriorityOffset);
  State().AddReuseArchive(reuse);
  const uint64_t patch = OpenNext("patch.kvx", kPatchPriorityOffset);
  State().AddPatchArchive(patch);
  const uint64_t first = OpenNext("first.kvx");
  State().PushArchive(3, first);
  const uint64_t second = OpenNext("second.kvx");
  State().PushArchive(3, second);
  const uint64_t elsewhere = OpenNext("elsewhere.kvx");
  State().PushArchive(1, elsewhere);

  // Reuse archives come first, then patch archives, then the channel's own stack from oldest to
  // newest. Opening the first two used up 6001 and 6002, so the stack starts at 6003. The archive
  // on channel 1 must not appear here.
  const std::vector<ArchiveEntry> expected = {{reuse, kReuseArchiveOrder},
                                              {patch, kPatchArchiveOrder},
                                              {first, 6003},
                                              {second, 6004}};
  EXPECT_EQ(State().GetArchiveSearchList(3), expected);
  // Asking again must give the same list, without entries added twice.
  EXPECT_EQ(State().GetArchiveSearchList(3), expected);

  const uint64_t third = OpenNext("third.kvx");
  State().PushArchive(3, third);
  // A push or pop after the list was read must show in the next read.
  EXPECT_EQ(State().GetArchiveSearchList(3).back().handle, third);
  ASSERT_TRUE(State().PopArchive().IsOk());  // third, the newest
  EXPECT_EQ(State().GetArchiveSearchList(3), expected);
  // The archive was added as reuse.kvx; it is found here by a path with backslashes and a name in
  // capitals.
  State().CloseReuseArchive(ToBackslashPath(Path("REUSE.KVX")));
  EXPECT_FALSE(IsOpen(reuse));
  EXPECT_FALSE(State().HasReuseArchives());
  EXPECT_EQ(State().GetArchiveSearchList(3).front().handle, patch);
  EXPECT_EQ(State().GetArchiveSearchList(1).back().handle, elsewhere);
}

TEST_F(InstallerStateTest, PhaseEndsPutTheirFieldsBack) {
  State().PushArchive(0, OpenNext("a.kvx"));
  State().PushArchive(4, OpenNext("b.kvx"));
  State().PushArchive(4, 0);
  // The failing answer shows that the target is let go even when its Close reports an error. The
  // state must drop the pointer here, since the target is a local that dies with the test.
  RecordingTarget target(InstallerStatus::Error("target close failed"));
  State().SetRepackTarget(&target);
  State().PushDisc("GAME DISC", "Installer Tome.KVX", "{InsertDisc}");
  State().sourcePath = "src\\";
  State().basePath = "base\\";
  State().targetPath = "target\\";
  State().pass = 3;
  State().installPath = "/games/Game/";
  State().byteTotal = 12345;
  State().uninstallLines = {"<line/>"};
  State().EnterNonfatal();

  State().PopAllArchives();
  EXPECT_EQ(State().TopArchiveChannel(), -1);
  EXPECT_EQ(target.closes, 1);
  EXPECT_EQ(State().GetRepackTarget(), nullptr);
  EXPECT_EQ(State().Disc()[0], "");
  EXPECT_EQ(State().sourcePath + State().basePath + State().targetPath, "");
  EXPECT_EQ(State().pass, 0);
  // The order counter starts again with each phase, so the next archive gets 6001 as the first one
  // did.
  EXPECT_EQ(State().NextArchiveOrder(), 6001);
  // What spans the run stays until the run's reset.
  EXPECT_EQ(State().installPath, "/games/Game/");
  EXPECT_EQ(State().byteTotal, 12345u);
  EXPECT_TRUE(State().InNonfatal());
}

TEST_F(InstallerStateTest, RunResetsCloseTheRunsArchives) {
  const uint64_t reuse = OpenNext("reuse.kvx", kReusePriorityOffset);
  const uint64_t patch = OpenNext("patch.kvx", kPatchPriorityOffset);
  const uint64_t stacked = OpenNext("stacked.kvx");
  State().AddReuseArchive(reuse);
  State().AddPatchArchive(patch);
  State().PushArchive(6, stacked);
  State().installPath = "/games/Game/";
  State().productFolderText = "Game";
  State().uninstallLines = {"<a/>", "<b/>"};
  State().EnterNonfatal();
  // Entered twice, so the later check shows that a single Reset leaves the nonfatal state even
  // when it is nested.
  State().EnterNonfatal();
  State().byteTotal = 99;
  State().runArguments = {"Install-Extra"};

  State().Reset();
  for (const uint64_t handle : {reuse, patch, stacked}) EXPECT_FALSE(IsOpen(handle));
  EXPECT_FALSE(State().HasReuseArchives());
  EXPECT_EQ(State().installPath + State().productFolderText, "");
  EXPECT_TRUE(State().uninstallLines.empty());
  EXPECT_FALSE(State().InNonfatal());
  EXPECT_EQ(State().byteTotal, 0u);
  EXPECT_TRUE(State().GetArchiveSearchList(6).empty());
  EXPECT_EQ(State().runArguments, std::vector<std::string>{"Install-Extra"});  // the run's own
}

TEST_F(InstallerStateTest, AFailedCloseStopsTheClearAndKeepsTheOlderEntries) {
  const uint64_t older = OpenNext("older.kvx", kReusePriorityOffset);
  const uint64_t gone = OpenNext("gone.kvx", kReusePriorityOffset);
  // Closing the archive behind the state's back makes the state's own close of it fail later. It
  // is added last because clearing starts with the newest entry, so the failure comes before the
  // older one is touched.
  ASSERT_TRUE(KFileCloseArchive(gone));
  State().AddReuseArchive(older);
  State().AddReuseArchive(gone);
  const InstallerStatus failed = State().ClearReuseArchives();
  EXPECT_EQ(failed.Code(), kStatusError);
  EXPECT_EQ(failed.Message().rfind("<Error", 0), 0u) << failed.Message();
  // The handle is already closed, so the message can name the archive only as "<unknown>".
  EXPECT_NE(failed.Message().find("<unknown>> <ContactTechSupport> "
                                  "(InstallerState::ClearReuseArchives)"),
            std::string::npos)
      << failed.Message();
  EXPECT_TRUE(State().HasReuseArchives());
  EXPECT_TRUE(IsOpen(older));
  // The entry that failed has left the list, otherwise this second call would fail on it again.
  // Only the older archive is left to close.
  EXPECT_TRUE(State().ClearReuseArchives().IsOk());
  EXPECT_FALSE(IsOpen(older));
  EXPECT_TRUE(State().ClearPatchArchives().IsOk());
}

TEST_F(InstallerStateTest, RepackTargetLanguagesAndLaunchOnShutdown) {
  RecordingTarget target(InstallerStatus::Warning("flushed late"));
  // Closing without a target counts as success, so callers need not check for one first.
  EXPECT_TRUE(State().CloseRepackTarget().IsOk());
  State().SetRepackTarget(&target);
  EXPECT_EQ(State().CloseRepackTarget().Message(), "flushed late");
  EXPECT_EQ(State().GetRepackTarget(), nullptr);

  // With no languages chosen, a language counts as selected. Once there is a choice, the match is
  // exact, including letter case.
  EXPECT_TRUE(State().IsLanguageSelected("koKR"));
  State().selectedLanguages = {"enUS", "deDE"};
  EXPECT_TRUE(State().IsLanguageSelected("deDE"));
  EXPECT_FALSE(State().IsLanguageSelected("dede"));

  struct Case {
    const char* path;
    const char* stored;
    const char* twin;
  };
  // The twin gets ".patch" before the last dot of the file name, or at the end when the name has
  // no dot. The dot in the folder "v1.2" does not count, so Launcher becomes Launcher.patch.
  // Backslashes are stored as slashes.
  const Case cases[] = {
      {"/Applications/Game.app", "/Applications/Game.app", "/Applications/Game.patch.app"},
      {"\\Games\\v1.2\\Launcher", "/Games/v1.2/Launcher", "/Games/v1.2/Launcher.patch"},
      {"Setup.tar.gz", "Setup.tar.gz", "Setup.tar.patch.gz"},
  };
  for (const Case& c : cases) {
    State().SetLaunchOnShutdown(c.path);
    EXPECT_EQ(State().launchOnShutdownPath, c.stored);
    EXPECT_EQ(State().launchOnShutdownTwin, c.twin);
  }
  // A null path empties both stored paths, while the launchOnShutdown flag still reads true.
  State().SetLaunchOnShutdown(nullptr);
  EXPECT_EQ(State().launchOnShutdownPath + State().launchOnShutdownTwin, "");
  EXPECT_TRUE(State().launchOnShutdown);
  EXPECT_EQ(State().jobSizeLimit, 20971520u);
}

TEST_F(InstallerStateTest, PatchListEntriesAreKeyedByTheirFirstDigest) {
  const uint8_t a[16] = {1};
  const uint8_t b[16] = {2};
  const uint8_t zero[16] = {};
  RepackRecord record;
  record.Init(a, b, "Data\\file.bin", zero, "bsdiff");
  EXPECT_EQ(record.third, Quillmar::Util::MD5Digest{});
  EXPECT_EQ(record.second[0], 2);
  PatchListTable& table = State().PatchListEntries();
  table[record.first] = record;
  // The same first digest with all else changed: the table keeps one entry, holding the later
  // text. The record can be reused because the table stores its own copy.
  record.Init(a, zero, "Data\\other.bin", b, "copy");
  table[record.first] = record;
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table.begin()->second.text, "Data\\other.bin");
}

}  // namespace
}  // namespace Installer
