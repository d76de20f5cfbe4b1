// The callback interface through which a caller describes one HTTP request and receives its
// answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace Quillmar::URL {

// Result codes handed to DownloadCallback::OnFinished.
enum Result : int32_t {
  kResultSuccess = 0,         // all data received and accepted
  kResultFailure = 1,         // other HTTP status, non-HTTP answer, no connection, any other error
  kResultTimeout = 2,         // nothing moved within the request's time-out
  kResultNotFound = 3,        // HTTP 404
  kResultNotModified = 4,     // HTTP 304
  kResultRefused = 5,         // OnData answered false
  kResultForbidden = 6,       // HTTP 403
  kResultHostNotFound = 7,    // the host name did not resolve
  kResultConnectionLost = 8,  // the connection broke after it was made (synchronous: any error)
  kResultCancelled = 9,       // IsCancelled answered true after a data block
  kResultBadRequest = 10,     // HTTP 400
};

// Further request headers: field name to value, sent in the map's order.
using HeaderMap = std::map<std::string, std::string>;

// DownloadCallback describes one request (what to send) and receives what comes back. It has no
// data of its own; the client never owns it. The caller keeps it alive until OnFinished has been
// called (asynchronous request) or until SendRequest returns (synchronous request).
//
// Threads: the queries are asked on the thread that calls SendRequest (again on the connection
// thread when a redirect is followed). The notifications of an asynchronous request, and
// IsCancelled, run on the one connection thread of the process, so they must not block; a
// callback whose state the caller's thread also reads guards it itself. A synchronous request
// runs every call on the caller's thread.
//
// An exception out of any of these calls ends the request with kResultFailure (one OnFinished,
// unless OnFinished itself threw); it never reaches the client's threads or libcurl.
//
// Order of the notifications: OnStatus, then for 2xx OnResponseOK, OnLastModified and
// OnContentLength (each only when the header is present), then OnData for each block, then
// exactly one OnFinished. Nothing is called after OnFinished. A non-2xx answer gives OnStatus
// and OnFinished only.
class DownloadCallback {
 public:
  virtual ~DownloadCallback() = default;

  // Value of the "If-Modified-Since" header, or null for none.
  virtual const char* GetIfModifiedSince() { return nullptr; }
  // Read by the default GetMethod: false asks for "HEAD".
  virtual bool WantsBody() { return true; }
  // The "Last-Modified" header of a 2xx answer.
  virtual void OnLastModified(const char* value) {}
  // The "Content-Length" header of a 2xx answer, read as a 64-bit number.
  virtual void OnContentLength(int64_t length) {}
  // Called once for a 2xx status, before the headers are handed over.
  virtual void OnResponseOK() {}
  // The HTTP status of the answer, -1 when the answer is not HTTP.
  virtual void OnStatus(int32_t status) {}
  // Time-out in milliseconds: the longest a connection attempt or a pause in the transfer may
  // last. 0 counts as the default.
  virtual uint32_t GetTimeout() { return kDefaultTimeoutMs; }
  // The fewest bytes that must move (sent or received) in every stretch of the time-out once the
  // request has started; a request slower than that ends with kResultTimeout, so a server that
  // sends a byte now and then cannot hold it for ever. 0 switches the check off.
  virtual uint32_t GetLowSpeedBytes() { return kDefaultLowSpeedBytes; }
  // The longest the whole request may take, in milliseconds from SendRequest, however well the
  // data flow; kResultTimeout after it. 0 for no limit.
  virtual uint32_t GetDeadline() { return kDefaultDeadlineMs; }
  // Byte range to ask for, both ends included; (-1, -1) asks for everything.
  virtual void GetRange(int64_t* first, int64_t* last) {
    *first = -1;
    *last = -1;
  }
  // Value of the "Authorization" header, or null (or empty) for none.
  virtual const char* GetAuthorization() { return nullptr; }
  // Further request headers, or null.
  virtual const HeaderMap* GetHeaders() { return nullptr; }
  // Whether a header of the caller ("Authorization", "Cookie" or one of GetHeaders, by the name
  // given there) may go along when a redirect leads to another host (another scheme, host or
  // port). Only those the caller marks so follow; the others are left out from there on. The
  // headers that shape the request itself (range, date condition, body type) always follow.
  virtual bool IsSafeForOtherHosts(const char* name) { return false; }
  // Asked after every data block and, while the request waits, at least every 100 ms (a
  // synchronous request: about once a second); true ends it with kResultCancelled.
  virtual bool IsCancelled() { return false; }
  // True runs the request on the caller's thread.
  virtual bool IsSynchronous() { return false; }
  // Called at the end of a synchronous request, whatever its outcome.
  virtual void OnRequestDone() {}
  // The request body, or null. It is sent only with "POST", "PUT" and "DELETE", followed by
  // "\r\n".
  virtual const char* GetPostBody() { return nullptr; }
  // A body of any bytes, sent exactly as given (no line end added), in place of GetPostBody when
  // this answers true. The bytes must stay valid until OnFinished (or until SendRequest returns).
  virtual bool GetRawBody(const char** bytes, size_t* length) { return false; }
  // Value of the "Content-type" header sent with a body; null means "text/html".
  virtual const char* GetContentType() { return nullptr; }
  // The HTTP method.
  virtual const char* GetMethod() {
    if (GetPostBody() != nullptr) return "POST";
    return WantsBody() ? "GET" : "HEAD";
  }
  // A flag of the request record that the client does not read.
  virtual bool GetReservedFlag() { return false; }
  // Name and value of a cookie to send; both must be set for a "Cookie" header.
  virtual void GetCookie(const char** name, const char** value) {
    *name = nullptr;
    *value = nullptr;
  }
  // True switches cookie handling off for the request.
  virtual bool DisableCookies() { return false; }
  // One block of body data; false refuses it and ends the request with kResultRefused.
  virtual bool OnData(const uint8_t* bytes, uint32_t length) = 0;
  // The one completion call of a request.
  virtual void OnFinished(int32_t result) = 0;

  static constexpr uint32_t kDefaultTimeoutMs = 60000;
  static constexpr uint32_t kDefaultLowSpeedBytes = 1024;
  static constexpr uint32_t kDefaultDeadlineMs = 60 * 60 * 1000;
};

}  // namespace Quillmar::URL
