/*
 * Checks the pieces a crash report is built from by comparing their output with exact text.
 * Writers that take a descriptor are tested through a real file in a temporary folder, and those
 * that take a writer object through a LineWriter whose lines are compared in memory. The crash
 * state is shared by the whole process, so tests that depend on it reset it first. User and
 * computer names come from scoped fakes, which keeps the expected lines the same on every machine.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "core/System/Debug/CrashReport.h"
#include "core/System/Debug/tests/CrashTestFolder.h"
#include "core/System/Debug/tests/LineWriter.h"
#include "platform/ComputerName.h"
#include "platform/UserName.h"

namespace Quillmar::Debug {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// What a descriptor-based writer leaves in a file.
class ReportFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_path = m_folder.Path("out.txt");
    m_fd = open(m_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(m_fd, 0);
  }
  // GoogleTest calls this even when the assertion in SetUp fails; m_fd is then -1 and close only
  // returns an error.
  void TearDown() override { close(m_fd); }
  // Reads through the path and not through m_fd, so the descriptor's offset stays at the end of
  // what was written and later writes append.
  std::string Written() const { return CrashTestFolder::Read(m_path); }

  CrashTestFolder m_folder;
  std::string m_path;
  int m_fd = -1;
};

// A line keeps at most 508 characters before its CRLF, so 600 x's lose 92. A null format still
// ends a line, which gives the lone CRLF between the x's and "n=5".
TEST_F(ReportFileTest, WriterCutsLongLinesAndEndsEachWithCRLF) {
  FileLogWriter writer(m_fd);
  writer.Write("%s", std::string(600, 'x').c_str());
  writer.Write(nullptr);
  writer.Write("n=%d", 5);
  EXPECT_EQ(Written(), std::string(508, 'x') + "\r\n\r\nn=5\r\n");
  FileLogWriter none;
  none.Write("dropped");  // no descriptor: nothing happens
  EXPECT_EQ(GetReportWriter()->Descriptor(), -1);
}

// Each block starts with a CRLF and ends with exactly one. An existing CRLF is not doubled and a
// final newline adds no empty line, so "a\nb" and "a\r\nb\n" come out alike. Null is written like
// an empty text.
TEST_F(ReportFileTest, TextBlocksGetCRLFLineEnds) {
  struct Case {
    const char* text;
    const char* written;
  };
  const Case cases[] = {
      {"a\nb", "\r\na\r\nb\r\n"},
      {"a\r\nb\n", "\r\na\r\nb\r\n"},
      {"", "\r\n\r\n"},
      {nullptr, "\r\n\r\n"},
  };
  // All cases go to the same file one after another, so the single comparison at the end also
  // covers how blocks join.
  std::string expected;
  for (const Case& c : cases) {
    WriteTextCRLF(m_fd, c.text);
    expected += c.written;
  }
  EXPECT_EQ(Written(), expected);
}

TEST(ReportPiecesTest, SeparatorsBannersAndTheFactsBlock) {
  // A computer name that can't be found is printed as "<unknown>", and the line is not left out.
  Platform::FakeComputerName computer(std::nullopt);
  Platform::ScopedComputerNameForTesting scopedComputer(&computer);
  Platform::FakeUserName user(std::string("Test User"));
  Platform::ScopedUserNameForTesting scopedUser(&user);

  LineWriter writer;
  WriteBanner(&writer, "Loaded Modules");
  const std::vector<std::string> banner = {"", std::string(40, '-'), "    Loaded Modules",
                                           std::string(40, '-'), ""};
  EXPECT_EQ(writer.lines, banner);

  ErrorFacts facts{};
  snprintf(facts.bundleName, sizeof facts.bundleName, "%s", "Vedev.app");
  ErrorContext context;
  context.facts = &facts;
  LineWriter all;
  // Selection 1 writes every fact plus the title and an empty line between the two rules: eight
  // lines in all.
  WriteSystemFacts(1, &all, "Vedev:  (build 4711)", &context);
  ASSERT_EQ(all.lines.size(), 8u);
  EXPECT_EQ(all.lines[0], std::string(78, '='));
  EXPECT_EQ(all.lines[1], "Vedev:  (build 4711)");
  EXPECT_EQ(all.lines[2], "");
  EXPECT_EQ(all.lines[3], "App:      Vedev.app");
  // Searching backwards from position 0 can match only there, so this tests the start of the line;
  // the rest of the time line is not compared.
  EXPECT_EQ(all.lines[4].rfind("Time:     ", 0), 0u);
  EXPECT_EQ(all.lines[5], "User:     Test User");
  EXPECT_EQ(all.lines[6], "Computer: <unknown>");
  EXPECT_EQ(all.lines[7], std::string(78, '-'));

  LineWriter some;
  // With only the App bit the title is dropped too, although one is passed; the two rules remain.
  WriteSystemFacts(kFactsApp, &some, "not written", &context);
  EXPECT_EQ(some.lines, (std::vector<std::string>{std::string(78, '='), "App:      Vedev.app",
                                                  std::string(78, '-')}));
}

TEST(ReportPiecesTest, OpensTheReportByTimeStampAndEmptiesAnOlderOne) {
  CrashTestFolder folder;
  ResetCrashStateForTesting();
  ErrorContext* context = CrashState::Acquire(kErrorFatalException);
  ASSERT_NE(context, nullptr);
  // Time stamp and folder must be in the facts before OpenReportWriter runs, because the report's
  // path is made from them and the "Error" title: folder, stamp, space, "Error.txt".
  snprintf(context->facts->timeStamp, sizeof context->facts->timeStamp, "2011-03-04 05.06.07");
  snprintf(context->facts->reportFolder, sizeof context->facts->reportFolder, "%s",
           folder.Root().c_str());
  const std::string path = folder.Path("2011-03-04 05.06.07 Error.txt");
  // The old file is far longer than the new report, so without truncation its z's would remain
  // after the new text and the last check on the text would fail.
  folder.WriteFile("2011-03-04 05.06.07 Error.txt", std::string(100000, 'z'), false);

  FileLogWriter* writer = OpenReportWriter("Error", "line one\nline two", context);
  ASSERT_NE(writer, nullptr);
  close(writer->Descriptor());
  // Once closed, the descriptor number can be handed out again by a later open, so the writer must
  // not keep it.
  writer->SetDescriptor(-1);
  EXPECT_EQ(std::string(GetLastReportPath()), path);
  const std::string text = CrashTestFolder::Read(path);
  EXPECT_EQ(text.rfind(std::string(78, '=') + "\r\n:  (build 0)\r\n", 0), 0u);
  EXPECT_THAT(text, HasSubstr(std::string(78, '-') + "\r\n\r\nline one\r\nline two\r\n"));
  EXPECT_THAT(text, Not(HasSubstr("zzz")));

  // A folder that cannot hold the file: no writer and no new path.
  ResetCrashReportForTesting();
  snprintf(context->facts->reportFolder, sizeof context->facts->reportFolder, "%s",
           folder.Path("missing/deeper").c_str());
  EXPECT_EQ(OpenReportWriter("Error", "", context), nullptr);
  EXPECT_STREQ(GetLastReportPath(), "");
  ResetCrashStateForTesting();
}

// Selection 0 writes the stack trace, modules and stack dump. Registers and code bytes need a
// record, so a null one leaves both out, and the dump falls back to address 0. There the first
// line is already unreadable, so one message stands for all 1024 bytes.
TEST(ReportPiecesTest, StackReportWithoutARecordHasNoRegistersAndReadsAddressZero) {
  LineWriter writer;
  WriteStackReport(0, &writer, nullptr);
  const std::string text = writer.Text();
  EXPECT_THAT(text, Not(HasSubstr("x86 Registers")));
  EXPECT_THAT(text, Not(HasSubstr("Code:")));
  EXPECT_THAT(text, HasSubstr("    Stack Trace (Manual)\n"));
  EXPECT_THAT(text, HasSubstr("    Loaded Modules\n"));
  EXPECT_THAT(text, HasSubstr("Stack: 1024 bytes starting at (ESP = 00000000)\n\n"
                              "00000000: <can't read from this address>\n\n\n"));
  EXPECT_EQ(writer.lines.front(), std::string(78, '-'));
  EXPECT_EQ(writer.lines.back(), std::string(78, '-'));
}

// Five registers show the wrap: four on the first line and edi alone on the second. The values are
// 0x10 to 0x50, and a width of 32 bits prints as eight hex digits.
TEST(ReportPiecesTest, RegistersFourToALine) {
  ThreadRecord record;
  Platform::RegisterSet registers;
  const char* names[] = {"eax", "ebx", "ecx", "edx", "edi"};
  for (int i = 0; i < 5; ++i) {
    Platform::Register& entry = registers.entries[registers.count++];
    snprintf(entry.name, sizeof entry.name, "%s", names[i]);
    entry.width = 32;
    entry.value = 0x10u * static_cast<unsigned>(i + 1);
  }
  registers.pc = 0;
  CaptureRegisters(&record, registers, 9);
  EXPECT_EQ(record.threadPort, 9u);
  LineWriter writer;
  WriteStackReport(kReportRegisters, &writer, &record);
  const std::string text = writer.Text();
  EXPECT_THAT(text, HasSubstr("    x86 Registers\n" + std::string(40, '-') + "\n\n" +
                              "      eax = 00000010      ebx = 00000020      ecx = 00000030"
                              "      edx = 00000040\n      edi = 00000050\n\n"));
  // Asking for the registers alone suppresses the other sections, unlike selection 0.
  EXPECT_THAT(text, Not(HasSubstr("Stack Trace")));
}

TEST(ReportPiecesTest, HexDumpStopsAtTheFirstUnreadableLine) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  auto* memory = static_cast<uint8_t*>(
      mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(memory, MAP_FAILED);
  // Makes the second page unreadable, so the readable memory ends at a known address.
  ASSERT_EQ(mprotect(memory + page, page, PROT_NONE), 0);
  // Sixteen bytes before the boundary: the first dump line fits exactly and the second begins on
  // the unreadable page. The 40 bytes asked for would need three lines (16, 16 and 8), but the
  // dump ends after the message on the second.
  uint8_t* start = memory + page - 16;
  // Fourteen letters and two unprintable bytes fill the line exactly; the string's terminator is
  // not copied. The last two show as dots in the text column.
  std::memcpy(start, "ABCDEFGHIJKLMN\x01\xff", 16);
  LineWriter writer;
  HexDump(&writer, reinterpret_cast<uintptr_t>(start), 40);
  ASSERT_EQ(writer.lines.size(), 2u);
  char address[32];
  snprintf(address, sizeof address,
           "%08llX: ", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(start)));
  EXPECT_EQ(writer.lines[0], std::string(address) +
                                 "41 42 43 44  45 46 47 48  49 4A 4B 4C  4D 4E 01 FF  "
                                 "ABCDEFGHIJKLMN..");
  snprintf(address, sizeof address,
           "%08llX: ", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(start) + 16));
  EXPECT_EQ(writer.lines[1], std::string(address) + "<can't read from this address>");
  munmap(memory, 2 * page);
}

TEST(ReportPiecesTest, ProjectHeaderOfTheInstalledSettings) {
  char text[256];
  ResetCrashStateForTesting();
  // Settings with zero numbers and an empty name still count as success, and each label is
  // written.
  EXPECT_TRUE(WriteProjectHeader(text, sizeof text));
  EXPECT_STREQ(text, "Project: 0\nBuild: 0\nProject Name: \n\n");
}

}  // namespace
}  // namespace Quillmar::Debug
