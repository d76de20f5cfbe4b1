/*
 * Turns one fatal error into a text file on disk. WriteCrashReport drives the work:
 * OpenReportWriter creates the file and puts in the facts block and the error text,
 * WriteStackReport adds registers, threads, modules and memory, and then the descriptor is closed.
 * Bytes reach the file by two routes, FileLogWriter::Write for single formatted lines and
 * WriteTextCRLF for longer texts; neither holds data back between calls, so the file keeps the
 * order of the calls. The writer, the large buffers and the last path are process-wide and have no
 * lock, so two reports must not run at once.
 */
#include "core/System/Debug/CrashReport.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstring>
#include <new>

#include "core/System/File/Paths.h"
#include "core/System/String/String.h"
#include "platform/ComputerName.h"
#include "platform/UserName.h"

namespace Quillmar::Debug {

namespace {

constexpr const char* kUnknown = "<unknown>";

std::atomic<ExtraTextCallback> g_extraText{nullptr};
char g_lastReportPath[1024];
std::atomic<int32_t> g_factsDepth{0};
std::atomic<int32_t> g_stackDepth{0};

// Buffers of the report: too large for a signal stack, and used by one report at a time.
char g_extra[kExtraTextSize];
// Sized for the worst case of a full extra text made only of line feeds: each becomes two bytes,
// and the framing adds at most four more.
char g_crlf[2 * kExtraTextSize + 8];
ThreadFrames g_threads[kMaxReportThreads];
ThreadFrames g_faulting;

// Enters a section that must not nest; the destructor leaves it.
class SectionGuard {
 public:
  // fetch_add returns the old depth, so only the caller that finds 0 enters. A nested guard finds
  // 1, raises the depth to 2 and is refused.
  explicit SectionGuard(std::atomic<int32_t>* depth)
      : m_depth(depth), m_entered(depth->fetch_add(1) == 0) {}
  // Runs for refused guards too, since they also raised the depth; the counter returns to 0 only
  // when the outermost guard leaves.
  ~SectionGuard() { m_depth->fetch_sub(1); }
  bool Entered() const { return m_entered; }

 private:
  std::atomic<int32_t>* m_depth;
  bool m_entered;
};

// write may take fewer bytes than asked, so the loop goes on from where it stopped. An error or a
// zero result drops the rest, and callers are not told.
void WriteAll(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    const ssize_t put = write(fd, bytes, length);
    if (put <= 0) return;
    bytes += put;
    length -= static_cast<size_t>(put);
  }
}

}  // namespace

void FileLogWriter::Write(const char* format, ...) {
  if (m_fd < 0) return;
  char line[kReportLineSize];
  line[0] = '\0';
  if (format != nullptr) {
    va_list args;
    va_start(args, format);
    // The size counts the terminator, so at most 508 characters are kept. CR and LF then land at
    // indexes 508 and 509 at the latest, inside the 512-byte line.
    String::VFormat(line, kReportLineKept + 1, format, args);
    va_end(args);
  }
  const size_t length = std::strlen(line);
  // Overwrites the terminator: from here the line is counted bytes, no longer a C string. A null
  // format arrives here with length 0 and gives an empty line.
  line[length] = '\r';
  line[length + 1] = '\n';
  WriteAll(m_fd, line, length + 2);
}

FileLogWriter* GetReportWriter() {
  // Made once and never destroyed before exit; its destructor does not close the descriptor.
  static FileLogWriter writer;
  return &writer;
}

void SetReportExtraText(ExtraTextCallback callback) {
  // The release store pairs with the acquire load in OpenReportWriter, so data prepared before the
  // callback was set is visible when the callback runs.
  g_extraText.store(callback, std::memory_order_release);
}

const char* GetLastReportPath() {
  return g_lastReportPath;
}

void ResetCrashReportForTesting() {
  g_lastReportPath[0] = '\0';
  g_extraText.store(nullptr);
}

