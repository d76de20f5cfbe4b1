// Building a Transfer's request: the handle's options, the method, body and headers for the URL
// it goes to, and the next request of a redirect.
#include "core/System/URL/Transfer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/System/Time/Time.h"
#include "core/System/URL/HTTPText.h"

namespace Quillmar::URL::Detail {
namespace {

constexpr int kMaxRedirects = 16;
constexpr long kReceiveBufferBytes = 256 * 1024;
constexpr const char* kProtocols = "http,https";
constexpr uint64_t kNanosecondsPerMillisecond = 1000000;

// "scheme://host:port" of a URL, lower case, the port filled in; empty when it does not parse.
std::string OriginOf(const std::string& url) {
  // Filling in the default port and lowering the case make two spellings of one origin compare
  // equal, which FollowRedirect relies on.
  CURLU* handle = curl_url();
  if (handle == nullptr) return {};
  std::string origin;
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(handle, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    origin = std::string(scheme) + "://" + host + ":" + port;
    std::transform(origin.begin(), origin.end(), origin.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  }
  // The three pointers start as null, so those a failed step never filled can be freed too.
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(handle);
  return origin;
}

bool IsValidURL(const std::string& url) {
  // Without flags libcurl refuses a URL that has no scheme, so a bare host name fails here.
  CURLU* handle = curl_url();
  if (handle == nullptr) return false;
  const bool ok = curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  curl_url_cleanup(handle);
  return ok;
}

bool IsWebScheme(const std::string& url) {
  const std::string origin = OriginOf(url);
  return origin.rfind("http://", 0) == 0 || origin.rfind("https://", 0) == 0;
}

CURLSH* CookieShare() {
  // libcurl leaves the locking of a share to its user; each kind of shared data gets a mutex of
  // its own, because transfers may run on several threads.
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
  // libcurl's global setup has to come before its other calls, and two threads may create their
  // first transfers at once.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Transfer::Transfer(DownloadCallback* callback, bool synchronous)
    : m_callback(callback), m_synchronous(synchronous) {}

Transfer::~Transfer() {
  // The handle goes first: it holds a plain pointer to the header list, which libcurl doesn't
  // copy.
  if (m_easy != nullptr) curl_easy_cleanup(m_easy);
  curl_slist_free_all(m_requestHeaders);
}

std::unique_ptr<Transfer> Transfer::Create(const char* url, DownloadCallback* callback,
                                           bool synchronous) {
  if (url == nullptr || callback == nullptr) return nullptr;
  GlobalInit();
  // Owned from the start, so a failed Setup, or a callback query that throws, still frees what was
  // built.
  std::unique_ptr<Transfer> transfer(new Transfer(callback, synchronous));
  if (!transfer->Setup(url)) return nullptr;
  return transfer;
}

bool Transfer::Setup(const char* url) {
  m_url = EscapeURL(url);
  if (!IsValidURL(m_url)) return false;
  m_origin = OriginOf(m_url);  // empty for a URL without a host, which fails when it runs

  m_callback->GetRange(&m_rangeFirst, &m_rangeLast);
  // Both ends are inclusive: 5 to 5 asks for one byte, while 100 to 50 fails the request before a
  // handle is made.
  if (!(m_rangeFirst == -1 && m_rangeLast == -1) && m_rangeFirst > m_rangeLast) return false;

  uint32_t timeoutMs = m_callback->GetTimeout();
  if (timeoutMs == 0) timeoutMs = DownloadCallback::kDefaultTimeoutMs;
  // The constant is 64 bits wide and so is the product: 30,000 ms become 30,000,000,000 ns, too
  // many for 32 bits.
  m_timeoutNs = timeoutMs * kNanosecondsPerMillisecond;
  m_deadlineNs = m_callback->GetDeadline() * kNanosecondsPerMillisecond;
  m_lowSpeedBytes = m_callback->GetLowSpeedBytes();

  const char* method = m_callback->GetMethod();
  m_method = method != nullptr ? method : "GET";
  const char* body = m_callback->GetPostBody();
  // A raw body goes out exactly as given (binary, no line end appended).
  const char* rawBody = nullptr;
  size_t rawLength = 0;
  const bool raw = m_callback->GetRawBody(&rawBody, &rawLength) && rawBody != nullptr;
  // A raw body takes precedence over the text from GetPostBody.
  if (raw) body = rawBody;
  m_sendsBody =
      body != nullptr && (m_method == "POST" || m_method == "PUT" || m_method == "DELETE");
  // Kept in a member because libcurl reads the body from this memory while sending. A text body
  // grows by its line end: "a=1" goes out as 5 bytes.
  if (m_sendsBody) m_body = raw ? std::string(rawBody, rawLength) : std::string(body) + "\r\n";

  m_easy = curl_easy_init();
  if (m_easy == nullptr || !SetOptions() || !ApplyRequest()) return false;

  // Read after the callback's queries and the option setup, so their time doesn't count towards
  // the transfer.
  m_startNs = Quillmar::Time::GetMonotonicNanoseconds2();
  m_windowStartNs = m_startNs;
  Touch();
  return true;
}

// Sets what holds for the whole transfer, redirects included; ApplyRequest sets what changes from
// one request to the next. libcurl's own redirect following is off, so that FollowRedirect can
// choose the method and the headers for the new host.
bool Transfer::SetOptions() {
  CURL* e = m_easy;
  bool ok = true;
  // One failure sticks in ok, though the remaining options are still set.
  auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
  set(curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, kProtocols));
  set(curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L));
  set(curl_easy_setopt(e, CURLOPT_UNRESTRICTED_AUTH, 0L));
  set(curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_timeoutNs / 1000000)));
  set(curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBufferBytes));
  set(curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::HeaderThunk));
  set(curl_easy_setopt(e, CURLOPT_HEADERDATA, this));
  set(curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::BodyThunk));
  set(curl_easy_setopt(e, CURLOPT_WRITEDATA, this));
  set(curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Transfer::ProgressThunk));
  set(curl_easy_setopt(e, CURLOPT_XFERINFODATA, this));
  set(curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L));
  set(curl_easy_setopt(e, CURLOPT_PRIVATE, this));
  if (!m_callback->DisableCookies() && CookieShare() != nullptr) {
    set(curl_easy_setopt(e, CURLOPT_SHARE, CookieShare()));
    set(curl_easy_setopt(e, CURLOPT_COOKIEFILE, ""));
  }
  return ok;
}

