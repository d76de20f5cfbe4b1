// The Launcher's HTTP transport to the Vedev: one GET, POST or DELETE on libcurl's easy
// interface, with the client token, the whole exchange written into the agent client log.
//
// The operations never raise: each tells the caller whether libcurl reported success and hands
// back libcurl's result and the HTTP status. Every request fails on an HTTP status of 400 or
// more (result CURLE_HTTP_RETURNED_ERROR); the body of such an answer is handed back all the
// same, since the Vedev says there what went wrong. When the caller decides that a failed
// request is an error, ReportError turns the result, the status and that answer into an
// EngineException.
//
// Each request makes its own easy handle and destroys it before it returns: no connection
// survives a request, and no time-out of any kind is set (libcurl's defaults apply). No proxy is
// used, whatever the environment says; GET follows redirects, POST and DELETE do not.
//
// Threads: every operation keeps its state in the call, so any number of threads may send at
// once. libcurl's global set-up (GlobalInit, GlobalCleanup) runs while no request is under way.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace Corvane {

class Transport {
 public:
  // `token` may be null or empty: the request then carries no "Authorization:" line; otherwise
  // exactly one, "Authorization: <token>". On success, and after an HTTP error status, the
  // collected reply goes to `reply`; after any other failure `reply` keeps what it held. `result` is CURLE_FAILED_INIT until the request
  // has been performed; `httpStatus` is written after every performed request (0 when no answer
  // arrived) and left untouched when the request did not start.
  static bool Get(const char* token, const std::string& url, std::string* reply, CURLcode* result,
                  int32_t* httpStatus);
  // The body is sent up to its first zero byte.
  static bool Post(const char* token, const std::string& url, const char* body, std::string* reply,
                   CURLcode* result, int32_t* httpStatus);
  static bool Delete(const char* token, const std::string& url, std::string* reply,
                     CURLcode* result, int32_t* httpStatus);

  // libcurl's write function: appends the bytes to the collector (a std::string) and answers
  // their number. When memory runs out it prints "not enough memory (realloc returned NULL)" and
  // ends the process with exit status 1.
  static size_t WriteCallback(char* data, size_t size, size_t count, void* collector);

  // Raises EngineException for a failed request, with a message that begins
  // "AgentClient <verb> Error - URL: <url>", or returns for a quiet failure (an HTTP error status
  // other than 401 on a GET or DELETE):
  //   22 on "POST"                  " - HTTP Error: <status>"          code 4
  //   22, status 401, not "POST"    " - Bad Authentication: 401"       code 5
  //   22, other status, not "POST"  quiet
  //   28                            " - Connection Timeout"            code 3
  //   7                             " - Could not connect"             code 4
  //   any other                     " - Unknown Failure"               code 1
  // After an HTTP error status (22) the exception carries the status and the "error" number of
  // the JSON answer in `reply`, when it has one.
  static void ReportError(CURLcode result, const std::string& url, const char* verb,
                          int32_t httpStatus, const std::string& reply = std::string());

  // The agent client log: "Logs/agentclient-<log stamp>.log" (core log channel 2), named on the
  // first call and kept for the life of the process; any thread may call.
  static const char* LogPath();

  // libcurl's global start-up with all features, and its clean-up.
  static void GlobalInit();
  static void GlobalCleanup();

  // Every performed request's verb, URL, HTTP status and reply, after the request; the tests
  // that record the Vedev's replies set it (empty: none). Called on the sending thread.
  using ReplyObserver = std::function<void(const char* verb, const std::string& url,
                                           int32_t httpStatus, const std::string& reply)>;
  static void SetReplyObserverForTesting(ReplyObserver observer);
};

// The log's copy of a reply or body: the string value of every "authorization" member is
// replaced by "********", so that the client token never reaches a log file.
std::string HideTokens(const std::string& text);

}  // namespace Corvane
