/*
 * Fetches runs of pieces from one HTTP seed with libcurl and hands each finished piece to the
 * owning set. Loop picks a run, Fetch has Plan cut it into byte ranges and requests them in order
 * into one RunBuffer; Judge turns each HTTP status into an Outcome, and Settle decides whether the
 * loop goes on. With a pipeline depth above 0 and a URL that ParseHttpUrl accepts, LoopPipelined
 * takes over and uses the same Plan, Judge, Settle and NoteRequest. A picked piece must go back to
 * the set through either Deliver or Release.
 */
#include "agent/download/internal/DirectSeedConnection.h"

#include <libtorrent/torrent_status.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Shared::BitTorrent {
namespace {

namespace lt = libtorrent;
using Clock = std::chrono::steady_clock;

// The wait after an error status whose Retry-After is missing, not positive, or not a number (an
// HTTP date reads as 0).
constexpr std::chrono::seconds kDefaultRetryAfter{300};

// Steady time, so a change of the wall clock cannot distort an interval; only differences between
// two values mean anything.
int64_t NowMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
      .count();
}

bool EndsWithSlash(const std::string& text) {
  return !text.empty() && text.back() == '/';
}

// A single-file torrent names its one file by the torrent's name alone; a torrent of a folder is
// a multi-file torrent even when the folder holds one file, and its files lie below the
// folder's name (libtorrent keeps no flag of its own for it).
bool IsSingleFile(const lt::file_storage& files) {
  // A folder "pack" holding one file has the path "pack/a.bin", which differs from the name
  // "pack", so it counts as multi-file.
  return files.num_files() == 1 && files.file_path(lt::file_index_t(0)) == files.name();
}

// The path of a URL ("" for "http://host" and "http://host:port").
std::string PathOf(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  return slash == std::string::npos ? std::string() : url.substr(slash);
}

// Also takes off the line end that libcurl leaves on header lines. Text of blanks only becomes
// empty: npos + 1 wraps to 0, so the second erase starts at the front.
std::string Trimmed(std::string text) {
  text.erase(0, text.find_first_not_of(" \t"));
  text.erase(text.find_last_not_of(" \t\r\n") + 1);
  return text;
}


struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

void DirectSeeds::Connection::Loop() {
  // Settle repeats this lookup after each retry wait, for both kinds of loop.
  m_proxy = Vedev::SystemProxyForUrl(url);
  HttpTarget target;
  // The parsed target serves only as a test here; LoopPipelined parses the URL of every slice
  // itself.
  if (m_set.m_settings.pipelineDepth > 0 && ParseHttpUrl(url, &target)) {
    LoopPipelined();
    return;
  }
  while (!Cancelled()) {
    const std::vector<int32_t> pieces = m_set.Pick(*this);
    if (pieces.empty()) {
      if (m_set.Sleep(m_set.m_settings.idleWait)) break;
      continue;
    }
    RunBuffer data(*m_set.m_info, pieces);
    const Answer answer = Fetch(pieces, &data);
    if (answer.outcome != Outcome::kData) {
      // One failed range gives back the whole run, even pieces whose bytes had all arrived;
      // nothing of it was delivered yet.
      m_set.Release(pieces);
      if (!Settle(answer)) break;
      continue;
    }
    for (size_t i = 0; i < pieces.size(); ++i) {
      m_set.Deliver(*this, pieces[i], std::move(data.Piece(i)));
    }
  }
}

// True means the caller may pick again, false that this connection's loop must end. The caller
// releases its pieces first, since a retry sleeps here and would hold them meanwhile.
bool DirectSeeds::Connection::Settle(const Answer& answer) {
  switch (answer.outcome) {
    case Outcome::kData:
      return true;
    case Outcome::kStopped:
      return false;
    case Outcome::kRedirect:
      m_set.Replace(*this, answer.location);
      return false;
    case Outcome::kEnd:
      ended = true;
      return false;
    case Outcome::kRetry:
      break;
  }
  if (m_set.Sleep(answer.wait)) return false;
  m_proxy = Vedev::SystemProxyForUrl(url);
  return true;
}