// Runs again on the same handle after a redirect, so it first undoes what the last request left:
// the custom method is cleared, and the options for GET, HEAD or POST are chosen anew.
bool Transfer::ApplyRequest() {
  CURL* e = m_easy;
  bool ok = true;
  auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
  set(curl_easy_setopt(e, CURLOPT_URL, m_url.c_str()));
  set(curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, nullptr));
  if (m_method == "GET") {
    set(curl_easy_setopt(e, CURLOPT_HTTPGET, 1L));
  } else if (m_method == "HEAD") {
    set(curl_easy_setopt(e, CURLOPT_NOBODY, 1L));
  } else if (m_method == "POST") {
    set(curl_easy_setopt(e, CURLOPT_POST, 1L));
  } else {
    set(curl_easy_setopt(e, CURLOPT_HTTPGET, 1L));
    set(curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m_method.c_str()));
  }
  // The POST option makes libcurl send the body for PUT and DELETE as well; the custom request
  // then puts the real method's name in the request line. A POST without a body gets an explicit
  // length of 0, as libcurl would otherwise turn to its read callback for data.
  if (m_sendsBody) {
    if (m_method != "POST") set(curl_easy_setopt(e, CURLOPT_POST, 1L));
    set(curl_easy_setopt(e, CURLOPT_POSTFIELDS, m_body.data()));
    set(curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_body.size())));
    if (m_method != "POST") set(curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m_method.c_str()));
  } else if (m_method == "POST") {
    set(curl_easy_setopt(e, CURLOPT_POSTFIELDS, ""));
    set(curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0)));
  }
  // BuildHeaders frees the old list, so the handle is given the new pointer afterwards even when
  // building failed.
  ok = ok && BuildHeaders();
  set(curl_easy_setopt(e, CURLOPT_HTTPHEADER, m_requestHeaders));
  return ok;
}

bool Transfer::AddHeader(const std::string& name, const std::string& value) {
  if (!IsSafeHeader(name, value)) return true;  // dropped, the rest of the request stands
  // "Name;" sends an empty field; "Name:" would remove it.
  std::string line = value.empty() ? name + ";" : name + ": " + value;
  // On failure the append returns null and leaves the list as it was, so m_requestHeaders still
  // owns it.
  curl_slist* next = curl_slist_append(m_requestHeaders, line.c_str());
  if (next == nullptr) return false;
  m_requestHeaders = next;
  return true;
}

