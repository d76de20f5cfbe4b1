#include "core/System/URL/Transfer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>

#include "core/System/URL/HTTPText.h"

namespace Quillmar::URL::Detail {
namespace {

constexpr long kMaxRedirects = 16;
constexpr long kReceiveBufferBytes = 256 * 1024;
constexpr const char* kProtocols = "http,https";

bool IsValidURL(const std::string& url) {
  CURLU* handle = curl_url();
  if (handle == nullptr) return false;
  bool ok = curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  curl_url_cleanup(handle);
  return ok;
}

int32_t ResultForStatus(long status) {
  switch (status) {
    case 400:
      return kResultBadRequest;
    case 304:
      return kResultNotModified;
    case 403:
      return kResultForbidden;
    case 404:
      return kResultNotFound;
    default:
      return kResultFailure;
  }
}

int32_t ResultForError(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return kResultTimeout;
    case CURLE_COULDNT_RESOLVE_HOST:
      return kResultHostNotFound;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2_STREAM:
      return kResultConnectionLost;
    default:
      return kResultFailure;
  }
}

CURLSH* CookieShare() {
  static std::mutex locks[CURL_LOCK_DATA_LAST];
  static CURLSH* share = [] {
    CURLSH* s = curl_share_init();
    if (s == nullptr) return s;
    curl_share_setopt(
        s, CURLSHOPT_LOCKFUNC,
        +[](CURL*, curl_lock_data data, curl_lock_access, void*) { locks[data].lock(); });
    curl_share_setopt(
        s, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data data, void*) { locks[data].unlock(); });
    curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    return s;
  }();
  return share;
}

}  // namespace

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Transfer::Transfer(DownloadCallback* callback, bool synchronous)
    : m_callback(callback), m_synchronous(synchronous) {}

Transfer::~Transfer() {
  if (m_easy != nullptr) curl_easy_cleanup(m_easy);
  curl_slist_free_all(m_requestHeaders);
}

std::unique_ptr<Transfer> Transfer::Create(const char* url, DownloadCallback* callback,
                                           bool synchronous) {
  if (url == nullptr || callback == nullptr) return nullptr;
  GlobalInit();
  std::unique_ptr<Transfer> transfer(new Transfer(callback, synchronous));
  if (!transfer->Setup(url)) return nullptr;
  return transfer;
}

bool Transfer::AddHeader(const std::string& name, const std::string& value) {
  if (!IsSafeHeader(name, value)) return true;  // dropped, the rest of the request stands
  // "Name;" sends an empty field; "Name:" would remove it.
  std::string line = value.empty() ? name + ";" : name + ": " + value;
  curl_slist* next = curl_slist_append(m_requestHeaders, line.c_str());
  if (next == nullptr) return false;
  m_requestHeaders = next;
  return true;
}

