// The Launcher's log lines.
//
// Every line of the Launcher goes through the core log on channel 4 with the Launcher's log file
// as its name, and starts with a bracketed component tag ("[FlowController] ..."). Channel 4 of
// the core log writes no file itself: it hands each record to the callback the program installs
// (InstallLauncherLogSink, which the start-up calls), so a test can catch the lines instead.
// Progress diagnostics go on channel 2 into the Vedev client's log.
//
// Threads: any thread may log. GetLogPath is computed on its first call (the start-up's first log
// line, before other threads exist) and never changes afterwards; ResetLogPathForTesting makes
// the next call compute it again.
#pragma once

#include <cstdint>

namespace Corvane {

inline constexpr int32_t kLauncherLogChannel = 4;
inline constexpr int32_t kAgentClientLogChannel = 2;
// The core log channel through which the sink writes the Launcher's lines into their file.
inline constexpr int32_t kLauncherFileChannel = 5;

// "<working folder>/Logs/<program name without its extension>.log" ("Logs/Launcher.log"), made on
// the first call. The agent access writes its Launcher lines into the same file.
const char* GetLogPath();
void ResetLogPathForTesting();

// One record into the Launcher's log (channel 4). The caller supplies the line end.
void LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Makes channel 4 records reach their files: each record is appended, with the core log's time
// prefix, to the file the record names (through kLauncherFileChannel).
void InstallLauncherLogSink();

}  // namespace Corvane
