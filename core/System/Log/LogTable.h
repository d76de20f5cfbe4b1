// The state of the core log and the operations behind its entry points. Only the log's own
// files and its tests include this header.
//
// All state hangs off one process-wide LogTable (made on first use) and one process-wide array
// of LogChannel records. Every field below is guarded by the table's recursive mutex; the
// operations here expect the caller to hold it (Lock ... Unlock).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "core/System/File/FileTypes.h"
#include "core/System/Lock/Mutex.h"
#include "core/System/Log/Log.h"

namespace Quillmar::Log {

inline constexpr int kSlotCount = 16;
inline constexpr size_t kPoolStartCapacity = 4096;
inline constexpr size_t kPathSize = 1024;
inline constexpr size_t kModeSize = 8;
// Channels that exist once the first channel is touched: 0 to kLowestChannelCount - 1.
inline constexpr int32_t kLowestChannelCount = 6;

inline constexpr uint32_t kDefaultMaxOpenTime = 30000;
inline constexpr uint32_t kDefaultMaxIdleTime = 15000;

// One open or recently used log file.
struct LogFileSlot {
  const char* name;              // the name as the caller passed it (pool text); null = never used
  const char* path;              // the full dated path opened (pool text)
  Quillmar::File::Handle* file;  // null when closed
  int32_t channel;               // the channel that last opened the slot
  uint32_t openTime;             // millisecond clock
  uint32_t lastWriteTime;        // millisecond clock
  uint8_t headerWritten;         // the start banner went out through this slot; never cleared
  uint8_t byteMode;              // the file was opened with "ab" rather than the channel mode
};

// Settings of one channel; zero or empty fields fall back to channel 0's.
struct LogChannel {
  char mode[kModeSize];
  BannerBuilder header;
  BannerBuilder reopen;
  uint8_t disabled;
  uint8_t noTimePrefix;
  uint32_t maxOpenTime;
  uint32_t maxIdleTime;
  char* folder;  // core allocator text ending in '/', or null
};

// The texts of the slots, one after another with their terminators.
struct StringPool {
  char* buffer;
  size_t used;
  size_t capacity;
};

struct LogTable {
  int32_t state;      // 0 not set up, 1 running, -1 shut down
  int64_t startTime;  // core timestamp of the set-up
  LogFileSlot slots[kSlotCount];
  StringPool pool;
  int32_t channelCount;
  ::Quillmar::Lock::Mutex mutex;
};

// ---- Table, lock and channels (Log.cc) ----

// The table, made zero-filled and set up (start time, mutex, state 1) by the first call of the
// process, once however many threads call at the same moment; null after Shutdown or when it
// cannot be made.
LogTable* GetTable();
// Takes the mutex and makes sure the channel exists. Null (nothing taken) after Shutdown, for a
// negative channel, or when the channels cannot be allocated.
LogTable* Lock(int32_t channel);
// Releases the mutex; answers true.
bool Unlock();
// Grows the channel array to max(channel, 5) + 1 records with the defaults; false when the
// memory is refused.
bool ReserveChannels(LogTable* table, int32_t channel);
// The channel-4 callback installed now, or null.
Quillmar::Debug::ErrorCallback CurrentCallback();
// Channel n's record (n below the count).
LogChannel& Channel(int32_t channel);

// Effective settings of a channel, with channel 0's fallbacks.
const char* ChannelMode(int32_t channel);
BannerBuilder ChannelHeader(int32_t channel);
BannerBuilder ChannelReopen(int32_t channel);
bool ChannelDisabled(int32_t channel);
bool ChannelNoTimePrefix(int32_t channel);
uint32_t ChannelMaxOpenTime(int32_t channel);
uint32_t ChannelMaxIdleTime(int32_t channel);

// ---- Files (LogFiles.cc) ----

// Copies the text into the pool (compacting and growing it when full) and answers the copy;
// null when the memory is refused.
const char* PoolString(LogTable* table, const char* text);
// The slot for the name: the one that has it, else the first never used, else the closed one
// written longest ago, else the open one written longest ago (closed first).
int FindFileSlot(LogTable* table, const char* name, uint32_t now);
// Builds the dated path of a log name into out (see Log.h); with createFolders makes its
// folder. False for a null name or out, or a size below 32.
bool MakeDatedName(LogTable* table, int32_t channel, const char* name, char* out, size_t size,
                   bool createFolders);
// The open file of the name, opened (with its banner) when needed; null when it cannot be.
Quillmar::File::Handle* OpenChannelFile(LogTable* table, int32_t channel, const char* name,
                                        bool byteMode, int* slotIndex);
// Closes every open file when forced; otherwise those open or idle longer than their channel
// allows.
void CloseFiles(LogTable* table, bool forced);
// The open-mode bits of the file interface for an fopen-style mode text.
uint32_t OpenModeBits(const char* mode);

// ---- Records (Record.cc) ----

// Writes one record of the channel for the name (channel 4: hands it to the callback).
void Write(LogTable* table, int32_t channel, const char* name, const char* format, va_list args);
// Writes "%02d:%02d:%02d.%04d " for the wall-clock time now into out (at least 15 bytes);
// answers its length.
size_t WriteTimePrefix(char* out, size_t size);
// Writes the text to the file at its current end; false when the write fails.
bool WriteText(Quillmar::File::Handle* file, const char* text, size_t length);

}  // namespace Quillmar::Log
