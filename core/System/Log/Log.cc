/*
 * Keeps one process-wide log table, made on first use, and the channel records that say how log
 * text is written. Callers go through Lock, which creates the table, takes its mutex and makes
 * sure the channel has a record; they then write or change settings and finish with Unlock. A
 * setting a channel leaves at zero or empty is read from channel 0. Shutdown marks the log
 * finished before it tears the table down, so later calls get no table and do nothing.
 */
#include "core/System/Log/Log.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "core/System/File/Bundle.h"
#include "core/System/File/Paths.h"
#include "core/System/Lock/Once.h"
#include "core/System/Log/LogTable.h"
#include "core/System/Memory/Memory.h"
#include "core/System/String/String.h"
#include "core/System/Time/Time.h"
#include "core/System/Using/GlobalUse.h"

namespace Quillmar::Log {

namespace {

std::atomic<LogTable*> g_table{nullptr};
// Set by Shutdown: the table is gone for good.
std::atomic<bool> g_finished{false};
// Constant-initialised, so it is ready even when another static object's constructor logs before
// main.
constinit ::Quillmar::Lock::OnceFlag g_setUp;
// Guarded by the table's mutex; as long as the channel count of the table.
LogChannel* g_channels = nullptr;

void SetUpTable(void*) {
  void* block = QM_ALLOC(sizeof(LogTable), Memory::kZeroFill, "Log::GetTable");
  // Returning normally still completes the once flag, so after a failed allocation GetTable keeps
  // answering null and logging stays off.
  if (block == nullptr) return;
  // Built in place in memory from the Memory module, which is why FreeTable calls the destructor
  // by hand before Memory::Free.
  auto* table = new (block) LogTable();
  table->startTime = Time::GetNanoseconds();
  ::Quillmar::Lock::MutexCreate(&table->mutex);
  table->state = 1;
  // Published last, with release order: a thread that loads the pointer with acquire also sees the
  // start time, mutex and state set above.
  g_table.store(table, std::memory_order_release);
}

// Answers a fresh copy that the channel record owns, or null for a null folder.
char* DuplicateFolder(const char* folder) {
  if (folder == nullptr) return nullptr;
  char converted[kPathSize];
  File::ToPosixPath(folder, converted, sizeof converted);
  return String::Duplicate(converted);
}

// Channel 0 as it starts: the bundle's folder, "a", the two banners and the close times.
void FillDefaultChannel(LogChannel& channel) {
  String::Copy(channel.mode, "a", sizeof channel.mode);
  channel.header = &MakeStartBanner;
  channel.reopen = &MakeDateBanner;
  channel.maxOpenTime = kDefaultMaxOpenTime;
  channel.maxIdleTime = kDefaultMaxIdleTime;
  char folder[kPathSize] = {};
  if (Process::GetBundleFolder(folder, sizeof folder)) channel.folder = DuplicateFolder(folder);
}

// Frees the table and everything hanging off it; the caller has closed the files.
void FreeTable(LogTable* table) {
  ::Quillmar::Lock::MutexDestroy(&table->mutex);
  // The record count lives in the table, so the folders and the array go before the table itself.
  for (int32_t i = 0; i < table->channelCount; ++i) Memory::Free(g_channels[i].folder);
  Memory::Free(g_channels);
  g_channels = nullptr;
  Memory::Free(table->pool.buffer);
  table->~LogTable();
  Memory::Free(table);
}

std::atomic<Debug::ErrorCallback> g_callback{nullptr};

// The log's entry in the global use registry. Its files are closed through the file interface,
// so the file system goes down only after the log (at exit too).
struct Registration {
  Registration() {
    Using::GlobalUse::SetShutdown(&handle, kModuleName, &Shutdown);
    Using::GlobalUse::AddDependency(kModuleName, "Quillmar::Time");
    Using::GlobalUse::AddDependency(kModuleName, "Quillmar::File");
  }
  Using::UseHandle handle;
};
// Registering creates no table. In a program that never logs, Shutdown finds none and returns
// after setting the finished flag.
Registration g_registration;

}  // namespace

Debug::ErrorCallback CurrentCallback() {
  return g_callback.load(std::memory_order_acquire);
}

LogTable* GetTable() {
  if (g_finished.load(std::memory_order_acquire)) return nullptr;
  ::Quillmar::Lock::CallOnce(g_setUp, &SetUpTable, nullptr);
  return g_table.load(std::memory_order_acquire);
}

// A non-null answer means the caller holds the mutex, the channel has a record, and Unlock is
// owed. On null the mutex is not held and Unlock must not be called.
LogTable* Lock(int32_t channel) {
  LogTable* table = GetTable();
  if (table == nullptr || table->state < 0 || channel < 0) return nullptr;
  ::Quillmar::Lock::MutexLock(&table->mutex);
  // Shutdown may have begun while this thread waited.
  if (table->state < 0 || !ReserveChannels(table, channel)) {
    ::Quillmar::Lock::MutexUnlock(&table->mutex);
    return nullptr;
  }
  return table;
}

bool Unlock() {
  // Reads the pointer directly instead of through GetTable, so unlocking never creates a table.
  LogTable* table = g_table.load(std::memory_order_acquire);
  if (table != nullptr) ::Quillmar::Lock::MutexUnlock(&table->mutex);
  return true;
}

// Call with the mutex held. Growing replaces the array, so a reference obtained from Channel
// before it is no longer valid.
bool ReserveChannels(LogTable* table, int32_t channel) {
  if (table->channelCount > channel) return true;
  // The first block has at least kLowestChannelCount records, even for channel 0; a higher channel
  // n gets n + 1.
  const size_t count = static_cast<size_t>(std::max(channel, kLowestChannelCount - 1)) + 1;
  auto* grown = static_cast<LogChannel*>(
      QM_ALLOC(count * sizeof(LogChannel), Memory::kZeroFill, "Log::ReserveChannels"));
  if (grown == nullptr) return false;
  const int32_t old = table->channelCount;
  if (old > 0) {
    // Copies the folder pointers along with the rest, so ownership moves to the new array and the
    // old one is freed below without freeing its folders.
    std::memcpy(grown, g_channels, static_cast<size_t>(old) * sizeof(LogChannel));
  } else {
    FillDefaultChannel(grown[0]);
    for (int32_t i = 1; i < kLowestChannelCount - 1; ++i) {
      grown[i] = grown[0];
      // The struct copy above shares channel 0's folder pointer. Each record needs its own copy,
      // or FreeTable would free the same string more than once.
      grown[i].folder = String::Duplicate(grown[0].folder);
    }
    // Non-zero, so ChannelMaxOpenTime answers 1 for these two channels and not channel 0's time.
    grown[1].maxOpenTime = 1;
    grown[2].maxOpenTime = 1;
    grown[kChannelOff].disabled = 1;
  }
  Memory::Free(g_channels);
  g_channels = grown;
  table->channelCount = static_cast<int32_t>(count);
  return true;
}

// Does no range check: the channel must have been reserved through Lock, and the reference used
// while the mutex is held.
LogChannel& Channel(int32_t channel) {
  return g_channels[channel];
}

const char* ChannelMode(int32_t channel) {
  const char* mode = Channel(channel).mode;
  return mode[0] != '\0' ? mode : Channel(0).mode;
}
BannerBuilder ChannelHeader(int32_t channel) {
  BannerBuilder builder = Channel(channel).header;
  return builder != nullptr ? builder : Channel(0).header;
}
BannerBuilder ChannelReopen(int32_t channel) {
  BannerBuilder builder = Channel(channel).reopen;
  return builder != nullptr ? builder : Channel(0).reopen;
}
// Channel 0 acts as a master switch: setting it there disables the other channels too, and a zero
// in a channel's own record cannot undo that. The time prefix switch works alike.
bool ChannelDisabled(int32_t channel) {
  return Channel(channel).disabled != 0 || Channel(0).disabled != 0;
}
bool ChannelNoTimePrefix(int32_t channel) {
  return Channel(channel).noTimePrefix != 0 || Channel(0).noTimePrefix != 0;
}
uint32_t ChannelMaxOpenTime(int32_t channel) {
  // Zero means "not set here", so a channel cannot ask for a time of zero while channel 0 has
  // another value.
  const uint32_t time = Channel(channel).maxOpenTime;
  return time != 0 ? time : Channel(0).maxOpenTime;
}
uint32_t ChannelMaxIdleTime(int32_t channel) {
  const uint32_t time = Channel(channel).maxIdleTime;
  return time != 0 ? time : Channel(0).maxIdleTime;
}

void VPrintf(int32_t channel, const char* name, const char* format, va_list args) {
  LogTable* table = Lock(channel);
  if (table == nullptr) return;
  // The mutex is held through the whole Write, so calls from several threads take turns. A
  // disabled channel still has to reach Unlock.
  if (!ChannelDisabled(channel)) Write(table, channel, name, format, args);
  Unlock();
}

void Printf(int32_t channel, const char* name, const char* format, ...) {
  va_list args;
  va_start(args, format);
  VPrintf(channel, name, format, args);
  va_end(args);
}

void RepairPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VPrintf(kChannelDefault, kRepairLogName, format, args);
  va_end(args);
}

