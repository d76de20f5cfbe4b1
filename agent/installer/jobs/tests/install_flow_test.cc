// A repack as an install run makes it: files read from an archive through the public archive
// API, converted and written into an install folder through the conflict manager, the changes
// committed in one run and undone in the next.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "agent/installer/archives/testing/ArchiveWriting.h"
#include "agent/installer/jobs/FileTargets.h"
#include "agent/installer/jobs/PatchJobs.h"
#include "agent/installer/jobs/WorkOrders.h"
#include "agent/installer/jobs/testing/JobsFixture.h"
#include "agent/installer/jobs/testing/PatchMaking.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/TextHelpers.h"
#include "archive/Packages/Kavex/KFile.h"
#include "core/System/Error/Error.h"
#include "shared/Ogg/OggEncoding.h"

namespace Installer::Testing {
namespace {

using Shared::Ogg::EncodeOgg;

// Carries archives through the whole repack path and compares the install folder with what the
// archive held. Run plans the destinations, lets the conflict manager create working files, hands
// the archive to the work order builders and waits until the controller has finished. The final
// files change only when a test calls ResolveConflicts afterwards, and a failed run is taken back
// with UncreateAll. Archives are written beside the root, not in it, so that a snapshot of the
// root shows installed files only.
class InstallFlowTest : public PipelineTest {
 protected:
  struct Repack {
    // Lets the tests write a repack as a short brace list; a size of -1 is what they pass for a
    // file whose length they do not state.
    Repack(WorkOrderBuilder builder, std::string source, std::string destination, int32_t size = -1,
           std::vector<std::string> more = {})
        : builder(builder),
          source(std::move(source)),
          destination(std::move(destination)),
          size(size),
          more(std::move(more)) {}
    WorkOrderBuilder builder;
    std::string source;
    std::string destination;
    int32_t size = -1;
    std::vector<std::string> more;  // inputs 1, 2, ... (patches)
  };

