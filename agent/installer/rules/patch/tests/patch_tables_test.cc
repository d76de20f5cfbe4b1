// A patch's list files read into the patch tables from archives written in the test, and the
// lookups over the tables and code lists.
#include <gtest/gtest.h>

#include "agent/installer/archives/KVXArchive.h"
#include "agent/installer/archives/testing/ArchiveWriting.h"
#include "agent/installer/rules/patch/PatchTables.h"
#include "agent/installer/rules/patch/SecondGameRules.h"
#include "agent/installer/rules/testing/RulesFixture.h"
#include "agent/installer/text/TextHelpers.h"
#include "archive/Packages/Kavex/KFile.h"

namespace Installer {
namespace {

// The second game's rules with expansion lists of their own.
class ExpansionPatcher final : public Gm3PatcherSpecific {
 public:
  // Levels 0 to 2: level 0 has no list of its own, hence the empty name, and an index outside the
  // range gives null.
  int32_t ExpansionListCount() override { return 3; }
  const char* ExpansionListName(int32_t index) override {
    static const char* const kNames[] = {"", "exp1.lst", "exp2.lst"};
    return index >= 0 && index < 3 ? kNames[index] : nullptr;
  }
};

// The lists every patch archive must carry, empty.
Testing::ArchiveEntries Lists(Testing::ArchiveEntries entries) {
  // emplace leaves an existing key alone, so a list the test supplies is kept and only the absent
  // ones are added empty.
  for (const char* name : {"patch.lst", "revert.lst", "hdfiles.lst"}) entries.emplace(name, "");
  return entries;
}

// Archives opened by a test stay open until TearDown, because several of the tested lookups take
// no handle and search whatever is open in the process.
class PatchTablesTest : public Testing::RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    ResetSecondGameLanguagesForTesting();
  }
  // An archive left open would be found by the next test's lookups, so every handle is closed
  // before the base fixture cleans up.
  void TearDown() override {
    for (uint64_t archive : m_open) KFileCloseArchive(archive);
    ResetSecondGameLanguagesForTesting();
    RulesTest::TearDown();
  }
  // Uses EXPECT because gtest's ASSERT macros work only in functions that return void. Each name
  // should be used once in a test, since the earlier archive of that name is still open.
  uint64_t Open(const std::string& name, const Testing::ArchiveEntries& entries) {
    EXPECT_TRUE(Testing::WriteArchive(Path(name), entries));
    uint64_t archive = 0;
    EXPECT_TRUE(KFileOpenArchive(Path(name).c_str(), 1000, 0x8000, &archive));
    m_open.push_back(archive);
    return archive;
  }
  // The same tables are passed on every call, so a second read adds to what the first one left. A
  // test that wants a fresh result clears m_table in between.
  InstallerStatus Read(PatcherSpecific& patcher, uint64_t archive, int32_t level = 0) {
    return ReadPatchLists(patcher, level, m_table, m_baseFiles, m_uninstallers, archive);
  }
  // The name must be in the table, as the record is fetched whether or not the check passes. The
  // lookup ignores case, so it does not prove how the stored name is spelled.
  const PatchFileRecord& Only(const std::string& name) {
    EXPECT_EQ(1u, m_table.count(name)) << name;
    return m_table.find(name)->second;
  }

  std::vector<uint64_t> m_open;
  Gm3PatcherSpecific m_patcher;
  PatchFileTable m_table;
  BaseFileTable m_baseFiles;
  NameSet m_uninstallers;
};

