// One connection's HTTP protocol state: reads one request from a connected socket, parses its
// request line, headers, query and body, and writes one HTTP/1.0 answer.
//
// The server's connection job owns one HttpProtocol and uses it on one worker thread at a time.
// The parser treats the bytes as hostile: the request line, the head, the header count and the
// body have limits (Limits); a request past one is refused with a status line and no other
// answer follows. A well-framed request line whose method is not GET, POST, PUT or DELETE is
// refused too: 405 (with "Allow") for another method of HTTP (HEAD, OPTIONS, PATCH, TRACE,
// CONNECT), 501 for any other word or none. Other malformed requests get no answer at all.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "agent/service/request/AgentRequest.h"

namespace Vedev {

// Orders header names ignoring ASCII case.
struct CaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

// The reason phrase of `code`, or null for a code outside the table.
const char* ReasonPhrase(int code);
// "HTTP/1.0 <code> <reason>\r\n"; a code outside the table gives the 500 line.
std::string StatusLine(int code);

}  // namespace Vedev

class HttpProtocol {
 public:
  // Receive and send routines: (socket, buffer, length, context) -> count.
  using ReceiveRoutine = int (*)(int socket, char* buffer, int length, void* context);
  using SendRoutine = int (*)(int socket, const char* buffer, int length, void* context);

  static constexpr int kReceiveBufferSize = 10240;
  static constexpr uint64_t kReceiveTimeoutMicroseconds = 100ull * 1000 * 1000;

  struct Limits {
    size_t requestLine = 8 * 1024;    // past it: 414 "Request-URI Too Long"
    size_t head = 64 * 1024;          // past it: 413 "Request Entity Too Large"
    size_t headerCount = 100;         // past it: 413
    int32_t body = 64 * 1024 * 1024;  // past it: 413
  };

  HttpProtocol();
  HttpProtocol(const HttpProtocol&) = delete;
  HttpProtocol& operator=(const HttpProtocol&) = delete;

  // Reads and parses one request. 0 when the connection still needs its answer; non-zero when
  // nothing further may be sent (read failure, malformed request, or a refusal already sent).
  int HandleConnection(int socket, void* context);
  // Sends status line, response headers, blank line and response text. 0, or the first
  // negative send result.
  int WriteResponse(const std::string& statusLine);

  // The default routines. Receive waits at most the timeout for the socket to be readable: -2
  // on time-out, -1 when the wait fails, else one recv (0 when the peer closed). A signal that
  // interrupts the wait or the read does not end it.
  static int Receive(int socket, char* buffer, int length, void* context);
  // Sends all bytes (no SIGPIPE); the count sent, -1 on failure.
  static int Send(int socket, const char* buffer, int length, void* context);

  // True once the request's head has been read whole (the receive routine then reads its body).
  bool IsHeadComplete() const { return m_headComplete; }

  void SetRoutines(ReceiveRoutine receive, SendRoutine send);
  void SetLimits(const Limits& limits) { m_limits = limits; }
  // Tests shorten the 100-second wait of Receive (process-wide).
  static void SetReceiveTimeoutForTesting(uint64_t microseconds);

  Vedev::Method GetMethod() const { return m_method; }
  int32_t GetContentLength() const { return m_contentLength; }
  const std::string& GetPath() const { return m_path; }
  const std::string& GetTarget() const { return m_target; }
  const std::string& GetBody() const { return m_body; }
  const std::map<std::string, std::string>& GetParams() const { return m_params; }
  const std::map<std::string, std::string, Vedev::CaseInsensitiveLess>& GetHeaders() const {
    return m_headers;
  }
  // The value of a header (name in any case); empty when absent.
  std::string GetHeader(const std::string& name) const;
  std::string GetParamText() const;
  std::string GetHeaderText() const;

  std::map<std::string, std::string>& ResponseHeaders() { return m_responseHeaders; }
  std::string& ResponseText() { return m_responseText; }

  // Parses a head (request line and header lines, no blank line) into this state; false when
  // malformed or past a limit (`refusal` then gets the status to answer with, else 0).
  bool ParseRequestLine(const std::string& head, int* refusal);
  void ParseParams(const std::string& text);

 private:
  void Reset(int socket, void* context);
  // -1 failure (nothing to send), else 0; `refusal` set when a limit was passed.
  int ReadHeaders(std::string* head, std::string* bodyStart, int* refusal);
  int ReadBody(std::string bodyStart);
  void Refuse(int status);

  char m_buffer[kReceiveBufferSize + 1];
  void* m_context = nullptr;
  int m_socket = -1;
  Vedev::Method m_method = Vedev::kMethodNone;
  int32_t m_contentLength = 0;
  bool m_headComplete = false;
  std::string m_path;
  std::string m_target;
  std::string m_responseText;
  std::string m_body;
  std::map<std::string, std::string> m_params;
  std::map<std::string, std::string, Vedev::CaseInsensitiveLess> m_headers;
  std::map<std::string, std::string> m_responseHeaders;
  ReceiveRoutine m_receive;
  SendRoutine m_send;
  Limits m_limits;
};
