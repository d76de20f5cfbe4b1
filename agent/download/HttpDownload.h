// Plain HTTP downloads of texts, with retries and an MD5 check: what the settings store needs of
// the download engine's HTTP helpers.
//
// Every line written here goes to the download log ("Logs/DurirEzadarev.log") and to standard
// output.
//
// Threads: any; each call blocks its caller until its requests have completed. A request that
// started always completes (the HTTP client ends it at its time-out when the server falls
// silent), so no wait here is without end; a caller that must stop sooner sets its cancel flag,
// which the client reads after every block of data.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace Quillmar::URL {
class ServerList;
}  // namespace Quillmar::URL

namespace Vedev {

// The three settings of the HTTP helpers, with their defaults.
struct HttpDownloadSettings {
  int32_t retries = 10;                  // "url_retry": attempts of SyncToString
  uint32_t timeoutMs = 60000;            // "url_timeout": the longest a request may stall
  uint32_t connectionTimeoutMs = 1000;   // "url_connection_timeout": before the next mirror
};

// Appends the body of `path` (a URL, or a path below the servers of `list`; `list` may be null)
// to `text`. True on success, also when the caller's `cancel` (may be null) ended the request.
bool DownloadTo(std::string* text, Quillmar::URL::ServerList* list, const char* path,
                const std::atomic<bool>* cancel, const HttpDownloadSettings& settings);

// Fills `text` with the body of `path`. With an expected MD5 (not all zero) a `text` that
// already has that MD5 counts as done without a request, and a downloaded text must have it.
// Tries at most `settings.retries` times (0: not at all); a text of another MD5 is logged and
// tried again. True when a matching text is in `text`; `text` is undefined otherwise. A download
// ended by `cancel` is not a text: false.
bool SyncToString(std::string* text, const uint8_t expectedMd5[16],
                  Quillmar::URL::ServerList* list, const char* path,
                  const std::atomic<bool>* cancel, const HttpDownloadSettings& settings);

}  // namespace Vedev
