// One HTTP request on a libcurl easy handle, shared by the synchronous path and the connection
// thread.
#pragma once

#include <curl/curl.h>

#include <chrono>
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
// Owned by SendRequest (synchronous) or by the connection thread (asynchronous); one thread uses
// it at a time: the caller's thread builds it, then only the thread that drives it.
class Transfer {
 public:
  using Clock = std::chrono::steady_clock;

  // Builds the request. Answers null, having called nothing, when the URL cannot be parsed,
  // the handle cannot be made, or the range is invalid.
  static std::unique_ptr<Transfer> Create(const char* url, DownloadCallback* callback,
                                          bool synchronous);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  CURL* Easy() const { return m_easy; }

  // Asynchronous: the easy handle ended with `code`; gives OnFinished unless it was given.
  void Complete(CURLcode code);
  // Asynchronous: ends the request with `result` (time-out, no handle) unless it has ended.
  void Finish(int32_t result);
  // Asynchronous: true when nothing has moved for longer than the time-out at `now`;
  // `remaining` receives the time left otherwise.
  bool IdleExpired(Clock::time_point now, Clock::duration* remaining) const;

  // Synchronous: runs the request on the calling thread and gives the callback its calls,
  // OnRequestDone last. Answers true when a 2xx answer's data was accepted.
  bool Perform();

 private:
  Transfer(DownloadCallback* callback, bool synchronous);
  bool Setup(const char* url);
  bool AddHeader(const std::string& name, const std::string& value);

  // Hands the final answer's status and headers over; false when it ended the request.
  bool HandleResponse();
  void Touch() { m_lastActivity = Clock::now(); }

  size_t OnHeaderLine(const char* line, size_t length);
  size_t OnBody(const char* bytes, size_t length);
  int OnProgress(curl_off_t downloaded, curl_off_t uploaded);

  static size_t HeaderThunk(char* bytes, size_t size, size_t count, void* self);
  static size_t BodyThunk(char* bytes, size_t size, size_t count, void* self);
  static int ProgressThunk(void* self, curl_off_t, curl_off_t downloaded, curl_off_t,
                           curl_off_t uploaded);

  DownloadCallback* m_callback;
  const bool m_synchronous;
  CURL* m_easy = nullptr;
  curl_slist* m_requestHeaders = nullptr;
  std::string m_url;
  std::string m_body;

  // The answer being received: its header fields (reset by each status line).
  std::vector<std::pair<std::string, std::string>> m_responseHeaders;
  bool m_responseHasLocation = false;
  bool m_responseHandled = false;
  bool m_finished = false;
  bool m_dataReceived = false;
  // The synchronous body, handed over in one block at the end.
  std::string m_data;
  bool m_dataTooLarge = false;

  std::chrono::milliseconds m_timeout;
  Clock::time_point m_lastActivity;
  curl_off_t m_lastProgress = -1;
  bool m_timedOut = false;
};

// Prepares libcurl for the process (once).
void GlobalInit();

}  // namespace Quillmar::URL::Detail
