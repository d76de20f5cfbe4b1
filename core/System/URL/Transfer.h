// One HTTP request on a libcurl easy handle, shared by the synchronous path and the connection
// thread.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/System/URL/DownloadCallback.h"

namespace Quillmar::URL::Detail {

// Transfer holds the easy handle of one request, the texts it points at, and what has been seen
// of the answer. It turns libcurl's events into the DownloadCallback's calls in their fixed order
// and guarantees exactly one OnFinished, after which the callback is not touched again.
//
// Redirects are followed here, not by libcurl, so that the headers of the caller reach another
// host only where the caller allows it (DownloadCallback::IsSafeForOtherHosts).
//
// Its clock is the platform's monotonic clock (through the core clocks), so a test's fake clock
// drives the time-out, the low-speed limit and the deadline.
//
// No exception of the callback leaves the Transfer: libcurl's callbacks and every entry below
// catch it and end the request with kResultFailure.
//
// Owned by SendRequest (synchronous) or by the connection thread (asynchronous); one thread uses
// it at a time: the caller's thread builds it, then only the thread that drives it.
class Transfer {
 public:
  // Builds the request. Answers null, having called nothing, when the URL cannot be parsed,
  // the handle cannot be made, or the range is invalid.
  static std::unique_ptr<Transfer> Create(const char* url, DownloadCallback* callback,
                                          bool synchronous);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  CURL* Easy() const { return m_easy; }

  // Asynchronous: the easy handle ended with `code`. Answers true when the request goes on with
  // the same handle (a redirect to follow; the caller adds it again); otherwise it has given
  // OnFinished unless that was given before.
  bool Complete(CURLcode code);
  // Asynchronous: ends the request with `result` (time-out, no handle) unless it has ended.
  void Finish(int32_t result);
  // The result that ends the request at `nowNs` (monotonic nanoseconds): kResultTimeout for an
  // idle stretch, a low-speed stretch or the deadline passed, kResultCancelled when the caller
  // cancelled; kResultSuccess to go on, with `remainingNs` set to the time until the next limit.
  int32_t CheckLimits(uint64_t nowNs, uint64_t* remainingNs);

  // Synchronous: runs the request on the calling thread and gives the callback its calls,
  // OnRequestDone last. Answers true when a 2xx answer's data was accepted.
  bool Perform();

 private:
  Transfer(DownloadCallback* callback, bool synchronous);
  bool Setup(const char* url);
  bool SetOptions();
  // Points the handle at the URL with the method, body and headers that go to it.
  bool ApplyRequest();
  bool BuildHeaders();
  bool AddHeader(const std::string& name, const std::string& value);
  // Whether one of the caller's headers goes to the current URL.
  bool MaySend(const char* name);
  // Prepares the handle for the redirect just answered; false when it may not be followed.
  bool FollowRedirect();

  // Hands the final answer's status and headers over; false when it ended the request.
  bool HandleResponse();
  void Touch();
  // Ends the request once: OnFinished with the result, an exception of it swallowed.
  void FinishOnce(int32_t result);

  size_t OnHeaderLine(const char* line, size_t length);
  size_t OnBody(const char* bytes, size_t length);
  int OnProgress(curl_off_t uploaded);

  static size_t HeaderThunk(char* bytes, size_t size, size_t count, void* self);
  static size_t BodyThunk(char* bytes, size_t size, size_t count, void* self);
  static int ProgressThunk(void* self, curl_off_t, curl_off_t downloaded, curl_off_t,
                           curl_off_t uploaded);

  DownloadCallback* m_callback;
  const bool m_synchronous;
  CURL* m_easy = nullptr;
  curl_slist* m_requestHeaders = nullptr;
  std::string m_url;
  std::string m_origin;  // scheme, host and port of the URL the caller asked for
  bool m_otherHost = false;  // the current URL (after redirects) is of another origin
  std::string m_method;
  std::string m_body;
  bool m_sendsBody = false;
  int64_t m_rangeFirst = -1;
  int64_t m_rangeLast = -1;
  int m_redirects = 0;

  // The answer being received: its header fields (reset by each status line).
  std::vector<std::pair<std::string, std::string>> m_responseHeaders;
  bool m_responseHasLocation = false;
  bool m_responseHandled = false;
  bool m_redirectPending = false;  // the answer is a redirect to follow: its body is dropped
  bool m_finished = false;
  bool m_dataReceived = false;
  // The synchronous body, handed over in one block at the end.
  std::string m_data;
  bool m_dataTooLarge = false;

  // Limits, in monotonic nanoseconds.
  uint64_t m_timeoutNs = 0;
  uint64_t m_deadlineNs = 0;  // 0: none
  uint64_t m_lowSpeedBytes = 0;
  uint64_t m_startNs = 0;
  uint64_t m_lastActivityNs = 0;
  uint64_t m_windowStartNs = 0;
  uint64_t m_windowStartBytes = 0;
  uint64_t m_bytesMoved = 0;     // received header and body bytes, and bytes sent
  curl_off_t m_uploaded = 0;     // sent by the current handle run
  int32_t m_abortResult = kResultSuccess;  // why a callback of ours aborted the transfer
};

// Prepares libcurl for the process (once).
void GlobalInit();

}  // namespace Quillmar::URL::Detail
