#include "agent/download/internal/DirectSeeds.h"

#include <curl/curl.h>
#include <libtorrent/torrent_status.hpp>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "agent/download/internal/SystemProxy.h"

namespace Shared::BitTorrent {
namespace {

namespace lt = libtorrent;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kDefaultRetryAfter{300};
// An entry of the in-flight list older than this is taken for lost (its piece may be asked again).
constexpr std::chrono::seconds kInFlightLimit{120};
// How long the connections share the torrent's answer on its pieces and their priorities.
constexpr std::chrono::milliseconds kViewLife{50};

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
  return files.num_files() == 1 && files.file_path(lt::file_index_t(0)) == files.name();
}

// The path of a URL ("" for "http://host" and "http://host:port").
std::string PathOf(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  return slash == std::string::npos ? std::string() : url.substr(slash);
}

std::string Trimmed(std::string text) {
  text.erase(0, text.find_first_not_of(" \t"));
  text.erase(text.find_last_not_of(" \t\r\n") + 1);
  return text;
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

int64_t NextRequestInterval(int64_t average, bool hadRequest, int64_t intervalMs) {
  if (average != 0) return (average + intervalMs) / 2;
  return hadRequest ? intervalMs : 0;
}

std::string EscapePath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (const char c : path) {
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

namespace {

// The bytes of a run of pieces as they arrive, gathered straight into one buffer per piece, each
// the piece's size: they go to the torrent as they are, neither cleared first nor copied again.
class RunBuffer {
 public:
  RunBuffer(const lt::torrent_info& info, const std::vector<int32_t>& pieces) {
    m_pieces.resize(pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
      m_pieces[i].reserve(static_cast<size_t>(info.piece_size(lt::piece_index_t(pieces[i]))));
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
  std::vector<char>& Piece(size_t index) { return m_pieces[index]; }

 private:
  std::vector<std::vector<char>> m_pieces;
  size_t m_current = 0;  // the piece the next byte goes to
};

}  // namespace

// One direct web seed: a thread that asks the seed for runs of pieces until the set stops or the
// seed ends.
class DirectSeeds::Connection {
 public:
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

  void Loop();
  Answer Fetch(const std::vector<int32_t>& pieces, RunBuffer* data);
  Answer Request(const std::string& fileUrl, const std::string& escapedPath, int64_t first,
                 int64_t last, RunBuffer* out);
  // The request line's URL of a file slice, and the escaped path a redirect must hold.
  std::string FileUrl(lt::file_index_t file, std::string* escapedPath) const;
  void Log(const std::string& fileUrl, const std::string& reason) {
    if (m_set.m_log) m_set.m_log("Http request error occurred (" + fileUrl + "): " + reason);
  }

  DirectSeeds& m_set;
  std::thread m_thread;
  std::unique_ptr<CURL, CurlDeleter> m_curl{curl_easy_init()};
  Vedev::ProxyRecord m_proxy;
  int64_t m_lastRequestUs = 0;
};

void DirectSeeds::Connection::Loop() {
  m_proxy = Vedev::SystemProxyForUrl(url);
  while (!m_set.Stopping() && !ended.load()) {
    const std::vector<int32_t> pieces = m_set.Pick(*this);
    if (pieces.empty()) {
      if (m_set.Sleep(m_set.m_settings.idleWait)) break;
      continue;
    }
    RunBuffer data(*m_set.m_info, pieces);
    const Answer answer = Fetch(pieces, &data);
    if (answer.outcome != Outcome::kData) {
      m_set.Release(pieces);
      if (answer.outcome == Outcome::kStopped) break;
      if (answer.outcome == Outcome::kRedirect) {
        m_set.Replace(*this, answer.location);
        break;
      }
      if (answer.outcome == Outcome::kEnd) {
        ended = true;
        break;
      }
      if (m_set.Sleep(answer.wait)) break;
      m_proxy = Vedev::SystemProxyForUrl(url);
      continue;
    }
    for (size_t i = 0; i < pieces.size(); ++i) {
      m_set.Deliver(*this, pieces[i], std::move(data.Piece(i)));
    }
  }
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

DirectSeeds::Connection::Answer DirectSeeds::Connection::Fetch(const std::vector<int32_t>& pieces,
                                                               RunBuffer* data) {
  const lt::file_storage& files = m_set.m_info->orig_files();
  int64_t size = 0;
  for (const int32_t piece : pieces) size += m_set.m_info->piece_size(lt::piece_index_t(piece));
  const std::vector<lt::file_slice> slices = files.map_block(
      lt::piece_index_t(pieces.front()), 0, static_cast<int>(std::min<int64_t>(size, INT32_MAX)));
  for (const lt::file_slice& slice : slices) {
    const auto index = static_cast<size_t>(static_cast<int>(slice.file_index));
    const bool alignment = (index < m_set.m_alignment.size() && m_set.m_alignment[index]) ||
                           files.pad_file_at(slice.file_index);
    if (!alignment && slice.size > 0) {
      std::string escapedPath;
      const std::string fileUrl = FileUrl(slice.file_index, &escapedPath);
      int64_t first = slice.offset;
      if (IsSingleFile(files)) first = files.file_offset(slice.file_index) + slice.offset;
      Answer answer = Request(fileUrl, escapedPath, first, first + slice.size - 1, data);
      if (answer.outcome != Outcome::kData) return answer;
    } else {
      data->Append(nullptr, static_cast<size_t>(slice.size));
    }
  }
  return Answer{};
}

DirectSeeds::Connection::Answer DirectSeeds::Connection::Request(const std::string& fileUrl,
                                                                 const std::string& escapedPath,
                                                                 int64_t first, int64_t last,
                                                                 RunBuffer* out) {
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
  curl_easy_reset(curl);
  const std::string range = std::to_string(first) + "-" + std::to_string(last);
  const std::string proxy = m_proxy.type == Vedev::ProxyRecord::Type::kHttp
                                ? "http://" + m_proxy.hostname + ":" + std::to_string(m_proxy.port)
                                : std::string();
  std::unique_ptr<curl_slist, ListDeleter> list;
  for (const std::string& header : headers) {
    list.reset(curl_slist_append(list.release(), header.c_str()));
  }
  curl_easy_setopt(curl, CURLOPT_URL, fileUrl.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
  // An empty proxy text keeps the environment's proxy variables out: the lookup decided.
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, m_set.m_settings.userAgent.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(m_set.m_settings.connectTimeout.count()));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                   static_cast<long>(m_set.m_settings.stallTimeout.count()));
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

  const int64_t now = NowMicroseconds();
  averageIntervalMs = NextRequestInterval(averageIntervalMs.load(), m_lastRequestUs != 0,
                                          (now - m_lastRequestUs) / 1000);
  m_lastRequestUs = now;
  const CURLcode result = curl_easy_perform(curl);
  if (m_set.Stopping() || ended.load()) return Answer{Outcome::kStopped, {}, {}, {}};
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  const auto header = [&](const char* name) {
    const auto found = transfer.headers.find(name);
    return found != transfer.headers.end() ? found->second : std::string();
  };

  if (status == 0) {
    Log(fileUrl, curl_easy_strerror(result));
    return Answer{Outcome::kRetry, curl_easy_strerror(result), {}, m_set.m_settings.retryWait};
  }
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
    if (std::sscanf(contentRange.c_str(), "bytes %lld-%lld", &a, &b) != 2 || a < 0 || b < a) {
      Log(fileUrl, "Server returned invalid range values.");
      return Answer{Outcome::kEnd, "Server returned invalid range values.", {}, {}};
    }
    if (a != first || b != last) {
      Log(fileUrl, "HTTP error");
      return Answer{Outcome::kRetry, "HTTP error", {}, m_set.m_settings.retryWait};
    }
    if (result != CURLE_OK || transfer.received != transfer.capacity) {
      const std::string reason = result != CURLE_OK ? curl_easy_strerror(result) : "short answer";
      Log(fileUrl, reason);
      return Answer{Outcome::kRetry, reason, {}, m_set.m_settings.retryWait};
    }
    return Answer{};
  }
  if (status >= 200 && status <= 299) {
    Log(fileUrl, "Server did not honor range request.");
    return Answer{Outcome::kEnd, "Server did not honor range request.", {}, {}};
  }
  const long retryAfter = std::strtol(header("retry-after").c_str(), nullptr, 10);
  const std::chrono::milliseconds wait =
      retryAfter > 0 ? std::chrono::milliseconds(std::chrono::seconds(retryAfter))
                     : std::chrono::milliseconds(kDefaultRetryAfter);
  // "HTTP/1.1 503 Service Unavailable" gives "503 Service Unavailable".
  std::string reason = transfer.statusLine;
  const size_t blank = reason.find(' ');
  reason = blank != std::string::npos ? reason.substr(blank + 1) : std::to_string(status);
  Log(fileUrl, reason);
  return Answer{Outcome::kRetry, reason, {}, wait};
}

DirectSeeds::DirectSeeds(std::shared_ptr<const lt::torrent_info> info, lt::torrent_handle handle,
                         std::vector<bool> alignmentFiles, DirectSeedSettings settings,
                         std::function<void(const std::string&)> log)
    : m_info(std::move(info)),
      m_handle(std::move(handle)),
      m_alignment(std::move(alignmentFiles)),
      m_settings(std::move(settings)),
      m_log(std::move(log)) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

DirectSeeds::~DirectSeeds() {
  Stop();
  std::vector<std::unique_ptr<Connection>> seeds;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    seeds.swap(m_seeds);
  }
  seeds.clear();  // joins each thread
}

void DirectSeeds::Add(const std::string& url, std::vector<std::string> headers) {
  if (url.empty() || Stopping()) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& seed : m_seeds) {
    if (seed->url == url && !seed->ended.load()) return;
  }
  m_seeds.push_back(std::make_unique<Connection>(*this, url, std::move(headers)));
  m_seeds.back()->limit = m_newConnectionLimit.load();
  m_seeds.back()->paidUntil = Clock::now();
  m_seeds.back()->Start();
}

void DirectSeeds::Remove(const std::string& url) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& seed : m_seeds) {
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
      seed->paidUntil = Clock::now();
    }
  }
  m_wake.notify_all();
}

