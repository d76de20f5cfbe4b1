/*
 * Announces one torrent to its trackers from a thread of its own and hands the replies to hooks.
 * Run decides when to announce and with which event; Announce sends the URL that AnnounceUrl
 * builds and has ParseTrackerReply read the answer. PlanDirectSeeds compares the direct seeds of a
 * reply with those in use. The public methods set flags under m_mutex and wake the thread, and
 * m_cancel also breaks off a request in progress. m_current, m_started and m_last belong to the
 * thread and need no lock.
 */
#include "agent/download/internal/TrackerAnnouncer.h"

#include <arpa/inet.h>
#include <libtorrent/bdecode.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>

#include "core/System/URL/HTTPText.h"
#include "core/System/URL/URL.h"

namespace Shared::BitTorrent {
namespace {

namespace lt = libtorrent;
using Clock = std::chrono::steady_clock;

// The largest reply read: a peer list of thousands is a few tens of KiB.
constexpr size_t kReplyLimit = 1u << 20;
// Held to libtorrent's own depth and item limits for what it decodes.
constexpr int kReplyDepthLimit = 100;
constexpr int kReplyTokenLimit = 2000000;
// The text of a reply's report before its URLs (a 400-byte buffer with its terminator).
constexpr size_t kMessageLimit = 399;
// A reply's intervals are taken up to a week: a tracker's number cannot push the next announce
// past the clock's range.
constexpr int64_t kLongestIntervalSeconds = 7 * 24 * 3600;
// The retry delay stops growing after this many failed rounds (it is at its most long before).
constexpr int64_t kCountedFailures = 1000;

// Every byte but letters, digits and "-_.~" as "%XX" (a query parameter's value).
std::string Escaped(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // Ranges are spelled out so that the result does not hang on the locale. The input may be raw
    // bytes such as an info-hash: 0x1F becomes "%1F", a space "%20".
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') || c == '-' || c == '_' || c == '.' || c == '~') {
      text += c;
    } else {
      text += '%';
      text += kHex[byte >> 4];
      text += kHex[byte & 15];
    }
  }
  return text;
}

const char* EventName(AnnounceEvent event) {
  switch (event) {
    case AnnounceEvent::kStarted:
      return "started";
    case AnnounceEvent::kCompleted:
      return "completed";
    case AnnounceEvent::kStopped:
      return "stopped";
    case AnnounceEvent::kNone:
      break;
  }
  // A plain periodic announce has no name, and AnnounceUrl then leaves the event parameter out.
  return nullptr;
}

// 4 or 16 bytes of an address as its text; nothing for another length.
std::optional<std::string> AddressOfBytes(std::string_view bytes) {
  char text[INET6_ADDRSTRLEN] = {};
  if (bytes.size() == 4) {
    if (inet_ntop(AF_INET, bytes.data(), text, sizeof text) != nullptr) return std::string(text);
  } else if (bytes.size() == 16) {
    if (inet_ntop(AF_INET6, bytes.data(), text, sizeof text) != nullptr) return std::string(text);
  }
  return std::nullopt;
}

// A textual IPv4 or IPv6 address in its usual form; nothing when it is not one.
std::optional<std::string> AddressOfText(const std::string& text) {
  unsigned char bytes[16];
  // Text goes to bytes and back, so that different spellings of one IPv6 address, in upper case or
  // with its zeros written out, end as the same string.
  if (inet_pton(AF_INET, text.c_str(), bytes) == 1) {
    return AddressOfBytes({reinterpret_cast<const char*>(bytes), 4});
  }
  if (inet_pton(AF_INET6, text.c_str(), bytes) == 1) {
    return AddressOfBytes({reinterpret_cast<const char*>(bytes), 16});
  }
  return std::nullopt;
}

