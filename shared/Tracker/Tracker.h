// The tracker statistics announce: usage statistics sent to a regional statistics tracker as two
// tracker announce requests, an HTTP GET with the "started" event that carries the statistics
// text, then one with the "stopped" event without it.
//
// The statistics text is a head built from the application code, version and locale given to
// Init, followed by the named report entries (ReportEntries.h) in list order:
//
//   &stats=app=DAZA,ver=4321,lang=enUS,stg=1000,sta=0
//
// and the announce URL is the endpoint followed by the fixed announce fields:
//
//   <endpoint>?info_hash=DOTRYTALESOFEMBERFAL&peer_id=<20 hex digits>&key=<8 digits>
//     &port=3724&uploaded=0&downloaded=0&left=1&event=started&stats=...
//   <endpoint>?info_hash=...&port=3724&uploaded=0&downloaded=1&left=0&event=stopped
//
// Info hash, peer id and key are escaped here (UrlEscape); the statistics text is not, the HTTP
// client escapes the whole URL once more (a space becomes "%20").
//
// The endpoint is chosen by locale from five regional hosts, each on the endpoint port with the
// path "/announce" (SetEndpoints; the hosts and the port are settings of the Vedev). A locale
// outside the table chooses none, and without an endpoint nothing is ever sent.
//
// State: the module keeps process-wide state (texts, endpoint, started flag, entry list, peer id,
// key) under a lock of its own, so any thread may call; callers that set entries, send and
// remove them serialise that sequence themselves (the status tracker's lock). No lock is held
// while an announce waits.
//
// Waiting: an announce blocks its caller until both requests have completed, but never longer
// than the time-out (SetTimeout, 1000 ms by default) in all: the started request may use all of
// it, the stopped request is sent once the started one has ended or the time is up and is waited
// for only within what is left. A request that cannot be started is not waited for. A request
// still running when the wait ends finishes on the HTTP client's thread; its answer is dropped.
// The answers are never looked at, and failed announces are neither repeated nor reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace Tracker {

// The announce's fixed fields.
inline constexpr const char* kInfoHash = "DOTRYTALESOFEMBERFAL";
inline constexpr const char* kAnnouncePort = "3724";
inline constexpr size_t kPeerIdLength = 20;
inline constexpr size_t kKeyLength = 8;
// The longest application code, version and locale texts kept; longer ones are cut.
inline constexpr size_t kMaxTextLength = 1023;
inline constexpr uint32_t kDefaultTimeoutMs = 1000;

// The regional announce hosts and the port they listen on. An empty host leaves its locales
// without an endpoint.
struct Endpoints {
  std::string americas;  // enUS, esMX, ptBR
  std::string europe;    // deDE, enGB, esES, frFR, ruRU, ptPT
  std::string korea;     // koKR
  std::string china;     // zhCN
  std::string taiwan;    // zhTW
  int port = 3724;
};
Endpoints DefaultEndpoints();
// Replaces the hosts used by the next endpoint choice; an endpoint already chosen stays.
void SetEndpoints(const Endpoints& endpoints);
// The time-out of one announce (both requests together); 0 is taken as the default.
void SetTimeout(uint32_t timeoutMs);

// Keeps the three texts (cut at kMaxTextLength), chooses the endpoint (SelectAnnounceUrl), sets
// the started flag and answers the endpoint, or nothing.
std::optional<std::string> Init(const char* applicationCode, const char* version,
                                const char* locale);
// Keeps the locale; when no endpoint is chosen yet, chooses the one of the locale (compared
// ignoring case), or none. Answers the endpoint now chosen, or nothing.
std::optional<std::string> SelectAnnounceUrl(const char* locale);
// Makes `url` the endpoint; a later Init keeps it. Null forgets the endpoint.
void SetAnnounceUrl(const char* url);

// Remove the entry of the name, if any, then append a new one at the end of the list.
void SetInt(const char* name, int32_t value);
void SetInt64(const char* name, int64_t value);
void SetString(const char* name, const char* value);
// Removes the first entry of the name; nothing when there is none.
void RemoveData(const char* name);
// The position of the first entry of the name, or the number of entries when there is none.
size_t FindData(const char* name);
// Removes every entry.
void ClearReportData();

// The statistics head: "&stats=app=<code>,ver=<version>,lang=<locale>".
std::string AppendStats();
// The head followed by "," and the rendering of each entry; nothing before Init.
std::optional<std::string> ReportText();
// Announces ReportText() when the started flag is set; otherwise nothing.
void SendReport();
// Announce the head followed by ",stg=%d,sta=%d" (and ",err=%d" for a non-zero error), by
// ",stg=%s,sta=%d", or by ",msg=%s". These do not look at the started flag.
void SendStage(int32_t stage, int32_t state, int32_t error);
void SendStageText(const char* stage, int32_t state);
void SendMessage(const char* text);

// Sends the started announce with `stats`, then the stopped one, as the header says. Nothing
// without an endpoint.
void Announce(const std::string& stats);
// One announce URL: the endpoint and the fixed fields; `stats` only for the started one.
std::string BuildAnnounceUrl(const std::string& stats, bool started);
// Keeps digits, the letters a-z and A-Z and "_.-/"; every other byte becomes "%" and two
// upper-case hexadecimal digits.
std::string UrlEscape(const uint8_t* bytes, size_t count);
// The first 10 bytes of the machine identifier as 20 upper-case hexadecimal digits; made on
// first use and kept.
std::string GetPeerId();
// The 8-digit key (each digit '0' plus rand() % 9); made on first use and kept.
std::string GetKey();

// Forgets all state (texts, endpoint and hosts, started flag, entries, peer id, key, time-out).
void ResetForTesting();

}  // namespace Tracker
