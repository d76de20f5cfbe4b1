/*
 * Shares the missing pieces of one torrent among a set of URL connections and feeds what they
 * fetch into libtorrent. Pick chooses a run of pieces and marks it in flight, Count holds the
 * fetching thread to the rate limits, Deliver gives a piece to the torrent, and OnPieceFinished or
 * OnHashFailed settles who answers for it. m_mutex guards the connection list, the in-flight and
 * delivered maps, the bans and the pacing times. The torrent's status is queried under m_viewMutex
 * instead, so a slow answer does not hold up the rest.
 */
#include "agent/download/internal/DirectSeeds.h"

#include <curl/curl.h>
#include <libtorrent/torrent_status.hpp>

#include <algorithm>
#include <cstring>
#include <exception>

#include "agent/download/internal/DirectSeedConnection.h"

namespace Shared::BitTorrent {
namespace {

namespace lt = libtorrent;
using Clock = std::chrono::steady_clock;

// An entry of the in-flight list older than this is taken for lost (its piece may be asked again).
constexpr std::chrono::seconds kInFlightLimit{120};
// How long the connections share the torrent's answer on its pieces and their priorities.
constexpr std::chrono::milliseconds kViewLife{50};

}  // namespace

// An average of 0 stands for "none yet". The first request leaves it at 0, the second sets it to
// the plain interval, and later ones halve the distance: average 400 and interval 200 give 300,
// then interval 100 gives 200.
int64_t NextRequestInterval(int64_t average, bool hadRequest, int64_t intervalMs) {
  if (average != 0) return (average + intervalMs) / 2;
  return hadRequest ? intervalMs : 0;
}

// Slashes stay, so a whole path can be passed. A percent sign is escaped too, so the input must
// not be escaped already: "a b" becomes "a%20b", but "a%20b" becomes "a%2520b".
std::string EscapePath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (const char c : path) {
    // A plain char may be negative for bytes above 127, and the shift below would then index
    // before kHex. As unsigned, 0xC3 gives 12 and 3, hence "%C3".
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') || std::strchr("-._~/", c) != nullptr) {
      escaped += c;
    } else {
      escaped += '%';
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 15];
    }
  }
  return escaped;
}

DirectSeeds::DirectSeeds(std::shared_ptr<const lt::torrent_info> info, lt::torrent_handle handle,
                         std::vector<bool> alignmentFiles, DirectSeedSettings settings,
                         std::function<void(const std::string&)> log)
    : m_info(std::move(info)),
      m_handle(std::move(handle)),
      m_alignment(std::move(alignmentFiles)),
      m_settings(std::move(settings)),
      m_log(std::move(log)) {
  // curl's global set-up must happen once per process and before the first transfer, however many
  // torrents have such an object.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

DirectSeeds::~DirectSeeds() {
  Stop();
  std::vector<std::unique_ptr<Connection>> seeds;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The connections are moved out under the lock but destroyed after it: their threads take
    // m_mutex in Pick, Release or Pace, so joining them while holding it would deadlock.
    seeds.swap(m_seeds);
  }
  seeds.clear();  // joins each thread
}

void DirectSeeds::Add(const std::string& url, std::vector<std::string> headers) {
  if (url.empty() || Stopping()) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& seed : m_seeds) {
    // Only a live connection counts as a duplicate, so a URL that was removed or replaced can be
    // added again.
    if (seed->url == url && !seed->ended.load()) return;
  }
  m_seeds.push_back(std::make_unique<Connection>(*this, url, std::move(headers)));
  // The limit and pay time are set before Start, because the new thread may read them at once.
  m_seeds.back()->limit = m_newConnectionLimit.load();
  m_seeds.back()->paidUntil = Clock::now();
  m_seeds.back()->Start();
}

void DirectSeeds::Remove(const std::string& url) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& seed : m_seeds) {
      // Only the flag is set. The object stays in the list, since its thread may still be running
      // and m_delivered may hold a plain pointer to it.
      if (seed->url == url) seed->ended = true;
    }
  }
  m_wake.notify_all();
}