void WriteF(int32_t channel, const char* name, const char* format, ...) {
  LogTable* table = g_table.load(std::memory_order_acquire);
  // Unlike VPrintf it takes no lock, makes no table, adds no channel and does not ask
  // ChannelDisabled; a channel without a record is dropped.
  if (table == nullptr || table->state != 1 || channel < 0 || channel >= table->channelCount)
    return;
  va_list args;
  va_start(args, format);
  Write(table, channel, name, format, args);
  va_end(args);
}

void Flush(int32_t channel) {
  LogTable* table = Lock(channel);
  if (table == nullptr) return;
  // The channel serves only to pass Lock; CloseFiles is given the table and not the channel.
  CloseFiles(table, true);
  Unlock();
}

void SetChannelOption(int32_t channel, int32_t option, uintptr_t value) {
  LogTable* table = Lock(channel);
  if (table == nullptr) return;
  LogChannel& record = Channel(channel);
  // The option decides what value holds: a string for the mode and folder, a function for the
  // builders, a number otherwise.
  const auto* text = reinterpret_cast<const char*>(value);
  switch (option) {
    case kOptionMode:
      // Null becomes an empty mode, which makes ChannelMode fall back to channel 0.
      String::Copy(record.mode, text != nullptr ? text : "", sizeof record.mode);
      break;
    case kOptionHeaderBuilder:
      record.header = reinterpret_cast<BannerBuilder>(value);
      break;
    case kOptionReopenBuilder:
      record.reopen = reinterpret_cast<BannerBuilder>(value);
      break;
    case kOptionDisabled:
      record.disabled = value != 0 ? 1 : 0;
      break;
    case kOptionNoTimePrefix:
      record.noTimePrefix = value != 0 ? 1 : 0;
      break;
    case kOptionMaxOpenTime:
      record.maxOpenTime = static_cast<uint32_t>(value);
      break;
    case kOptionMaxIdleTime:
      record.maxIdleTime = static_cast<uint32_t>(value);
      break;
    case kOptionFolder:
      // The record owns its folder string, so the old one is freed here; a null value leaves the
      // channel without a folder.
      Memory::Free(record.folder);
      record.folder = DuplicateFolder(text);
      break;
    default:
      break;
  }
  Unlock();
}