void DirectSeeds::Connection::NoteRequest() {
  const int64_t now = NowMicroseconds();
  // Before the first request m_lastRequestUs is 0 and the difference is meaningless; the flag
  // tells NextRequestInterval so. Microseconds become milliseconds by the division.
  averageIntervalMs = NextRequestInterval(averageIntervalMs.load(), m_lastRequestUs != 0,
                                          (now - m_lastRequestUs) / 1000);
  m_lastRequestUs = now;
}

std::string DirectSeeds::Connection::FileUrl(lt::file_index_t file,
                                             std::string* escapedPath) const {
  const lt::file_storage& files = m_set.m_info->orig_files();
  std::string base = url;
  if (IsSingleFile(files)) {
    const std::string path = PathOf(base);
    if (path.empty()) {
      base += "/" + EscapePath(m_set.m_info->name());
    } else if (EndsWithSlash(path)) {
      base += EscapePath(m_set.m_info->name());
    }
    escapedPath->clear();
    return base;
  }
  if (!EndsWithSlash(base)) base += "/";
  *escapedPath = EscapePath(files.file_path(file, ""));
  return base + *escapedPath;
}

// `pieces` must be non-empty and consecutive: only the first index and the summed size go into the
// mapping. The sizes are summed one by one because the torrent's last piece may be shorter.
std::vector<DirectSeeds::Connection::Slice> DirectSeeds::Connection::Plan(
    const std::vector<int32_t>& pieces) const {
  const lt::file_storage& files = m_set.m_info->orig_files();
  int64_t size = 0;
  for (const int32_t piece : pieces) size += m_set.m_info->piece_size(lt::piece_index_t(piece));
  const std::vector<lt::file_slice> parts = files.map_block(
      lt::piece_index_t(pieces.front()), 0, static_cast<int>(std::min<int64_t>(size, INT32_MAX)));
  std::vector<Slice> slices;
  for (const lt::file_slice& part : parts) {
    Slice slice;
    slice.size = part.size;
    const auto index = static_cast<size_t>(static_cast<int>(part.file_index));
    // Padding holds only zeros, so it is filled in locally and never requested. m_alignment may
    // have fewer entries than there are files, hence the bound check.
    slice.zeros = (index < m_set.m_alignment.size() && m_set.m_alignment[index]) ||
                  files.pad_file_at(part.file_index) || part.size <= 0;
    if (!slice.zeros) {
      slice.fileUrl = FileUrl(part.file_index, &slice.escapedPath);
      slice.first = part.offset;
      if (IsSingleFile(files)) slice.first = files.file_offset(part.file_index) + part.offset;
      // HTTP ranges include their last byte: offset 16384 with size 16384 gives 16384-32767.
      slice.last = slice.first + part.size - 1;
    }
    slices.push_back(std::move(slice));
  }
  return slices;
}

DirectSeeds::Connection::Answer DirectSeeds::Connection::Fetch(const std::vector<int32_t>& pieces,
                                                               RunBuffer* data) {
  // Slices are appended strictly in torrent order, zeros included, because the buffer places bytes
  // by arrival. The first failure ends the run.
  for (const Slice& slice : Plan(pieces)) {
    if (slice.zeros) {
      data->Append(nullptr, static_cast<size_t>(slice.size));
      continue;
    }
    Answer answer = Request(slice.fileUrl, slice.escapedPath, slice.first, slice.last, data);
    if (answer.outcome != Outcome::kData) return answer;
  }
  return Answer{};
}

