// A repack as an install run makes it: files read from an archive through the public archive
// API, converted and written into an install folder through the conflict manager, the changes
// committed in one run and undone in the next.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/installer/archives/tests/ArchiveWriting.h"
#include "agent/installer/jobs/FileTargets.h"
#include "agent/installer/jobs/WorkOrders.h"
#include "agent/installer/jobs/tests/JobsFixture.h"
#include "agent/installer/jobs/tests/OggEncoding.h"
#include "archive/Packages/Kavex/KFile.h"

namespace Installer::Testing {
namespace {

class InstallFlowTest : public PipelineTest {
 protected:
  struct Repack {
    WorkOrderBuilder builder;
    std::string source;
    std::string destination;
    int32_t size = -1;
  };

  // One run: plan every destination, create, repack from the archive, wait for the pipeline.
  // Answers false (with the statuses) where a step failed.
  bool Run(const std::string& archivePath, const std::vector<Repack>& repacks,
           StatusVector& statuses) {
    cm.Reset();
    cm.SetJournalPath(m_journal);
    UninstallInfo uninstall;
    FileTarget target(ReplaceResolution(), &uninstall);
    GetInstallerState().SetRepackTarget(&target);
    for (const Repack& repack : repacks) {
      const InstallerStatus planned = target.ConflictCheckFile(repack.destination);
      if (planned.IsFailure()) return statuses.push_back(planned), false;
    }
    if (!cm.CreateAll(statuses)) return false;
    uint64_t archive = 0;
    if (!KFileOpenArchive(archivePath.c_str(), 0, 0, &archive)) return false;
    for (const Repack& repack : repacks) {
      RepackInputs inputs;
      inputs.paths[0] = repack.source;
      RepackOutput output;
      output.target = &target;
      output.destination = repack.destination;
      output.expectedSize = repack.size;
      const InstallerStatus built =
          repack.builder(archive, 0, controller, inputs, output, RepackSizeInfo{});
      if (built.IsFailure()) statuses.push_back(built);
    }
    const InstallerStatus drained = controller.WaitForJobs();
    KFileCloseArchive(archive);
    GetInstallerState().SetRepackTarget(nullptr);
    if (drained.Code() > kStatusWarning) statuses.push_back(drained);
    return !AnyFailure(statuses);
  }
};

TEST_F(InstallFlowTest, RepackedFilesAreCommittedAndALaterRunIsUndone) {
  const std::string sound = EncodeOgg(1, 22050, 1000);
  const std::string bigText(100000, 't');
  ASSERT_TRUE(WriteArchive(P("../data.kvx"), {{"Data\\model.bin", {bigText, kCompressed}},
                                              {"Data\\notes.txt", {"notes", 0}},
                                              {"Sound\\hit.ogg", {sound, kCompressed}}}));
  Write("Data/model.bin", "the old model");
  Write("Data/keep.txt", "not touched");

  StatusVector statuses;
  ASSERT_TRUE(Run(P("../data.kvx"),
                  {{BuildPassthroughWorkOrder, "Data\\model.bin", "Data/model.bin"},
                   {BuildPassthroughWorkOrder, "Data\\notes.txt", "Data/notes.txt", 5},
                   {BuildOggWorkOrder, "Sound\\hit.ogg", "Sound/hit.wav"},
                   {SubmitZeroWriteJob, "", "Data/empty.dat", 10000}},
                  statuses))
      << (statuses.empty() ? "" : statuses.back().Message());
  // Nothing is in place before the commit.
  EXPECT_EQ(Read(P("Data/model.bin")), "the old model");
  ASSERT_TRUE(cm.ResolveConflicts(statuses));
  EXPECT_TRUE(statuses.empty());

  Tree installed = Snapshot(Root());
  ASSERT_EQ(installed.count("Sound/hit.wav"), 1u);
  EXPECT_EQ(installed["Sound/hit.wav"].size(), 2044u);
  EXPECT_EQ(installed["Sound/hit.wav"].substr(0, 4), "RIFF");
  installed.erase("Sound/hit.wav");
  EXPECT_EQ(installed, (Tree{{"Data", "<dir>"},
                             {"Data/empty.dat", std::string(10000, '\0')},
                             {"Data/keep.txt", "not touched"},
                             {"Data/model.bin", bigText},
                             {"Data/notes.txt", "notes"},
                             {"Sound", "<dir>"}}));
  EXPECT_FALSE(Exists(m_journal));

  // The next run replaces the model again but fails (a source it lacks): it is undone.
  const Tree before = Snapshot(Root());
  ASSERT_TRUE(WriteArchive(P("../patch.kvx"), {{"Data\\model.bin", {"a newer model", 0}}}));
  statuses.clear();
  EXPECT_FALSE(Run(P("../patch.kvx"),
                   {{BuildPassthroughWorkOrder, "Data\\model.bin", "Data/model.bin"},
                    {BuildPassthroughWorkOrder, "Data\\missing.bin", "Data/missing.bin"}},
                   statuses));
  ASSERT_FALSE(statuses.empty());
  cm.UncreateAll(statuses);
  EXPECT_EQ(Snapshot(Root()), before);
  EXPECT_FALSE(Exists(m_journal));
}

TEST_F(InstallFlowTest, DamagedSoundStopsTheRunWithItsMessage) {
  ASSERT_TRUE(WriteArchive(P("../bad.kvx"), {{"Sound\\bad.ogg", {"not a sound at all", 0}}}));
  StatusVector statuses;
  EXPECT_FALSE(Run(P("../bad.kvx"), {{BuildOggWorkOrder, "Sound\\bad.ogg", "Sound/bad.wav"}},
                   statuses));
  ASSERT_FALSE(statuses.empty());
  EXPECT_THAT(statuses.back().Message(), ::testing::HasSubstr("Couldn't decompress Ogg data."));
  cm.UncreateAll(statuses);
  EXPECT_EQ(Snapshot(Root()), Tree{});
}

}  // namespace
}  // namespace Installer::Testing