// Bypasses the 508-character cut of FileLogWriter::Write, so a long error text is kept whole. For
// example "a\nb" becomes CR LF, a, CR LF, b, CR LF: eight bytes.
void WriteTextCRLF(int fd, const char* text) {
  if (fd < 0) return;
  if (text == nullptr) text = "";
  size_t used = 0;
  auto put = [&](char c) {
    // A text that outgrows the buffer is flushed in pieces, so it takes more than one write but
    // loses nothing.
    if (used == sizeof g_crlf) {
      WriteAll(fd, g_crlf, used);
      used = 0;
    }
    g_crlf[used++] = c;
  };
  put('\r');
  put('\n');
  char previous = '\0';
  for (const char* c = text; *c != '\0'; ++c) {
    // An LF that already follows a CR is left alone, so text with CR LF endings is not given a
    // second CR.
    if (*c == '\n' && previous != '\r') put('\r');
    put(*c);
    previous = *c;
  }
  if (previous != '\n') {
    put('\r');
    put('\n');
  }
  WriteAll(fd, g_crlf, used);
}

// Has the signature of ExtraTextCallback, so it can be passed to SetReportExtraText; WriteTextCRLF
// then converts its plain line feeds.
bool WriteProjectHeader(char* buffer, size_t size) {
  const CrashSettings& settings = GetCrashSettings();
  String::Format(buffer, size, "Project: %d\nBuild: %d\nProject Name: %s\n\n",
                 static_cast<int>(settings.projectNumber), static_cast<int>(settings.buildNumber),
                 settings.programName);
  return true;
}

void WriteSeparatorLine(ILogWriter* writer, char character, bool wide) {
  if (writer == nullptr) return;
  char line[79];
  const size_t count = wide ? 78 : 40;
  std::memset(line, character, count);
  line[count] = '\0';
  writer->Write("%s", line);
}

void WriteBanner(ILogWriter* writer, const char* text) {
  if (writer == nullptr) return;
  writer->Write(nullptr);
  WriteSeparatorLine(writer, '-', false);
  writer->Write("    %s", text != nullptr ? text : "");
  WriteSeparatorLine(writer, '-', false);
  writer->Write(nullptr);
}

void WriteSystemFacts(uint32_t flags, ILogWriter* writer, const char* header,
                      ErrorContext* context) {
  SectionGuard guard(&g_factsDepth);
  if (!guard.Entered() || writer == nullptr) return;
  // With bit 0 set the other bits passed in are discarded, not added to. An empty header clears
  // kFactsHeader, which also leaves out the blank line after it.
  if (flags == 0 || (flags & 1) != 0) {
    flags = kFactsApp | kFactsTime | kFactsComputer | kFactsUser;
    if (header != nullptr && header[0] != '\0') flags |= kFactsHeader;
  }
  WriteSeparatorLine(writer, '=', true);
  if ((flags & kFactsHeader) != 0) {
    writer->Write("%s", header != nullptr ? header : "");
    writer->Write(nullptr);
  }
  if ((flags & kFactsApp) != 0) {
    const char* name =
        context != nullptr && context->facts != nullptr ? context->facts->bundleName : "";
    writer->Write("%-10s%s", "App:", name);
  }
  if ((flags & kFactsTime) != 0) {
    // Read when the block is written, so it can be later than the time stamp in the file name,
    // which comes from the context's facts.
    char now[64];
    FormatLocalTimestamp(now, sizeof now);
    writer->Write("%-10s%s", "Time:", now);
  }
  if ((flags & kFactsUser) != 0) {
    char user[257];
    const auto name = Platform::GetUserName().FullName();
    // The copy bounds the name to the buffer, and a lookup that yields no name prints the
    // placeholder instead of being dereferenced.
    String::Copy(user, name ? name->c_str() : kUnknown, sizeof user);
    writer->Write("%-10s%s", "User:", user);
  }
  if ((flags & kFactsComputer) != 0) {
    char computer[33];
    const auto name = Platform::GetComputerName().Name();
    String::Copy(computer, name ? name->c_str() : kUnknown, sizeof computer);
    writer->Write("%-10s%s", "Computer:", computer);
  }
  WriteSeparatorLine(writer, '-', true);
}

