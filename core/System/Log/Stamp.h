// The stamp of a run's log files: the local time of the process's first stamped log line, put
// into every log file name of the run, so that each run of a program writes a fresh set of files
// ("Logs/Vedev.log" becomes "Logs/Vedev-20261219-090547123.log"). The Vedev and the Launcher
// both name their files this way.
//
// Threads: every call may come from any thread. The stamp is computed once per process (by the
// first call that needs it) and never changes afterwards, but for ResetLogStampForTesting.
#pragma once

#include <cstddef>

namespace Quillmar::Log {

// The stamp text: "%04d%02d%02d-%02d%02d%02d%03d" of the local time, 18 characters.
inline constexpr size_t kLogStampLength = 18;
// The largest stamped file name, terminator included; longer names are cut.
inline constexpr size_t kLogFileNameSize = 1024;

// Fills `buffer` (of `size` bytes, zeroed first) with `name` and the stamp inserted before its
// last ".", or appended with a "-" when the name has none: "Logs/Vedev.log" gives
// "Logs/Vedev-<stamp>.log", "Vedev" gives "Vedev-<stamp>". The text is cut at size - 1 bytes and
// always terminated. A null name is taken as empty; a null buffer or a size of 0 does nothing.
void MakeLogFileName(const char* name, char* buffer, size_t size);

// The process's log stamp; computed from the wall clock and the local zone on the first call.
const char* GetLogStamp();

// Forgets the stamp, so that the next call computes it again. For tests.
void ResetLogStampForTesting();

}  // namespace Quillmar::Log