void DirectSeeds::SetConnectionLimit(const std::string& url, int64_t bytesPerSecond) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& seed : m_seeds) {
      if (seed->url != url || seed->ended.load()) continue;
      seed->limit = std::max<int64_t>(bytesPerSecond, 0);
      // Dropping the time owed under the old limit lets a raised limit take effect at once.
      seed->paidUntil = Clock::now();
    }
  }
  m_wake.notify_all();
}

void DirectSeeds::SetNewConnectionLimit(int64_t bytesPerSecond) {
  // Read by Add only, so connections that already exist keep their limit. 0 means unlimited, and
  // negative values become 0.
  m_newConnectionLimit = std::max<int64_t>(bytesPerSecond, 0);
}

int64_t DirectSeeds::ConnectionLimit(const std::string& url) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& seed : m_seeds) {
    if (seed->url == url && !seed->ended.load()) return seed->limit.load();
  }
  // -1 tells an unknown or ended URL from an unlimited one, which answers 0.
  return -1;
}

void DirectSeeds::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Set under the mutex so that no waiter can test its condition, miss the change and then sleep
    // through the notification.
    m_stopping = true;
  }
  m_wake.notify_all();
}

std::vector<std::string> DirectSeeds::Urls() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::string> urls;
  for (const auto& seed : m_seeds) {
    if (!seed->ended.load()) urls.push_back(seed->url);
  }
  return urls;
}

int64_t DirectSeeds::AverageRequestIntervalMs(const std::string& url) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& seed : m_seeds) {
    if (seed->url == url) return seed->averageIntervalMs.load();
  }
  return 0;
}

std::shared_ptr<const DirectSeeds::View> DirectSeeds::CurrentView(bool fresh) {
  std::lock_guard<std::mutex> lock(m_viewMutex);
  const Clock::time_point now = Clock::now();
  // Callers that queue on m_viewMutex during a query find its result here and share it, instead of
  // each asking the torrent.
  if (!fresh && m_view != nullptr && now - m_view->taken < kViewLife) return m_view;
  auto view = std::make_shared<View>();
  view->taken = now;
  try {
    lt::torrent_status status = m_handle.status(lt::torrent_handle::query_pieces);
    view->idle = (status.flags & lt::torrent_flags::paused) || status.is_seeding ||
                 status.is_finished || status.state == lt::torrent_status::checking_files ||
                 status.state == lt::torrent_status::checking_resume_data;
    if (!view->idle) {
      view->have = std::move(status.pieces);
      view->priorities = m_handle.get_piece_priorities();
    }
  } catch (const std::exception&) {
    // The handle throws when its torrent is gone; the connections then find nothing to do, as with
    // a paused torrent.
    view->idle = true;
  }
  m_view = view;
  return view;
}

std::vector<int32_t> DirectSeeds::Pick(Connection& seed) {
  const Clock::time_point asked = Clock::now();
  std::shared_ptr<const View> view = CurrentView(false);
  if (view->idle) return {};
  // True when the view was taken before this call. A view made during the call is already current,
  // so asking again would gain nothing.
  const bool shared = view->taken < asked;
  std::vector<int32_t> run = PickFrom(*view, seed);
  // Nothing free in an answer taken earlier: the torrent may want more by now.
  if (run.empty() && shared) {
    view = CurrentView(true);
    if (!view->idle) run = PickFrom(*view, seed);
  }
  return run;
}