void DirectSeeds::SetNewConnectionLimit(int64_t bytesPerSecond) {
  m_newConnectionLimit = std::max<int64_t>(bytesPerSecond, 0);
}

int64_t DirectSeeds::ConnectionLimit(const std::string& url) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& seed : m_seeds) {
    if (seed->url == url && !seed->ended.load()) return seed->limit.load();
  }
  return -1;
}

void DirectSeeds::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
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
    view->idle = true;
  }
  m_view = view;
  return view;
}

std::vector<int32_t> DirectSeeds::Pick(Connection& seed) {
  const Clock::time_point asked = Clock::now();
  std::shared_ptr<const View> view = CurrentView(false);
  if (view->idle) return {};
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
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto it = m_inFlight.begin(); it != m_inFlight.end();) {
    const bool had = it->first < have.size() && have[lt::piece_index_t(it->first)];
    it = had ? m_inFlight.erase(it) : std::next(it);
  }
  const auto free = [&](int32_t piece) {
    if (piece >= count || static_cast<size_t>(piece) >= priorities.size()) return false;
    if (priorities[static_cast<size_t>(piece)] == lt::dont_download) return false;
    if (piece < have.size() && have[lt::piece_index_t(piece)]) return false;
    const auto flying = m_inFlight.find(piece);
    if (flying != m_inFlight.end() && now - flying->second < kInFlightLimit) return false;
    const auto ban = seed.banned.find(piece);
    return ban == seed.banned.end() || ban->second <= now;
  };
  int32_t best = -1;
  for (int32_t piece = 0; piece < count; ++piece) {
    if (!free(piece)) continue;
    if (best < 0 || priorities[static_cast<size_t>(piece)] > priorities[static_cast<size_t>(best)]) {
      best = piece;
    }
  }
  if (best < 0) return {};
  const int64_t runPieces = std::max<int64_t>(1, m_settings.requestBytes / m_info->piece_length());
  std::vector<int32_t> run{best};
  while (static_cast<int64_t>(run.size()) < runPieces && free(run.back() + 1) &&
         priorities[static_cast<size_t>(run.back() + 1)] == priorities[static_cast<size_t>(best)]) {
    run.push_back(run.back() + 1);
  }
  for (const int32_t piece : run) m_inFlight[piece] = now;
  return run;
}

