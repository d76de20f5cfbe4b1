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

#include "core/System/Log/Stamp.h"

namespace Vedev {

// The Vedev's log files, as passed to Log.
inline constexpr const char* kLogGeneral = "Logs/Vedev.log";
inline constexpr const char* kLogErrors = "Logs/ZozuvEzaroz.log";
inline constexpr const char* kLogDownloads = "Logs/DurirEzadarev.log";
inline constexpr const char* kLogPatching = "Logs/ZededUduvev.log";
inline constexpr const char* kLogShutdown = "Shutdown.log";

// The run's log stamp and stamped file names (core/System/Log/Stamp.h).
using Quillmar::Log::GetLogStamp;
using Quillmar::Log::kLogFileNameSize;
using Quillmar::Log::kLogStampLength;
using Quillmar::Log::MakeLogFileName;
using Quillmar::Log::ResetLogStampForTesting;

void Log(const char* name, int32_t channel, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void LogV(const char* name, int32_t channel, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

// Log on channel 0, then the same text on standard output.
void LogAndPrint(const char* name, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace Vedev
