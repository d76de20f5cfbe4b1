// One request of this Vedev to another Vedev on the loopback address: the forwarding of a
// client's request to a child, and the calls of a child to its parent (registration, the
// running-instance test, the shutdown of a retail Vedev, the elevated-instance commands).
//
// AgentCall describes the request (method, body, token, further headers, time-out) to the
// core's HTTP client and keeps what came back. It runs synchronously on the caller's thread:
//
//   AgentCall call("POST", 2000);
//   call.SetBody(text);
//   call.SetAuthorization(token);
//   switch (call.Send("http://127.0.0.1:6881/spawned")) { ... }
//
// The time-out bounds the whole request (connecting, waiting for the answer and receiving it).
// A peer that declares a body of 2^31 bytes or more is cut off. The core's synchronous client
// tells no time-out apart from any other failure, so a request that failed after the whole
// time-out has passed (on the core's monotonic clock, which tests replace) counts as timed out.
//
// The client appends "\r\n" to every body it sends (POST, PUT, DELETE).
//
// Not copyable; one thread uses a call, once.
#pragma once

#include <cstdint>
#include <string>

#include "core/System/URL/DownloadCallback.h"

namespace Vedev {

class AgentCall : public Quillmar::URL::DownloadCallback {
 public:
  enum class Outcome : int32_t {
    kSuccess,   // a 2xx answer whose body arrived whole
    kRefused,   // the peer answered another status (Status())
    kNoAnswer,  // no connection, no HTTP answer, a broken or refused body, a bad URL
    kTimedOut,  // nothing complete within the time-out
  };

  // The status before any answer, and the client's result before completion.
  static constexpr int32_t kNoStatus = 404;
  static constexpr int32_t kNoResult = 8;
  // A declared body of this size or more is refused.
  static constexpr int64_t kLargestBody = int64_t{1} << 31;

  AgentCall(std::string method, uint32_t timeoutMs);
  AgentCall(const AgentCall&) = delete;
  AgentCall& operator=(const AgentCall&) = delete;

  // The body to send; empty sends none.
  void SetBody(std::string body) { m_sendBody = std::move(body); }
  // The "Authorization" value; empty sends none.
  void SetAuthorization(std::string token) { m_token = std::move(token); }
  void SetHeader(const std::string& name, const std::string& value) { m_headers[name] = value; }

  // Performs the request on this thread.
  Outcome Send(const char* url);

  // The peer's HTTP status (kNoStatus until one arrived).
  int32_t Status() const { return m_status; }
  // The client's result code (kNoResult until the request completed).
  int32_t Result() const { return m_result; }
  // The answer's body of a successful request.
  const std::string& Body() const { return m_body; }
  std::string TakeBody() { return std::move(m_body); }

  // ---- DownloadCallback ----
  bool WantsBody() override { return m_method != "HEAD"; }
  void OnContentLength(int64_t length) override;
  void OnStatus(int32_t status) override;
  uint32_t GetTimeout() override { return m_timeoutMs; }
  uint32_t GetLowSpeedBytes() override { return 0; }
  uint32_t GetDeadline() override { return m_timeoutMs; }
  const char* GetAuthorization() override { return m_token.empty() ? nullptr : m_token.c_str(); }
  const Quillmar::URL::HeaderMap* GetHeaders() override {
    return m_headers.empty() ? nullptr : &m_headers;
  }
  bool IsCancelled() override { return m_abort; }
  bool IsSynchronous() override { return true; }
  const char* GetPostBody() override { return m_sendBody.empty() ? nullptr : m_sendBody.c_str(); }
  const char* GetMethod() override { return m_method.c_str(); }
  bool OnData(const uint8_t* bytes, uint32_t length) override;
  void OnFinished(int32_t result) override { m_result = result; }

 private:
  const std::string m_method;
  const uint32_t m_timeoutMs;
  std::string m_sendBody;
  std::string m_token;
  Quillmar::URL::HeaderMap m_headers;
  bool m_abort = false;
  bool m_statusSeen = false;
  int32_t m_status = kNoStatus;
  int32_t m_result = kNoResult;
  std::string m_body;
};

}  // namespace Vedev