void DirectSeeds::Release(const std::vector<int32_t>& pieces) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const int32_t piece : pieces) m_inFlight.erase(piece);
}

void DirectSeeds::Deliver(Connection& seed, int32_t piece, std::vector<char> data) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_delivered[piece] = &seed;
    m_inFlight[piece] = Clock::now();  // until the hash check judged it
  }
  try {
    m_handle.add_piece(lt::piece_index_t(piece), std::move(data));
  } catch (const std::exception&) {
    Release({piece});
  }
}

void DirectSeeds::OnPieceFinished(int32_t piece) {
  // The piece passed its check, but the torrent shows it as had only once it is written: it
  // stays in flight until then (Pick drops it).
  std::lock_guard<std::mutex> lock(m_mutex);
  m_delivered.erase(piece);
}

void DirectSeeds::OnHashFailed(int32_t piece) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto found = m_delivered.find(piece);
  if (found != m_delivered.end()) {
    found->second->banned[piece] = Clock::now() + m_settings.banDuration;
    m_delivered.erase(found);
  }
  m_inFlight.erase(piece);
}

void DirectSeeds::Replace(Connection& seed, const std::string& location) {
  seed.ended = true;
  Add(location, seed.headers);
}

void DirectSeeds::Count(Connection& seed, int64_t bytes) {
  m_bytes.Add(bytes);
  seed.bytes.Add(bytes);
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
  const int64_t limit = m_limit.load();
  if (limit <= 0) return;
  // Idle time earns no allowance: a seed that pauses does not burst afterwards.
  m_paidUntil = std::max(m_paidUntil, Clock::now()) +
                std::chrono::microseconds(bytes * 1000000 / limit);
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
    entry.host = seed->url.substr(start, seed->url.find('/', start) - start);
    entry.rate = seed->bytes.Rate();
    entry.total = seed->bytes.total.load();
    entry.requestIntervalMs = seed->averageIntervalMs.load();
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

void ByteMeter::Add(int64_t bytes) {
  total += bytes;
  const int64_t second = WholeSecond();
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_current.first != second) {
    m_previous = m_current.first == second - 1 ? m_current : std::make_pair(second - 1, int64_t{0});
    m_current = {second, 0};
  }
  m_current.second += bytes;
}

int64_t ByteMeter::Rate() const {
  const int64_t second = WholeSecond();
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_current.first == second) return m_previous.second;
  if (m_current.first == second - 1) return m_current.second;
  return 0;
}

bool DirectSeeds::Sleep(std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_wake.wait_for(lock, wait, [this] { return m_stopping.load(); });
}

}  // namespace Shared::BitTorrent
