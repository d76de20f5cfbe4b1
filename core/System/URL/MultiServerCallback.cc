/*
 * Stands in for the caller's callback during one try on one server and books how that try went.
 * Queries run through Pass, which has an answer ready for a detached try, and notifications
 * through Notify; both hold m_innerMutex, so Detach can't return in the middle of such a call.
 * Statistics go to the entry found again by address under the list's lock, which is given back
 * before the inner callback runs. Wait blocks until OnResponseOK or OnFinished sets m_completion.
 * OnFinished must come last, as it drops the request's reference.
 */
#include "core/System/URL/MultiServerCallback.h"

#include <algorithm>

#include "core/System/Time/Time.h"
#include "core/System/URL/HTTPText.h"

namespace Quillmar::URL {

// The clock starts here, so latency and speed count from the making of the callback, not from the
// first byte sent.
MultiServerCallback::MultiServerCallback(DownloadCallback* inner, const std::string& address,
                                         const std::string& hostName, ServerList* list)
    : m_inner(inner),
      m_address(address),
      m_hostName(hostName),
      m_list(list),
      m_start(Time::GetMonotonicNanoseconds2()) {
  Lock::EventCreate(&m_completion);
}

MultiServerCallback::~MultiServerCallback() {
  Lock::EventDestroy(&m_completion);
}

int32_t MultiServerCallback::Release() {
  return Lock::RefCounted::ReleaseCopy(this);
}

uint64_t MultiServerCallback::Elapsed() const {
  // The added 1 keeps the result above 0 even when both clock readings are equal; OnFinished
  // divides by it.
  return Time::GetMonotonicNanoseconds2() - m_start + 1;
}

template <class T, class Call>
T MultiServerCallback::Pass(T detached, Call call) {
  // The attached test and the call share one lock, so Detach can't slip in between them. The mutex
  // is not recursive: a call must not lead back into Pass, Notify or Detach on the same thread.
  std::lock_guard<std::mutex> lock(m_innerMutex);
  if (!IsAttached()) return detached;
  return call(m_inner);
}

template <class Call>
void MultiServerCallback::Notify(Call call) {
  std::lock_guard<std::mutex> lock(m_innerMutex);
  if (IsAttached()) call(m_inner);
}

bool MultiServerCallback::Wait(uint32_t timeoutMs) {
  if (Lock::EventWaitTimeout(timeoutMs, &m_completion) != nullptr) return false;
  ScopedServerListLock lock(m_list.Get());
  auto entry = m_list->Find(m_address.c_str());
  // After Clear the entry may be gone; the time-out then goes uncounted, but the answer is still
  // true.
  if (entry != m_list->Servers().end()) entry->stats.timeouts += 1;
  return true;
}

void MultiServerCallback::Detach() {
  std::lock_guard<std::mutex> lock(m_innerMutex);
  m_attached.store(false, std::memory_order_release);
}

const char* MultiServerCallback::GetIfModifiedSince() {
  return Pass<const char*>(nullptr, [](DownloadCallback* c) { return c->GetIfModifiedSince(); });
}

bool MultiServerCallback::WantsBody() {
  return Pass(false, [](DownloadCallback* c) { return c->WantsBody(); });
}

void MultiServerCallback::OnLastModified(const char* value) {
  Notify([&](DownloadCallback* c) { c->OnLastModified(value); });
}

void MultiServerCallback::OnContentLength(int64_t length) {
  Notify([&](DownloadCallback* c) { c->OnContentLength(length); });
}

void MultiServerCallback::OnStatus(int32_t status) {
  Notify([&](DownloadCallback* c) { c->OnStatus(status); });
}

// The latency is recorded even for a detached try, since only the Notify part depends on the
// attachment.
void MultiServerCallback::OnResponseOK() {
  {
    ScopedServerListLock lock(m_list.Get());
    auto entry = m_list->Find(m_address.c_str());
    if (entry != m_list->Servers().end()) {
      ServerEntry::Stats& stats = entry->stats;
      stats.latency.Add(static_cast<double>(Elapsed()));
      // Holds the highest running average, not the highest sample: 100 and then 300 give averages
      // of 100 and 200, so 200 is kept.
      stats.highestLatency = std::max(stats.highestLatency, stats.latency.Average());
    }
  }
  Notify([this](DownloadCallback* c) {
    // Set before the inner call, so a waiter may wake while that call still runs; Detach then
    // waits for it to end.
    Lock::EventSet(&m_completion);
    c->OnResponseOK();
  });
}

uint32_t MultiServerCallback::GetTimeout() {
  return Pass(kDefaultTimeoutMs, [](DownloadCallback* c) { return c->GetTimeout(); });
}

uint32_t MultiServerCallback::GetLowSpeedBytes() {
  return Pass(kDefaultLowSpeedBytes, [](DownloadCallback* c) { return c->GetLowSpeedBytes(); });
}

uint32_t MultiServerCallback::GetDeadline() {
  return Pass(kDefaultDeadlineMs, [](DownloadCallback* c) { return c->GetDeadline(); });
}

// The pair is filled in first because a detached try skips the call; Transfer takes -1 and -1 as
// no range.
void MultiServerCallback::GetRange(int64_t* first, int64_t* last) {
  *first = -1;
  *last = -1;
  Notify([&](DownloadCallback* c) { c->GetRange(first, last); });
}

const char* MultiServerCallback::GetAuthorization() {
  return Pass<const char*>(nullptr, [](DownloadCallback* c) { return c->GetAuthorization(); });
}

const HeaderMap* MultiServerCallback::GetHeaders() {
  Notify([this](DownloadCallback* c) {
    // Copied under the lock into a member, so the map handed out doesn't depend on the inner
    // callback after a Detach.
    if (const HeaderMap* inner = c->GetHeaders()) m_headers.insert(inner->begin(), inner->end());
  });
  // The request goes to a numeric address: the name travels in the header.
  if (!m_hostName.empty()) m_headers.emplace("Host", m_hostName);
  return &m_headers;
}

bool MultiServerCallback::IsSafeForOtherHosts(const char* name) {
  // "Host" names the server of this list; another host must get its own.
  if (name != nullptr && Detail::EqualsIgnoringCase(name, "Host")) return false;
  return Pass(false, [name](DownloadCallback* c) { return c->IsSafeForOtherHosts(name); });
}

bool MultiServerCallback::IsCancelled() {
  return Pass(true, [](DownloadCallback* c) { return c->IsCancelled(); });
}

void MultiServerCallback::OnRequestDone() {
  // Called by DownloadURL on the caller's thread, which alone detaches: no lock, since a
  // synchronous caller waits here for the notifications that take it.
  if (IsAttached()) m_inner->OnRequestDone();
}

const char* MultiServerCallback::GetPostBody() {
  return Pass<const char*>(nullptr, [](DownloadCallback* c) { return c->GetPostBody(); });
}

const char* MultiServerCallback::GetContentType() {
  return Pass<const char*>(nullptr, [](DownloadCallback* c) { return c->GetContentType(); });
}

const char* MultiServerCallback::GetMethod() {
  return Pass<const char*>(nullptr, [](DownloadCallback* c) { return c->GetMethod(); });
}

bool MultiServerCallback::GetReservedFlag() {
  return Pass(true, [](DownloadCallback* c) { return c->GetReservedFlag(); });
}

void MultiServerCallback::GetCookie(const char** name, const char** value) {
  *name = nullptr;
  *value = nullptr;
  Notify([&](DownloadCallback* c) { c->GetCookie(name, value); });
}

bool MultiServerCallback::DisableCookies() {
  return Pass(true, [](DownloadCallback* c) { return c->DisableCookies(); });
}

bool MultiServerCallback::OnData(const uint8_t* bytes, uint32_t length) {
  // Counted before the attached test, so blocks refused after a Detach are included.
  m_bytesReceived.fetch_add(length, std::memory_order_relaxed);
  return Pass(false, [&](DownloadCallback* c) { return c->OnData(bytes, length); });
}

void MultiServerCallback::OnFinished(int32_t result) {
  {
    ScopedServerListLock lock(m_list.Get());
    auto entry = m_list->Find(m_address.c_str());
    // Results from kResultCancelled upwards leave the statistics untouched.
    if (entry != m_list->Servers().end() && result < kResultCancelled) {
      ServerEntry::Stats& stats = entry->stats;
      switch (result) {
        case kResultFailure:
        case kResultTimeout:
        case kResultNotFound:
        case kResultForbidden:
        case kResultHostNotFound:
        case kResultConnectionLost:
          stats.failures += 1;
          break;
        case kResultSuccess: {
          double bytes = static_cast<double>(m_bytesReceived.load(std::memory_order_relaxed));
          // Bytes per nanosecond times 1e9: 5,000,000 bytes in 2,000,000,000 ns make 2,500,000
          // bytes per second.
          stats.speed.Add(bytes * 1e9 / static_cast<double>(Elapsed()));
          stats.highestSpeed = std::max(stats.highestSpeed, stats.speed.Average());
          m_list->RaiseBestSpeed(stats.speed.Average());
          break;
        }
        default:
          break;
      }
    }
  }
  Notify([&](DownloadCallback* c) {
    c->OnFinished(result);
    Lock::EventSet(&m_completion);
  });
  // Must follow Notify, which has unlocked m_innerMutex by then: this may delete the object, so no
  // member may be used afterwards.
  Release();
}

}  // namespace Quillmar::URL
