// One direct web seed of a set (DirectSeeds.h): its thread, the way it asks for runs of pieces
// and how it judges the answers.
//
// A plain "http://" seed (a host name or IPv4 address, straight or through an HTTP proxy) is
// asked over one kept-alive connection of our own (RangeConnection.h) with requests sent ahead:
// the first request of a connection goes alone, and once an answer showed that the server keeps
// the connection, up to `pipelineDepth` requests are unanswered at a time, their answers read in
// order. A connection that ends between answers (the server closed it, or said "Connection:
// close") or in the middle of one after it had answered whole ones is opened again at once and
// the requests not yet answered are sent again on it; the bytes of a cut answer are dropped
// first, so nothing but whole answers reaches a piece. Once a server ended a connection, the
// next ones carry no more requests than it answered on it (a server that closes with requests
// unread resets the connection, which destroys the answers still in its send queue). A server
// that leaves requests sent ahead unanswered (it read them with the one before and forgot them)
// is asked one request at a time from then on, after `pipelineStallWait`. While a download limit holds the seed back, requests
// are not sent ahead: the answers would only wait in the pipe. Every other failure releases the
// pieces in flight and ends or holds the seed as DirectSeeds.h says.
//
// Other seeds ("https://", bracketed addresses) are asked with libcurl, one request after the
// answer to the one before on the connection it keeps alive.
//
// Threads: the connection's own; the public fields are read by the set under its mutex or as
// atomics.
#pragma once

#include <curl/curl.h>
#include <libtorrent/torrent_info.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "agent/download/internal/DirectSeeds.h"
#include "agent/download/internal/RangeConnection.h"
#include "agent/download/internal/SystemProxy.h"

namespace Shared::BitTorrent {

// The bytes of a run of pieces as they arrive, gathered straight into one buffer per piece, each
// the piece's size: they go to the torrent as they are, neither cleared first nor copied again.
class RunBuffer {
 public:
  RunBuffer(const libtorrent::torrent_info& info, const std::vector<int32_t>& pieces) {
    m_pieces.resize(pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
      m_pieces[i].reserve(
          static_cast<size_t>(info.piece_size(libtorrent::piece_index_t(pieces[i]))));
    }
  }
  // Appends `length` bytes, or as many zeros when `bytes` is null.
  void Append(const char* bytes, size_t length) {
    while (length > 0 && m_current < m_pieces.size()) {
      std::vector<char>& piece = m_pieces[m_current];
      const size_t room = piece.capacity() - piece.size();
      const size_t count = std::min(room, length);
      if (bytes != nullptr) {
        piece.insert(piece.end(), bytes, bytes + count);
        bytes += count;
      } else {
        piece.resize(piece.size() + count);
      }
      length -= count;
      if (piece.size() == piece.capacity()) ++m_current;
    }
  }
  // Where the next byte goes, and a way back to it: the bytes appended since are dropped.
  std::pair<size_t, size_t> Mark() const {
    return {m_current, m_current < m_pieces.size() ? m_pieces[m_current].size() : 0};
  }
  void Rollback(std::pair<size_t, size_t> mark) {
    for (size_t i = mark.first; i < m_pieces.size(); ++i) {
      m_pieces[i].resize(i == mark.first ? mark.second : 0);
    }
    m_current = mark.first;
  }
  std::vector<char>& Piece(size_t index) { return m_pieces[index]; }

 private:
  std::vector<std::vector<char>> m_pieces;
  size_t m_current = 0;  // the piece the next byte goes to
};

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

class DirectSeeds::Connection {
 public:
  using Clock = std::chrono::steady_clock;

  Connection(DirectSeeds& set, std::string url, std::vector<std::string> headers)
      : url(std::move(url)), headers(std::move(headers)), m_set(set) {}
  ~Connection() {
    if (m_thread.joinable()) m_thread.join();
  }
  void Start() {
    m_thread = std::thread([this] { Loop(); });
  }

  const std::string url;
  const std::vector<std::string> headers;
  std::atomic<bool> ended{false};
  std::atomic<int64_t> averageIntervalMs{0};
  // This connection's own download limit in bytes per second (0: none), and when the bytes it
  // received so far are paid for at it.
  std::atomic<int64_t> limit{0};
  Clock::time_point paidUntil;  // guarded by the set's mutex
  ByteMeter bytes;
  std::map<int32_t, Clock::time_point> banned;  // guarded by the set's mutex

 private:
  enum class Outcome { kData, kRetry, kEnd, kRedirect, kStopped };
  struct Answer {
    Outcome outcome = Outcome::kData;
    std::string reason;
    std::string location;
    std::chrono::milliseconds wait{0};
  };
  // One part of a run: a range of one file, or bytes that no server holds (zeros).
  struct Slice {
    bool zeros = false;
    int64_t size = 0;
    std::string fileUrl;
    std::string escapedPath;  // what a redirect must hold
    int64_t first = 0;
    int64_t last = 0;
    bool sentAhead = false;  // sent while an earlier request was unanswered
  };
  // A run of pieces in the pipe: its parts, those whose bytes are in `data` and those asked on
  // the present connection.
  struct Run {
    std::vector<int32_t> pieces;
    std::unique_ptr<RunBuffer> data;
    std::vector<Slice> slices;
    size_t done = 0;
    size_t sent = 0;
  };

  void Loop();
  // The runs of the seed over our own connection (DirectSeedPipeline.cc).
  void LoopPipelined();
  std::vector<Slice> Plan(const std::vector<int32_t>& pieces) const;
  Answer Fetch(const std::vector<int32_t>& pieces, RunBuffer* data);
  Answer Request(const std::string& fileUrl, const std::string& escapedPath, int64_t first,
                 int64_t last, RunBuffer* out);
  // What an answer's head says: kData for a 206 with the range asked for, else why not.
  Answer Judge(long status, const std::string& statusLine,
               const std::function<std::string(const char*)>& header, const std::string& fileUrl,
               const std::string& escapedPath, int64_t first, int64_t last);
  // The request line's URL of a file slice, and the escaped path a redirect must hold.
  std::string FileUrl(libtorrent::file_index_t file, std::string* escapedPath) const;
  void Log(const std::string& fileUrl, const std::string& reason) {
    if (m_set.m_log) m_set.m_log("Http request error occurred (" + fileUrl + "): " + reason);
  }
  // Counts a request sent now in the average interval.
  void NoteRequest();
  // Acts on an answer that gave no data: true when the loop goes on.
  bool Settle(const Answer& answer);
  bool Cancelled() const { return m_set.Stopping() || ended.load(); }

  DirectSeeds& m_set;
  std::thread m_thread;
  std::unique_ptr<CURL, CurlDeleter> m_curl{curl_easy_init()};
  Vedev::ProxyRecord m_proxy;
  int64_t m_lastRequestUs = 0;
};

}  // namespace Shared::BitTorrent