  // One run: plan every destination, create, repack from the archive, wait for the pipeline.
  // Answers false (with the statuses) where a step failed.
  bool Run(const std::string& archivePath, const std::vector<Repack>& repacks,
           StatusVector& statuses) {
    // Starts with an empty plan, since a test may call Run more than once.
    cm.Reset();
    cm.SetJournalPath(m_journal);
    UninstallInfo uninstall;
    // Jobs keep the address of this local target, so the pipeline must be drained before it goes
    // out of scope.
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
      // Input 0 is the source, so more[0] becomes input 1; entries past the seventh are dropped.
      for (size_t i = 0; i < repack.more.size() && i < 7; ++i) inputs.paths[i + 1] = repack.more[i];
      RepackOutput output;
      output.target = &target;
      output.destination = repack.destination;
      output.expectedSize = repack.size;
      const InstallerStatus built =
          repack.builder(archive, 0, controller, inputs, output, RepackSizeInfo{});
      // A builder that fails does not end the loop: later repacks are still submitted, and the
      // wait below runs in either case.
      if (built.IsFailure()) statuses.push_back(built);
    }
    // The wait comes before the archive is closed and the target withdrawn, as queued jobs still
    // use both.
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
  // 1000 mono frames of 2 bytes follow a 44-byte header: 1000 * 2 + 44 = 2044.
  EXPECT_EQ(installed["Sound/hit.wav"].size(), 2044u);
  EXPECT_EQ(installed["Sound/hit.wav"].substr(0, 4), "RIFF");
  // Taken out after its own checks, so that the exact comparison below covers the rest of the
  // tree, extra files included.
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
  // The first repack can succeed, yet the one missing source makes the whole run answer false.
  EXPECT_FALSE(Run(P("../patch.kvx"),
                   {{BuildPassthroughWorkOrder, "Data\\model.bin", "Data/model.bin"},
                    {BuildPassthroughWorkOrder, "Data\\missing.bin", "Data/missing.bin"}},
                   statuses));
  ASSERT_FALSE(statuses.empty());
  // Run does not undo its own work; the caller must.
  cm.UncreateAll(statuses);
  EXPECT_EQ(Snapshot(Root()), before);
  EXPECT_FALSE(Exists(m_journal));
}

// Bytes that differ from part to part; `compressible` repeats a short run so that the archive
// stores them compressed for real.
std::string PartBytes(size_t size, uint32_t seed, bool compressible) {
  std::string bytes(size, '\0');
  uint32_t state = seed;
  for (size_t i = 0; i < size; ++i) {
    // Compressible bytes change only at each 64th place, so 64 equal bytes stand in a row;
    // otherwise each byte steps the generator. The unsigned arithmetic wraps, and the same seed
    // gives the same bytes.
    if (!compressible || i % 64 == 0) state = state * 1103515245u + 12345u;
    // Bits 16 to 23 are used because the low bits of such a generator repeat after few steps.
    bytes[i] = static_cast<char>(state >> 16);
  }
  return bytes;
}

// Compressed files go to the compute pool: the reader hands on their stored bytes and a
// decompress job decodes them. What it makes must be what a plain read of the file gives.
TEST_F(InstallFlowTest, CompressedFilesDecodedOnTheComputePoolAreInstalledAsTheyRead) {
  struct Case {
    const char* name;
    size_t size;
    bool compressible;
  };
  // The sizes lie around the sector of 4096 bytes, where a last block is short, full or one byte
  // long. 100000 bytes make 24 full sectors and 1696 bytes.
  const Case cases[] = {
      {"Data\\one.bin", 1, true},
      {"Data\\sector less one.bin", 4095, true},
      {"Data\\one sector.bin", 4096, true},
      {"Data\\sector and one.bin", 4097, false},
      {"Data\\many sectors.bin", 100000, true},
      {"Data\\noise.bin", 70001, false},
      {"Data\\large.bin", 600000, true},
  };
  ArchiveEntries entries;
  for (const Case& c : cases) {
    // The size serves as the seed too; as the sizes differ, the files do not share contents.
    entries[c.name] = {PartBytes(c.size, static_cast<uint32_t>(c.size), c.compressible),
                       kCompressed};
  }
  ASSERT_TRUE(WriteArchive(P("../packed.kvx"), entries));

  std::vector<Repack> repacks;
  std::map<std::string, std::string> plain;  // destination: the plain read of its source
  uint64_t archive = 0;
  ASSERT_TRUE(KFileOpenArchive(P("../packed.kvx").c_str(), 0, 0, &archive));
  for (const Case& c : cases) {
    KFileHandle file = nullptr;
    ASSERT_TRUE(KFileOpenFile(archive, c.name, 0, &file));
    // With zero the file would go another way, and the test could pass without the job it is
    // about.
    EXPECT_NE(KFileGetDecodableStoredSize(file), 0u) << c.name << " takes the decompress job";
    std::string bytes(c.size, '\0');
    uint32_t read = 0;
    ASSERT_TRUE(KFileReadFile(file, bytes.data(), static_cast<uint32_t>(c.size), &read));
    KFileCloseFile(file);
    // Data has four letters, so place 4 holds the backslash.
    std::string destination = std::string(c.name).replace(4, 1, "/");
    plain[destination] = bytes;
    // Ties the plain read to the bytes written, so the later comparison is with the true contents.
    EXPECT_EQ(bytes, entries[c.name].bytes) << c.name;
    repacks.push_back({BuildPassthroughWorkOrder, c.name, destination});
  }
  KFileCloseArchive(archive);

  StatusVector statuses;
  ASSERT_TRUE(Run(P("../packed.kvx"), repacks, statuses))
      << (statuses.empty() ? "" : statuses.back().Message());
  ASSERT_TRUE(cm.ResolveConflicts(statuses));
  Tree installed = Snapshot(Root());
  for (const auto& [destination, bytes] : plain) {
    // A missing file gives an empty string here, which differs from each case, as the smallest has
    // one byte.
    EXPECT_EQ(installed[destination], bytes) << destination;
  }
}

// A damaged compressed block is found by the decompress job: the run stops with the status a
// failed read gives (the same error, file and volume), or the file is skipped with the read's
// warning where the target allows missing data. The medium is not read again for it.
TEST_F(InstallFlowTest, ADamagedCompressedBlockFailsAsAFailedReadDoes) {
  const std::string bytes = PartBytes(100000, 9, true);
  ASSERT_TRUE(WriteArchive(P("../damaged.kvx"), {{"Data\\model.bin", {bytes, kCompressed}},
                                                 {"Data\\notes.txt", {"notes", 0}}}));
  uint64_t archive = 0;
  ASSERT_TRUE(KFileOpenArchive(P("../damaged.kvx").c_str(), 0, 0, &archive));
  KFileHandle file = nullptr;
  ASSERT_TRUE(KFileOpenFile(archive, "Data\\model.bin", 0, &file));
  // The place and the stored length are asked while the file is open and used below to hit a byte
  // three quarters into its stored data.
  const int64_t position = KFileGetFileDataPosition(file);
  const int64_t stored = KFileGetFileCompressedSize(file);
  KFileCloseFile(file);
  KFileCloseArchive(archive);
  // The archive is changed as a whole in memory. XOR with a nonzero value is sure to change the
  // byte, whatever it held.
  std::string disk = Read(P("../damaged.kvx"));
  // Inside the sectors, well behind the offset table.
  disk[static_cast<size_t>(position + stored * 3 / 4)] ^= 0x5A;
  Write("../damaged.kvx", disk);

  // The error of a plain read of the damaged file.
  ASSERT_TRUE(KFileOpenArchive(P("../damaged.kvx").c_str(), 0, 0, &archive));
  ASSERT_TRUE(KFileOpenFile(archive, "Data\\model.bin", 0, &file));
  std::string contents(bytes.size(), '\0');
  uint32_t read = 0;
  ASSERT_FALSE(KFileReadFile(file, contents.data(), static_cast<uint32_t>(bytes.size()), &read));
  // Fetched at once, before another call can replace the last error; both runs below must report
  // this number.
  const int32_t error = static_cast<int32_t>(Quillmar::Error::GetLast());
  // Even damaged, the file still counts as one for the decompress job, so that job meets the bad
  // block.
  ASSERT_NE(KFileGetDecodableStoredSize(file), 0u);
  KFileCloseFile(file);
  KFileCloseArchive(archive);

  StatusVector statuses;
  EXPECT_FALSE(Run(P("../damaged.kvx"),
                   {{BuildPassthroughWorkOrder, "Data\\model.bin", "Data/model.bin"},
                    {BuildPassthroughWorkOrder, "Data\\notes.txt", "Data/notes.txt"}},
                   statuses));
  ASSERT_FALSE(statuses.empty());
  // The text names ReadJob::Execute and the path with forward slashes, although the decompress job
  // finds the damage.
  EXPECT_EQ(statuses.back().Message(),
            LocalizeFormat("{MediaError%dReading%sonDisk%s} {ContactTechSupport} "
                           "(ReadJob::Execute)",
                           error, "Data/model.bin", VolumeNameOfPath(P("../damaged.kvx"))));
  EXPECT_EQ(statuses.back().DetailCode(), kDetailFileProblem);
  for (const std::string& line : hooks.Lines()) {
    EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("Retrying"))) << line;
  }
  cm.UncreateAll(statuses);
  EXPECT_EQ(Snapshot(Root()), Tree{});