TEST_F(PatchTablesTest, PatchListLinesBecomeRecords) {
  // A line reads old name, data name, code, and optionally the name to install under. The code may
  // be followed by a view folder or by "nobackup". "D:" marks a deletion, which has no data name.
  // Both CR LF and a bare LF end a line. The lines "X:ignored;base" and "x" give no record, so
  // eight lines make six records.
  const uint64_t archive =
      Open("p.kvx", Lists({{"patch.lst",
                            {"Data\\a.dat;new\\a.dat;base\r\n"
                             "Data\\b.dat;new\\b.dat;enUS\\nobackup;Data\\renamed.dat\n"
                             "c.dat;new\\c.dat;enUS\\Data\\enUS\n"
                             "QTX\\runonce.QTX;new\\runonce.qtx;base\n"
                             "D:Interface\\Foo.txt;enUS\n"
                             "D:Foo.txt;enUS\\Data\n"
                             "X:ignored;base\n"
                             "x\n"}},
                           {"new\\a.dat", {"12345"}}}));
  ASSERT_TRUE(Read(m_patcher, archive).IsOk());

  // Backslashes in the list become slashes in the record. Without a view the alternate old name is
  // the same as the old name, and the size 5 is the length of "12345".
  const PatchFileRecord& a = Only("Data/a.dat");
  EXPECT_EQ("new/a.dat", a.dataName);
  EXPECT_EQ("base", a.code);
  EXPECT_EQ("Data/a.dat", a.oldName);
  EXPECT_EQ("Data/a.dat", a.alternateOldName);
  EXPECT_EQ(5u, a.size);  // found in the open archives
  EXPECT_EQ(archive, a.patchArchive);
  EXPECT_FALSE(a.resolved);

  // The fourth field becomes the key, so the record is found as renamed.dat and not as b.dat.
  // "nobackup" is taken as a flag and does not end up in the view.
  const PatchFileRecord& b = Only("Data/renamed.dat");
  EXPECT_EQ("enUS", b.code);
  EXPECT_TRUE(b.noBackup);
  EXPECT_EQ("", b.view);
  EXPECT_EQ(0u, b.size);  // no data in the archives

  // The view gets a closing backslash, and the alternate old name is the view in front of the
  // name, with slashes: "Data/enUS/" and "c.dat".
  const PatchFileRecord& c = Only("c.dat");
  EXPECT_EQ("Data\\enUS\\", c.view);
  EXPECT_EQ("Data/enUS/c.dat", c.alternateOldName);

  // No field of the line says this; the flag comes from the file's name.
  EXPECT_TRUE(Only("QTX/runonce.QTX").settingsFile);

  // A deletion has no old data to look for, so it counts as resolved at once. Without a view its
  // name keeps the backslash, while the next one is joined to its view with a slash.
  const PatchFileRecord& removed = Only("Interface\\Foo.txt");  // as written
  EXPECT_TRUE(removed.deleted);
  EXPECT_TRUE(removed.resolved);
  EXPECT_TRUE(Only("Data/Foo.txt").deleted);
  EXPECT_EQ(6u, m_table.size());
}

TEST_F(PatchTablesTest, TheTableOrdersByExtensionThenNameAndKeepsEqualNamesInOrder) {
  // The data names 1 to 5 number the lines in list order, so the order read back from the table
  // shows directly how the records were sorted.
  const uint64_t archive = Open("p.kvx", Lists({{"patch.lst",
                                                 {"b.txt;1;base\n"
                                                  "a.wav;2;base\n"
                                                  "C.TXT;3;base\n"
                                                  "c.txt;4;base\n"
                                                  "z.DAT;5;base\n"}}}));
  ASSERT_TRUE(Read(m_patcher, archive).IsOk());
  std::vector<std::string> data;
  for (const auto& [name, record] : m_table) data.push_back(record.dataName);
  // Case is ignored, so the extensions sort as dat, txt, wav. "z.DAT" therefore comes first
  // despite its name. Among the text files b precedes c, and "C.TXT" and "c.txt" count as equal
  // and keep their list order, 3 before 4.
  EXPECT_EQ((std::vector<std::string>{"5", "1", "3", "4", "2"}), data);
  // A third spelling finds both records, since the lookup uses the same case-blind order.
  EXPECT_EQ(2u, m_table.count("C.txt"));
}

