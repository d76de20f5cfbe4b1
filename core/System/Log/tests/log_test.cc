// Names, records, files and the life of the log.
#include "core/System/Log/Log.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/System/Log/LogTable.h"
#include "core/System/Log/testing/LogTestSupport.h"
#include "core/System/Using/GlobalUse.h"

namespace Quillmar::Log {
namespace {

using Testing::DateBanner;
using Testing::LogTest;
using Testing::StartBanner;

class LogNames : public LogTest {
 protected:
  std::string Dated(int32_t channel, const std::string& name, bool create = false) {
    LogTable* table = Lock(channel);
    EXPECT_NE(table, nullptr);
    if (table == nullptr) return "";
    char out[kPathSize];
    const bool ok = MakeDatedName(table, channel, name.c_str(), out, sizeof out, create);
    Unlock();
    return ok ? std::string(out) : std::string("<failed>");
  }
};

TEST_F(LogNames, RelativeNamesGoBesideTheBundleAndCodesExpand) {
  struct Case {
    int32_t channel;
    std::string name;
    std::string expected;  // relative to the test folder
  } cases[] = {
      {0, "Logs/x-%T.log", "Logs/x-110304-050607.log"},
      {0, "day-%Y.log", "day-110304.log"},
      {0, "Logs\\sub\\win.log", "Logs/sub/win.log"},
      {0, "p%%q%zr%", "p%qr"},
      {2, "Logs/two.log", "Logs/two.log"},
      {5, "Logs/Streaming.log", "Logs/Streaming.log"},
      {9, "nine-%T", "nine-110304-050607"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Dated(c.channel, c.name), m_dir + "/" + c.expected) << c.name;
  }
}

TEST_F(LogNames, AbsoluteDirectoriesIgnoreTheFolders) {
  EXPECT_EQ(Dated(0, m_dir + "/abs/%T.log"), m_dir + "/abs/110304-050607.log");
  EXPECT_EQ(Dated(5, "/root.log"), "/root.log");
  // A channel folder of its own is placed under the default folder when it is relative.
  SetChannelOption(6, kOptionFolder, reinterpret_cast<uintptr_t>("six\\logs"));
  EXPECT_EQ(Dated(6, "a.log"), m_dir + "/six/logs/a.log");
  EXPECT_EQ(Dated(6, m_dir + "/b.log"), m_dir + "/b.log");
  SetChannelOption(7, kOptionFolder, reinterpret_cast<uintptr_t>((m_dir + "/seven").c_str()));
  EXPECT_EQ(Dated(7, "Logs/c.log"), m_dir + "/seven/Logs/c.log");
}

TEST_F(LogNames, LongNamesAreCutBeforeTheEnd) {
  const std::string path = Dated(0, std::string(1500, 'n') + "%T");
  EXPECT_LT(path.size(), kPathSize);
  EXPECT_EQ(path.find('%'), std::string::npos);
}

TEST_F(LogNames, NoBundleLeavesNamesRelative) {
  Platform::SetExecutablePathForTesting("relative-tool");
  ResetForTesting();
  EXPECT_EQ(Dated(0, "Logs/r.log"), "Logs/r.log");
}

TEST_F(LogTest, RecordsStartWithTheTimeOfDayAndTheFileWithTheBanner) {
  Printf(0, "Logs/x-%T.log", "hello %d\n", 5);
  AdvanceMilliseconds(2005);
  Printf(0, "Logs/x-%T.log", "big %I64d and %s\n", static_cast<long long>(1) << 40, "text");
  m_ticks.AdvanceNanoseconds(3600ULL * 1000000000 + 50000);  // an hour and 50 us later
  Printf(0, "Logs/x-%T.log", "%s", "no line end");
  EXPECT_EQ(ReadText("Logs/x-110304-050607.log"), StartBanner() +
                                                      "05:06:07.1234 hello 5\n"
                                                      "05:06:09.1284 big 1099511627776 and text\n"
                                                      "06:06:09.1284 no line end");
}

TEST_F(LogTest, TheLogAndItsFolderAreWritableByTheirUserAlone) {
  // Whatever the mask, nothing is made open to every user; under the usual mask the folder is
  // 0755 and the file 0644, no program.
  for (const mode_t mask : {mode_t{0}, mode_t{022}}) {
    const mode_t previous = umask(mask);
    const std::string name = "Modes" + std::to_string(mask) + "/m.log";
    Printf(0, name.c_str(), "one\n");
    Flush(0);
    umask(previous);
    struct stat folder {}, file {};
    ASSERT_EQ(stat(Path("Modes" + std::to_string(mask)).c_str(), &folder), 0);
    ASSERT_EQ(stat(Path(name).c_str(), &file), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0777u & ~mask) << mask;
    EXPECT_EQ(file.st_mode & 0777, 0666u & ~mask) << mask;
  }
}

TEST_F(LogTest, TimePrefixIsTheUTCTimeOfDay) {
  const int64_t midnight =
      Testing::StartUnixNanoseconds() - (5 * 3600 + 6 * 60 + 7) * 1000000000LL - 123400000;
  struct Case {
    int64_t sinceMidnight;
    const char* expected;
  } cases[] = {
      {0, "00:00:00.0000 "},
      {(10 * 3600) * 1000000000LL + 500000, "10:00:00.0005 "},
      {86399LL * 1000000000 + 999999999, "23:59:59.9999 "},
      {86400LL * 1000000000 + 61 * 1000000000LL + 99999, "00:01:01.0000 "},
  };
  for (const Case& c : cases) {
    m_wall.SetNowUnixNanoseconds(midnight + c.sinceMidnight);
    Time::ResetForTesting();
    char out[32];
    EXPECT_EQ(WriteTimePrefix(out, sizeof out), 14u);
    EXPECT_STREQ(out, c.expected);
  }
  char small[8];
  EXPECT_EQ(WriteTimePrefix(small, sizeof small), 7u);
  EXPECT_STREQ(small, "00:01:0");
}

TEST_F(LogTest, LongRecordsAreWrittenWhole) {
  const std::string text(10000, 'z');
  Printf(0, "long.log", "%s|\n", text.c_str());
  EXPECT_EQ(ReadText("long.log"), StartBanner() + "05:06:07.1234 " + text + "|\n");
}

TEST_F(LogTest, ExistingFilesAreAppendedTo) {
  WriteText("old.log", "earlier\n");
  Printf(0, "old.log", "later\n");
  EXPECT_EQ(ReadText("old.log"), "earlier\n" + StartBanner() + "05:06:07.1234 later\n");
}

TEST_F(LogTest, FlushClosesAndTheNextRecordReopens) {
  Printf(0, "f.log", "one\n");
  Flush(0);
  Printf(0, "f.log", "two\n");
  EXPECT_EQ(ReadText("f.log"), StartBanner() + "05:06:07.1234 one\n05:06:07.1234 two\n");
  // A file that vanished while closed comes back with the date banner.
  Flush(0);
  ASSERT_EQ(unlink(Path("f.log").c_str()), 0);
  Printf(0, "f.log", "three\n");
  EXPECT_EQ(ReadText("f.log"), DateBanner() + "05:06:07.1234 three\n");
}

TEST_F(LogTest, SeventeenthNameTakesTheLeastRecentlyWrittenSlot) {
  for (int i = 0; i < kSlotCount; ++i) {
    Printf(0, ("n" + std::to_string(i) + ".log").c_str(), "first %d\n", i);
    AdvanceMilliseconds(1);
  }
  Printf(0, "n0.log", "again\n");  // n1 is now the least recently written
  AdvanceMilliseconds(1);
  Printf(0, "n16.log", "new\n");
  // The reused slot writes no start banner, only the date banner of a new file.
  EXPECT_EQ(ReadText("n16.log"), DateBanner() + "05:06:07.1404 new\n");
  // n1 reopens through the slot of n2 (next oldest): its file exists, so no banner at all.
  Printf(0, "n1.log", "back\n");
  EXPECT_EQ(ReadText("n1.log"), StartBanner() + "05:06:07.1244 first 1\n05:06:07.1404 back\n");
  EXPECT_EQ(ReadText("n0.log"), StartBanner() + "05:06:07.1234 first 0\n05:06:07.1394 again\n");
}

TEST_F(LogTest, ManyLongNamesKeepTheirSlotTextsAcrossPoolGrowth) {
  // 60 names of about 200 characters, cycling through the 16 slots: the pool is compacted and
  // grown many times while slots point into it.
  const std::string stem(200, 'p');
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 60; ++i) {
      Printf(0, (stem + std::to_string(i)).c_str(), "%d.%d\n", round, i);
      AdvanceMilliseconds(1);
    }
  }
  for (int i : {0, 17, 59}) {
    const std::string text = ReadText(stem + std::to_string(i));
    EXPECT_NE(text.find(" 0." + std::to_string(i) + "\n"), std::string::npos) << i;
    EXPECT_NE(text.find(" 2." + std::to_string(i) + "\n"), std::string::npos) << i;
  }
}