bool Transfer::Setup(const char* url) {
  m_url = EscapeURL(url);
  if (!IsValidURL(m_url)) return false;

  int64_t first = -1, last = -1;
  m_callback->GetRange(&first, &last);
  bool ranged = !(first == -1 && last == -1);
  if (ranged && first > last) return false;

  m_easy = curl_easy_init();
  if (m_easy == nullptr) return false;

  uint32_t timeoutMs = m_callback->GetTimeout();
  if (timeoutMs == 0) timeoutMs = DownloadCallback::kDefaultTimeoutMs;
  m_timeout = std::chrono::milliseconds(timeoutMs);

  CURL* e = m_easy;
  bool ok = true;
  auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
  set(curl_easy_setopt(e, CURLOPT_URL, m_url.c_str()));
  set(curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, kProtocols));
  set(curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols));
  set(curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L));
  set(curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects));
  set(curl_easy_setopt(e, CURLOPT_UNRESTRICTED_AUTH, 0L));
  set(curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs)));
  set(curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBufferBytes));
  set(curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::HeaderThunk));
  set(curl_easy_setopt(e, CURLOPT_HEADERDATA, this));
  set(curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::BodyThunk));
  set(curl_easy_setopt(e, CURLOPT_WRITEDATA, this));
  set(curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Transfer::ProgressThunk));
  set(curl_easy_setopt(e, CURLOPT_XFERINFODATA, this));
  set(curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L));
  set(curl_easy_setopt(e, CURLOPT_PRIVATE, this));

  // Method and body.
  const char* methodText = m_callback->GetMethod();
  std::string method = methodText != nullptr ? methodText : "GET";
  const char* body = m_callback->GetPostBody();
  const char* rawBody = nullptr;
  size_t rawLength = 0;
  const bool raw = m_callback->GetRawBody(&rawBody, &rawLength) && rawBody != nullptr;
  if (raw) body = rawBody;
  bool sendsBody = body != nullptr && (method == "POST" || method == "PUT" || method == "DELETE");
  if (method == "GET") {
    set(curl_easy_setopt(e, CURLOPT_HTTPGET, 1L));
  } else if (method == "HEAD") {
    set(curl_easy_setopt(e, CURLOPT_NOBODY, 1L));
  } else if (method == "POST") {
    set(curl_easy_setopt(e, CURLOPT_POST, 1L));
  } else {
    set(curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str()));
  }
  if (sendsBody) {
    m_body = raw ? std::string(rawBody, rawLength) : std::string(body) + "\r\n";
    set(curl_easy_setopt(e, CURLOPT_POSTFIELDS, m_body.data()));
    set(curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_body.size())));
    const char* type = m_callback->GetContentType();
    ok = ok && AddHeader("Content-type", type != nullptr ? type : "text/html");
    ok = ok && AddHeader("Expect", "");
  } else if (method == "POST") {
    set(curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0)));
    m_requestHeaders = curl_slist_append(m_requestHeaders, "Content-Type:");
    ok = ok && m_requestHeaders != nullptr;
  }

  if (const char* since = m_callback->GetIfModifiedSince()) {
    ok = ok && AddHeader("If-Modified-Since", since);
  }
  if (ranged) {
    char range[64];
    std::snprintf(range, sizeof range, "bytes=%lld-%lld", static_cast<long long>(first),
                  static_cast<long long>(last));
    ok = ok && AddHeader("Range", range);
  }
  const char* cookieName = nullptr;
  const char* cookieValue = nullptr;
  m_callback->GetCookie(&cookieName, &cookieValue);
  if (cookieName != nullptr && cookieValue != nullptr) {
    ok = ok && AddHeader("Cookie", std::string(cookieName) + "=" + cookieValue);
  }
  if (!m_callback->DisableCookies() && CookieShare() != nullptr) {
    set(curl_easy_setopt(e, CURLOPT_SHARE, CookieShare()));
    set(curl_easy_setopt(e, CURLOPT_COOKIEFILE, ""));
  }
  // libcurl sends a header given this way to the request's own host only, never to the host of
  // a redirect (UNRESTRICTED_AUTH off).
  const char* authorization = m_callback->GetAuthorization();
  if (authorization != nullptr && authorization[0] != '\0') {
    ok = ok && AddHeader("Authorization", authorization);
  }
  if (const HeaderMap* headers = m_callback->GetHeaders()) {
    for (const auto& [name, value] : *headers) ok = ok && AddHeader(name, value);
  }
  if (m_requestHeaders != nullptr) set(curl_easy_setopt(e, CURLOPT_HTTPHEADER, m_requestHeaders));

  Touch();
  return ok;
}

size_t Transfer::HeaderThunk(char* bytes, size_t size, size_t count, void* self) {
  return static_cast<Transfer*>(self)->OnHeaderLine(bytes, size * count);
}

size_t Transfer::BodyThunk(char* bytes, size_t size, size_t count, void* self) {
  return static_cast<Transfer*>(self)->OnBody(bytes, size * count);
}

int Transfer::ProgressThunk(void* self, curl_off_t, curl_off_t downloaded, curl_off_t,
                            curl_off_t uploaded) {
  return static_cast<Transfer*>(self)->OnProgress(downloaded, uploaded);
}

size_t Transfer::OnHeaderLine(const char* line, size_t length) {
  if (m_finished) return 0;
  Touch();
  if (length >= 5 && std::memcmp(line, "HTTP/", 5) == 0) {
    // The status line of a new answer (after an interim or a redirect answer).
    m_responseHeaders.clear();
    m_responseHasLocation = false;
    m_responseHandled = false;
    return length;
  }
  if (m_responseHandled) return length;  // trailers after a chunked body
  if (IsBlankLine(line, length)) {
    // End of one answer's header. Interim answers and redirects that libcurl follows are not
    // the answer the caller hears of.
    long status = 0;
    curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200) return length;
    if (status >= 300 && status < 400 && m_responseHasLocation) return length;
    if (!m_synchronous && !HandleResponse()) return 0;
    return length;
  }
  std::string name, value;
  if (!SplitHeaderLine(line, length, &name, &value)) return length;
  if (EqualsIgnoringCase(name, "Location")) m_responseHasLocation = true;
  m_responseHeaders.emplace_back(std::move(name), std::move(value));
  return length;
}