// Peers of a compact list: `width` bytes each, the address then the port in network order.
void ReadCompactPeers(std::string_view list, size_t width, std::vector<ReplyPeer>* peers) {
  // A width of 6 is 4 address bytes and 2 port bytes, a width of 18 is 16 and 2. An incomplete
  // entry at the end is ignored. The port bytes 1A E1 give 0x1AE1, which is 6881.
  for (size_t at = 0; at + width <= list.size(); at += width) {
    const std::optional<std::string> address = AddressOfBytes(list.substr(at, width - 2));
    if (!address) continue;
    const auto high = static_cast<unsigned char>(list[at + width - 2]);
    const auto low = static_cast<unsigned char>(list[at + width - 1]);
    peers->push_back({*address, static_cast<uint16_t>(high << 8 | low)});
  }
}

// One announce's answer, on the calling thread.
class AnnounceCall final : public Quillmar::URL::DownloadCallback {
 public:
  AnnounceCall(uint32_t timeoutMs, const std::atomic<bool>* cancel, const std::string& userAgent)
      : m_timeoutMs(timeoutMs), m_cancel(cancel) {
    if (!userAgent.empty()) m_headers["User-Agent"] = userAgent;
  }
  const Quillmar::URL::HeaderMap* GetHeaders() override { return &m_headers; }
  bool IsSynchronous() override { return true; }
  uint32_t GetTimeout() override { return m_timeoutMs; }
  uint32_t GetDeadline() override { return m_timeoutMs; }
  // A null flag makes the call impossible to cancel. Announce uses that for "stopped", which goes
  // out after m_cancel has been set when the announcer ends.
  bool IsCancelled() override { return m_cancel != nullptr && m_cancel->load(); }
  void OnStatus(int32_t status) override { m_status = status; }
  bool OnData(const uint8_t* bytes, uint32_t length) override {
    // Tested before the bytes are added, so the body does not grow past the limit; false refuses
    // the rest of the reply.
    if (m_body.size() + length > kReplyLimit) return false;
    m_body.append(reinterpret_cast<const char*>(bytes), length);
    return true;
  }
  void OnFinished(int32_t result) override { m_result = result; }

  int32_t status() const { return m_status; }
  int32_t result() const { return m_result; }
  const std::string& body() const { return m_body; }

 private:
  const uint32_t m_timeoutMs;
  const std::atomic<bool>* m_cancel;
  // Stays at -1 until a status arrives, by which Announce tells a tracker that did not answer from
  // one that refused.
  int32_t m_status = -1;
  int32_t m_result = Quillmar::URL::kResultFailure;
  std::string m_body;
  Quillmar::URL::HeaderMap m_headers;
};

std::string_view View(lt::string_view text) { return {text.data(), text.size()}; }

}  // namespace

std::string AnnounceUrl(const std::string& trackerUrl, const AnnounceRequest& request) {
  const AnnounceCounts& counts = request.counts;
  std::string url = trackerUrl;
  // A tracker URL may bring a query of its own, such as a passkey, and the parameters then
  // continue it with '&'.
  url += url.find('?') == std::string::npos ? '?' : '&';
  url += "info_hash=" + Escaped({reinterpret_cast<const char*>(request.infoHash.data()),
                                 static_cast<size_t>(request.infoHash.size())});
  url += "&peer_id=" + Escaped(request.peerId);
  url += "&port=" + std::to_string(request.port);
  url += "&uploaded=" + std::to_string(counts.uploaded);
  url += "&downloaded=" + std::to_string(counts.downloaded);
  url += "&left=" + std::to_string(counts.left);
  url += "&corrupt=" + std::to_string(counts.corrupt);
  char key[16];
  // Eight digits with leading zeros: a key of 255 is sent as 000000FF.
  std::snprintf(key, sizeof key, "%08X", request.key);
  url += std::string("&key=") + key;
  if (const char* event = EventName(request.event)) url += std::string("&event=") + event;
  url += "&numwant=" + std::to_string(request.numwant);
  url += "&compact=1&no_peer_id=1";
  char stats[160];
  const bool send = request.sendStats;
  // Without sendStats the three numbers go out as 0 and the fields stay in place; the xl flag is
  // sent as it is either way. The longest result is 87 characters, so the buffer does not cut it.
  std::snprintf(stats, sizeof stats, "&direct=%lld&stats=xl,%d,ls,%lld,le,%lld",
                static_cast<long long>(send ? counts.direct : 0), counts.reportActive ? 1 : 0,
                static_cast<long long>(send ? counts.reportsSucceeded : 0),
                static_cast<long long>(send ? counts.reportsFailed : 0));
  url += stats;
  url += "&supportcrypto=1";
  return url;
}

