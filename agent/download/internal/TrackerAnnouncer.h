// Our own HTTP announces for the torrents that carry direct servers.
//
// libtorrent builds the announces of its HTTP trackers itself and keeps their replies to itself:
// it can neither send what our trackers read (the bytes the direct servers delivered and the
// statistics report's state, "&direct=..&stats=xl,..,ls,..,le,..") nor hand us the reply's
// "direct" dictionary, which names the direct servers to use and a download rate threshold. A
// torrent whose "direct download" list is not empty therefore gets its HTTP trackers from us:
// libtorrent is given none of them, and a TrackerAnnouncer announces to them over the core's
// HTTP client, hands the peers of each reply to libtorrent and the rest of the reply to its owner.
//
// The announce URL: the tracker's URL, then (after '?', or '&' when it has a query already)
// info_hash, peer_id, port, uploaded, downloaded, left, corrupt, key, event (when there is one),
// numwant, "compact=1&no_peer_id=1", then "&direct=%lld&stats=xl,%d,ls,%lld,le,%lld" and
// "&supportcrypto=1".
//
// Timing: the first announce ("started") goes out at once, or once a torrent added paused
// resumes; the next one after the reply's "interval" (at least its "min interval" and the
// settings' floor); "completed" once the torrent has finished, as soon as the last announce is
// "min interval" old; "stopped" when the owner stops it, with the counts it hands over, only to
// a tracker that took an announce before and with the short stop time-out. A pause sends
// "stopped" too, and the resume "started" again. A failed announce (a "failure reason", an HTTP
// error, no answer) is reported and tried on the next tracker of the list; when each failed, the
// list is tried again after a delay that grows with the failures, as libtorrent's does. A
// failure never ends the torrent.
//
// Threads: one thread of its own per announcer; every hook is called on it. The public calls
// may come from any thread and never wait for a request. The destructor stops (as Stop with the
// last counts) and joins.
#pragma once

#include <libtorrent/sha1_hash.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "agent/download/internal/AnnouncerSettings.h"

namespace Shared::BitTorrent {

// What an announce tells of the torrent.
struct AnnounceCounts {
  int64_t uploaded = 0;
  int64_t downloaded = 0;
  int64_t left = 0;
  int64_t corrupt = 0;
  int64_t direct = 0;         // bytes the direct servers delivered
  bool reportActive = false;  // a statistics report follows the torrent
  // The report's uploads that succeeded and failed, as the torrent counts them: the report
  // counts its uploads for the session only, so the torrent's stay 0.
  int64_t reportsSucceeded = 0;
  int64_t reportsFailed = 0;
};

enum class AnnounceEvent { kNone, kStarted, kCompleted, kStopped };

struct AnnounceRequest {
  libtorrent::sha1_hash infoHash;
  std::string peerId;  // 20 bytes
  std::string userAgent;  // the "User-Agent" header; empty: none
  int32_t port = 0;
  uint32_t key = 0;
  int32_t numwant = 200;
  AnnounceEvent event = AnnounceEvent::kNone;
  // Whether the counts go with the request; without, direct, ls and le are sent as 0.
  bool sendStats = true;
  AnnounceCounts counts;
};

// The announce URL of `request` for the tracker at `trackerUrl`.
std::string AnnounceUrl(const std::string& trackerUrl, const AnnounceRequest& request);

// The reply's "direct" dictionary.
struct DirectReply {
  std::vector<std::string> urls;  // the "url" text split at runs of '|'
  int32_t threshold = 0;          // the low 32 bits of "threshold"
  bool hasUrls = false;           // "url" was there (also when it named none)
};

struct ReplyPeer {
  std::string address;  // textual IPv4 or IPv6
  uint16_t port = 0;
};

struct TrackerReply {
  std::string failureReason;  // not empty: the tracker refused the announce
  std::string warning;
  int64_t interval = 1800;    // seconds
  int64_t minInterval = 0;    // seconds; 0: none given
  int64_t complete = -1;
  int64_t incomplete = -1;
  std::vector<ReplyPeer> peers;
  // The address the tracker sees us at: "external ip" (4 or 16 bytes), else "ip" as text.
  std::optional<std::string> externalAddress;
  DirectReply direct;
};

// Reads a bencoded reply. False with `error` set when it is not a dictionary; unreadable members
// are left at their defaults.
bool ParseTrackerReply(std::string_view body, TrackerReply* reply, std::string* error);

// What a reply makes of the torrent's direct servers.
struct DirectPlan {
  std::vector<std::string> add;   // servers to add, in the order taken
  std::vector<std::string> drop;  // live servers the reply no longer names
  std::vector<std::string> keep;  // live servers it names: they take the limit
  // The list the reply's report names: the servers named (or the torrent's own list), then the
  // dropped ones, shuffled.
  std::vector<std::string> reported;
};

// `live`: the URLs of the torrent's direct servers now, in their order; `own`: the torrent's
// "direct download" list, which stands for a reply that names no "url".
DirectPlan PlanDirectSeeds(const std::vector<std::string>& live, const DirectReply& reply,
                           const std::vector<std::string>& own, std::mt19937* random);

// A threshold as a connection's download limit: below 0 none (0), 1 to 9 become 10.
int64_t ConnectionLimitOf(int32_t threshold);

// The text of a tracker reply's report: "<name> (<tracker>) received peers: %u -- threshold: %d
// seed count: %u " held to 399 characters, then each URL followed by ", ".
std::string TrackerReplyMessage(const std::string& name, const std::string& trackerUrl,
                                size_t peers, int32_t threshold,
                                const std::vector<std::string>& urls);

class TrackerAnnouncer {
 public:
  static constexpr int32_t kUnreadableReply = -2;