TEST_F(PatchTablesTest, RevertAndHardDiskListsMarkTheirRecords) {
  // "c.dat;ENUS\\Sub" has to match the record written as "enUS\\Sub", so case does not matter.
  // "a.dat;deDE" fits neither a.dat record and changes nothing. The hard disk list names a.dat for
  // enUS twice, and the repetition must do no harm.
  const uint64_t archive = Open(
      "p.kvx",
      {{"patch.lst", {"a.dat;1;base\na.dat;2;enUS\nc.dat;3;enUS\\Sub\nUninstall.exe;4;base\n"}},
       {"revert.lst", {"c.dat;ENUS\\Sub\na.dat;deDE\n"}},
       {"hdfiles.lst", {"a.dat;enUS\na.dat;enUS\nUninstall.exe;base\n"}}});
  ASSERT_TRUE(Read(m_patcher, archive).IsOk());
  // Equal names keep their list order, so the first is the base record and the second the enUS
  // one.
  auto [first, last] = m_table.equal_range("a.dat");
  ASSERT_EQ(2, std::distance(first, last));
  EXPECT_FALSE(first->second.hardDisk);  // the base record: the code must match exactly
  EXPECT_TRUE(std::next(first)->second.hardDisk);
  EXPECT_FALSE(std::next(first)->second.revert);
  EXPECT_TRUE(Only("c.dat").revert);
  EXPECT_TRUE(Only("Uninstall.exe").uninstaller);
  EXPECT_EQ(3u, m_baseFiles.size());
  // None of the lists names this file; reading the uninstaller's entry is what brings it in.
  EXPECT_EQ(1u, m_uninstallers.count("UninstallLocalization.xml"));
}

TEST_F(PatchTablesTest, ExpansionListsAboveTheInstalledLevelDropTheirFiles) {
  // Each expansion list names files that need that level. "B.DAT" has to drop "b.dat", so the
  // names are compared without case.
  const Testing::ArchiveEntries entries = Lists({{"patch.lst", {"a.dat;1;base\nb.dat;2;base\n"}},
                                                 {"exp1.lst", {"a.dat\n"}},
                                                 {"exp2.lst", {"B.DAT\n"}}});
  ExpansionPatcher patcher;
  // At level 1 the list of level 1 is allowed and that of level 2 is not, so a.dat stays and b.dat
  // goes.
  ASSERT_TRUE(Read(patcher, Open("p.kvx", entries), 1).IsOk());
  EXPECT_EQ(1u, m_table.count("a.dat"));
  EXPECT_EQ(0u, m_table.count("b.dat"));

  // Without this the second read would add to the records of the first, and the count would be
  // three.
  m_table.clear();
  ASSERT_TRUE(Read(patcher, Open("q.kvx", entries), 2).IsOk());
  EXPECT_EQ(2u, m_table.size());
}

TEST_F(PatchTablesTest, LaterArchivesOnlyAddReuseAndMigrationLinesBeyondTheFirstsCount) {
  // A migration line gives path, code, size, copy word and expansion level. The entries are
  // numbered from 1 across archives.
  ASSERT_TRUE(
      Read(m_patcher, Open("one.kvx", Lists({{"migrate.lst", {"a\\m.kvx;base;10;kvxcopy;0\n"}},
                                             {"reuse.lst", {"r1.kvx;base\n"}}})))
          .IsOk());
  ASSERT_TRUE(
      Read(m_patcher,
           Open("two.kvx",
                Lists({{"migrate.lst", {"x.kvx;enUS;1;no;1\nb.kvx;enUS;4000000000;KVXCOPY;2\n"}}})))
          .IsOk());
  const auto& migrations = m_patcher.Settings().migrations;
  ASSERT_EQ(2u, migrations.size());
  EXPECT_EQ("a/m.kvx", migrations.at(1).path);
  EXPECT_TRUE(migrations.at(1).kvxCopy);
  EXPECT_EQ("b.kvx", migrations.at(2).path);
  // Four thousand million does not fit a signed 32-bit number, so the size must be kept wider. The
  // copy word above it is recognised in either case.
  EXPECT_EQ(4000000000, migrations.at(2).size);
  EXPECT_TRUE(migrations.at(2).kvxCopy);
  EXPECT_EQ(2, migrations.at(2).expansionLevel);
  // The second archive has no reuse list, which is no error and leaves the first archive's entry
  // in place.
  EXPECT_EQ("r1.kvx", m_patcher.Settings().reuse.at(1).archivePath);
}

