#include "agent/download/StatusTexts.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "agent/download/internal/LocalizedStrings.h"

namespace Shared::BitTorrent {
namespace {

using Quillmar::Util::LocalizedStrings;

constexpr size_t kLineSize = 1024;
constexpr size_t kErrorSize = 512;
constexpr size_t kAddressNotesSize = 256;
constexpr size_t kAddressSize = 32;
constexpr int kHighestFlagBit = 12;
constexpr uint64_t kMegabyte = 1048576;
constexpr const char* kStrictlyRefused = "\"*/:<>?\\|";

LocalizedStrings& Table() {
  return LocalizedStrings::Instance();
}

// `text` held to size - 1 characters.
std::string Cut(std::string text, size_t size) {
  if (text.size() > size - 1) text.resize(size - 1);
  return text;
}

std::string VFormat(size_t size, const char* format, va_list args) {
  std::vector<char> buffer(size);
  std::vsnprintf(buffer.data(), size, format, args);
  return buffer.data();
}

// The text of `key` used as the format, into `size` bytes; a missing key as "{key}", unformatted.
std::string VKeyFormat(size_t size, const char* key, va_list args) {
  const std::optional<std::string> format = Table().Find(key);
  if (!format) return Cut(Table().Lookup(key), size);
  return VFormat(size, format->c_str(), args);
}

std::string KeyFormat(size_t size, const char* key, ...) {
  va_list args;
  va_start(args, key);
  std::string text = VKeyFormat(size, key, args);
  va_end(args);
  return text;
}

// Two decimals with a point, whatever LC_NUMERIC says.
std::string TwoDecimals(double value) {
  char buffer[64];
  const std::to_chars_result end =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  if (end.ec != std::errc()) return "0.00";
  return std::string(buffer, end.ptr);
}

// Three significant digits, cut without rounding again.
std::string ThreeDigits(const std::string& number) {
  const size_t point = number.find('.');
  if (point == std::string::npos) return number;
  if (point >= 3) return number.substr(0, point);
  if (point == 2) return number.substr(0, point + 2);
  return number;
}

std::string Hex(uint64_t value) {
  char buffer[17];
  const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
  return std::string(buffer, end.ptr);
}

std::string NumberAndWord(uint64_t number, const char* key) {
  return std::to_string(number) + " " + Localize(key);
}

}  // namespace

void SetLocale(const char* locale) {
  Table().SetLocale(locale);
}

void ResetLocale() {
  Table().ResetLocale();
}

std::string GetLocaleCode() {
  return Table().LocaleCode();
}

std::string Localize(const char* key) {
  return Table().Lookup(key);
}

std::string LocalizedFormat(const char* key, ...) {
  va_list args;
  va_start(args, key);
  std::string text = VKeyFormat(kLineSize, key, args);
  va_end(args);
  return text;
}

std::string LocalizeMenuText(const char* key) {
  std::string text;
  for (char c : Localize(key)) {
    if (c == '|') break;
    if (c != '&') text += c;
  }
  return text;
}

std::string LocalizeFlagText(uint32_t flags, const char* const* keys, size_t count) {
  for (int bit = 0; bit <= kHighestFlagBit; ++bit) {
    if ((flags & (uint32_t{1} << bit)) == 0) continue;
    const size_t index = static_cast<size_t>(bit) + 1;
    return index < count ? Localize(keys[index]) : std::string();
  }
  return std::string();
}

std::string AlertHelpLink(uint32_t flags) {
  static const char* const kAlertLinks[] = {
      "",
      "AlertConnectionLostURL",
      "AlertDownloadNotAuthorizedURL",
      "AlertDownloadExpiredURL",
      "AlertTrackerErrorURL",
      "AlertTrackerErrorURL",
      "AlertTrackerNotRespondingURL",
      "AlertNoDirectDownloadURL",
      "AlertDataVerificationErrorURL",
      "AlertDataVerificationErrorURL",
      "AlertInsufficientSpaceURL",
      "AlertFirewallURL",
      "AlertListeningPortURL",
      "AlertPeerToPeerDisabledURL",
  };
  return LocalizeFlagText(flags, kAlertLinks, std::size(kAlertLinks));
}

std::string LocalizeDecimal(std::string_view number) {
  std::string text(number);
  if (Table().LocaleCode() != "deDE") return text;
  for (char& c : text) {
    if (c == '.') c = ',';
  }
  return text;
}

std::string FormatByteSize(uint64_t bytes, bool dashIfZero) {
  if (dashIfZero && bytes == 0) return "--";
  static const char* const kUnits[] = {"Bytes", "Kilobytes", "Megabytes", "Gigabytes"};
  size_t unit = 1;
  double value = 0;
  if (bytes != 0) {
    unit = 0;
    value = static_cast<double>(bytes);
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
      value /= 1024;
      ++unit;
    }
  }
  const std::string number = LocalizeDecimal(ThreeDigits(TwoDecimals(value)));
  return KeyFormat(kLineSize, kUnits[unit], number.c_str());
}

