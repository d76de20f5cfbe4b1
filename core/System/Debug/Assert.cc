/*
 * Funnels failed checks through one replaceable handler and shortens the source paths they print.
 * A counter lets a single report through at a time; the default handler then formats one line,
 * writes it to standard error and to a log file, and ends the process. The path code keeps a
 * packed list of prefixes, filled by AddPathPrefix and searched by ApplyPathPrefixes whenever the
 * default handler prints a file name.
 */
#include "core/System/Debug/Assert.h"

#include <signal.h>
#include <stdio.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/System/File/Bundle.h"
#include "core/System/File/File.h"
#include "core/System/File/Paths.h"
#include "core/System/String/String.h"
#include "core/System/Time/Time.h"
#include "platform/UserName.h"

namespace Quillmar::Debug {

namespace {

std::atomic<AssertHandler> g_handler{&AssertFailed};
std::atomic<int32_t> g_reporting{0};
// While this is zero, AssertFailed ends in abort().
std::atomic<uint8_t> g_continue{0};

// Releases the re-entrancy counter also when the handler unwinds.
class ReportGuard {
 public:
  // fetch_add returns the old value: the first report sees 0 and proceeds, while one arriving
  // during it sees 1 and is dropped.
  ReportGuard() : m_first(g_reporting.fetch_add(1) == 0) {}
  ~ReportGuard() { g_reporting.fetch_sub(1); }
  bool First() const { return m_first; }

 private:
  bool m_first;
};

}  // namespace

void ReportAssertion(const char* expression, const char* message, const char* file, int line) {
  ReportGuard guard;
  // Acquire pairs with the release store in SetAssertHandler.
  const AssertHandler handler = g_handler.load(std::memory_order_acquire);
  if (!guard.First() || handler == nullptr) return;
  handler(expression, message, file, line);
}

void Assert(const char* expression, const char* file, int line) {
  ReportAssertion(expression, "", file, line);
}

void SetAssertHandler(AssertHandler handler) {
  g_handler.store(handler, std::memory_order_release);
}

void AssertFailed(const char* expression, const char* message, const char* file, int line) {
  Time::CalendarFields now;
  Time::ToUTCFields(Time::GetNanoseconds(), &now);
  char source[256];
  File::ApplyPathPrefixes(file, source, sizeof source);
  char text[2048];
  String::Format(text, sizeof text,
                 "%04d/%02d/%02d %02d:%02d:%02d  %s(%d) : Assertion failed: %s  \"%s\"\n", now.year,
                 now.month, now.day, now.hour, now.minute, now.second, source, line,
                 expression != nullptr ? expression : "", message != nullptr ? message : "");
  // Standard error comes first, so the text is out even if the log cannot be opened.
  WriteStderr(text);

  char folder[512];
  if (Process::GetBundleFolder(folder, sizeof folder)) {
    // Appended without a separator, so the folder text has to end in one already.
    String::Append(folder, "Errors", sizeof folder);
    File::CreateDirectory(folder, true, true);
    String::Append(folder, "/Assert.log", sizeof folder);
    File::ToPosixPath(folder, folder, sizeof folder);
    if (FILE* log = fopen(folder, "ae")) {
      fputs(text, log);
      fclose(log);
    }
  }
  // Stops in the debugger before abort() ends the process.
  if (Platform::GetUserName().DebuggerAttached()) raise(SIGTRAP);
  if (g_continue.load() == 0) std::abort();
}

}  // namespace Quillmar::Debug

namespace Quillmar::File {

namespace {

constexpr size_t kPrefixListSize = 1025;
char g_prefixes[kPrefixListSize];  // texts one after the other, each terminated
size_t g_prefixUsed = 0;

}  // namespace

char* ApplyPathPrefixes(const char* source, char* out, size_t size) {
  if (out == nullptr || size == 0) return out;
  char path[512];
  // Working on a copy lets out be the same buffer as source.
  String::Copy(path, source, sizeof path);
  ToPosixPath(path, path, sizeof path);
  const char* rest = path;
  for (size_t at = 0; at < g_prefixUsed;) {
    const char* prefix = g_prefixes + at;
    const size_t length = std::strlen(prefix);
    // The first match in order of registration wins, not the longest. Empty entries are skipped,
    // as they would match every path and end the search.
    if (length > 0 && String::EqualsNoCaseN(path, prefix, length)) {
      rest = path + length;
      break;
    }
    at += length + 1;
  }
  String::Copy(out, rest, size);
  return out;
}

void AddPathPrefix(const char* suffix, const char* path) {
  if (suffix == nullptr || path == nullptr) return;
  // An early bound using the unresolved path; the exact check follows once the prefix length is
  // known.
  if (g_prefixUsed + 1 + std::strlen(path) >= kPrefixListSize) return;
  char absolute[256] = "";
  if (!MakeAbsolutePath(path, absolute, sizeof absolute, false)) return;
  ToPosixPath(absolute, absolute, sizeof absolute);
  char tail[256];
  ToPosixPath(suffix, tail, sizeof tail);
  const size_t length = std::strlen(absolute);
  const size_t tailLength = std::strlen(tail);
  if (tailLength > length || !String::EqualsNoCase(absolute + length - tailLength, tail)) return;
  // Cuts the suffix off. For "/home/u/src/core/a.cc" and "core/a.cc" the prefix is "/home/u/src/",
  // 12 characters stored in 13 bytes; "/home/u/src/core/b.cc" is then printed as "core/b.cc".
  absolute[length - tailLength] = '\0';
  const size_t prefixLength = length - tailLength;
  if (g_prefixUsed + prefixLength + 1 > kPrefixListSize - 1) return;
  std::memcpy(g_prefixes + g_prefixUsed, absolute, prefixLength + 1);
  g_prefixUsed += prefixLength + 1;
}

void ClearPathPrefixesForTesting() {
  g_prefixUsed = 0;
}

}  // namespace Quillmar::File