bool ParseTrackerReply(std::string_view body, TrackerReply* reply, std::string* error) {
  *reply = TrackerReply{};
  lt::error_code failure;
  int position = 0;
  const lt::bdecode_node root =
      lt::bdecode({body.data(), static_cast<std::ptrdiff_t>(body.size())}, failure, &position,
                  kReplyDepthLimit, kReplyTokenLimit);
  if (failure) {
    *error = "the tracker's reply is not bencoded (" + failure.message() + " at byte " +
             std::to_string(position) + ")";
    return false;
  }
  if (root.type() != lt::bdecode_node::dict_t) {
    *error = "the tracker's reply is not a dictionary";
    return false;
  }
  // A reply with a failure reason still parses and returns true; Announce turns it into a failure.
  // Missing counts read as -1, which tells them from a real 0, and a missing interval as 1800
  // seconds.
  reply->failureReason = std::string(root.dict_find_string_value("failure reason"));
  reply->warning = std::string(root.dict_find_string_value("warning message"));
  reply->interval = root.dict_find_int_value("interval", 1800);
  reply->minInterval = root.dict_find_int_value("min interval", 0);
  reply->complete = root.dict_find_int_value("complete", -1);
  reply->incomplete = root.dict_find_int_value("incomplete", -1);

  // Peers come either as one compact string or as a list of dictionaries, so the type of the value
  // picks the reader. "peers6" below adds to the same list.
  const lt::bdecode_node peers = root.dict_find("peers");
  if (peers.type() == lt::bdecode_node::string_t) {
    ReadCompactPeers(View(peers.string_value()), 6, &reply->peers);
  } else if (peers.type() == lt::bdecode_node::list_t) {
    for (int i = 0; i < peers.list_size(); ++i) {
      const lt::bdecode_node peer = peers.list_at(i);
      if (peer.type() != lt::bdecode_node::dict_t) continue;
      const std::optional<std::string> address =
          AddressOfText(std::string(peer.dict_find_string_value("ip")));
      const int64_t port = peer.dict_find_int_value("port", -1);
      // One bad peer is skipped and the others are still read. A missing port reads as -1 and
      // fails here, and the range test comes before the cast to 16 bits.
      if (!address || port <= 0 || port > 65535) continue;
      reply->peers.push_back({*address, static_cast<uint16_t>(port)});
    }
  }
  const lt::bdecode_node peers6 = root.dict_find_string("peers6");
  if (peers6) ReadCompactPeers(View(peers6.string_value()), 18, &reply->peers);

  // The raw-byte form of our outside address goes first; the textual "ip" is read when that is
  // missing or has neither 4 nor 16 bytes.
  reply->externalAddress = AddressOfBytes(View(root.dict_find_string_value("external ip")));
  if (!reply->externalAddress) {
    const lt::bdecode_node ip = root.dict_find_string("ip");
    if (ip) reply->externalAddress = AddressOfText(std::string(ip.string_value()));
  }

  const lt::bdecode_node direct = root.dict_find_dict("direct");
  if (direct) {
    const lt::bdecode_node urls = direct.dict_find_string("url");
    if (urls) {
      // Set even for an empty string: the tracker has then named no seeds, and PlanDirectSeeds
      // takes that empty list instead of the torrent's own URLs.
      reply->direct.hasUrls = true;
      const std::string_view text = View(urls.string_value());
      size_t at = 0;
      while (at < text.size()) {
        // With no bar left, find gives npos and min brings it back to the end of the text, so the
        // last URL is taken too. Empty pieces are dropped.
        const size_t bar = std::min(text.find('|', at), text.size());
        if (bar > at) {
          const std::string piece(text.substr(at, bar - at));
          reply->direct.urls.push_back(Quillmar::URL::Detail::EscapeURL(piece.c_str()));
        }
        at = bar + 1;
      }
    }
    const lt::bdecode_node threshold = direct.dict_find_int("threshold");
    if (threshold) {
      // Keeps the low 32 bits: 4294967295 becomes -1, which ConnectionLimitOf turns into 0.
      reply->direct.threshold =
          static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(threshold.int_value())));
    }
  }
  return true;
}