std::string FormatByteRate(int64_t bytesPerSecond) {
  const bool megabytes = bytesPerSecond > static_cast<int64_t>(kMegabyte);
  const double value =
      static_cast<double>(bytesPerSecond) / (megabytes ? static_cast<double>(kMegabyte) : 1024.0);
  const std::string number = LocalizeDecimal(TwoDecimals(value));
  return KeyFormat(kLineSize, megabytes ? "Megabytes" : "Kilobytes", number.c_str()) + "/" +
         Localize("Second");
}

std::string EscapeText(std::string_view text, bool strict) {
  std::string out;
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    const bool printable = byte >= 32 && byte <= 126;
    const bool refused = strict && std::string_view(kStrictlyRefused).find(c) != std::string::npos;
    if (printable && !refused) {
      out += c;
    } else {
      // The byte as a signed 8-bit number widened to 64 bits.
      out += Hex(static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(byte))));
    }
  }
  return out;
}

std::string FormatTimeEstimate(uint32_t seconds) {
  // In 64 bits: near 2^32 seconds a 32-bit sum would wrap to "Less than 2 minutes".
  const uint64_t hours = (uint64_t{seconds} + 1800) / 3600;
  if (hours >= 2) return KeyFormat(kLineSize, "AboutXHours", static_cast<int>(hours));
  const uint64_t minutes = (uint64_t{seconds} + 30) / 60;
  if (minutes >= 2) return KeyFormat(kLineSize, "AboutXMinutes", static_cast<int>(minutes));
  return Localize("LessThan2Minutes");
}

std::string FormatDuration(uint32_t seconds) {
  const uint32_t days = seconds / 86400;
  const uint32_t hours = (seconds % 86400) / 3600;
  const uint32_t minutes = (seconds % 3600) / 60;
  const uint32_t rest = seconds % 60;
  std::string text;
  if (days != 0) text += NumberAndWord(days, days == 1 ? "Day" : "Days") + " ";
  if (days != 0 || hours != 0) text += NumberAndWord(hours, hours < 2 ? "Hour" : "Hours") + " ";
  if (days != 0 || hours != 0 || minutes != 0) {
    text += NumberAndWord(minutes, minutes < 2 ? "Minute" : "Minutes") + " ";
  }
  if (rest != 0) text += NumberAndWord(rest, "Seconds");
  return Cut(text, kLineSize);
}

std::string DownloadErrorText(int32_t code, uint64_t detail) {
  switch (code) {
    case 0:
      return Localize("NoError");
    case 1:
      return Localize("InvalidResponseData");
    case 2:
      return KeyFormat(kErrorSize, "InsufficientSpaceFree", FormatByteSize(detail).c_str());
    case 3:
      return Localize("CouldNotConnectToTracker");
    case 4:
      return Localize("CouldNotInitializeStorage");
    case 5:
      if (detail == 6 || detail == 128) return Localize("InsufficientSpace");
      return KeyFormat(kErrorSize, "IOError2", static_cast<int>(detail));
    case 6:
      return Localize("AlreadyRunning");
    case 7:
      return Localize("DownloadNotAuthorized");
    case 8:
      return Localize("MustBeAdmin");
    case 10:
      return Localize("CouldNotWriteStorage");
    default:
      return Localize("UnknownError") + std::to_string(code);
  }
}