  // Into a target that allows missing data: the read's warning, no status, the rest written.
  controller.SetupPools(4);  // the failed run stopped them
  // Run makes a FileTarget of its own, so the builders are called directly here to use the
  // recorder.
  RecordingTarget tolerant;
  tolerant.tolerant = true;
  GetInstallerState().SetRepackTarget(&tolerant);
  ASSERT_TRUE(KFileOpenArchive(P("../damaged.kvx").c_str(), 0, 0, &archive));
  for (const char* source : {"Data\\model.bin", "Data\\notes.txt"}) {
    RepackInputs inputs;
    inputs.paths[0] = source;
    RepackOutput output;
    output.target = &tolerant;
    output.destination = source;
    ASSERT_TRUE(BuildPassthroughWorkOrder(archive, 0, controller, inputs, output, {}).IsOk());
  }
  EXPECT_TRUE(Drain().IsOk());
  KFileCloseArchive(archive);
  GetInstallerState().SetRepackTarget(nullptr);
  EXPECT_THAT(hooks.Lines(),
              ::testing::Contains(FormatString("WARNING: error %d reading %s from disk ", error,
                                               "Data/model.bin")));
  // The damaged file is never opened on the target: its decoding fails before its output is begun.
  EXPECT_THAT(tolerant.opened, ::testing::ElementsAre("Data\\notes.txt"));
}

// Lowers the job size limit to 1 MiB, so that files of a few MiB are split, and shrinks the byte
// budget to the same size.
class LargeFileTest : public InstallFlowTest {
 protected:
  void SetUp() override {
    InstallFlowTest::SetUp();
    GetInstallerState().jobSizeLimit = 1u << 20;
    // Two parts under way already make the builder wait.
    controller.SetPatchBytesBudgetForTesting(1 << 20);
  }
  // Both settings live in shared objects and would otherwise reach later tests.
  void TearDown() override {
    controller.SetPatchBytesBudgetForTesting(0);
    GetInstallerState().jobSizeLimit = kDefaultJobSizeLimit;
    InstallFlowTest::TearDown();
  }
};