TEST_F(LogTest, AFailedOpenIsRetriedByTheNextRecord) {
  WriteText("blocker", "a file, not a folder\n");
  Printf(0, "blocker/x.log", "lost\n");
  EXPECT_FALSE(Exists("blocker/x.log"));
  ASSERT_EQ(unlink(Path("blocker").c_str()), 0);
  Printf(0, "blocker/x.log", "kept\n");
  EXPECT_EQ(ReadText("blocker/x.log"), StartBanner() + "05:06:07.1234 kept\n");
  Printf(0, nullptr, "no name\n");  // dropped, no crash
}

TEST_F(LogTest, RecordsSurviveACrashOfTheWriter) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (int i = 0; i < 3; ++i) Printf(0, "Logs/crash.log", "record %d\n", i);
    abort();  // no Flush, no Shutdown, no exit handlers
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(ReadText("Logs/crash.log"), StartBanner() +
                                            "05:06:07.1234 record 0\n"
                                            "05:06:07.1234 record 1\n"
                                            "05:06:07.1234 record 2\n");
}

TEST_F(LogTest, AfterShutdownNothingIsWrittenOrSetUp) {
  Printf(0, "s.log", "before\n");
  Shutdown();
  EXPECT_EQ(GetTable(), nullptr);
  Printf(0, "s.log", "after\n");
  Printf(0, "other.log", "after\n");
  Flush(0);
  EXPECT_EQ(GetTable(), nullptr);
  EXPECT_EQ(ReadText("s.log"), StartBanner() + "05:06:07.1234 before\n");
  EXPECT_FALSE(Exists("other.log"));
}

