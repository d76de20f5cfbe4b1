// The assertion facility: a failed check reports its expression, an optional message, the
// source file and the line through one process-wide handler.
//
// The default handler (AssertFailed) prints a dated line (UTC) to standard error, appends it to
// "Assert.log" in the "Errors" folder beside the application bundle, stops in the debugger when
// one follows the process, and aborts the process. A report that arrives while another one is
// being handled (from any thread, or from the handler itself) is dropped. Any thread may report.
#pragma once

#include <cstddef>

namespace Quillmar::Debug {

using AssertHandler = void (*)(const char* expression, const char* message, const char* file,
                               int line);

// Calls the handler unless a report is already in progress or no handler is installed.
void ReportAssertion(const char* expression, const char* message, const char* file, int line);
// ReportAssertion with an empty message.
void Assert(const char* expression, const char* file, int line);
// Replaces the handler (null: reports are dropped).
void SetAssertHandler(AssertHandler handler);
// The default handler.
void AssertFailed(const char* expression, const char* message, const char* file, int line);

// Checks an invariant: reports the expression text when it is false.
#define QM_ASSERT(expression)                                                      \
  do {                                                                             \
    if (!(expression)) ::Quillmar::Debug::Assert(#expression, __FILE__, __LINE__); \
  } while (false)

}  // namespace Quillmar::Debug

namespace Quillmar::File {

// Copies the path with every '\' turned into '/' (at most 511 characters); when a registered
// prefix matches its start (case ignored), only the rest after it. Answers out.
char* ApplyPathPrefixes(const char* source, char* out, size_t size);
// When the absolute form of `path` ends with `suffix`, the part before the suffix becomes a
// prefix that ApplyPathPrefixes cuts off. The list holds at most 1024 bytes.
void AddPathPrefix(const char* suffix, const char* path);
// Empties the prefix list.
void ClearPathPrefixesForTesting();

}  // namespace Quillmar::File