DirectSeeds::Connection::Answer DirectSeeds::Connection::Request(const std::string& fileUrl,
                                                                 const std::string& escapedPath,
                                                                 int64_t first, int64_t last,
                                                                 RunBuffer* out) {
  // State shared with the curl callbacks, which are plain function pointers and capture nothing.
  // It lives on the stack, so it is valid only until curl_easy_perform returns.
  struct Transfer {
    DirectSeeds* set = nullptr;
    Connection* seed = nullptr;
    CURL* curl = nullptr;
    RunBuffer* out = nullptr;
    int64_t capacity = 0;
    int64_t received = 0;
    std::string statusLine;
    std::map<std::string, std::string> headers;  // names in lower case
  } transfer;
  transfer.set = &m_set;
  transfer.seed = this;
  transfer.curl = m_curl.get();
  transfer.out = out;
  transfer.capacity = last - first + 1;

  CURL* curl = m_curl.get();
  if (curl == nullptr) return Answer{Outcome::kEnd, "no HTTP client", {}, {}};
  // Drops the last request's options, with their pointers to a Transfer that is gone, but keeps
  // the handle's open connections for reuse.
  curl_easy_reset(curl);
  const std::string range = std::to_string(first) + "-" + std::to_string(last);
  const std::string proxy = m_proxy.type == Vedev::ProxyRecord::Type::kHttp
                                ? "http://" + m_proxy.hostname + ":" + std::to_string(m_proxy.port)
                                : std::string();
  std::unique_ptr<curl_slist, ListDeleter> list;
  for (const std::string& header : headers) {
    // Append returns the head of the list, so ownership is released first and taken back, and
    // reset does not free nodes still in use.
    list.reset(curl_slist_append(list.release(), header.c_str()));
  }
  curl_easy_setopt(curl, CURLOPT_URL, fileUrl.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
  // An empty proxy text keeps the environment's proxy variables out: the lookup decided.
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
  // A redirect has to reach Judge, which works out a new base URL for the whole seed and not just
  // for this file.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, m_set.m_settings.userAgent.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(m_set.m_settings.connectTimeout.count()));
  // Gives up when the rate stays below 1 byte per second for the stall time; a slow but moving
  // transfer has no overall time limit.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                   static_cast<long>(m_set.m_settings.stallTimeout.count()));
  // Without this libcurl never calls the progress function, the one place where a running transfer
  // notices a stop.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(
      curl, CURLOPT_XFERINFOFUNCTION,
      +[](void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
        const auto* t = static_cast<Transfer*>(context);
        return t->set->Stopping() || t->seed->ended.load() ? 1 : 0;
      });
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION,
                   +[](char* bytes, size_t size, size_t count, void* context) -> size_t {
                     auto* t = static_cast<Transfer*>(context);
                     const std::string line(bytes, size * count);
                     // A status line starts a new header block, for example after an interim 100
                     // answer; headers of the earlier block must not mix with the final ones.
                     if (line.compare(0, 5, "HTTP/") == 0) {
                       t->statusLine = Trimmed(line);
                       t->headers.clear();
                     } else if (const size_t colon = line.find(':');
                                colon != std::string::npos) {
                       std::string name = line.substr(0, colon);
                       for (char& c : name) c = static_cast<char>(std::tolower(c));
                       t->headers[name] = Trimmed(line.substr(colon + 1));
                     }
                     return size * count;
                   });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION,
                   +[](char* bytes, size_t size, size_t count, void* context) -> size_t {
                     auto* t = static_cast<Transfer*>(context);
                     // The status is checked per block so that an error page never lands in the
                     // piece data. Returning 0 makes libcurl abort with a write error. With a
                     // capacity of 100 and 90 received, a block of 20 is refused whole.
                     long status = 0;
                     curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
                     const auto length = static_cast<int64_t>(size * count);
                     // Only a partial answer carries data; more than was asked is refused.
                     if (status != 206 || t->received + length > t->capacity) return 0;
                     t->out->Append(bytes, static_cast<size_t>(length));
                     t->received += length;
                     t->set->Count(*t->seed, length);
                     return size * count;
                   });

  NoteRequest();
  const CURLcode result = curl_easy_perform(curl);
  // Comes first because a transfer aborted by the progress function would otherwise look like a
  // network error and be retried.
  if (m_set.Stopping() || ended.load()) return Answer{Outcome::kStopped, {}, {}, {}};
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  const auto header = [&](const char* name) {
    const auto found = transfer.headers.find(name);
    return found != transfer.headers.end() ? found->second : std::string();
  };

  // No status line arrived at all, as when the connection failed, so there is nothing to judge.
  if (status == 0) {
    Log(fileUrl, curl_easy_strerror(result));
    return Answer{Outcome::kRetry, curl_easy_strerror(result), {}, m_set.m_settings.retryWait};
  }
  // Judged before `result` is looked at: a refused body makes libcurl report a write error, while
  // the status holds the real cause.
  const Answer judged =
      Judge(status, transfer.statusLine, header, fileUrl, escapedPath, first, last);
  if (judged.outcome != Outcome::kData) return judged;
  // The range was right but the body was cut or too long. Bytes already appended are discarded
  // with the caller's buffer.
  if (result != CURLE_OK || transfer.received != transfer.capacity) {
    const std::string reason = result != CURLE_OK ? curl_easy_strerror(result) : "short answer";
    Log(fileUrl, reason);
    return Answer{Outcome::kRetry, reason, {}, m_set.m_settings.retryWait};
  }
  return Answer{};
}