// The callback is asked only once a redirect has left the first origin; until then every header
// may go.
bool Transfer::MaySend(const char* name) {
  return !m_otherHost || m_callback->IsSafeForOtherHosts(name);
}

// Asks the callback afresh for each request, so the headers after a redirect may differ from the
// first ones.
bool Transfer::BuildHeaders() {
  curl_slist_free_all(m_requestHeaders);
  m_requestHeaders = nullptr;
  bool ok = true;
  // What shapes the request goes wherever it goes.
  if (m_sendsBody) {
    const char* type = m_callback->GetContentType();
    ok = ok && AddHeader("Content-type", type != nullptr ? type : "text/html");
    // No "Expect: 100-continue" and no "Expect" line at all: an empty field ("Expect:") is one
    // that strict servers, the Vedev's own among them, refuse as malformed.
    curl_slist* next = curl_slist_append(m_requestHeaders, "Expect:");
    // Appended directly, because AddHeader would turn the empty value into a field that is sent.
    ok = ok && next != nullptr;
    if (next != nullptr) m_requestHeaders = next;
  } else if (m_method == "POST") {
    // A name with a bare colon takes out the content type libcurl adds to a POST by itself.
    m_requestHeaders = curl_slist_append(m_requestHeaders, "Content-Type:");
    ok = ok && m_requestHeaders != nullptr;
  }
  if (const char* since = m_callback->GetIfModifiedSince()) {
    ok = ok && AddHeader("If-Modified-Since", since);
  }
  if (!(m_rangeFirst == -1 && m_rangeLast == -1)) {
    // 64 characters hold "bytes=", two 64-bit numbers of up to 20 characters, the dash and the
    // end. A range of 0 to 499 asks for 500 bytes.
    char range[64];
    std::snprintf(range, sizeof range, "bytes=%lld-%lld", static_cast<long long>(m_rangeFirst),
                  static_cast<long long>(m_rangeLast));
    ok = ok && AddHeader("Range", range);
  }
  // What the caller says about itself goes to another host only where the caller allows it.
  const char* cookieName = nullptr;
  const char* cookieValue = nullptr;
  m_callback->GetCookie(&cookieName, &cookieValue);
  if (cookieName != nullptr && cookieValue != nullptr && MaySend("Cookie")) {
    ok = ok && AddHeader("Cookie", std::string(cookieName) + "=" + cookieValue);
  }
  const char* authorization = m_callback->GetAuthorization();
  if (authorization != nullptr && authorization[0] != '\0' && MaySend("Authorization")) {
    ok = ok && AddHeader("Authorization", authorization);
  }
  if (const HeaderMap* headers = m_callback->GetHeaders()) {
    for (const auto& [name, value] : *headers) {
      // A header refused for another host is skipped without failing the request. This is where
      // MultiServerCallback keeps its "Host" from following a redirect to another origin.
      if (MaySend(name.c_str())) ok = ok && AddHeader(name, value);
    }
  }
  return ok;
}

bool Transfer::FollowRedirect() {
  char* target = nullptr;
  long status = 0;
  curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
  // The counter rises before the test, so 16 redirects are followed and the 17th is refused.
  // Targets other than http and https end the chain too.
  if (curl_easy_getinfo(m_easy, CURLINFO_REDIRECT_URL, &target) != CURLE_OK ||
      target == nullptr || ++m_redirects > kMaxRedirects || !IsWebScheme(target)) {
    return false;
  }
  // Copied at once, since the text belongs to the handle, which ApplyRequest is about to change.
  m_url = target;
  // Stays true once set: a chain that leaves the first origin and comes back still counts as
  // another host.
  m_otherHost = m_otherHost || OriginOf(m_url) != m_origin;
  // As browsers do: 303 asks for the new place with GET, and so do 301 and 302 after a POST.
  if ((status == 303 && m_method != "HEAD") ||
      ((status == 301 || status == 302) && m_method == "POST")) {
    // Other redirects, 307 for one, keep the method and send m_body again.
    m_method = "GET";
    m_sendsBody = false;
    m_body.clear();
    // Drops the handle's pointer into the body just cleared.
    curl_easy_setopt(m_easy, CURLOPT_POSTFIELDS, nullptr);
  }
  // Clears what belonged to the old response, so the next one is handled from its first header.
  // m_startNs is left alone here: the whole chain runs on the clock started in Setup.
  m_redirectPending = false;
  m_responseHeaders.clear();
  m_responseHandled = false;
  m_data.clear();
  m_uploaded = 0;
  return ApplyRequest();
}

}  // namespace Quillmar::URL::Detail