  // Called on the announcer's thread.
  struct Hooks {
    // The torrent's counts now; false when they cannot be had (the last ones are sent).
    std::function<bool(AnnounceCounts*)> counts;
    // A reply that was read, with the tracker's URL (peers not yet handed over); answers the
    // direct servers the reply's report names.
    std::function<std::vector<std::string>(const std::string& tracker, const TrackerReply& reply)>
        reply;
    // One of the reply's peers for libtorrent.
    std::function<void(const ReplyPeer& peer)> peer;
    // After the peers: the reply's report, with what `reply` answered.
    std::function<void(const std::string& tracker, const TrackerReply& reply,
                       const std::vector<std::string>& directUrls)>
        replied;
    // A failed announce: the HTTP status (0 without an answer, 200 with a failure reason,
    // kUnreadableReply for a reply that could not be read) and the reason.
    std::function<void(const std::string& tracker, int32_t status, const std::string& reason)>
        failed;
  };

  // A torrent that is `paused` says nothing until SetPaused(false).
  TrackerAnnouncer(std::vector<std::string> trackers, AnnounceRequest base,
                   AnnouncerSettings settings, Hooks hooks, bool paused);
  ~TrackerAnnouncer();
  TrackerAnnouncer(const TrackerAnnouncer&) = delete;
  TrackerAnnouncer& operator=(const TrackerAnnouncer&) = delete;

  // The torrent was paused ("stopped" goes out to a tracker that took an announce) or resumed
  // ("started" goes out again).
  void SetPaused(bool paused);
  // The torrent has all it wants: "completed" goes out once.
  void Completed();
  // Sends "stopped" with `counts` (where an announce was taken) and ends the thread; the
  // destructor does the same with the last counts the hook gave.
  void Stop(const AnnounceCounts& counts);
  // Whether the thread has ended.
  bool Ended() const;

 private:
  void Run();
  // One announce to the current tracker; true when it was answered with a reply.
  bool Announce(AnnounceEvent event, const AnnounceCounts& counts, uint32_t timeoutMs,
                TrackerReply* reply);

  const std::vector<std::string> m_trackers;
  const AnnounceRequest m_base;
  const AnnouncerSettings m_settings;
  const Hooks m_hooks;

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_paused;                            // guarded by m_mutex
  bool m_completed = false;                 // guarded by m_mutex
  bool m_stop = false;                      // guarded by m_mutex
  bool m_ended = false;                     // guarded by m_mutex
  std::optional<AnnounceCounts> m_final;    // guarded by m_mutex
  // Set by a stop: the announce under way is given up (the "stopped" one is not).
  std::atomic<bool> m_cancel{false};

  // Announcer thread only.
  size_t m_current = 0;  // the tracker announced to
  AnnounceCounts m_last;
  bool m_started = false;  // a tracker took an announce

  std::thread m_thread;
};

}  // namespace Shared::BitTorrent