// Sorts seed URLs into those to keep, add and drop. With A and B live and a reply naming B and C,
// B is kept, C added and A dropped, and `reported` holds all three in random order. The torrent's
// own URLs stand in when the reply had no URL key.
DirectPlan PlanDirectSeeds(const std::vector<std::string>& live, const DirectReply& reply,
                           const std::vector<std::string>& own, std::mt19937* random) {
  DirectPlan plan;
  std::vector<std::string> named = reply.hasUrls ? reply.urls : own;
  plan.reported = named;
  std::vector<std::string> dropped;
  for (const std::string& url : live) {
    if (std::find(named.begin(), named.end(), url) == named.end()) {
      dropped.push_back(url);
      plan.reported.push_back(url);
    } else {
      plan.keep.push_back(url);
    }
  }
  // The loop below walks this list, so the shuffle also sets the order of `add` and `drop`.
  std::shuffle(plan.reported.begin(), plan.reported.end(), *random);
  for (const std::string& url : plan.reported) {
    const bool isLive = std::find(live.begin(), live.end(), url) != live.end();
    const bool isDropped = std::find(dropped.begin(), dropped.end(), url) != dropped.end();
    const auto taken = [&](const std::vector<std::string>& list) {
      return std::find(list.begin(), list.end(), url) != list.end();
    };
    // A URL named twice stays twice in `reported`, but `taken` lets it into `add` or `drop` once.
    if (!isLive && !taken(plan.add)) {
      plan.add.push_back(url);
    } else if (isDropped && !taken(plan.drop)) {
      plan.drop.push_back(url);
    }
  }
  return plan;
}

// -1 and 0 give 0, 1 to 9 are raised to 10, and 10 or more stay as they are.
int64_t ConnectionLimitOf(int32_t threshold) {
  if (threshold < 0) return 0;
  if (threshold > 0 && threshold < 10) return 10;
  return threshold;
}

std::string TrackerReplyMessage(const std::string& name, const std::string& trackerUrl,
                                size_t peers, int32_t threshold,
                                const std::vector<std::string>& urls) {
  char text[kMessageLimit + 1];
  // A long name or tracker URL is cut with this head of the message; the seed URLs are appended
  // afterwards and are not cut. Each of them is followed by ", ", the last one too.
  std::snprintf(text, sizeof text, "%s (%s) received peers: %u -- threshold: %d seed count: %u ",
                name.c_str(), trackerUrl.c_str(), static_cast<unsigned>(peers), threshold,
                static_cast<unsigned>(urls.size()));
  std::string message = text;
  for (const std::string& url : urls) message += url + ", ";
  return message;
}

// Needs at least one tracker, because Announce indexes the list and Run divides by its size. The
// hooks run on the announcer's thread, so what they refer to must last until the destructor
// returns.
TrackerAnnouncer::TrackerAnnouncer(std::vector<std::string> trackers, AnnounceRequest base,
                                   AnnouncerSettings settings, Hooks hooks, bool paused)
    : m_trackers(std::move(trackers)),
      m_base(std::move(base)),
      m_settings(settings),
      m_hooks(std::move(hooks)),
      m_paused(paused) {
  // Started in the body, when the members Run reads have been initialised.
  m_thread = std::thread([this] { Run(); });
}