std::string DownloadSpeedText(int32_t speedClass) {
  static const char* const kClasses[] = {"DownloadSpeedNormal", "DownloadSpeedSlow",
                                         "DownloadSpeedFast"};
  const std::string word =
      speedClass >= 0 && speedClass < 3 ? Localize(kClasses[speedClass]) : std::string();
  return LocalizedFormat("DownloadSpeed", word.c_str());
}

std::string FormatPeerSource(const std::string& text, const PeerOrigin& peer) {
  std::string out = text;
  switch (peer.source) {
    case 1: out += 't'; break;
    case 2: out += 'd'; break;
    case 4: out += 'p'; break;
    case 8: out += 'l'; break;
    case 16: out += 'r'; break;
    case 32: out += 'i'; break;
    default: out += 'x'; break;
  }
  switch (peer.connection) {
    case 0: out += 'T'; break;
    case 1:
    case 2: out += 'D'; break;
    case 3: out += 'u'; break;
    default: break;
  }
  out += peer.localConnection ? 'L' : 'R';
  return out;
}

std::string DownloadHashInfo(const std::string& hash, bool localized) {
  return localized ? LocalizedFormat("DownloadHashInfo", hash.c_str()) : Cut(hash, kLineSize);
}

std::string PublicAddressInfo(const std::string& address, int32_t port, bool plain) {
  const std::string text = Cut(address, kAddressSize);
  return plain ? text : LocalizedFormat("PublicAddressInfo", text.c_str());
}

std::string LocalAddressInfo(const std::string& address, int32_t port, bool plain) {
  const std::string text =
      address.empty() ? std::string() : Cut(address + ":" + std::to_string(port), kAddressSize);
  return plain ? text : LocalizedFormat("LocalAddressInfo", text.c_str());
}

std::string PublicAddressInfoUPnP(const std::string& address, bool upnp, const std::string& note1,
                                  const std::string& note2, bool plain) {
  std::string text;
  if (!address.empty()) {
    if (!upnp) {
      text = address;
    } else if (!note1.empty() && !note2.empty()) {
      text = address + " (" + note1 + " " + note2 + ")";
    } else if (!note1.empty() || !note2.empty()) {
      text = address + " (" + (note1.empty() ? note2 : note1) + ")";
    } else {
      text = address + " (UPnP Enabled)";
    }
  }
  text = Cut(text, kAddressNotesSize);
  return plain ? text : LocalizedFormat("PublicAddressInfo", text.c_str());
}

std::string PeerIDInfo(std::string_view peerId) {
  return LocalizedFormat("PeerIDInfo", EscapeText(peerId, false).c_str());
}

std::string DownloadRateInfo(int64_t bytesPerSecond) {
  return LocalizedFormat("DownloadRateInfo", FormatByteRate(bytesPerSecond).c_str());
}

std::string UploadRateInfo(int64_t bytesPerSecond) {
  return LocalizedFormat("UploadRateInfo", FormatByteRate(bytesPerSecond).c_str());
}

std::string DownloadedInfo(uint64_t bytes) {
  return LocalizedFormat("DownloadedInfo", FormatByteSize(bytes).c_str());
}

std::string UploadedInfo(uint64_t bytes) {
  return LocalizedFormat("UploadedInfo", FormatByteSize(bytes).c_str());
}

std::string DownloadedInfo2(uint64_t done, uint64_t total, uint32_t secondsLeft) {
  if (total == 0) return std::string();
  std::string text = LocalizedFormat("DownloadedInfo2", FormatByteSize(done).c_str(),
                                     FormatByteSize(total).c_str());
  if (secondsLeft != 0) text += " - " + FormatTimeEstimate(secondsLeft);
  return text;
}

std::string CompletedInfo(uint64_t done, uint64_t total, int32_t percent) {
  return LocalizedFormat("CompletedInfo", FormatByteSize(done).c_str(),
                         FormatByteSize(total).c_str(), static_cast<int>(percent));
}

}  // namespace Shared::BitTorrent