TEST_F(LargeFileTest, FilesAboveTheJobSizeLimitAreWrittenInPartsAndInstalledWhole) {
  // A short last part, an exact multiple of the limit, a compressed file, and small files whose
  // writes come between the parts.
  const std::string stored = PartBytes((7u << 19) + 123, 1, false);
  // At the limit of 1 MiB, stored has three full parts and 524411 bytes, exact has two full parts
  // and nothing left over, and packed has two full parts and 262149 bytes.
  const std::string exact = PartBytes(2u << 20, 2, false);
  const std::string packed = PartBytes((9u << 18) + 5, 3, true);
  const std::string sound = EncodeOgg(1, 22050, 1000);
  ASSERT_TRUE(WriteArchive(P("../large.kvx"), {{"Data\\stored.bin", {stored, 0}},
                                               {"Data\\exact.bin", {exact, 0}},
                                               {"Data\\packed.bin", {packed, kCompressed}},
                                               {"Data\\small.txt", {"small", 0}},
                                               {"Sound\\hit.ogg", {sound, kCompressed}}}));
  Write("Data/stored.bin", "the old file");

  StatusVector statuses;
  ASSERT_TRUE(Run(P("../large.kvx"),
                  {{BuildPassthroughWorkOrder, "Data\\stored.bin", "Data/stored.bin",
                    static_cast<int32_t>(stored.size())},
                   {BuildOggWorkOrder, "Sound\\hit.ogg", "Sound/hit.wav"},
                   {BuildPassthroughWorkOrder, "Data\\exact.bin", "Data/exact.bin"},
                   {BuildPassthroughWorkOrder, "Data\\small.txt", "Data/small.txt"},
                   {BuildPassthroughWorkOrder, "Data\\packed.bin", "Data/packed.bin"}},
                  statuses))
      << (statuses.empty() ? "" : statuses.back().Message());
  // Parts give back what they took from the budget; a rest above zero would count against later
  // work.
  EXPECT_LE(controller.PatchBytesUnderWay(), 0);
  EXPECT_EQ(Read(P("Data/stored.bin")), "the old file");
  ASSERT_TRUE(cm.ResolveConflicts(statuses));
  Tree installed = Snapshot(Root());
  ASSERT_EQ(installed.count("Sound/hit.wav"), 1u);
  installed.erase("Sound/hit.wav");
  // EXPECT_TRUE on the comparison keeps a mismatch from printing megabytes of contents.
  EXPECT_TRUE(installed == (Tree{{"Data", "<dir>"},
                                 {"Data/exact.bin", exact},
                                 {"Data/packed.bin", packed},
                                 {"Data/small.txt", "small"},
                                 {"Data/stored.bin", stored},
                                 {"Sound", "<dir>"}}));
  // Each file is rounded up on its own: stored, 3670139 bytes, counts 897 units or 3674112 bytes,
  // and the 5 bytes of text count one whole unit.
  EXPECT_EQ(InstalledByteCount(), RoundUpTo4096(stored.size()) + RoundUpTo4096(exact.size()) +
                                      RoundUpTo4096(packed.size()) + RoundUpTo4096(5) +
                                      RoundUpTo4096(2044));
}