// Waits for the thread, which may still send a "stopped" that takes up to stopTimeoutMs. A hook
// must not destroy the announcer, since a thread cannot join itself.
TrackerAnnouncer::~TrackerAnnouncer() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_cancel = true;
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void TrackerAnnouncer::SetPaused(bool paused) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_paused = paused;
  }
  m_wake.notify_all();
}

void TrackerAnnouncer::Completed() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The flag stays set, so a download that ends during a pause or before the first accepted
    // announce is still told to the tracker later.
    m_completed = true;
  }
  m_wake.notify_all();
}

// Returns without waiting; Ended() tells when the thread is through. A second call changes
// nothing, so the counts of the first one stand. They are stored before m_cancel is set, so Run
// finds them once it sees the cancel.
void TrackerAnnouncer::Stop(const AnnounceCounts& counts) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stop) return;
    m_stop = true;
    m_final = counts;
  }
  m_cancel = true;
  m_wake.notify_all();
}

bool TrackerAnnouncer::Ended() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_ended;
}

// Makes one announce to the current tracker, without m_mutex held, and calls the hooks. True means
// the tracker accepted it; on false Run decides whether and when to try another one.
bool TrackerAnnouncer::Announce(AnnounceEvent event, const AnnounceCounts& counts,
                                uint32_t timeoutMs, TrackerReply* reply) {
  const std::string& tracker = m_trackers[m_current];
  AnnounceRequest request = m_base;
  request.event = event;
  request.counts = counts;
  // A client that is leaving has no use for peers, so "stopped" asks for none.
  request.numwant = event == AnnounceEvent::kStopped ? 0 : m_settings.numwant;
  const std::string url = AnnounceUrl(tracker, request);
  const bool stopping = event == AnnounceEvent::kStopped;
  AnnounceCall call(timeoutMs, stopping ? nullptr : &m_cancel, m_base.userAgent);
  const bool answered = Quillmar::URL::SendRequest(url.c_str(), &call);
  if (!answered && !stopping && m_cancel.load()) {
    // Given up for a stop: the tracker may have taken it, and a "stopped" it did not need does
    // no harm.
    m_started = true;
    return false;
  }
  const auto fail = [&](int32_t status, const std::string& reason) {
    if (m_hooks.failed) m_hooks.failed(tracker, status, reason);
    return false;
  };
  if (!answered) {
    if (call.status() > 0 && (call.status() < 200 || call.status() > 299)) {
      return fail(call.status(), "HTTP status " + std::to_string(call.status()));
    }
    if (call.status() > 0) return fail(kUnreadableReply, "the reply is too large");
    return fail(0, call.result() == Quillmar::URL::kResultTimeout ? "timed out" : "no answer");
  }
  std::string error;
  if (!ParseTrackerReply(call.body(), reply, &error)) return fail(kUnreadableReply, error);
  // This refusal came inside a good HTTP reply, so it is reported with status 200 and the
  // tracker's own words.
  if (!reply->failureReason.empty()) return fail(200, reply->failureReason);
  if (stopping) return true;
  std::vector<std::string> directUrls;
  // The order matters: the reply hook returns the direct URLs, the peers follow, and `replied`
  // comes last because it gets those URLs.
  if (m_hooks.reply) directUrls = m_hooks.reply(tracker, *reply);
  if (m_hooks.peer) {
    for (const ReplyPeer& peer : reply->peers) m_hooks.peer(peer);
  }
  if (m_hooks.replied) m_hooks.replied(tracker, *reply, directUrls);
  return true;
}

