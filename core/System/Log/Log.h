// The core log: the core library's text log files.
//
// A caller names a channel (a small integer) and a file name. A relative name is placed in the
// channel's folder, by default the folder that holds the application bundle; "%T" in the file
// part becomes the time logging started ("%02d%02d%02d-%02d%02d%02d", UTC) and "%Y" its date.
// Every record starts with the UTC time of day ("%02d:%02d:%02d.%04d ") and is appended to the
// file. Up to 16 files stay open at once; the least recently written one gives up its slot to a
// new name. The first file opened through a slot starts with a banner naming the start time and
// the computer; a file that a slot creates later starts with a date banner.
//
//   Quillmar::Log::Printf(0, "Logs/x-%T.log", "read %d bytes\n", count);
//   // <bundle folder>/Logs/x-110304-050607.log: "05:06:09.1234 read 512 bytes\n"
//
// Channels: 0 is the default, whose settings fill every field another channel leaves empty;
// 1 and 2 behave as 0 in this system; 3 is switched off (its records are dropped); 4 writes no
// file but hands every record, cut at 1023 characters and without the time prefix, to the
// callback installed with `Quillmar::Debug::SetErrorCallback` (dropped while none is); 5 and
// above behave as 0. A negative channel is dropped.
//
// Durability: every record reaches the file with one write of the file interface
// (`Quillmar::File`) before the call returns, so a crash of the writing process loses no record
// that was already logged; files are opened to append and never truncated by the default modes.
// Flush and Shutdown close the files.
//
// Failures are silent: a record after Shutdown, on a switched-off channel, or for a file that
// cannot be opened is dropped and the caller is not told.
//
// Threads: the log is process-wide state. Every entry point may be called from any thread; all
// of them run under one recursive mutex, so records of different threads never interleave, and
// the channel-4 callback (called with the mutex held) may log again. The log registers itself
// in the global use registry as "Quillmar::Log" (using "Quillmar::Time"); its shutdown there is
// Shutdown.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace Quillmar::Log {

inline constexpr const char* kModuleName = "Quillmar::Log";
// The log of the archive layer's repair on demand (channel 0).
inline constexpr const char* kRepairLogName = "Logs/repair-on-demand.log";

inline constexpr int32_t kChannelDefault = 0;
inline constexpr int32_t kChannelOff = 3;
inline constexpr int32_t kChannelCallback = 4;
// The longest text handed to the channel-4 callback, terminator included.
inline constexpr int32_t kCallbackTextSize = 1024;

// Formats one record (through the core printf front end, "%I64" accepted; no length limit)
// and appends it to the named log file of the channel. The caller supplies any line end.
void Printf(int32_t channel, const char* name, const char* format, ...);
void VPrintf(int32_t channel, const char* name, const char* format, va_list args);
// VPrintf on channel 0 into kRepairLogName.
void RepairPrintf(const char* format, ...);

// Closes every open log file (of every channel). A later record opens its file again.
void Flush(int32_t channel);

// Closes and frees everything; every later call is dropped and nothing is set up again.
void Shutdown();

// ---- Channel settings ----
// None of these is changed by the system itself; every channel keeps the defaults above.

// A banner text in a new block of the core allocator (freed with Quillmar::Memory::Free), or
// null for none.
using BannerBuilder = char* (*)();

// The fields of a channel record. A field left zero or empty on channel n falls back to
// channel 0's value; the two flags are ORed with channel 0's.
enum ChannelOption : int32_t {
  kOptionMode = 0,           // fopen-style mode text ("a", "ab", "w", "r+" ...); channel 0: "a"
  kOptionHeaderBuilder = 1,  // written when a slot opens its first file; channel 0: MakeStartBanner
  kOptionReopenBuilder = 2,  // written when a slot later creates a file; channel 0: MakeDateBanner
  kOptionDisabled = 3,       // non-zero: records are dropped
  kOptionNoTimePrefix = 4,   // non-zero: records have no time prefix
  kOptionMaxOpenTime = 5,    // milliseconds a file may stay open (timed close); channel 0: 30000
  kOptionMaxIdleTime = 6,    // milliseconds without a record (timed close); channel 0: 15000
  kOptionFolder = 7,         // folder of relative names (copied, '\' turned into '/')
};

// Sets one field of a channel. `value` carries the field: a text pointer (kOptionMode, copied,
// at most 7 characters; kOptionFolder, copied), a BannerBuilder, or a number.
void SetChannelOption(int32_t channel, int32_t option, uintptr_t value);

// Writes a record like Printf but without taking the log's mutex (and without the
// switched-off test); the caller serialises. Dropped before the first logged record.
void WriteF(int32_t channel, const char* name, const char* format, ...);

// The default banners.
// "\n#---(59 '-')\n# System started at %04d-%02d-%02d %02d:%02d:%02d.%04d\n# system: %s\n#---\n"
// with the start time of logging in UTC and the computer's name ("<unknown>" when the system
// does not tell, at most 255 characters).
char* MakeStartBanner();
// "\n#---\n# %04d-%02d-%02d\n# system: %s\n#---\n" with today's UTC date.
char* MakeDateBanner();

// Closes and frees everything, forgets the shutdown, the channel settings and the channel-4
// callback: the next call sets the log up anew (taking a new start time). For tests; call it
// while no other thread logs.
void ResetForTesting();

}  // namespace Quillmar::Log

namespace Quillmar::Debug {

// Receives the records of log channel 4: the file name given and the formatted text.
using ErrorCallback = void (*)(const char* name, const char* text);

// Installs the channel-4 callback (null removes it).
void SetErrorCallback(ErrorCallback callback);

}  // namespace Quillmar::Debug