// On success the descriptor stays open in the shared writer and the caller must close it, as
// WriteCrashReport does. On failure the writer and the last report path keep their former values.
FileLogWriter* OpenReportWriter(const char* kind, const char* text, ErrorContext* context) {
  FileLogWriter* writer = GetReportWriter();
  const ErrorFacts* facts = context != nullptr ? context->facts : nullptr;
  char name[256];
  String::Format(name, sizeof name, "%s %s.%s", facts != nullptr ? facts->timeStamp : "",
                 kind != nullptr ? kind : " Log", "txt");
  char path[1024];
  File::PathJoin(path, sizeof path, facts != nullptr ? facts->reportFolder : "", name);
  // An older report of the same name is emptied, so that no tail of it survives.
  const int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  writer->SetDescriptor(fd);

  const CrashSettings& settings = GetCrashSettings();
  char header[128];
  String::Format(header, sizeof header, "%s: %s (build %d)", settings.programName,
                 settings.configurationName, static_cast<int>(settings.buildNumber));
  WriteSystemFacts(1, writer, header, context);
  WriteTextCRLF(fd, text);
  const ExtraTextCallback extra = g_extraText.load(std::memory_order_acquire);
  if (extra != nullptr) {
    // The callback's result is ignored; the content decides. Zeroing first means a callback that
    // writes nothing adds nothing, and the forced last byte ends a text that filled the buffer.
    std::memset(g_extra, 0, sizeof g_extra);
    extra(g_extra, sizeof g_extra);
    g_extra[sizeof g_extra - 1] = '\0';
    if (g_extra[0] != '\0') WriteTextCRLF(fd, g_extra);
  }
  String::Copy(g_lastReportPath, path, sizeof g_lastReportPath);
  return writer;
}

void HexDump(ILogWriter* writer, uint64_t address, uint32_t size) {
  if (writer == nullptr) return;
  // Rounds up to whole lines: a size of 20 gives 2 lines, so 32 bytes are read and shown.
  const uint32_t lines = (size + 15) / 16;
  for (uint32_t i = 0; i < lines; ++i) {
    const uint64_t at = address + 16ull * i;
    uint8_t bytes[16];
    // Memory is fetched through the platform call, which reports failure, because the address
    // comes from a faulting thread and may not be mapped.
    if (!Platform::GetFaultSignals().ReadMemory(at, bytes, sizeof bytes)) {
      writer->Write("%08llX: <can't read from this address>", static_cast<unsigned long long>(at));
      return;
    }
    char text[17];
    for (int b = 0; b < 16; ++b) {
      text[b] = std::isprint(bytes[b]) ? static_cast<char>(bytes[b]) : '.';
    }
    text[16] = '\0';
    writer->Write(
        "%08llX: %02X %02X %02X %02X  %02X %02X %02X %02X  %02X %02X %02X %02X  "
        "%02X %02X %02X %02X  %s",
        static_cast<unsigned long long>(at), bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
        bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10], bytes[11], bytes[12],
        bytes[13], bytes[14], bytes[15], text);
  }
}

