// Direct web seeds: HTTP servers that hold a torrent's files below a base URL and answer byte
// range requests for them (the torrent's "direct download" list). They are fetched beside the
// BitTorrent peers, each by a connection of our own on a thread of its own, and the pieces they
// give go to libtorrent through add_piece, which checks each piece's hash like any other. The
// web seeds of the torrent's own list ("url-list") that the system sends through a proxy are
// fetched here too (the downloader takes them from libtorrent, whose web seeds ignore the system
// proxy); the others stay libtorrent's.
//
// A connection asks for the wanted pieces that are missing, in the torrent's order (highest
// download priority first, then piece index), skipping the pieces another direct seed of the
// torrent is fetching and those it was banned from; one request covers a run of up to 1 MiB of
// consecutive pieces and is split into one request per file it touches:
//   single-file torrent: the URL as given, with the torrent's name appended when its path is
//                        empty or ends with "/"; Range in torrent offsets;
//   multi-file torrent:  the URL with a final "/" and the file's escaped path; Range in file
//                        offsets.
// Files of type "alignment" (and libtorrent's pad files) are never requested: their bytes are
// zeros. A run that touches only alignment files sends nothing.
// A plain "http://" seed gets several requests sent ahead on one kept-alive connection, their
// answers read in order (DirectSeedConnection.h); a run's pieces go to the torrent only once
// every answer of the run came whole.
//
// Answers: only 206 (partial content) with the Content-Range asked for gives data; its body
// must be the whole range. A 200 answer ends the seed ("Server did not honor range request."),
// so does a 206 whose range runs backwards ("Server returned invalid range values."). A
// redirect replaces the seed by a direct seed for the location (the requested file path cut
// off, the same extra headers); a redirect without a location or one that does not hold the
// file path ends the seed. Another status holds the seed back for its Retry-After seconds (300
// when not positive); a failed connection for the retry wait. Every such end or hold is logged
// as "Http request error occurred (%s): %s" with the URL of the file and the reason. The chunked
// transfer coding is decoded.
//
// The torrent's download limit (libtorrent's own limit holds back only its peers) holds back
// the seeds' bytes together: a connection that received more than the limit allows since it was
// set waits before it reads on, and a changed limit counts from the moment it changes.
//
// A piece that fails its hash check is not asked of the seed that gave it again for the ban
// duration (UrlSeedBanDuration minutes). Each connection takes the proxy the system names for
// its URL (SystemProxy.h), looked up afresh whenever it connects; through a proxy the request
// line carries the whole URL. The bytes received count as the torrent's direct download, and
// each connection keeps the running average of the time between its requests.
//
// Threads: one per seed; the set's operations may come from any thread. Stop ends every
// connection (a transfer under way is abandoned within about a second) and the destructor
// joins them.
#pragma once

#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "agent/download/internal/DirectSeedSettings.h"

namespace Shared::BitTorrent {

// Bytes counted with their rate: the bytes of the last whole second.
class ByteMeter {
 public:
  void Add(int64_t bytes);
  int64_t Rate() const;
  std::atomic<int64_t> total{0};

 private:
  mutable std::mutex m_mutex;
  std::pair<int64_t, int64_t> m_current{0, 0};   // (second, bytes); guarded by m_mutex
  std::pair<int64_t, int64_t> m_previous{0, 0};  // guarded by m_mutex
};

class DirectSeeds {
 public:
  // What one connection did, for its owner's log and tests.
  struct Report {
    std::string url;     // the seed's URL as given
    std::string reason;  // the log line's reason
  };
  // The indexes of the files that hold no data on any server (type "alignment").
  DirectSeeds(std::shared_ptr<const libtorrent::torrent_info> info, libtorrent::torrent_handle handle,
              std::vector<bool> alignmentFiles, DirectSeedSettings settings,
              std::function<void(const std::string& line)> log);
  ~DirectSeeds();
  DirectSeeds(const DirectSeeds&) = delete;
  DirectSeeds& operator=(const DirectSeeds&) = delete;