void Shutdown() {
  LogTable* table = g_table.load(std::memory_order_acquire);
  // Set even when there is no table yet, so a late first call cannot create one after shutdown.
  g_finished.store(true, std::memory_order_release);
  // With the pointer cleared below, a second Shutdown ends here.
  if (table == nullptr || table->state < 1) return;
  // Let a writer in progress finish; later ones see the state and give up.
  ::Quillmar::Lock::MutexLock(&table->mutex);
  table->state = -1;
  ::Quillmar::Lock::MutexUnlock(&table->mutex);
  CloseFiles(table, true);
  // Cleared before the memory is freed, so Unlock and WriteF load null and not a pointer to a
  // freed table.
  g_table.store(nullptr, std::memory_order_release);
  FreeTable(table);
}

void ResetForTesting() {
  Shutdown();
  g_finished.store(false, std::memory_order_release);
  // Reopens the once flag so that the next GetTable runs SetUpTable again; clearing g_finished
  // alone would leave the table null.
  g_setUp.done.store(0, std::memory_order_release);
  g_setUp.entries.store(0, std::memory_order_release);
  g_callback.store(nullptr, std::memory_order_release);
}

}  // namespace Quillmar::Log

namespace Quillmar::Debug {

void SetErrorCallback(ErrorCallback callback) {
  Log::g_callback.store(callback, std::memory_order_release);
}

}  // namespace Quillmar::Debug
