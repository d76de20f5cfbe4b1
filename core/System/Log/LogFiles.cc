// The log's files: the pool of slot texts, the choice of a slot, dated paths, opening and
// closing. Everything here runs under the table's mutex.
#include <algorithm>
#include <cstring>

#include "core/System/File/File.h"
#include "core/System/File/Paths.h"
#include "core/System/Log/LogTable.h"
#include "core/System/Memory/Memory.h"
#include "core/System/String/String.h"
#include "core/System/Time/Time.h"

namespace Quillmar::Log {

namespace {

// Room kept free at the end of a dated path while "%" codes are expanded.
constexpr size_t kExpansionReserve = 20;
// The bound of a channel folder placed under the default folder.
constexpr size_t kJoinedFolderSize = 512;

size_t TextSize(const char* text) {
  return text != nullptr ? std::strlen(text) + 1 : 0;
}

// Moves the live texts (every slot's name and path) into a new buffer of at least `need` free
// bytes, doubling the capacity as far as needed.
bool CompactPool(LogTable* table, size_t need) {
  StringPool& pool = table->pool;
  size_t live = 0;
  for (const LogFileSlot& slot : table->slots) live += TextSize(slot.name) + TextSize(slot.path);
  size_t capacity = pool.capacity != 0 ? pool.capacity : kPoolStartCapacity;
  while (live + need > capacity) capacity *= 2;
  auto* buffer = static_cast<char*>(QM_ALLOC(capacity, 0, "Log::PoolString"));
  if (buffer == nullptr) return false;
  size_t used = 0;
  auto move = [&](const char*& text) {
    if (text == nullptr) return;
    const size_t size = std::strlen(text) + 1;
    std::memcpy(buffer + used, text, size);
    text = buffer + used;
    used += size;
  };
  for (LogFileSlot& slot : table->slots) {
    move(slot.name);
    move(slot.path);
  }
  Memory::Free(pool.buffer);
  pool.buffer = buffer;
  pool.used = used;
  pool.capacity = capacity;
  return true;
}

bool EndsWithSlash(const char* text) {
  const size_t length = std::strlen(text);
  return length > 0 && text[length - 1] == '/';
}

// Appends '/' unless the text is empty or already ends in one.
void AppendSeparator(char* text, size_t size) {
  if (text[0] != '\0' && !EndsWithSlash(text)) String::Append(text, "/", size);
}

// The folder relative names of the channel go into (see MakeDatedName); "" for none.
void ChooseBaseFolder(int32_t channel, char* base, size_t size) {
  const char* fallback = Channel(0).folder;
  const char* own = channel != 0 ? Channel(channel).folder : nullptr;
  if (own == nullptr) {
    String::Copy(base, fallback, size);
  } else if (fallback != nullptr && File::IsAbsolutePath(fallback) && !File::IsAbsolutePath(own)) {
    String::Copy(base, fallback, kJoinedFolderSize);
    AppendSeparator(base, kJoinedFolderSize);
    String::Append(base, own, kJoinedFolderSize);
  } else {
    String::Copy(base, own, size);
  }
}

// Appends the file part with "%T", "%Y" and "%%" expanded, stopping kExpansionReserve bytes
// before the end of out.
void AppendExpanded(LogTable* table, const char* file, char* out, size_t size) {
  Time::CalendarFields start;
  Time::ToUTCFields(table->startTime, &start);
  size_t length = std::strlen(out);
  const size_t limit = size - kExpansionReserve;
  for (const char* c = file; *c != '\0' && length < limit; ++c) {
    if (*c != '%') {
      out[length++] = *c;
      continue;
    }
    const char code = *++c;
    if (code == '\0') break;
    int written = 0;
    if (code == 'T') {
      written = String::FormatRaw(out + length, size - length, "%02d%02d%02d-%02d%02d%02d",
                                  start.year % 100, start.month, start.day, start.hour,
                                  start.minute, start.second);
    } else if (code == 'Y') {
      written = String::FormatRaw(out + length, size - length, "%02d%02d%02d", start.year % 100,
                                  start.month, start.day);
    } else if (code == '%') {
      out[length] = '%';
      written = 1;
    }
    length = std::min(length + static_cast<size_t>(std::max(written, 0)), size - 1);
  }
  out[length] = '\0';
}

}  // namespace

const char* PoolString(LogTable* table, const char* text) {
  StringPool& pool = table->pool;
  const size_t size = std::strlen(text) + 1;
  if (pool.buffer == nullptr || pool.used + size > pool.capacity) {
    if (!CompactPool(table, size)) return nullptr;
  }
  char* copy = pool.buffer + pool.used;
  std::memcpy(copy, text, size);
  pool.used += size;
  return copy;
}

int FindFileSlot(LogTable* table, const char* name, uint32_t now) {
  int unused = -1;
  int oldestClosed = -1;
  int oldestOpen = -1;
  uint32_t closedAge = 0;
  uint32_t openAge = 0;
  for (int i = 0; i < kSlotCount; ++i) {
    const LogFileSlot& slot = table->slots[i];
    if (slot.name == nullptr) {
      if (unused < 0) unused = i;
      continue;
    }
    if (std::strcmp(slot.name, name) == 0) return i;
    const uint32_t age = Time::TickDelta(slot.lastWriteTime, now);
    if (slot.file == nullptr) {
      if (oldestClosed < 0 || age > closedAge) {
        oldestClosed = i;
        closedAge = age;
      }
    } else if (oldestOpen < 0 || age > openAge) {
      oldestOpen = i;
      openAge = age;
    }
  }
  if (unused >= 0) return unused;
  if (oldestClosed >= 0) return oldestClosed;
  LogFileSlot& taken = table->slots[oldestOpen];
  File::Close(taken.file);
  taken.file = nullptr;
  return oldestOpen;
}

bool MakeDatedName(LogTable* table, int32_t channel, const char* name, char* out, size_t size,
                   bool createFolders) {
  if (name == nullptr || out == nullptr || size < 2 * kExpansionReserve) return false;
  char scratch[kPathSize];
  File::ToPosixPath(name, scratch, sizeof scratch);
  const char* directory = nullptr;
  const char* file = scratch;
  if (char* slash = std::strrchr(scratch, '/'); slash != nullptr) {
    // "/x.log" lies in the root folder, which is absolute like any other.
    directory = slash == scratch ? "/" : scratch;
    *slash = '\0';
    file = slash + 1;
  }

  out[0] = '\0';
  if (directory == nullptr || !File::IsAbsolutePath(directory))
    ChooseBaseFolder(channel, out, size);
  if (directory != nullptr) {
    AppendSeparator(out, size);
    String::Append(out, directory, size);
    AppendSeparator(out, size);
  }
  // The folder gets the process's creation mask like any other: a log folder open to every
  // user lets anyone plant files and links where the program writes.
  if (createFolders && out[0] != '\0') File::CreateDirectory(out, true, false);
  if (directory == nullptr) AppendSeparator(out, size);
  AppendExpanded(table, file, out, size);
  for (char* c = out; *c != '\0'; ++c) {
    if (*c == '\\') *c = '/';
  }
  return true;
}

uint32_t OpenModeBits(const char* mode) {
  if (mode == nullptr) return 0;
  const uint32_t read = std::strchr(mode, '+') != nullptr ? uint32_t{File::kModeRead} : 0;
  const uint32_t write = std::strchr(mode, '+') != nullptr ? uint32_t{File::kModeWrite} : 0;
  switch (mode[0]) {
    case 'r':
      return File::kModeRead | File::kModeExistingOnly | write;
    case 'w':
      return File::kModeWrite | File::kModeCreateTruncate | File::kModeDataFile | read;
    case 'a':
      // Two processes writing one log must not write over each other's records.
      return File::kModeWrite | File::kModeAppend | File::kModeAppendOnly | File::kModeDataFile |
             read;
    default:
      return 0;
  }
}

File::Handle* OpenChannelFile(LogTable* table, int32_t channel, const char* name, bool byteMode,
                              int* slotIndex) {
  if (name == nullptr) return nullptr;
  const uint32_t now = Time::GetMilliseconds();
  const int index = FindFileSlot(table, name, now);
  LogFileSlot& slot = table->slots[index];
  *slotIndex = index;
  if (slot.file != nullptr) {
    if (slot.byteMode == (byteMode ? 1 : 0)) {
      // The caller writes at once; the record's time is now.
      slot.lastWriteTime = now;
      return slot.file;
    }
    File::Close(slot.file);
    slot.file = nullptr;
  }
  slot.byteMode = byteMode ? 1 : 0;

  char path[kPathSize];
  if (!MakeDatedName(table, channel, name, path, sizeof path, true)) return nullptr;
  slot.name = PoolString(table, name);
  slot.path = slot.name != nullptr ? PoolString(table, path) : nullptr;
  if (slot.path == nullptr) {
    slot.name = nullptr;  // out of memory: the slot counts as unused again
    return nullptr;
  }
  slot.openTime = now;
  slot.lastWriteTime = now;
  slot.channel = channel;

  const char* mode = byteMode ? "ab" : ChannelMode(channel);
  const bool isNew = mode[0] != 'a' || File::GetFileType(slot.path) == File::kKindMissing;
  File::Handle* file = nullptr;
  if (!File::Open(slot.path, OpenModeBits(mode), &file)) return nullptr;
  slot.file = file;

  BannerBuilder builder = nullptr;
  if (slot.headerWritten == 0) {
    builder = ChannelHeader(channel);
    slot.headerWritten = 1;
  } else if (isNew) {
    builder = ChannelReopen(channel);
  }
  if (builder != nullptr) {
    if (char* text = builder(); text != nullptr) {
      WriteText(file, text, std::strlen(text));
      Memory::Free(text);
    }
  }
  return file;
}

void CloseFiles(LogTable* table, bool forced) {
  const uint32_t now = Time::GetMilliseconds();
  for (LogFileSlot& slot : table->slots) {
    if (slot.file == nullptr) continue;
    const bool due = forced ||
                     Time::TickDelta(slot.openTime, now) > ChannelMaxOpenTime(slot.channel) ||
                     Time::TickDelta(slot.lastWriteTime, now) > ChannelMaxIdleTime(slot.channel);
    if (!due) continue;
    File::Close(slot.file);
    slot.file = nullptr;
  }
}

}  // namespace Quillmar::Log
