// The journal file: what a reader makes of every way the file can end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "agent/installer/conflicts/CommitJournal.h"
#include "platform/Testing/TempFolder.h"

namespace Installer {
namespace {

// Writes journals with CommitJournal, or plants hand-made bytes at the same path, and reads them
// back through the static Read. Start begins a journal, Record adds to it, Continue reopens it for
// more records, and Remove deletes the file. Read answers twice: its result tells whether the
// header was accepted, and the vector holds the entries that stand before any damage.
class JournalTest : public ::testing::Test {
 protected:
  Quillmar::Testing::TempFolder m_temp{"quillmar-journal"};
  std::string m_path = m_temp.Path() + "/j/commit.journal";
};

TEST_F(JournalTest, EveryCutOfTheFileReadsAsAPrefixOfItsEntries) {
  {
    CommitJournal journal(m_path);
    ASSERT_TRUE(journal.Start());
    ASSERT_TRUE(journal.Record('T', "/g/a.temp"));
    ASSERT_TRUE(journal.Record('M', "/g/odd\nname 12:x", "/g/b"));
    ASSERT_TRUE(journal.Record('F'));
    ASSERT_TRUE(journal.Record('R', ""));
    ASSERT_TRUE(journal.Record('C'));
  }
  std::ifstream in(m_path, std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(in)), {});
  std::vector<JournalEntry> all;
  ASSERT_TRUE(CommitJournal::Read(m_path, &all));
  // Five records give four entries: 'F' adds none of its own but sets failed on the entry before
  // it, so the list is T, M (failed), R, C.
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[1].first, "/g/odd\nname 12:x");
  EXPECT_EQ(all[1].second, "/g/b");
  EXPECT_TRUE(all[1].failed);
  EXPECT_EQ(all[3].kind, 'C');

  const std::string cut = m_temp.Path() + "/cut";
  for (size_t size = 0; size < whole.size(); ++size) {
    std::ofstream(cut, std::ios::binary | std::ios::trunc) << whole.substr(0, size);
    std::vector<JournalEntry> entries;
    const bool read = CommitJournal::Read(cut, &entries);
    // The header "QMJ1\n" is 5 bytes, so a cut at 4 is refused and a cut at 5 is a journal with
    // nothing recorded yet.
    EXPECT_EQ(read, size >= 5) << size;
    ASSERT_LE(entries.size(), all.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      // failed is left out on purpose of the comparison's scope: a cut between the M and F records
      // yields the M entry without the mark that all[1] carries.
      EXPECT_EQ(entries[i].kind, all[i].kind) << size;
      EXPECT_EQ(entries[i].first, all[i].first) << size;
    }
  }
}

TEST_F(JournalTest, ForeignFilesAreNoJournal) {
  std::filesystem::create_directories(m_temp.Path() + "/j");
  std::vector<JournalEntry> entries;
  EXPECT_FALSE(CommitJournal::Read(m_temp.Path() + "/none", &entries));
  std::ofstream(m_path) << "QMJ2\nC\n";
  EXPECT_FALSE(CommitJournal::Read(m_path, &entries));
  // The M record promises 99 bytes of path, but only 9 are left in the file ("/short", a line end
  // and "C\n").
  std::ofstream(m_path, std::ios::trunc) << "QMJ1\nM 99:/short\nC\n";
  EXPECT_TRUE(CommitJournal::Read(m_path, &entries));
  EXPECT_TRUE(entries.empty());  // the damaged line and all after it are dropped
}

TEST_F(JournalTest, ContinueAppendsAndRemoveDeletes) {
  CommitJournal first(m_path);
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(first.Record('T', "/a"));
  CommitJournal second(m_path);
  ASSERT_TRUE(second.Continue());
  ASSERT_TRUE(second.Record('C'));
  std::vector<JournalEntry> entries;
  // Both journals are still alive here, so the records must have reached the file without the help
  // of a destructor.
  ASSERT_TRUE(CommitJournal::Read(m_path, &entries));
  EXPECT_EQ(entries.size(), 2u);
  second.Remove();
  EXPECT_FALSE(std::filesystem::exists(m_path));
  EXPECT_TRUE(CommitJournal(std::string()).Record('C'));  // no path: records nothing
}

}  // namespace
}  // namespace Installer
