// One record of the log: the time prefix, the formatted text, the channel-4 callback, and the
// banners at the top of a file.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "core/System/File/File.h"
#include "core/System/Log/LogTable.h"
#include "core/System/Memory/Memory.h"
#include "core/System/String/String.h"
#include "core/System/Time/Time.h"
#include "platform/ComputerName.h"

namespace Quillmar::Log {

namespace {

// Records up to this size are formatted on the stack; longer ones in one heap block.
constexpr size_t kRecordBufferSize = 2048;
// Bounds both banners. The two rule lines take 61 bytes each and the computer name at most 255, so
// either text fits with room to spare.
constexpr size_t kBannerSize = 4096;
constexpr size_t kComputerNameLength = 255;
// "hh:mm:ss.ffff "
constexpr size_t kTimePrefixLength = 14;

#define QM_LOG_RULE "#-----------------------------------------------------------\n"

// The computer's name for the banners, cut at 255 characters.
std::string BannerComputerName() {
  std::string name =
      Quillmar::Platform::GetComputerName().Name().value_or(std::string("<unknown>"));
  if (name.size() > kComputerNameLength) name.resize(kComputerNameLength);
  return name;
}

// Turns a printf-style result into the number of characters that are really in the buffer. A
// failed or empty result gives 0 and a cut text gives size - 1, so 15 written into 10 bytes gives
// 9. The size must not be 0, or size - 1 wraps around.
size_t Clamp(int written, size_t size) {
  return written <= 0 ? 0 : std::min(static_cast<size_t>(written), size - 1);
}

}  // namespace

bool WriteText(File::Handle* file, const char* text, size_t length) {
  // File::Write takes the wanted count and leaves the written count in the same variable, so a
  // short write continues with the rest. A count of 0 ends the loop as a failure, since it would
  // otherwise never finish.
  while (length > 0) {
    uint32_t count = static_cast<uint32_t>(std::min<size_t>(length, UINT32_MAX));
    if (!File::Write(file, text, &count) || count == 0) return false;
    text += count;
    length -= count;
  }
  return true;
}

size_t WriteTimePrefix(char* out, size_t size) {
  Time::CalendarFields now;
  Time::ToUTCFields(Time::GetNanoseconds(), &now);
  if (size < kTimePrefixLength + 1) {
    return Clamp(String::FormatRaw(out, size, "%02d:%02d:%02d.%04d ", now.hour, now.minute,
                                   now.second, now.nanoseconds / 100000),
                 size);
  }
  // "%02d:%02d:%02d.%04d " by hand: this runs for every record.
  const int fraction = now.nanoseconds / 100000;
  // The fraction is in units of 100 microseconds, 0 to 9999: 123456789 ns gives 1234 and the
  // digits 1, 2, 3, 4.
  const int digits[] = {now.hour / 10,      now.hour % 10,   now.minute / 10, now.minute % 10,
                        now.second / 10,    now.second % 10, fraction / 1000, fraction / 100 % 10,
                        fraction / 10 % 10, fraction % 10};
  char* c = out;
  for (int i = 0; i < 10; ++i) {
    *c++ = static_cast<char>('0' + digits[i]);
    // Separators follow the second, fourth and sixth digits, which turns 0506091234 into
    // "05:06:09.1234".
    if (i == 1 || i == 3) *c++ = ':';
    if (i == 5) *c++ = '.';
  }
  *c++ = ' ';
  *c = '\0';
  return kTimePrefixLength;
}

void Write(LogTable* table, int32_t channel, const char* name, const char* format, va_list args) {
  if (channel == kChannelCallback) {
    Debug::ErrorCallback callback = CurrentCallback();
    if (callback == nullptr) return;
    char text[kCallbackTextSize];
    String::VFormat(text, sizeof text, format, args);
    callback(name, text);
    return;
  }
  int index = 0;
  // Opening may write a banner, so this comes before the record's own text. It also renews the
  // slot's last write time.
  File::Handle* file = OpenChannelFile(table, channel, name, false, &index);
  if (file == nullptr) return;

  char local[kRecordBufferSize];
  const size_t prefix = ChannelNoTimePrefix(channel) ? 0 : WriteTimePrefix(local, sizeof local);
  va_list first;
  // The text may be formatted twice and a va_list can be read only once, so the first pass works
  // on a copy.
  va_copy(first, args);
  const int formatted = String::VFormat(local + prefix, sizeof local - prefix, format, first);
  va_end(first);
  const size_t length = formatted > 0 ? static_cast<size_t>(formatted) : 0;
  // Strictly less keeps a byte for the terminator: after a 14-character prefix, 2033 characters
  // still fit and 2034 go to the heap. A failed format counts as length 0, which leaves the prefix
  // alone.
  if (prefix + length < sizeof local) {
    WriteText(file, local, prefix + length);
  } else if (auto* whole = static_cast<char*>(QM_ALLOC(prefix + length + 1, 0, "Log::Write"))) {
    // The prefix is copied, not made again, so the record keeps its first time.
    std::memcpy(whole, local, prefix);
    String::VFormat(whole + prefix, length + 1, format, args);
    WriteText(file, whole, prefix + length);
    Memory::Free(whole);
  }
}

char* MakeStartBanner() {
  LogTable* table = GetTable();
  Time::CalendarFields start;
  // Uses the same start time that "%T" puts into file names, so banner and name agree. Without a
  // table the current time stands in.
  Time::ToUTCFields(table != nullptr ? table->startTime : Time::GetNanoseconds(), &start);
  auto* text = static_cast<char*>(QM_ALLOC(kBannerSize, 0, "Log::MakeStartBanner"));
  if (text == nullptr) return nullptr;
  String::FormatRaw(text, kBannerSize,
                    "\n" QM_LOG_RULE
                    "# System started at %04d-%02d-%02d %02d:%02d:%02d.%04d\n"
                    "# system: %s\n" QM_LOG_RULE,
                    start.year, start.month, start.day, start.hour, start.minute, start.second,
                    start.nanoseconds / 100000, BannerComputerName().c_str());
  return text;
}

char* MakeDateBanner() {
  Time::CalendarFields today;
  Time::ToUTCFields(Time::GetNanoseconds(), &today);
  auto* text = static_cast<char*>(QM_ALLOC(kBannerSize, 0, "Log::MakeDateBanner"));
  if (text == nullptr) return nullptr;
  String::FormatRaw(text, kBannerSize,
                    "\n" QM_LOG_RULE "# %04d-%02d-%02d\n# system: %s\n" QM_LOG_RULE, today.year,
                    today.month, today.day, BannerComputerName().c_str());
  return text;
}

#undef QM_LOG_RULE

}  // namespace Quillmar::Log