TEST_F(LargeFileTest, AFailedPartStopsTheRunAndTheFolderIsAsBefore) {
  // Three parts at the lowered limit, so that some can be written before a read fails.
  const std::string packed = PartBytes(3u << 20, 4, true);
  ASSERT_TRUE(WriteArchive(P("../damaged.kvx"), {{"Data\\packed.bin", {packed, kCompressed}}}));
  {
    // Damage the middle of the compressed data: a later part fails to read.
    std::fstream archive(P("../damaged.kvx"), std::ios::in | std::ios::out | std::ios::binary);
    // Opened for reading and writing without truncation, the stream keeps the other bytes of the
    // archive.
    archive.seekg(0, std::ios::end);
    const auto size = static_cast<int64_t>(archive.tellg());
    archive.seekp(size / 2);
    const std::string junk(4096, '\xA5');
    // The block ends after this write, which closes the stream and flushes the junk before Run
    // opens the archive.
    archive.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  Write("Data/packed.bin", "the old file");
  const Tree before = Snapshot(Root());

  StatusVector statuses;
  EXPECT_FALSE(Run(P("../damaged.kvx"),
                   {{BuildPassthroughWorkOrder, "Data\\packed.bin", "Data/packed.bin"}},
                   statuses));
  ASSERT_FALSE(statuses.empty());
  EXPECT_THAT(statuses.back().Message(), ::testing::HasSubstr("packed.bin"));
  cm.UncreateAll(statuses);
  // Parts written before the failure are in the working file, not in the old one, and go away with
  // the undo.
  EXPECT_EQ(Snapshot(Root()), before);
  EXPECT_FALSE(Exists(m_journal));
}

TEST_F(InstallFlowTest, DamagedSoundStopsTheRunWithItsMessage) {
  // Stored plainly, so the read succeeds and the failure belongs to the Ogg decoding.
  ASSERT_TRUE(WriteArchive(P("../bad.kvx"), {{"Sound\\bad.ogg", {"not a sound at all", 0}}}));
  StatusVector statuses;
  EXPECT_FALSE(
      Run(P("../bad.kvx"), {{BuildOggWorkOrder, "Sound\\bad.ogg", "Sound/bad.wav"}}, statuses));
  ASSERT_FALSE(statuses.empty());
  EXPECT_THAT(statuses.back().Message(), ::testing::HasSubstr("Couldn't decompress Ogg data."));
  cm.UncreateAll(statuses);
  EXPECT_EQ(Snapshot(Root()), Tree{});
}

TEST_F(InstallFlowTest, TrimmedTexturesAreWrittenAndAFailedTrimOnlySkipsTheFile) {
  ASSERT_TRUE(WriteArchive(P("../textures.kvx"), {{"big.dds", {"DDS 0123456789tail", 0}}}));
  RepackSizeInfo size;
  // Four bytes are asked for, the length of the word tail that ends the 18-byte texture.
  size.size = 4;
  // The steps of Run are repeated here because Run hands its builders an empty RepackSizeInfo, and
  // this builder needs the size.
  for (bool trims : {true, false}) {
    // The plus sign turns the lambda into a plain function pointer, a type that nullptr in the
    // other branch can convert to.
    SetDdsTrimmer(trims ? +[](const uint8_t* source, uint32_t sourceSize, uint8_t* target,
                              uint32_t targetSize) {
      // Copies the end of the source: of 18 bytes, those from place 14 on.
      std::copy(source + sourceSize - targetSize, source + sourceSize, target);
      return true;
    }
                        : nullptr);
    cm.Reset();
    UninstallInfo uninstall;
    FileTarget target(ReplaceResolution(), &uninstall);
    GetInstallerState().SetRepackTarget(&target);
    StatusVector statuses;
    ASSERT_TRUE(target.ConflictCheckFile("small.dds").IsOk());
    ASSERT_TRUE(cm.CreateAll(statuses));
    uint64_t archive = 0;
    ASSERT_TRUE(KFileOpenArchive(P("../textures.kvx").c_str(), 0, 0, &archive));
    RepackInputs inputs;
    inputs.paths[0] = "big.dds";
    RepackOutput output;
    output.target = &target;
    output.destination = "small.dds";
    output.trailingZeros = 3;  // not for trimmed textures
    ASSERT_TRUE(BuildRedMipWorkOrder(archive, 0, controller, inputs, output, size).IsOk());
    EXPECT_TRUE(controller.WaitForJobs().IsOk());  // a failed trim stops nothing
    KFileCloseArchive(archive);
    // Exactly four bytes: the three trailing zeros are not added. Without a trimmer the created
    // file stays empty.
    EXPECT_EQ(Read(Working(1, "small.dds")), trims ? "tail" : "");
    // Takes back the created file, so the next round plans the same name afresh.
    cm.UncreateAll(statuses);
  }
  // The hook lines cover both rounds; this one comes from the round without a trimmer.
  EXPECT_THAT(hooks.Lines(), ::testing::Contains("Couldn't extract red mip data."));
  SetDdsTrimmer(nullptr);
  GetInstallerState().SetRepackTarget(nullptr);
}

TEST_F(InstallFlowTest, PatchChainsStartFromTheBaseOrFromTheFirstPayload) {
  // copy.patch carries its result; the others are differences from their base.
  ASSERT_TRUE(
      WriteArchive(P("../patches.kvx"), {{"base.txt", {"hello", 0}},
                                         {"to-world.patch", {DiffPatch("hello", "world"), 0}},
                                         {"copy.patch", {CopyPatch("three"), kCompressed}},
                                         {"to-fiver.patch", {DiffPatch("three", "fiver"), 0}}}));
  StatusVector statuses;
  ASSERT_TRUE(Run(P("../patches.kvx"),
                  {// The base is read and patched.
                   {BuildPatchWorkOrder, "base.txt", "world.txt", -1, {"to-world.patch"}},
                   // No base is read for a payload patch (this base does not exist), and the
                   // chain skips the empty inputs: input 3, then input 5.
                   {BuildPatchWorkOrder,
                    "no-such-base",
                    "fiver.txt",
                    -1,
                    {"", "", "copy.patch", "", "to-fiver.patch"}},
                   // Only input 0: nothing to do.
                   {BuildPatchWorkOrder, "base.txt", "nothing.txt"},
                   {BuildCopyPatchWorkOrder, "copy.patch", "three.txt"}},
                  statuses))
      << (statuses.empty() ? "" : statuses.back().Message());
  ASSERT_TRUE(cm.ResolveConflicts(statuses));
  EXPECT_EQ(Read(P("world.txt")), "world");
  // more[2] is input 3 and more[4] is input 5: the payload three is the base for the difference
  // that makes fiver.
  EXPECT_EQ(Read(P("fiver.txt")), "fiver");
  EXPECT_EQ(Read(P("three.txt")), "three");
  EXPECT_EQ(Read(P("nothing.txt")), "");  // planned and created, never written
}

TEST_F(InstallFlowTest, PatchOnTheWrongBaseStopsTheRun) {
  ASSERT_TRUE(WriteArchive(
      P("../patches.kvx"),
      {{"base.txt", {"HELLO", 0}}, {"to-world.patch", {DiffPatch("hello", "world"), 0}}}));
  StatusVector statuses;
  // HELLO is as long as hello, so only the contents can show that the patch does not fit.
  EXPECT_FALSE(Run(P("../patches.kvx"),
                   {{BuildPatchWorkOrder, "base.txt", "world.txt", -1, {"to-world.patch"}}},
                   statuses));
  ASSERT_FALSE(statuses.empty());
  EXPECT_THAT(statuses.back().Message(), ::testing::HasSubstr("(ApplyPatchForJob)"));
}

TEST_F(InstallFlowTest, CopyPatchStreamsItsInputButRefusesAPatch) {
  // Larger than 3 MiB by 5 bytes, so that pieces of a round size leave a rest.
  Write("big.bin", std::string(3 * 1024 * 1024 + 5, 'b'));
  Write("looks.bin", DiffPatch("a", "b"));
  UninstallInfo uninstall;
  FileTarget target(ReplaceResolution(), &uninstall);
  GetInstallerState().SetRepackTarget(&target);
  ASSERT_TRUE(target.ConflictCheckFile("out/big.bin").IsOk());
  ASSERT_TRUE(target.ConflictCheckFile("out/looks.bin").IsOk());
  StatusVector statuses;
  ASSERT_TRUE(cm.CreateAll(statuses));
  // The refused patch must come last: a failed job stops the pools, and they are not set up again
  // in this loop.
  for (const char* name : {"big.bin", "looks.bin"}) {
    KFileHandle handle = nullptr;
    ASSERT_TRUE(KFileOpenIOFile(P(name).c_str(), 0x1005, nullptr, 0, &handle));
    Quillmar::Jobs::RefPtr<CopyPatchJob> job(
        new CopyPatchJob(&target, std::string("out/") + name, 9));
    Quillmar::Jobs::RefPtr<HKFileJobData> data(new HKFileJobData(handle));
    job->SetInput(0, data.Get());
    ASSERT_TRUE(controller.Enqueue(job));
    const InstallerStatus status = controller.WaitForJobs();
    if (std::string(name) == "big.bin") {
      EXPECT_TRUE(status.IsOk()) << status.Message();
      EXPECT_EQ(Read(Working(1, "out/big.bin")), std::string(3 * 1024 * 1024 + 5, 'b'));
    } else {
      EXPECT_THAT(status.Message(), ::testing::HasSubstr("(Unknown patch type: "));
      // The file is still empty, so the refusal comes before a byte is written.
      EXPECT_EQ(Read(Working(1, "out/looks.bin")), "");
    }
  }
  GetInstallerState().SetRepackTarget(nullptr);
}

}  // namespace
}  // namespace Installer::Testing
