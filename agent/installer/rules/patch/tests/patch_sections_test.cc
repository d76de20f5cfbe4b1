// Sections of the patch install script written from tables set up in the test: the patch archive
// updates with splitting and progress texts, the loose-file passes, the migration tags and the
// partial patch archives.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "agent/installer/archives/testing/ArchiveWriting.h"
#include "agent/installer/rules/patch/PatchRun.h"
#include "agent/installer/rules/patch/SecondGameRules.h"
#include "agent/installer/rules/testing/RulesFixture.h"
#include "agent/installer/text/FormatString.h"
#include "agent/installer/text/SymbolTable.h"
#include "archive/Packages/Kavex/KFile.h"

namespace Installer {
namespace {

// The same text fills the record's first three names, so a test that needs a different name sets
// that field on the returned record. The size defaults to 1, and the code decides which of the
// run's passes takes the record.
PatchFileRecord Record(const std::string& data, const std::string& code, uint32_t size = 1) {
  return PatchFileRecord(data, data, data, {}, false, false, size, false, 0, false, code);
}

// Each test fills the run's table, calls one section writer and then reads the script back as
// lines. The script is a real file in the test's folder, so the checks see the exact indentation
// and escaping.
class SectionsTest : public Testing::RulesTest {
 protected:
  // The splitting counter outlives a run, so it is reset here as well as in TearDown; a leftover
  // count would shift which records are held back. The codes are "base" and "enUS", which makes a
  // "frFR" record foreign to every test here.
  void SetUp() override {
    RulesTest::SetUp();
    ResetPatchSplittingForTesting();
    m_run = std::make_unique<PatchRun>(m_patcher, PatchScriptRequest{});
    m_run->installPath = m_run->recordedInstallPath = "C:\\Game\\";
    SetDataSetCode(m_run->codes[0], "base");
    SetDataSetCode(m_run->codes[1], "enUS");
    ASSERT_TRUE(m_run->writer.Create(Path("script.xml")).IsOk());
  }
  // The run goes first, because it was built over m_patcher and owns the writer whose file lies in
  // the folder of the base fixture.
  void TearDown() override {
    m_run.reset();
    ResetPatchSplittingForTesting();
    RulesTest::TearDown();
  }
  // Closes the writer first so that the whole text is on disk, which means nothing more can be
  // written until Create is called again. The file is read as binary to keep the CR LF pairs
  // visible. Text after the last pair is dropped, so a final line shows up only if it is
  // terminated.
  std::vector<std::string> Lines() {
    m_run->writer.Close();
    std::ifstream in(Path("script.xml"), std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }
  // Counts lines, not occurrences: a line that holds the part twice still counts once.
  static size_t Count(const std::vector<std::string>& lines, const std::string& part) {
    return std::count_if(lines.begin(), lines.end(), [&part](const std::string& line) {
      return line.find(part) != std::string::npos;
    });
  }
  // The table accepts equal names, so adding a name a second time gives a second record instead of
  // replacing the first.
  void Add(const std::string& name, PatchFileRecord record) {
    m_run->table.emplace(name, std::move(record));
  }

  // Declared before m_run, so it is destroyed after the run that was built over it.
  Gm3PatcherSpecific m_patcher;
  std::unique_ptr<PatchRun> m_run;
};

TEST_F(SectionsTest, EachCodeGetsOnePatchArchiveWithoutSplitting) {
  Add("a.dat", Record("d/a.dat", "base"));
  Add("b.txt", Record("d/b.txt", "enUS"));
  Add("c.dat", Record("d/c.dat", "frFR"));  // no such code in the run
  // Archive names count from one while the index counts from zero, so index 2 gives "patch-3" and
  // "patch-enUS-3".
  m_run->info.patchIndex = 2;
  ASSERT_TRUE(WritePatchArchiveUpdates(*m_run).IsOk());
  const std::vector<std::string> lines = Lines();
  EXPECT_EQ(1u, Count(lines, "container=\"Data_Gm3\\PC\\KVXs\\patch-3.KVX\""));
  EXPECT_EQ(1u, Count(lines, "container=\"Data_Gm3\\PC\\KVXs\\patch-enUS-3.KVX\""));
  EXPECT_EQ(2u, Count(lines, "type=\"copypatch\""));
  EXPECT_EQ(1u, m_run->table.size());  // the foreign code's record stays
}

TEST_F(SectionsTest, SplittingHoldsTheFirstHundredRecordsBackForTheNextArchive) {
  m_patcher.Settings().allowSplitting = true;
  // The zero-padded numbers make the table's name order equal the counting order, so the held-back
  // records are f000 to f099.
  for (int i = 0; i < 150; ++i) {
    Add(FormatString("f%03d.dat", i), Record(FormatString("d%03d", i), "base"));
  }
  ASSERT_TRUE(WritePatchArchiveUpdates(*m_run).IsOk());
  const std::vector<std::string> lines = Lines();
  // The comment line that opens the second archive's part divides the script in two. It must be
  // found before counting, otherwise the first range would run to the end of the script.
  const auto second = std::find(lines.begin(), lines.end(),
                                "    <!-- Write patches to Data_Gm3\\PC\\KVXs\\patch-2.KVX -->");
  ASSERT_NE(lines.end(), second);
  // Counter values 0 to 99 hold back, 100 to 149 write into the first archive.
  EXPECT_EQ(50, std::count_if(lines.begin(), second, [](const std::string& line) {
              return line.find("type=\"copypatch\"") != std::string::npos;
            }));
  EXPECT_EQ(100, std::count_if(second, lines.end(), [](const std::string& line) {
              return line.find("type=\"copypatch\"") != std::string::npos;
            }));
  EXPECT_NE(lines.end(), std::find(lines.begin(), second, "     <!-- apply copypatches -->"));
  // The second archive takes the 100 held-back records, so 50 + 100 covers all 150 and none stays
  // in the table.
  EXPECT_TRUE(m_run->table.empty());
}

TEST_F(SectionsTest, ProgressLinesMarkEachChangeOfExtension) {
  // The ">" in the format is there to be escaped: it must reach the script as "&gt;" inside the
  // message attribute.
  GetLocalizationTable().Define("Installing%sInto%s", "%s>%s");
  // The key carries the extension in upper case, so "a.dat" and "b.DAT" share this text. A name
  // without an extension and the undefined "wav" both fall back to UnknownExtension.
  GetLocalizationTable().Define("MeaningOfExtensionDAT", "data");
  GetLocalizationTable().Define("UnknownExtension", "other");
  Add("a.dat", Record("1", "base"));
  Add("b.DAT", Record("2", "base"));
  Add("c", Record("3", "base"));
  Add("d.wav", Record("4", "base"));
  ASSERT_TRUE(WritePatchArchiveUpdates(*m_run).IsOk());
  const std::vector<std::string> lines = Lines();
  std::vector<std::string> progress;
  for (const std::string& line : lines) {
    if (line.find("<progress") != std::string::npos) progress.push_back(line);
  }
  // The table sorts by extension first, so the records come as c, a.dat, b.DAT, d.wav. The two dat
  // files share one line, which leaves three lines for four records. "other" appears twice because
  // the extension changed in between, although its text is the same.
  EXPECT_EQ((std::vector<std::string>{"     <progress message=\"other&gt;patch.KVX\" />",
                                      "     <progress message=\"data&gt;patch.KVX\" />",
                                      "     <progress message=\"other&gt;patch.KVX\" />"}),
            progress);
}

TEST_F(SectionsTest, ArchivePatchesOpenEachSourceArchiveOnce) {
  // In name order the source archives would alternate old-b, old-a, old-b. One opening for each is
  // only possible if the records are grouped by source archive before they are written.
  PatchFileRecord first = Record("p1", "base");
  first.sourceArchive = "old-b.kvx";
  PatchFileRecord between = Record("p2", "base");
  between.sourceArchive = "old-a.kvx";
  PatchFileRecord last = Record("p3", "base");
  last.sourceArchive = "old-b.kvx";
  // With this flag the old file is read under alternateOldName, so input0 below is "Alt/c.dat" and
  // not "p3".
  last.alternateName = true;
  last.alternateOldName = "Alt/c.dat";
  Add("a.dat", first);
  Add("b.dat", between);
  Add("c.dat", last);
  ASSERT_TRUE(WritePatchArchiveUpdates(*m_run).IsOk());
  const std::vector<std::string> lines = Lines();
  EXPECT_EQ(1u, Count(lines, "path=\"old-b.kvx\""));
  EXPECT_EQ(1u, Count(lines, "path=\"old-a.kvx\""));
  EXPECT_EQ(1u, Count(lines, "input0=\"Alt/c.dat\" input1=\"p3\" to=\"c.dat\""));
  const auto a = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("path=\"old-a.kvx\"") != std::string::npos;
  });
  const auto b = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("path=\"old-b.kvx\"") != std::string::npos;
  });
  EXPECT_LT(a, b);  // in name order of the archives
}