DirectSeeds::Connection::Answer DirectSeeds::Connection::Judge(
    long status, const std::string& statusLine,
    const std::function<std::string(const char*)>& header, const std::string& fileUrl,
    const std::string& escapedPath, int64_t first, int64_t last) {
  if (status >= 300 && status <= 399) {
    std::string location = header("location");
    if (location.empty()) {
      Log(fileUrl, "missing location header");
      return Answer{Outcome::kEnd, "missing location header", {}, {}};
    }
    if (!escapedPath.empty()) {
      const size_t at = location.rfind(escapedPath);
      if (at == std::string::npos) {
        Log(fileUrl, "invalid redirection");
        return Answer{Outcome::kEnd, "invalid redirection", {}, {}};
      }
      location.erase(at);
    }
    Log(fileUrl, "redirecting to " + location);
    return Answer{Outcome::kRedirect, "redirecting", location, {}};
  }
  if (status == 206) {
    long long a = -1;
    long long b = -1;
    const std::string contentRange = header("content-range");
    // The total after "/" is ignored: "bytes 0-99/500" reads as 0 and 99. An unreadable range ends
    // the seed, whereas a readable but different one is only retried.
    if (std::sscanf(contentRange.c_str(), "bytes %lld-%lld", &a, &b) != 2 || a < 0 || b < a) {
      Log(fileUrl, "Server returned invalid range values.");
      return Answer{Outcome::kEnd, "Server returned invalid range values.", {}, {}};
    }
    if (a != first || b != last) {
      Log(fileUrl, "HTTP error");
      return Answer{Outcome::kRetry, "HTTP error", {}, m_set.m_settings.retryWait};
    }
    return Answer{};
  }
  // A plain 200 carries the file from its start, not the range asked for, so the seed is of no use
  // for pieces.
  if (status >= 200 && status <= 299) {
    Log(fileUrl, "Server did not honor range request.");
    return Answer{Outcome::kEnd, "Server did not honor range request.", {}, {}};
  }
  // "120" waits 120 seconds; this covers client and server errors alike, so a 404 is also retried
  // later.
  const long retryAfter = std::strtol(header("retry-after").c_str(), nullptr, 10);
  const std::chrono::milliseconds wait =
      retryAfter > 0 ? std::chrono::milliseconds(std::chrono::seconds(retryAfter))
                     : std::chrono::milliseconds(kDefaultRetryAfter);
  // "HTTP/1.1 503 Service Unavailable" gives "503 Service Unavailable".
  std::string reason = statusLine;
  const size_t blank = reason.find(' ');
  // A status line without a blank, or an empty one, falls back to the bare number.
  reason = blank != std::string::npos ? reason.substr(blank + 1) : std::to_string(status);
  Log(fileUrl, reason);
  return Answer{Outcome::kRetry, reason, {}, wait};
}

}  // namespace Shared::BitTorrent
