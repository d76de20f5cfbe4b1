#include "core/System/Log/Stamp.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/System/String/String.h"
#include "core/System/Time/Time.h"

namespace Quillmar::Log {
namespace {

constexpr size_t kStampBufferSize = 20;

std::mutex g_stampMutex;
char g_stamp[kStampBufferSize];  // guarded by g_stampMutex until filled, read-only afterwards

}  // namespace

const char* GetLogStamp() {
  std::lock_guard<std::mutex> lock(g_stampMutex);
  if (g_stamp[0] != '\0') {
    return g_stamp;
  }
  Time::CalendarFields local;
  Time::ToUTCFields(Time::ToLocal(Time::GetNanoseconds()), &local);
  // Formatted into room for any field values, then cut to the stamp's fixed size.
  char text[64];
  std::snprintf(text, sizeof(text), "%04d%02d%02d-%02d%02d%02d%03d", local.year, local.month,
                local.day, local.hour, local.minute, local.second, local.nanoseconds / 1000000);
  std::memset(g_stamp, 0, sizeof(g_stamp));
  std::memcpy(g_stamp, text, kLogStampLength);
  return g_stamp;
}

void ResetLogStampForTesting() {
  std::lock_guard<std::mutex> lock(g_stampMutex);
  std::memset(g_stamp, 0, sizeof(g_stamp));
}

void MakeLogFileName(const char* name, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) {
    return;
  }
  std::memset(buffer, 0, size);
  if (name == nullptr) {
    name = "";
  }
  const char* dot = std::strrchr(name, '.');
  const size_t head = dot != nullptr ? static_cast<size_t>(dot - name) : std::strlen(name);
  // Copy counts the terminator in its size: at most `head` bytes of the name.
  String::Copy(buffer, name, head + 1 < size ? head + 1 : size);
  String::Append(buffer, "-", size);
  String::Append(buffer, GetLogStamp(), size);
  if (dot != nullptr) {
    String::Append(buffer, dot, size);
  }
}

}  // namespace Quillmar::Log