TEST_F(LogTest, ShutdownBeforeAnyRecordStillStopsTheLog) {
  Shutdown();
  Printf(0, "never.log", "x\n");
  EXPECT_EQ(GetTable(), nullptr);
  EXPECT_FALSE(Exists("never.log"));
}

TEST_F(LogTest, BannersNameTheComputer) {
  struct Case {
    std::optional<std::string> name;
    std::string shown;
  } cases[] = {
      {std::nullopt, "<unknown>"},
      {std::string(300, 'c'), std::string(255, 'c')},
  };
  for (const Case& c : cases) {
    Platform::FakeComputerName computer(c.name);
    Platform::ScopedComputerNameForTesting install(&computer);
    ResetForTesting();
    Printf(0, "banner.log", "x\n");
    Flush(0);
    EXPECT_EQ(ReadText("banner.log"), StartBanner(c.shown) + "05:06:07.1234 x\n");
    ASSERT_EQ(unlink(Path("banner.log").c_str()), 0);
  }
}

// Two processes writing one log: each record goes to the end, none overwrites another.
TEST_F(LogTest, TwoProcessesAppendToOneLogWithoutOverwriting) {
  Printf(0, "shared.log", "parent 0\n");  // the parent's file is open from here on
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ResetForTesting();  // a process of its own, with its own open file
    for (int i = 0; i < 5; ++i) Printf(0, "shared.log", "child %d\n", i);
    ResetForTesting();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // More than the child's banner and records: written at the parent's old position, they
  // would cover all of them.
  for (int i = 1; i < 20; ++i) Printf(0, "shared.log", "parent %d\n", i);
  Flush(0);
  const std::string text = ReadText("shared.log");
  for (const char* who : {"parent", "child"}) {
    for (int i = 0; i < (who[0] == 'p' ? 20 : 5); ++i) {
      const std::string line = "05:06:07.1234 " + std::string(who) + " " + std::to_string(i) + "\n";
      EXPECT_NE(text.find(line), std::string::npos) << line << "in:\n" << text;
    }
  }
}

TEST_F(LogTest, RegisteredAboveTheTimeAndFileModules) {
  Using::Entry* log = Using::GlobalUse::Find(kModuleName);
  ASSERT_NE(log->shutdown, nullptr);
  std::vector<uint16_t> used;
  for (Using::Link* link = log->dependencies; link != nullptr; link = link->next) {
    used.push_back(link->used);
  }
  std::sort(used.begin(), used.end());
  std::vector<uint16_t> expected = {Using::GlobalUse::Find("Quillmar::Time")->index,
                                    Using::GlobalUse::Find("Quillmar::File")->index};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(used, expected);
}

// Notes, into a pipe, each close and the shutdown that reach the file stack.
int g_notes = -1;
bool NoteClose(const File::StackRef& layer, File::Request* request) {
  if (write(g_notes, "C", 1) != 1) _exit(9);
  return File::Forward(layer, request);
}
bool NoteShutdown(const File::StackRef& layer, File::Request* request) {
  if (write(g_notes, "S", 1) != 1) _exit(9);
  return File::Forward(layer, request);
}
constexpr File::OperationTable MakeNoting() {
  File::OperationTable table{};
  table.slots[File::SlotOf(File::kOpClose)] = &NoteClose;
  table.slots[File::SlotOf(File::kOpShutdown)] = &NoteShutdown;
  return table;
}
const File::OperationTable kNoting = MakeNoting();

// A program that ends with a log file open: at exit the log closes it through the file stack,
// before the file system goes down, and nothing is left for the leak checker.
TEST_F(LogTest, FileStillOpenAtExitIsClosedBeforeTheFileSystemGoes) {
  int notes[2];
  ASSERT_EQ(pipe(notes), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(notes[0]);
    g_notes = notes[1];
    File::PushLayerOnDefault(&kNoting);
    Printf(0, "exit.log", "open at exit\n");
    exit(0);  // the static data go down as in any program's end
  }
  close(notes[1]);
  std::string seen;
  char note = 0;
  while (read(notes[0], &note, 1) == 1) seen += note;
  close(notes[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(seen, "CS");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a leak report fails the exit";
  EXPECT_EQ(ReadText("exit.log"), StartBanner() + "05:06:07.1234 open at exit\n");
}

}  // namespace
}  // namespace Quillmar::Log
