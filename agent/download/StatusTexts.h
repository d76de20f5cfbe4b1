// The texts in which the download engine describes its state: sizes, rates, time estimates,
// information lines, speed classes, alert help links, error messages and peer origins, in the
// words of the process-wide text table (LocalizedStrings.h).
//
// Numbers are written with a decimal point whatever the process's C locale (LC_NUMERIC) says;
// only with German selected in the text table does the point become a comma ("1,50 KB"). Every
// text is built in a growing string and then held to the length its form allows (1023
// characters for a formatted line, 511 for the two formatted error texts, 255 for an address with
// its port-mapping notes, 31 for an address), so no input can overrun anything.
//
// Examples in English:
//   FormatByteSize(12345678) "11.7 MB"          FormatByteRate(2097152) "2.00 MB/s"
//   FormatTimeEstimate(5400) "About 2 hours"    FormatDuration(3605) "1 hr 0 min 5 secs"
//   DownloadErrorText(42, 0) "An unknown error has occurred:42"
//
// Threads: any.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Shared::BitTorrent {

// The locale of the process-wide text table.
void SetLocale(const char* locale);
void ResetLocale();
std::string GetLocaleCode();

// The text of `key`, or "{key}".
std::string Localize(const char* key);
// The text of `key` used as a printf format with the arguments, at most 1023 characters. A key
// the table lacks gives "{key}" as it is.
std::string LocalizedFormat(const char* key, ...);
// The text without any "&", cut before the first "|".
std::string LocalizeMenuText(const char* key);
// The text of keys[index], where index is the number of the lowest set bit among bits 0 to 12
// plus 1; "" when none of those bits is set or the index is not below `count`.
std::string LocalizeFlagText(uint32_t flags, const char* const* keys, size_t count);
// The help link of the lowest alert flag (bits 0 to 12).
std::string AlertHelpLink(uint32_t flags);
// `number` with every "." turned into "," when German is selected; unchanged otherwise.
std::string LocalizeDecimal(std::string_view number);

// Bytes in the largest unit that keeps the value below 1024 (bytes, KB, MB, GB), with three
// significant digits cut, not rounded: 500 bytes, 1.50 KB, 11.7 MB, 1023 KB. 0 is "0.00 KB", or
// "--" with `dashIfZero`.
std::string FormatByteSize(uint64_t bytes, bool dashIfZero = false);
// Bytes per second: MB/s above 1,048,576, else KB/s, with two decimals ("0.00 KB/s").
std::string FormatByteRate(int64_t bytesPerSecond);
// Printable ASCII (32 to 126) is kept, except, when `strict`, the nine characters "*/:<>?\|
// (quote included); every other byte becomes its value as a signed byte in lower-case hex
// ("5", "7f", "ffffffffffffff80").
std::string EscapeText(std::string_view text, bool strict);
// "About N hours" from 2 rounded hours, else "About N minutes" from 2 rounded minutes, else
// "Less than 2 minutes".
std::string FormatTimeEstimate(uint32_t seconds);
// "1 day 1 hr 1 min 1 secs": days when any, hours when days or hours, minutes when any larger
// part or minutes, seconds when not 0; "" for 0.
std::string FormatDuration(uint32_t seconds);
// The message of a downloader error code; `detail` is the missing space (code 2) or the I/O
// error (code 5).
std::string DownloadErrorText(int32_t code, uint64_t detail);
// "Download Speed: " and Normal (0), Slow (1), Fast (2) or nothing.
std::string DownloadSpeedText(int32_t speedClass);

// How a peer was found and connected, as the torrent engine's peer record gives it.
struct PeerOrigin {
  uint32_t source = 0;      // 1 tracker, 2 DHT, 4 peer exchange, 8 local discovery, 16 resume
                            // data, 32 incoming; combinations are possible
  int32_t connection = 0;   // 0 BitTorrent over TCP, 1 web seed, 2 HTTP seed, 3 BitTorrent/uTP
  bool localConnection = false;  // this side opened the connection
};
// `text` followed by the source letter (t d p l r i, x for none or several), the connection
// letter (T, D for web and HTTP seeds, u) and L or R.
std::string FormatPeerSource(const std::string& text, const PeerOrigin& peer);

// Information lines.
std::string DownloadHashInfo(const std::string& hash, bool localized);
std::string PublicAddressInfo(const std::string& address, int32_t port, bool plain);
std::string LocalAddressInfo(const std::string& address, int32_t port, bool plain);
std::string PublicAddressInfoUPnP(const std::string& address, bool upnp, const std::string& note1,
                                  const std::string& note2, bool plain);
std::string PeerIDInfo(std::string_view peerId);
std::string DownloadRateInfo(int64_t bytesPerSecond);
std::string UploadRateInfo(int64_t bytesPerSecond);
std::string DownloadedInfo(uint64_t bytes);
std::string UploadedInfo(uint64_t bytes);
// "" when `total` is 0; else "<done> of <total>", and " - " with the estimate when `secondsLeft`.
std::string DownloadedInfo2(uint64_t done, uint64_t total, uint32_t secondsLeft);
std::string CompletedInfo(uint64_t done, uint64_t total, int32_t percent);

}  // namespace Shared::BitTorrent