namespace {

void WriteRegisters(ILogWriter* writer, const ThreadRecord& record) {
  WriteBanner(writer, "x86 Registers");
  char line[kReportLineSize] = "";
  for (uint32_t i = 0; i < record.registerCount; ++i) {
    // Entries whose kind has bit 64 set print 16 hex digits, the others 8. Four entries share a
    // line, so 10 registers give lines of 4, 4 and 2.
    const RegisterEntry& entry = record.registers[i];
    char one[64];
    String::Format(one, sizeof one, (entry.kind & 64) != 0 ? "%9s = %016llx" : "%9s = %08llx",
                   entry.name, static_cast<unsigned long long>(entry.value));
    String::Append(line, one, sizeof line);
    if (i % 4 == 3) {
      writer->Write("%s", line);
      line[0] = '\0';
    }
  }
  // Writes the last, partly filled line when the count is not a multiple of four.
  if (line[0] != '\0') writer->Write("%s", line);
  writer->Write(nullptr);
}

void WriteThreads(ILogWriter* writer, const ThreadRecord* record) {
  WriteBanner(writer, "Stack Trace (Manual)");
  Platform::FaultSignals& faults = Platform::GetFaultSignals();
  const uint32_t count = SuspendAndCaptureThreads(g_threads, faults.CurrentThread());
  if (count == 0) return;
  writer->Write("Showing %d/%d threads...", static_cast<int>(count), static_cast<int>(count));
  for (uint32_t i = 0; i < count; ++i) {
    const ThreadFrames* entry = &g_threads[i];
    // Threads are matched by port. The others are printed from the frames SuspendAndCaptureThreads
    // stored in g_threads.
    if (record != nullptr && entry->threadPort == record->threadPort) {
      // The faulting thread: walked from the fault's registers, its own frame listed first.
      g_faulting = ThreadFrames();
      StackCrawl::CaptureThread(&g_faulting, g_faulting.frames, kMaxThreadFrames, record, 0);
      entry = &g_faulting;
    }
    if (i > 0) writer->Write(nullptr);
    writer->Write("Thread %d/%d (ID: %08x Stack: %08x + %d)", static_cast<int>(i + 1),
                  static_cast<int>(count), entry->threadPort, entry->stackAddress,
                  static_cast<int>(entry->stackSize));
    WriteThreadFrames(writer, *entry);
  }
}

void WriteDump(ILogWriter* writer, const char* what, const char* pointer, uint32_t size,
               uint64_t address) {
  writer->Write("%s: %d bytes starting at (%s = %08llX)", what, static_cast<int>(size), pointer,
                static_cast<unsigned long long>(address));
  writer->Write(nullptr);
  HexDump(writer, address, size);
  writer->Write(nullptr);
  writer->Write(nullptr);
}

}  // namespace

void WriteStackReport(uint32_t flags, ILogWriter* writer, const ThreadRecord* record) {
  SectionGuard guard(&g_stackDepth);
  if (!guard.Entered() || writer == nullptr) return;
  if (flags == 0 || (flags & 1) != 0) {
    flags = kReportThreadStacks | kReportStackBytes | kReportModules;
    if (record != nullptr) flags |= kReportRegisters | kReportCodeBytes;
  }
  // Must stay ahead of the sections: WriteRegisters takes the record by reference, so a caller
  // asking for registers without a record would otherwise dereference null.
  if (record == nullptr) flags &= ~(kReportRegisters | kReportCodeBytes);
  const uint64_t code = record != nullptr ? record->instructionPointer : 0;
  const uint64_t stack = record != nullptr ? record->stackPointer : 0;

  WriteSeparatorLine(writer, '-', true);
  if ((flags & kReportRegisters) != 0) WriteRegisters(writer, *record);
  if ((flags & kReportThreadStacks) != 0) WriteThreads(writer, record);
  if ((flags & kReportModules) != 0) {
    WriteBanner(writer, "Loaded Modules");
    CollectModules(writer);
  }
  if ((flags & (kReportCodeBytes | kReportStackBytes)) != 0) {
    WriteBanner(writer, "Memory Dump");
    // 16 bytes make a single line starting at the instruction pointer; the 1024 stack bytes below
    // make 64 lines, fewer if one cannot be read.
    if ((flags & kReportCodeBytes) != 0) WriteDump(writer, "Code", "EIP", 16, code);
    if ((flags & kReportStackBytes) != 0) WriteDump(writer, "Stack", "ESP", 1024, stack);
  }
  WriteSeparatorLine(writer, '-', true);
}

void WriteCrashReport(ErrorContext* context) {
  if (context == nullptr) return;
  // Names the file: "Crash" needs a thread record with its crash flag set; anything else,
  // including no record at all, is "Error".
  const char* kind =
      context->thread != nullptr && context->thread->crashFlag != 0 ? "Crash" : "Error";
  const char* text = context->facts != nullptr ? context->facts->criticalError : "";
  FileLogWriter* writer = OpenReportWriter(kind, text, context);
  if (writer == nullptr) return;
  // Bit 0 is set, so WriteStackReport replaces the whole value with its default sections, which
  // depend on whether there is a record.
  WriteStackReport(0x40001, writer, context->thread);
  if (writer->Descriptor() != -1) {
    close(writer->Descriptor());
    // Makes later Write calls do nothing; otherwise they could reach another file that was given
    // the same descriptor number.
    writer->SetDescriptor(-1);
  }
}

}  // namespace Quillmar::Debug
