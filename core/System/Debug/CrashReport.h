// The crash report file: one text file per fatal error, named after the local time of the
// error ("2011-03-04 05.06.07 Error.txt") in the report folder that the fatal-error path chose.
//
// Format note: every line ends with CR LF. The file holds, in order: the facts block (a line of
// 78 '=', the header "<program>: <configuration> (build <n>)", an empty line, "App:", "Time:",
// "User:" and "Computer:" lines with the value from column 11, a line of 78 '-'); the
// critical-error text and the project header, each framed by CR LF; then the stack report (a
// line of 78 '-', the "x86 Registers", "Stack Trace (Manual)", "Loaded Modules" and
// "Memory Dump" sections, each opened by a banner of 40 '-', and a closing line of 78 '-').
// Lines are cut at 508 characters.
//
// The report is written on the exception server thread while every other thread is stopped:
// the writer uses one file descriptor and takes no lock. The facts block and the stack report
// guard against being entered again (a fault inside the report writes nothing more).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/System/Debug/CrashHandler.h"
#include "core/System/Debug/LogWriter.h"
#include "core/System/Debug/StackCrawl.h"

namespace Quillmar::Debug {

inline constexpr size_t kReportLineSize = 512;
inline constexpr size_t kReportLineKept = 508;
inline constexpr size_t kExtraTextSize = 20480;

// Stack report flags.
inline constexpr uint32_t kReportRegisters = 0x10000;
inline constexpr uint32_t kReportThreadStacks = 0x80000;
inline constexpr uint32_t kReportCodeBytes = 0x100000;
inline constexpr uint32_t kReportStackBytes = 0x200000;
inline constexpr uint32_t kReportModules = 0x400000;
// Facts block flags.
inline constexpr uint32_t kFactsHeader = 2;
inline constexpr uint32_t kFactsApp = 4;
inline constexpr uint32_t kFactsTime = 8;
inline constexpr uint32_t kFactsComputer = 16;
inline constexpr uint32_t kFactsUser = 32;

// Writes each line with one write call on its descriptor (-1: nothing is written). One
// process-wide instance serves the report (GetReportWriter); it never closes its descriptor by
// itself. One thread at a time.
class FileLogWriter final : public ILogWriter {
 public:
  explicit FileLogWriter(int fd = -1) : m_fd(fd) {}
  void Write(const char* format, ...) override;
  int Descriptor() const { return m_fd; }
  void SetDescriptor(int fd) { m_fd = fd; }

 private:
  int m_fd;
};

// The process-wide report writer, made on first use with descriptor -1.
FileLogWriter* GetReportWriter();

// The report handler: opens the report, writes the stack report and closes the file.
void WriteCrashReport(ErrorContext* context);
// Opens "<time stamp> <kind>.txt" in the report folder (an older file of that name is
// emptied first), writes the facts
// block, the text and the extra text, and remembers the path. Null when it cannot be opened.
FileLogWriter* OpenReportWriter(const char* kind, const char* text, ErrorContext* context);
// The facts block. Flags 0 or with bit 0 set mean every line (and the header when not empty).
void WriteSystemFacts(uint32_t flags, ILogWriter* writer, const char* header,
                      ErrorContext* context);
// One write: CR LF, the text with every lone LF made CR LF, and CR LF unless it ended in LF.
void WriteTextCRLF(int fd, const char* text);
// "Project: %d\n", "Build: %d\n", "Project Name: %s\n", "\n" of the installed settings.
bool WriteProjectHeader(char* buffer, size_t size);
// A line of 78 (wide) or 40 copies of the character.
void WriteSeparatorLine(ILogWriter* writer, char character, bool wide);
// An empty line, 40 '-', "    <text>", 40 '-', an empty line.
void WriteBanner(ILogWriter* writer, const char* text);
// The register, thread, module and memory sections (see the flags). Without a record there are
// no registers and no code bytes, and the stack bytes are read at address 0.
void WriteStackReport(uint32_t flags, ILogWriter* writer, const ThreadRecord* record);
// (size + 15) / 16 lines of "%08X: ", four groups of four bytes and the characters; an
// unreadable line reads "<can't read from this address>" and ends the dump.
void HexDump(ILogWriter* writer, uint64_t address, uint32_t size);

// The report's extra-text callback: fills a buffer of the given size.
using ExtraTextCallback = bool (*)(char* buffer, size_t size);
void SetReportExtraText(ExtraTextCallback callback);
// The path of the last report opened ("" when none).
const char* GetLastReportPath();
// Forgets the last report path and the extra-text callback.
void ResetCrashReportForTesting();

}  // namespace Quillmar::Debug
