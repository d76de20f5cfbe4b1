// A Transfer's answer: libcurl's header, body and progress events turned into the callback's
// calls, the limits that end a request, and the end of a request. Every entry from libcurl or
// from the threads that drive a transfer catches what the callback throws.
#include <algorithm>
#include <cstring>
#include <limits>

#include "core/System/Time/Time.h"
#include "core/System/URL/HTTPText.h"
#include "core/System/URL/Transfer.h"

namespace Quillmar::URL::Detail {
namespace {

// Turns one HTTP exchange into an ordered run of callback calls ending in one OnFinished. libcurl
// enters through the three thunks: header lines gather in m_responseHeaders, body bytes go to the
// callback or into m_data, and progress events check the limits. An asynchronous request reports
// its status once the final header ends and is closed by Complete; a synchronous one collects
// first, and Perform makes the calls afterwards. A limit or exception met inside libcurl is kept
// in m_abortResult, while m_finished closes the request to later events.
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

// Used by Complete alone; Perform folds such codes into kResultConnectionLost. A body cut at 500
// of 1000 declared bytes gives CURLE_PARTIAL_FILE, and so kResultConnectionLost here too.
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

bool IsRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

void Transfer::Touch() {
  m_lastActivityNs = Quillmar::Time::GetMonotonicNanoseconds2();
}

size_t Transfer::HeaderThunk(char* bytes, size_t size, size_t count, void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  try {
    return transfer->OnHeaderLine(bytes, size * count);
  } catch (...) {
    // An exception must not cross libcurl's C frames. Returning 0 for a non-empty line makes
    // libcurl stop, and m_abortResult tells Complete or Perform why.
    transfer->m_abortResult = kResultFailure;
    return 0;
  }
}

size_t Transfer::BodyThunk(char* bytes, size_t size, size_t count, void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  try {
    return transfer->OnBody(bytes, size * count);
  } catch (...) {
    transfer->m_abortResult = kResultFailure;
    return 0;
  }
}

int Transfer::ProgressThunk(void* self, curl_off_t, curl_off_t, curl_off_t,
                            curl_off_t uploaded) {
  auto* transfer = static_cast<Transfer*>(self);
  try {
    return transfer->OnProgress(uploaded);
  } catch (...) {
    transfer->m_abortResult = kResultFailure;
    // Non-zero aborts here, unlike in the header and body callbacks, where returning the full
    // length means go on.
    return 1;
  }
}

size_t Transfer::OnHeaderLine(const char* line, size_t length) {
  if (m_finished) return 0;
  m_bytesMoved += length;
  Touch();
  if (length >= 5 && std::memcmp(line, "HTTP/", 5) == 0) {
    // The status line of a new answer (after an interim answer).
    m_responseHeaders.clear();
    m_responseHasLocation = false;
    m_responseHandled = false;
    m_redirectPending = false;
    return length;
  }
  if (m_responseHandled || m_redirectPending) return length;  // trailers after a chunked body
  if (IsBlankLine(line, length)) {
    // End of one answer's header. Interim answers and redirects that are followed are not the
    // answer the caller hears of.
    long status = 0;
    curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200) return length;
    // Without a Location there is nowhere to go: a bare 302 is treated as the final answer and
    // ends as kResultFailure.
    if (IsRedirectStatus(status) && m_responseHasLocation) {
      m_redirectPending = true;
      return length;
    }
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
  // Set before the first callback call, so that an exception from it cannot lead to a second
  // OnStatus through OnBody or Complete.
  m_responseHandled = true;
  long status = 0;
  curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
  if (status <= 0) {
    m_callback->OnStatus(-1);
    FinishOnce(kResultFailure);
    return false;
  }
  m_callback->OnStatus(static_cast<int32_t>(status));
  if (status < 200 || status > 299) {
    FinishOnce(ResultForStatus(status));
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
  m_bytesMoved += length;
  Touch();
  if (m_redirectPending) return length;  // the body of a redirect: nobody reads it
  if (m_synchronous) {
    // OnData takes a 32-bit length, so 4294967295 bytes is the most one block can carry; one byte
    // more stops the transfer, and Perform reports kResultFailure.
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
  // Asked after OnData, so a cancel made during that call takes effect at once and outranks both
  // acceptance and refusal.
  if (m_callback->IsCancelled()) result = kResultCancelled;
  if (result == kResultSuccess) return length;
  // Finishing before the return fixes the result: Complete then sees m_finished and ignores the
  // write error that the 0 causes.
  Finish(result);
  return 0;
}

int Transfer::OnProgress(curl_off_t uploaded) {
  if (m_finished) return 1;
  if (uploaded > m_uploaded) {
    // libcurl reports a running total, so only the growth counts: 100 and then 250 adds 150.
    // Received bytes are counted in OnHeaderLine and OnBody.
    m_bytesMoved += static_cast<uint64_t>(uploaded - m_uploaded);
    m_uploaded = uploaded;
    Touch();
  }
  uint64_t remaining = 0;
  m_abortResult = CheckLimits(Quillmar::Time::GetMonotonicNanoseconds2(), &remaining);
  return m_abortResult == kResultSuccess ? 0 : 1;
}

int32_t Transfer::CheckLimits(uint64_t nowNs, uint64_t* remainingNs) {
  if (m_callback->IsCancelled()) return kResultCancelled;
  uint64_t remaining = std::numeric_limits<uint64_t>::max();
  auto within = [&](uint64_t since, uint64_t limit) {
    // A start later than nowNs counts as no time passed, since the unsigned subtraction would
    // wrap. With a limit of 30 and 12 passed, 18 remain; exactly 30 is still within, with 0 left.
    const uint64_t passed = nowNs > since ? nowNs - since : 0;
    if (passed > limit) return false;
    remaining = std::min(remaining, limit - passed);
    return true;
  };
  if (!within(m_lastActivityNs, m_timeoutNs)) return kResultTimeout;
  if (m_deadlineNs != 0 && !within(m_startNs, m_deadlineNs)) return kResultTimeout;
  if (m_lowSpeedBytes != 0 && !within(m_windowStartNs, m_timeoutNs)) {
    // One stretch of the time-out is over: it must have moved enough to start the next.
    if (m_bytesMoved - m_windowStartBytes < m_lowSpeedBytes) return kResultTimeout;
    m_windowStartNs = nowNs;
    m_windowStartBytes = m_bytesMoved;
    // The failed `within` left `remaining` alone, so the new stretch is counted here; otherwise
    // the caller could wait past its end.
    remaining = std::min(remaining, m_timeoutNs);
  }
  if (remainingNs != nullptr) *remainingNs = remaining;
  return kResultSuccess;
}

void Transfer::FinishOnce(int32_t result) {
  if (m_finished) return;
  // Set before the call, so neither a throw nor a re-entry from OnFinished can produce a second
  // one.
  m_finished = true;
  try {
    m_callback->OnFinished(result);
  } catch (...) {
    // The request has ended all the same; nothing may leave for libcurl or the thread.
  }
}

void Transfer::Finish(int32_t result) {
  FinishOnce(result);
}

bool Transfer::Complete(CURLcode code) {
  if (m_finished) return false;
  try {
    // Comes first because libcurl's code only says that a callback stopped it: a time-out found by
    // OnProgress arrives as CURLE_ABORTED_BY_CALLBACK, which ResultForError would turn into
    // kResultFailure.
    if (m_abortResult != kResultSuccess) {
      FinishOnce(m_abortResult);
      return false;
    }
    if (code == CURLE_OK && m_redirectPending) {
      if (FollowRedirect()) return true;
      FinishOnce(kResultFailure);
      return false;
    }
    if (code == CURLE_OK) {
      if (!m_responseHandled && !HandleResponse()) return false;
      FinishOnce(kResultSuccess);
      return false;
    }
    FinishOnce(ResultForError(code));
  } catch (...) {
    FinishOnce(kResultFailure);
  }
  return false;
}

bool Transfer::Perform() {
  bool success = false;
  try {
    CURLcode code = curl_easy_perform(m_easy);
    while (code == CURLE_OK && m_redirectPending && m_abortResult == kResultSuccess) {
      if (!FollowRedirect()) {
        FinishOnce(kResultFailure);
        break;
      }
      code = curl_easy_perform(m_easy);
    }
    // What OnProgress found splits here: a cancel keeps its own result, while a time-out falls
    // through to kResultConnectionLost, unlike in Complete.
    if (m_finished) {
      // Ended above.
    } else if (m_abortResult == kResultFailure || m_abortResult == kResultCancelled) {
      FinishOnce(m_abortResult);
    } else if (code == CURLE_OK) {
      if (HandleResponse()) {
        const bool accepted = m_callback->OnData(reinterpret_cast<const uint8_t*>(m_data.data()),
                                                 static_cast<uint32_t>(m_data.size()));
        FinishOnce(accepted ? kResultSuccess : kResultRefused);
        success = accepted;
      }
    } else {
      // Every failure of the transfer itself; a body beyond what one block can carry is not one.
      FinishOnce(m_dataTooLarge || code == CURLE_OUT_OF_MEMORY ? kResultFailure
                                                               : kResultConnectionLost);
    }
  } catch (...) {
    success = false;
    FinishOnce(kResultFailure);
  }
  try {
    // Outside the first try, so that it follows even an exception thrown above.
    m_callback->OnRequestDone();
  } catch (...) {
  }
  return success;
}

}  // namespace Quillmar::URL::Detail