std::vector<int32_t> DirectSeeds::PickFrom(const View& view, Connection& seed) {
  const auto& have = view.have;
  const auto& priorities = view.priorities;
  const int32_t count = m_info->num_pieces();
  const Clock::time_point now = Clock::now();
  // Held from the search to the marking at the end, so two connections cannot choose the same
  // piece.
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto it = m_inFlight.begin(); it != m_inFlight.end();) {
    // Pieces the torrent now has leave the in-flight list here, which completes what
    // OnPieceFinished leaves open.
    const bool had = it->first < have.size() && have[lt::piece_index_t(it->first)];
    it = had ? m_inFlight.erase(it) : std::next(it);
  }
  const auto free = [&](int32_t piece) {
    // The range check comes first because the run below also asks about the piece after the last
    // one.
    if (piece >= count || static_cast<size_t>(piece) >= priorities.size()) return false;
    if (priorities[static_cast<size_t>(piece)] == lt::dont_download) return false;
    if (piece < have.size() && have[lt::piece_index_t(piece)]) return false;
    const auto flying = m_inFlight.find(piece);
    if (flying != m_inFlight.end() && now - flying->second < kInFlightLimit) return false;
    const auto ban = seed.banned.find(piece);
    // Bans belong to one connection: a piece this one may not fetch can still be free for another.
    return ban == seed.banned.end() || ban->second <= now;
  };
  int32_t best = -1;
  for (int32_t piece = 0; piece < count; ++piece) {
    if (!free(piece)) continue;
    // The strict comparison keeps the lowest index among equals: priorities 4, 7, 7 choose piece
    // 1.
    if (best < 0 || priorities[static_cast<size_t>(piece)] > priorities[static_cast<size_t>(best)]) {
      best = piece;
    }
  }
  if (best < 0) return {};
  // Whole pieces that fit in one request, but at least one: 10,000,000 bytes with pieces of
  // 4,194,304 give 2.
  const int64_t runPieces = std::max<int64_t>(1, m_settings.requestBytes / m_info->piece_length());
  std::vector<int32_t> run{best};
  // The run must be contiguous and of one priority, so a request does not pull in less wanted
  // pieces while more wanted ones wait.
  while (static_cast<int64_t>(run.size()) < runPieces && free(run.back() + 1) &&
         priorities[static_cast<size_t>(run.back() + 1)] == priorities[static_cast<size_t>(best)]) {
    run.push_back(run.back() + 1);
  }
  for (const int32_t piece : run) m_inFlight[piece] = now;
  return run;
}

void DirectSeeds::Release(const std::vector<int32_t>& pieces) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Without their in-flight mark the pieces can be picked again at once, with no ban.
  for (const int32_t piece : pieces) m_inFlight.erase(piece);
}

void DirectSeeds::Deliver(Connection& seed, int32_t piece, std::vector<char> data) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Recorded before add_piece, because the hash result may arrive on another thread before that
    // call returns.
    m_delivered[piece] = &seed;
    m_inFlight[piece] = Clock::now();  // until the hash check judged it
  }
  try {
    m_handle.add_piece(lt::piece_index_t(piece), std::move(data));
  } catch (const std::exception&) {
    // The torrent did not take the piece, so no hash result will free it.
    Release({piece});
  }
}

void DirectSeeds::OnPieceFinished(int32_t piece) {
  // The piece passed its check, but the torrent shows it as had only once it is written: it
  // stays in flight until then (Pick drops it).
  std::lock_guard<std::mutex> lock(m_mutex);
  // The connection no longer answers for this piece, so a later failure of it is not charged to
  // it.
  m_delivered.erase(piece);
}

void DirectSeeds::OnHashFailed(int32_t piece) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto found = m_delivered.find(piece);
  // A piece that came from ordinary peers has no entry here, and then no connection is banned.
  if (found != m_delivered.end()) {
    found->second->banned[piece] = Clock::now() + m_settings.banDuration;
    m_delivered.erase(found);
  }
  m_inFlight.erase(piece);
}

void DirectSeeds::Replace(Connection& seed, const std::string& location) {
  // Must precede Add, which would refuse a location equal to the current URL while this connection
  // still counts as live.
  seed.ended = true;
  Add(location, seed.headers);
}

void DirectSeeds::Count(Connection& seed, int64_t bytes) {
  m_bytes.Add(bytes);
  seed.bytes.Add(bytes);
  // Both calls may block the calling thread; that wait is what slows the transfer down.
  Pace(bytes);
  PaceConnection(seed, bytes);
}