TEST_F(PatchTablesTest, TheRequiredListsMustBeThere) {
  // The archives of earlier rounds stay open and do contain the list that is missing now. The read
  // can fail only if it looks in the archive it was given and not in all the open ones.
  for (const char* missing : {"patch.lst", "revert.lst", "hdfiles.lst"}) {
    SCOPED_TRACE(missing);
    Testing::ArchiveEntries entries = Lists({});
    entries.erase(missing);
    EXPECT_EQ(kStatusError, Read(m_patcher, Open(std::string(missing) + ".kvx", entries)).Code());
  }
}

TEST_F(PatchTablesTest, DeleteAndPreallocateListsComeFromTheOpenArchives) {
  // The preallocation list has a comment line, one entry for "ENUS", which matches the run's
  // "enUS" without case, and one for deDE, which the run does not have. Only the x.kvx line is
  // left.
  Open("p.kvx", {{"delete.lst", {"bb\nF:Data\\Cache\naa\nc\n"}},
                 {"preallocate.lst", {"# comment\nx.kvx;ENUS;5000000000;3\ny.kvx;deDE;1;1\n"}}});
  std::set<std::string> deletes;
  ASSERT_TRUE(ReadDeleteList(deletes).IsOk());
  EXPECT_EQ((std::set<std::string>{"F:Data\\Cache", "aa", "bb"}), deletes);  // "c" is too short

  // The braces clear the list, and the first empty entry ends it, so only the two codes set below
  // count.
  DataSetCodeList codes{};
  SetDataSetCode(codes[0], "base");
  SetDataSetCode(codes[1], "enUS");
  std::vector<PreallocateEntry> preallocate;
  ASSERT_TRUE(ReadPreallocateList(preallocate, "", codes).IsOk());
  ASSERT_EQ(1u, preallocate.size());
  EXPECT_EQ("x.kvx", preallocate[0].path);
  // Larger than 32 bits can hold, so the size must be read as a 64-bit number.
  EXPECT_EQ(5000000000, preallocate[0].size);
  EXPECT_EQ(3, preallocate[0].count);
}

TEST_F(PatchTablesTest, OldFilesAreFoundInTheArchivesTheInstallerOpenedByTheirInstallNames) {
  // One archive the installer opened (by its path inside the install folder), one that something
  // else opened, and one that only a record's view names.
  const uint64_t installed = Open("installed.kvx", {{"Data\\old.dat", {std::string(40, 'o')}}});
  // Only archives registered under a name are searched for old files. The full path is stored
  // here, and the lookup later takes the install folder off its front, which leaves
  // "installed.kvx".
  SetArchiveName(installed, ToBackslashPath(Path("installed.kvx")));
  // Open but never named, so "Data\\other.dat" must stay unresolved although the file could be
  // read from it.
  Open("unnamed.kvx", {{"Data\\other.dat", {"o"}}});
  std::filesystem::create_directories(Path("Data"));
  // Written but not opened: the view "Data\\pack.kvx" in the patch list is the only thing that
  // leads to it.
  ASSERT_TRUE(Testing::WriteArchive(Path("Data/pack.kvx"), {{"Data\\in.dat", {"ii"}}}));
  const uint64_t patch = Open(
      "p.kvx", Lists({{"patch.lst",
                       {"Data\\old.dat;new.dat;base\nData\\other.dat;n2;base\n"
                        "Data\\in.dat;n3;base\\Data\\pack.kvx\n"}},
                      {"new.dat", {"n"}}}));
  ASSERT_TRUE(Read(m_patcher, patch).IsOk());
  // Needs the table filled by the read before it, because it completes the old-file side of
  // records that already exist.
  ASSERT_TRUE(LocateOldFiles("", ToBackslashPath(Path("")), m_table, true).IsOk());
  // The script opens them in the target folder, the install folder: so they are named in it.
  const PatchFileRecord& old = Only("Data/old.dat");
  EXPECT_TRUE(old.resolved);
  EXPECT_EQ("installed.kvx", old.sourceArchive);
  // 40 is the length of the old file. The new data is a single byte, so the size now describes the
  // file found in the installed archive.
  EXPECT_EQ(40u, old.size);
  const PatchFileRecord& in = Only("Data/in.dat");
  EXPECT_TRUE(in.resolved);
  EXPECT_EQ("Data\\pack.kvx", in.sourceArchive);
  EXPECT_FALSE(Only("Data/other.dat").resolved);
}