  // Starts a connection for `url` unless one for that URL exists; `headers` go with each
  // request ("Cookie: ...").
  void Add(const std::string& url, std::vector<std::string> headers = {});
  // Ends the connection for `url` (without waiting for it); its pieces in flight are free again.
  // A later Add of the URL starts a new one.
  void Remove(const std::string& url);
  // Ends every connection (without waiting for them).
  void Stop();
  // The torrent's download limit in bytes per second; 0 or less: none.
  void SetDownloadLimit(int64_t bytesPerSecond);
  // The download limit of the live connection for `url` alone, in bytes per second; 0 or less:
  // none. It holds besides the torrent's limit.
  void SetConnectionLimit(const std::string& url, int64_t bytesPerSecond);
  // The limit each connection added from now on starts with (0 or less: none).
  void SetNewConnectionLimit(int64_t bytesPerSecond);
  // The live connection's own limit (0: none); -1 when no live connection has the URL.
  int64_t ConnectionLimit(const std::string& url) const;
  // The URLs of the live connections, in the order they were added.
  std::vector<std::string> Urls() const;

  // The torrent's news: a piece had or one that failed its hash check.
  void OnPieceFinished(int32_t piece);
  void OnHashFailed(int32_t piece);

  // What each live connection did, for the statistics report.
  struct Figures {
    std::string host;  // the seed URL's host (and port)
    int64_t rate = 0;
    int64_t total = 0;
    int64_t requestIntervalMs = 0;
    int64_t exclusions = 0;  // pieces banned after a failed hash check, still in force
  };
  std::vector<Figures> ConnectionFigures() const;

  int64_t TotalBytes() const { return m_bytes.total.load(); }
  // The bytes of the last whole second, per second.
  int64_t Rate() const { return m_bytes.Rate(); }
  // The running average of the time between requests of the connection for `url`, in ms; 0
  // until it sent two.
  int64_t AverageRequestIntervalMs(const std::string& url) const;

 private:
  class Connection;
  friend class Connection;

  // What the torrent said of its pieces when last asked. Asking is a round trip to libtorrent's
  // network thread that waits behind its work, so the connections share one answer for a short
  // while; the pieces they take stay in flight until an answer shows them had.
  struct View {
    bool idle = true;  // paused, checking, finished or gone: nothing to ask for
    libtorrent::typed_bitfield<libtorrent::piece_index_t> have;
    std::vector<libtorrent::download_priority_t> priorities;
    std::chrono::steady_clock::time_point taken;
  };
  // The shared answer, asked afresh when it is older than its life or when `fresh`.
  std::shared_ptr<const View> CurrentView(bool fresh);

  // The next run of pieces for `seed` (empty: none now), marked as being fetched.
  std::vector<int32_t> Pick(Connection& seed);
  std::vector<int32_t> PickFrom(const View& view, Connection& seed);
  void Release(const std::vector<int32_t>& pieces);
  void Deliver(Connection& seed, int32_t piece, std::vector<char> data);
  void Replace(Connection& seed, const std::string& location);
  void Count(Connection& seed, int64_t bytes);
  // Holds the calling connection back until the bytes received are within the download limit.
  void Pace(int64_t bytes);
  // The same for the connection's own limit.
  void PaceConnection(Connection& seed, int64_t bytes);
  bool Stopping() const { return m_stopping.load(); }
  // Waits up to `wait`; true when the set is stopping.
  bool Sleep(std::chrono::milliseconds wait);

  const std::shared_ptr<const libtorrent::torrent_info> m_info;
  const libtorrent::torrent_handle m_handle;
  const std::vector<bool> m_alignment;
  const DirectSeedSettings m_settings;
  const std::function<void(const std::string&)> m_log;

  std::mutex m_viewMutex;  // one question at a time
  std::shared_ptr<const View> m_view;  // guarded by m_viewMutex

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::vector<std::unique_ptr<Connection>> m_seeds;      // guarded by m_mutex
  // The pieces being fetched, since when.
  std::map<int32_t, std::chrono::steady_clock::time_point> m_inFlight;  // guarded by m_mutex
  // Who gave each piece it delivered and the hash check has not judged yet.
  std::map<int32_t, Connection*> m_delivered;  // guarded by m_mutex
  std::atomic<bool> m_stopping{false};
  ByteMeter m_bytes;
  std::atomic<int64_t> m_limit{0};  // bytes per second; 0: none
  std::atomic<int64_t> m_newConnectionLimit{0};  // bytes per second; 0: none
  // When the bytes received so far are paid for at the limit.
  std::chrono::steady_clock::time_point m_paidUntil;  // guarded by m_mutex
};

// The request interval average after a request `intervalMs` after the previous one.
int64_t NextRequestInterval(int64_t average, bool hadRequest, int64_t intervalMs);
// "%XX" for every byte of `path` but letters, digits, "-._~" and "/".
std::string EscapePath(const std::string& path);

}  // namespace Shared::BitTorrent