TEST_F(SectionsTest, LooseFilesArePatchedFromTheDiskOrCopiedForAUniversalPatch) {
  PatchFileRecord settings = Record("new/RunOnce.qtx", "base");
  settings.hardDisk = true;
  settings.settingsFile = true;
  PatchFileRecord foreign = Record("new/x.dat", "frFR");
  foreign.hardDisk = true;
  // The first round patches the installed file, the second copies the new one from the patch. Both
  // use one fixture, so the table, the flag and the script are set up again in each round.
  for (bool universal : {false, true}) {
    SCOPED_TRACE(universal);
    if (universal) {
      // Lines() closed the writer in the first round, so the second needs it opened again.
      ASSERT_TRUE(m_run->writer.Create(Path("script.xml")).IsOk());  // a new file
    }
    // The foreign record survives a round. Without clearing, the second round would hold two
    // "x.dat" records and the size check below would fail.
    m_run->table.clear();
    Add("QTX/RunOnce.qtx", settings);
    Add("x.dat", foreign);
    m_run->info.universal = universal;
    ASSERT_TRUE(WriteDiskPatching(*m_run).IsOk());
    const std::vector<std::string> lines = Lines();
    // One block per code; the settings file stays out of the uninstall data. Read from the
    // install folder, written into it by its name inside it.
    EXPECT_EQ(universal ? 0u : 2u, Count(lines, "from the hard drive -->"));
    // The install folder is put in front of the name as it is, so the path mixes backslashes and a
    // slash.
    EXPECT_EQ(universal ? 0u : 1u,
              Count(lines,
                    "<repack_into type=\"file\" conflict=\"replace\" uninstall=\"skip\">"
                    "<repack type=\"patch\" input0=\"C:\\Game\\new/RunOnce.qtx\""));
    // A universal patch takes its input from the patch's data by name and never mentions the
    // install folder. The "1" in the size is the record's size.
    EXPECT_EQ(universal ? 1u : 0u,
              Count(lines,
                    "\t\t\t<repack type=\"copypatch\" input0_channel1=\"new/RunOnce.qtx\" "
                    "to=\"QTX/RunOnce.qtx\" size=\"1?\" />"));
    ASSERT_EQ(1u, m_run->table.size());  // the foreign code's record is left
    EXPECT_EQ("x.dat", m_run->table.begin()->first);
    EXPECT_EQ("   </target>", lines.back());
  }
}

}  // namespace
}  // namespace Installer