void DirectSeeds::SetDownloadLimit(int64_t bytesPerSecond) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_limit = std::max<int64_t>(bytesPerSecond, 0);
    m_paidUntil = Clock::now();
  }
  m_wake.notify_all();
}

void DirectSeeds::Pace(int64_t bytes) {
  if (m_limit.load() <= 0) return;
  std::unique_lock<std::mutex> lock(m_mutex);
  // Read again under the lock: the limit may have become 0 since the quick test, and it is the
  // divisor below.
  const int64_t limit = m_limit.load();
  if (limit <= 0) return;
  // Idle time earns no allowance: a seed that pauses does not burst afterwards.
  m_paidUntil = std::max(m_paidUntil, Clock::now()) +
                std::chrono::microseconds(bytes * 1000000 / limit);
  // m_paidUntil is when all bytes counted so far are paid for. At 1,000,000 bytes per second,
  // 250,000 bytes cost 250 ms; a second connection adding as many at the same moment waits until
  // 500 ms.
  m_wake.wait_until(lock, m_paidUntil,
                    [&] { return m_stopping.load() || m_limit.load() != limit; });
}

void DirectSeeds::PaceConnection(Connection& seed, int64_t bytes) {
  if (seed.limit.load() <= 0) return;
  std::unique_lock<std::mutex> lock(m_mutex);
  const int64_t limit = seed.limit.load();
  if (limit <= 0) return;
  seed.paidUntil = std::max(seed.paidUntil, Clock::now()) +
                   std::chrono::microseconds(bytes * 1000000 / limit);
  m_wake.wait_until(lock, seed.paidUntil, [&] {
    // Unlike the shared limit, this wait also ends when the connection is removed.
    return m_stopping.load() || seed.ended.load() || seed.limit.load() != limit;
  });
}

std::vector<DirectSeeds::Figures> DirectSeeds::ConnectionFigures() const {
  const Clock::time_point now = Clock::now();
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<Figures> figures;
  for (const auto& seed : m_seeds) {
    if (seed->ended.load()) continue;
    Figures entry;
    const size_t scheme = seed->url.find("://");
    const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    // After "https" and its separator the host starts at 8 and runs to the next slash, port
    // included. With no slash the length exceeds the text, and substr takes the rest.
    entry.host = seed->url.substr(start, seed->url.find('/', start) - start);
    entry.rate = seed->bytes.Rate();
    entry.total = seed->bytes.total.load();
    entry.requestIntervalMs = seed->averageIntervalMs.load();
    // Expired bans stay in the map, so only those still running are counted.
    entry.exclusions = std::count_if(seed->banned.begin(), seed->banned.end(),
                                     [&](const auto& ban) { return ban.second > now; });
    figures.push_back(std::move(entry));
  }
  return figures;
}

namespace {

int64_t WholeSecond() {
  return std::chrono::duration_cast<std::chrono::seconds>(Clock::now().time_since_epoch()).count();
}

}  // namespace

// Keeps two one-second buckets. With 300 bytes in second 10 and 200 in second 11, Rate answers 300
// during second 11, 200 during second 12 and 0 from second 13 if nothing more arrives.
void ByteMeter::Add(int64_t bytes) {
  total += bytes;
  const int64_t second = WholeSecond();
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_current.first != second) {
    // After a gap the old bucket is not the second just past, so that second counts as 0.
    m_previous = m_current.first == second - 1 ? m_current : std::make_pair(second - 1, int64_t{0});
    m_current = {second, 0};
  }
  m_current.second += bytes;
}

int64_t ByteMeter::Rate() const {
  const int64_t second = WholeSecond();
  std::lock_guard<std::mutex> lock(m_mutex);
  // The running second is still filling, so the last full one is reported.
  if (m_current.first == second) return m_previous.second;
  if (m_current.first == second - 1) return m_current.second;
  return 0;
}

bool DirectSeeds::Sleep(std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // True when stopping cut the wait short, false when the time ran out. Notifications for limits
  // or removals do not end it.
  return m_wake.wait_for(lock, wait, [this] { return m_stopping.load(); });
}

}  // namespace Shared::BitTorrent