bool Transfer::HandleResponse() {
  m_responseHandled = true;
  long status = 0;
  curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
  if (status <= 0) {
    m_callback->OnStatus(-1);
    m_finished = true;
    m_callback->OnFinished(kResultFailure);
    return false;
  }
  m_callback->OnStatus(static_cast<int32_t>(status));
  if (status < 200 || status > 299) {
    m_finished = true;
    m_callback->OnFinished(ResultForStatus(status));
    return false;
  }
  m_callback->OnResponseOK();
  for (const auto& [name, value] : m_responseHeaders) {
    int64_t contentLength = 0;
    if (EqualsIgnoringCase(name, "Last-Modified")) {
      m_callback->OnLastModified(value.c_str());
    } else if (EqualsIgnoringCase(name, "Content-Length") &&
               ParseContentLength(value, &contentLength)) {
      m_callback->OnContentLength(contentLength);
    }
  }
  return true;
}

size_t Transfer::OnBody(const char* bytes, size_t length) {
  if (m_finished) return 0;
  Touch();
  if (m_synchronous) {
    if (m_data.size() + length > std::numeric_limits<uint32_t>::max()) {
      m_dataTooLarge = true;
      return 0;
    }
    m_data.append(bytes, length);
    return length;
  }
  if (!m_responseHandled && !HandleResponse()) return 0;
  m_dataReceived = true;
  bool accepted =
      m_callback->OnData(reinterpret_cast<const uint8_t*>(bytes), static_cast<uint32_t>(length));
  int32_t result = accepted ? kResultSuccess : kResultRefused;
  if (m_callback->IsCancelled()) result = kResultCancelled;
  if (result == kResultSuccess) return length;
  Finish(result);
  return 0;
}

int Transfer::OnProgress(curl_off_t downloaded, curl_off_t uploaded) {
  if (m_finished) return 1;
  curl_off_t progress = downloaded + uploaded;
  Clock::time_point now = Clock::now();
  if (progress != m_lastProgress) {
    m_lastProgress = progress;
    m_lastActivity = now;
    return 0;
  }
  if (now - m_lastActivity > m_timeout) {
    m_timedOut = true;
    return 1;
  }
  return 0;
}

bool Transfer::IdleExpired(Clock::time_point now, Clock::duration* remaining) const {
  Clock::duration idle = now - m_lastActivity;
  if (idle > m_timeout) return true;
  *remaining = m_timeout - idle;
  return false;
}

void Transfer::Finish(int32_t result) {
  if (m_finished) return;
  m_finished = true;
  m_callback->OnFinished(result);
}

void Transfer::Complete(CURLcode code) {
  if (m_finished) return;
  if (code == CURLE_OK) {
    if (!m_responseHandled && !HandleResponse()) return;
    Finish(kResultSuccess);
    return;
  }
  if (code == CURLE_ABORTED_BY_CALLBACK && m_timedOut) {
    Finish(kResultTimeout);
    return;
  }
  Finish(ResultForError(code));
}

bool Transfer::Perform() {
  CURLcode code = curl_easy_perform(m_easy);
  bool success = false;
  if (code == CURLE_OK) {
    if (HandleResponse()) {
      m_finished = true;
      if (m_callback->OnData(reinterpret_cast<const uint8_t*>(m_data.data()),
                             static_cast<uint32_t>(m_data.size()))) {
        m_callback->OnFinished(kResultSuccess);
        success = true;
      } else {
        m_callback->OnFinished(kResultRefused);
      }
    }
  } else {
    // Every failure of the transfer itself; a body beyond what one block can carry is not one.
    m_finished = true;
    m_callback->OnFinished(m_dataTooLarge || code == CURLE_OUT_OF_MEMORY ? kResultFailure
                                                                         : kResultConnectionLost);
  }
  m_callback->OnRequestDone();
  return success;
}

}  // namespace Quillmar::URL::Detail