TEST_F(PatchTablesTest, TheScriptHandlesTheInstalledCodesThePatchUses) {
  // Both languages are complete, each with its audio and text archive, so whether a code is chosen
  // depends on the table alone.
  for (const char* code : {"enUS", "deDE"}) {
    Put(std::string("Game/Data_Gm3/PC/KVXs/") + code + "_Audio.KVX");
    Put(std::string("Game/Data_Gm3/PC/KVXs/") + code + "_Text.KVX");
  }
  // Only the code matters for the choice, so the other fields are left empty.
  m_table.emplace("a", PatchFileRecord({}, {}, {}, {}, false, false, 0, false, 0, false, "deDE"));
  m_table.emplace("b", PatchFileRecord({}, {}, {}, {}, false, false, 0, false, 0, false, "base"));
  DataSetCodeList codes{};
  ASSERT_TRUE(m_patcher.SelectArchiveCodes(codes, Path("Game") + "/", m_table).IsOk());
  // "base" comes first, then deDE, which is both installed and used by a record. enUS is
  // installed, but no record needs it, so it is left out.
  EXPECT_EQ("base", CodeText(codes[0]));
  EXPECT_EQ("deDE", CodeText(codes[1]));
  EXPECT_EQ("", CodeText(codes[2]));
}

TEST(PatchLookupTest, CodeListsAndRecordsAreSearchedByTheirRules) {
  DataSetCodeList codes{};
  SetDataSetCode(codes[0], "base");
  SetDataSetCode(codes[1], "enUS");
  // Entry 2 is empty and ends the list, so a code stored behind it is not found.
  SetDataSetCode(codes[3], "frFR");  // after the end
  EXPECT_TRUE(LanguageListContains(codes, "enUS"));
  EXPECT_FALSE(LanguageListContains(codes, "enGB"));
  EXPECT_FALSE(LanguageListContains(codes, "frFR"));

  PatchFileTable table;
  // The two names differ only in case, so they are one key with two records; the sizes 1 and 2
  // tell which one a lookup returned.
  table.emplace("f.dat", PatchFileRecord({}, {}, {}, {}, false, false, 1, false, 0, false, "deDE"));
  table.emplace("F.DAT", PatchFileRecord({}, {}, {}, {}, false, false, 2, false, 0, false, "BASE"));
  // There is no frFR record, so this lookup falls back to the base one, whose code is written
  // "BASE" here.
  const auto found = FindDataSetEntry(table, "f.Dat", "frFR");
  ASSERT_NE(table.end(), found);
  EXPECT_EQ(2u, found->second.size);
  // This lookup compares the code without case and ignores what follows it, so "DEDE-x" finds the
  // deDE record. Unlike the one above it does not fall back to base, hence the miss for frFR.
  EXPECT_EQ(1u, FindPatchRecord(table, "F.dat", "DEDE-x")->second.size);
  EXPECT_EQ(table.end(), FindPatchRecord(table, "f.dat", "frFR"));

  EXPECT_TRUE(HasArchiveFileForCode(table, "deDE"));
  // Records marked for the hard disk are patched as loose files and do not count as archive files.
  // With both marked, no record is left that would call for an archive.
  table.begin()->second.hardDisk = true;
  std::next(table.begin())->second.hardDisk = true;
  EXPECT_FALSE(HasArchiveFileForCode(table, "deDE"));

  // The ending decides, in any case and with either separator.
  for (const char* name : {"a.Trash", "Sub\\b.TEMPORARY", "c/d.trash"}) {
    EXPECT_TRUE(IsTemporaryOrTrash(name)) << name;
  }
  // A bare "Trash" has no extension, "e.Trash.bak" ends in something else, and an ending on the
  // folder says nothing about the file in it.
  for (const char* name : {"Trash", "e.Trash.bak", "Dir.Trash\\file"}) {
    EXPECT_FALSE(IsTemporaryOrTrash(name)) << name;
  }
}

}  // namespace
}  // namespace Installer
