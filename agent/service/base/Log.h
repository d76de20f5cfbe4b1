// The Vedev's log files.
//
// Every log file of the Vedev is written through Log: the caller names the file ("Logs/Vedev.log",
// "Logs/ZozuvEzaroz.log", ...), a core log channel (0 everywhere in the Vedev) and a printf-style
// format. The process's log stamp is inserted into the file name before the core log places it
// (relative names land under the core log's folder) and appends the record, so each run of the
// Vedev writes a fresh set of files whose names carry the time of the run's first log line:
//
//   Vedev::Log(Vedev::kLogGeneral, 0, "Argument[%d]: '%s'\n", 0, argv[0]);
//   // <base>/Logs/Vedev-20261219-090547123.log
//
// Log writes only the file. Where a message also belongs on standard output, the caller writes it
// there itself right after (LogAndPrint does both).
//
// Threads: every call may come from any thread; the core log serialises the writing. The stamp is
// computed once per process (by the first call that needs it) and never changes afterwards.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace Vedev {

// The Vedev's log files, as passed to Log.
inline constexpr const char* kLogGeneral = "Logs/Vedev.log";
inline constexpr const char* kLogErrors = "Logs/ZozuvEzaroz.log";
inline constexpr const char* kLogDownloads = "Logs/DurirEzadarev.log";
inline constexpr const char* kLogPatching = "Logs/ZededUduvev.log";
inline constexpr const char* kLogShutdown = "Shutdown.log";

// The stamp text: "%04d%02d%02d-%02d%02d%02d%03d" of the local time, 18 characters.
inline constexpr size_t kLogStampLength = 18;
// The largest stamped file name, terminator included; longer names are cut.
inline constexpr size_t kLogFileNameSize = 1024;

void Log(const char* name, int32_t channel, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void LogV(const char* name, int32_t channel, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

// Log on channel 0, then the same text on standard output.
void LogAndPrint(const char* name, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Fills `buffer` (of `size` bytes, zeroed first) with `name` and the stamp inserted before its
// last ".", or appended with a "-" when the name has none: "Logs/Vedev.log" gives
// "Logs/Vedev-<stamp>.log", "Vedev" gives "Vedev-<stamp>". The text is cut at size - 1 bytes and
// always terminated. A null name is taken as empty; a null buffer or a size of 0 does nothing.
void MakeLogFileName(const char* name, char* buffer, size_t size);

// The process's log stamp; computed from the wall clock and the local zone on the first call.
const char* GetLogStamp();

// Forgets the stamp, so that the next call computes it again. For tests.
void ResetLogStampForTesting();

}  // namespace Vedev