void TrackerAnnouncer::Run() {
  AnnounceEvent event = AnnounceEvent::kStarted;
  bool completedSent = false;
  int64_t failures = 0;   // rounds in which every tracker failed
  size_t failedRound = 0;  // trackers that failed in this round
  Clock::time_point earliest = Clock::now();  // the reply's min interval after the last one
  Clock::time_point next = Clock::now();
  while (true) {
    bool pausing = false;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      // Conditions are tested afresh after each wake-up, so a spurious one does no harm. The loop
      // is left for a stop, a pause to announce, a completed download or a regular announce that
      // is due.
      while (true) {
        if (m_stop) break;
        // A paused torrent leaves its trackers ("stopped") and says nothing until it resumes.
        if (m_paused) {
          if (m_started) {
            pausing = true;
            break;
          }
          m_wake.wait(lock);
          continue;
        }
        // "completed" waits until a tracker has taken "started", and then until the minimum
        // interval is over: with 60 seconds of it and a download that ends after 20, the wait
        // below lasts 40 more.
        const bool completing = m_completed && !completedSent && m_started;
        const Clock::time_point now = Clock::now();
        if (completing && now >= earliest) {
          event = AnnounceEvent::kCompleted;
          break;
        }
        if (now >= next) break;
        m_wake.wait_until(lock, completing ? std::min(next, earliest) : next);
      }
      if (m_stop) break;
    }
    AnnounceCounts counts;
    // When the hook is missing or has no counts to give, the last known ones are sent again.
    if (m_hooks.counts && m_hooks.counts(&counts)) m_last = counts;
    TrackerReply reply;
    if (pausing) {
      Announce(AnnounceEvent::kStopped, m_last, m_settings.stopTimeoutMs, &reply);
      // Cleared whether or not the tracker answered, so one "stopped" is sent for a pause, and a
      // stop during the pause sends no second one. With `next` set to now, a resumed torrent
      // announces "started" at once.
      m_started = false;
      event = AnnounceEvent::kStarted;
      next = Clock::now();
      continue;
    }
    const bool answered = Announce(event, m_last, m_settings.requestTimeoutMs, &reply);
    if (answered) m_started = true;
    // Tested even after a good answer: once a stop is asked for, the schedule no longer matters
    // and the closing "stopped" comes next.
    if (m_cancel.load()) break;
    const Clock::time_point now = Clock::now();
    if (answered) {
      if (event == AnnounceEvent::kCompleted) completedSent = true;
      event = AnnounceEvent::kNone;
      failures = 0;
      failedRound = 0;
      const auto seconds = [](int64_t value) {
        return std::chrono::milliseconds(
            std::chrono::seconds(std::clamp<int64_t>(value, 0, kLongestIntervalSeconds)));
      };
      // Negative values become 0 and huge ones a week before they are added to the clock. With an
      // interval of 1800 s, a minimum of 60 s and a floor of 300 s, the next regular announce is
      // due in 1800 s; with an interval of 0 it is due in 300 s.
      earliest = now + seconds(reply.minInterval);
      next = now + std::max({seconds(reply.interval), seconds(reply.minInterval),
                             m_settings.intervalFloor});
      continue;
    }
    // A failure moves on to the next tracker, while a success stays with the current one. Within a
    // round the next tracker is due at once, with the same event.
    m_current = (m_current + 1) % m_trackers.size();
    if (++failedRound < m_trackers.size()) {
      next = now;
      continue;
    }
    failedRound = 0;
    failures = std::min(failures + 1, kCountedFailures);
    // The delay grows with the square of the failed rounds: a retryFirst of 5 s gives 10 s, 25 s
    // and 50 s for the first three, up to retryLast. The cap on `failures` keeps the product
    // within the range of the clock's type.
    const auto delay = m_settings.retryFirst + m_settings.retryFirst * (failures * failures);
    next = now + std::min<std::chrono::milliseconds>(delay, m_settings.retryLast);
  }
  AnnounceCounts final = m_last;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_final.has_value()) final = *m_final;
  }
  // Skipped when no tracker can know of the torrent, or when a pause has already sent its
  // "stopped".
  if (m_started) {
    TrackerReply reply;
    Announce(AnnounceEvent::kStopped, final, m_settings.stopTimeoutMs, &reply);
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  // Set as the last step, so that once Ended() is true no hook runs any more and the destructor's
  // join is short.
  m_ended = true;
}

}  // namespace Shared::BitTorrent
