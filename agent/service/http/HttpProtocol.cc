#include "agent/service/http/HttpProtocol.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

#include "core/System/Net/Socket.h"
#include "core/System/String/String.h"

namespace Vedev {

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  const int order = strncasecmp(a.data(), b.data(), n);
  if (order != 0) return order < 0;
  return a.size() < b.size();
}

namespace {

const std::map<int, const char*>& ReasonTable() {
  static const std::map<int, const char*> table = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {306, "Switch Proxy"},
      {307, "Temporary Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Request Entity Too Large"},
      {414, "Request-URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Requested Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {425, "Unordered Collection"},
      {426, "Upgrade Required"},
      {449, "Retry With"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {509, "Bandwidth Limit Exceeded"},
      {510, "Not Extended"},
  };
  return table;
}

}  // namespace

const char* ReasonPhrase(int code) {
  const auto& table = ReasonTable();
  const auto found = table.find(code);
  return found != table.end() ? found->second : nullptr;
}

std::string StatusLine(int code) {
  const char* reason = ReasonPhrase(code);
  if (reason == nullptr) {
    code = 500;
    reason = ReasonPhrase(code);
  }
  char line[1024];
  Quillmar::String::Format1024(line, "HTTP/1.0 %d %s\r\n", code, reason);
  return line;
}

}  // namespace Vedev

namespace {

constexpr char kHeadEnd[] = "\r\n\r\n";
constexpr char kLineEnd[] = "\r\n";
constexpr char kMarker10[] = " HTTP/1.0\r\n";
constexpr char kMarker11[] = " HTTP/1.1\r\n";
constexpr size_t kMarkerLength = sizeof kMarker10 - 1;
// The methods of the interface, as a 405's "Allow" header names them.
constexpr char kServedMethods[] = "GET, POST, PUT, DELETE";

std::atomic<uint64_t> g_receiveTimeout{HttpProtocol::kReceiveTimeoutMicroseconds};

// atoi's reading (leading blanks, sign, digits), held to the 32-bit range.
int32_t ParseLength(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > INT32_MAX) return negative ? INT32_MIN : INT32_MAX;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace

HttpProtocol::HttpProtocol() : m_receive(&HttpProtocol::Receive), m_send(&HttpProtocol::Send) {
  m_buffer[0] = '\0';
}

void HttpProtocol::SetRoutines(ReceiveRoutine receive, SendRoutine send) {
  m_receive = receive;
  m_send = send;
}

void HttpProtocol::SetReceiveTimeoutForTesting(uint64_t microseconds) {
  g_receiveTimeout = microseconds;
}

int HttpProtocol::Receive(int socket, char* buffer, int length, void* context) {
  return Quillmar::Net::ReceiveWithin(socket, buffer, static_cast<uint32_t>(length),
                                      g_receiveTimeout);
}

int HttpProtocol::Send(int socket, const char* buffer, int length, void* context) {
  uint32_t written = 0;
  if (!Quillmar::Net::Write(socket, buffer, static_cast<uint32_t>(length), &written)) return -1;
  return static_cast<int>(written);
}

void HttpProtocol::Reset(int socket, void* context) {
  m_path.clear();
  m_target.clear();
  m_responseText.clear();
  m_body.clear();
  m_params.clear();
  m_headers.clear();
  m_responseHeaders.clear();
  m_method = Vedev::kMethodNone;
  m_contentLength = 0;
  m_headComplete = false;
  m_socket = socket;
  m_context = context;
}

int HttpProtocol::HandleConnection(int socket, void* context) {
  Reset(socket, context);
  std::string head;
  std::string bodyStart;
  int refusal = 0;
  const bool headRead = ReadHeaders(&head, &bodyStart, &refusal) == 0;
  m_headComplete = headRead;
  if (!headRead || !ParseRequestLine(head, &refusal) || ReadBody(std::move(bodyStart)) != 0) {
    if (refusal != 0) Refuse(refusal);
    return 1;
  }
  if (m_contentLength < 0 && (m_method == Vedev::kMethodPost || m_method == Vedev::kMethodPut)) {
    Refuse(411);
    return 1;
  }
  m_responseText.clear();
  return 0;
}

void HttpProtocol::Refuse(int status) {
  m_responseHeaders.clear();
  m_responseText.clear();
  if (status == 405) m_responseHeaders["Allow"] = kServedMethods;
  WriteResponse(Vedev::StatusLine(status));
}

int HttpProtocol::ReadHeaders(std::string* head, std::string* bodyStart, int* refusal) {
  std::string text;
  size_t end = std::string::npos;
  while (end == std::string::npos) {
    const int got = m_receive(m_socket, m_buffer, kReceiveBufferSize, m_context);
    if (got <= 0) return -1;
    m_buffer[got] = '\0';
    const size_t searchFrom = text.size() < 3 ? 0 : text.size() - 3;
    // Every byte is kept: the first read may already carry the start of a binary body.
    text.append(m_buffer, static_cast<size_t>(got));
    end = text.find(kHeadEnd, searchFrom);
    const size_t headSize = end != std::string::npos ? end : text.size();
    const size_t lineSize = std::min(text.find(kLineEnd), headSize);
    if (lineSize > m_limits.requestLine) {
      *refusal = 414;
      return -1;
    }
    if (headSize > m_limits.head) {
      *refusal = 413;
      return -1;
    }
  }
  // A zero byte has no place in a head, and the texts handed on are zero-terminated.
  if (memchr(text.data(), '\0', end) != nullptr) return -1;
  *bodyStart = text.substr(end + 4);
  if (text.find(kLineEnd) == end) {
    *head = text.substr(0, end + 2);
  } else {
    text.resize(end);
    *head = std::move(text);
  }
  return 0;
}

bool HttpProtocol::ParseRequestLine(const std::string& head, int* refusal) {
  m_method = Vedev::kMethodNone;
  m_contentLength = -1;
  m_path.clear();
  // The request line is "<method> <target> HTTP/1.x": the method word at the very start, one
  // blank, a target without blanks or line breaks, and the version closing the first line.
  // Nothing is searched for across the head, so header values can never stand in for a part
  // of the request line.
  const size_t lineEnd = head.find(kLineEnd);
  if (lineEnd == std::string::npos || lineEnd + 2 < kMarkerLength) return false;
  const size_t marker = lineEnd + 2 - kMarkerLength;
  if (head.compare(marker, kMarkerLength, kMarker10) != 0 &&
      head.compare(marker, kMarkerLength, kMarker11) != 0) {
    return false;
  }

  static const struct {
    const char* word;
    Vedev::Method method;
  } kWords[] = {{"GET ", Vedev::kMethodGet},
                {"POST ", Vedev::kMethodPost},
                {"PUT ", Vedev::kMethodPut},
                {"DELETE ", Vedev::kMethodDelete}};
  size_t targetStart = std::string::npos;
  for (const auto& entry : kWords) {
    if (head.compare(0, strlen(entry.word), entry.word) != 0) continue;
    m_method = entry.method;
    targetStart = strlen(entry.word);
    break;
  }
  if (targetStart == std::string::npos) {
    // A request of a method this interface does not serve is told so, not dropped: 405 for
    // the other methods of HTTP, 501 for any other word (an empty one too).
    static const char* const kOtherMethods[] = {"HEAD ", "OPTIONS ", "PATCH ", "TRACE ",
                                                "CONNECT "};
    *refusal = 501;
    for (const char* word : kOtherMethods) {
      if (head.compare(0, strlen(word), word) == 0) *refusal = 405;
    }
    return false;
  }
  if (targetStart >= marker) return false;
  m_target = head.substr(targetStart, marker - targetStart);
  if (m_target.find_first_of(" \r\n") != std::string::npos) return false;
  const size_t query = m_target.find('?');
  if (query != std::string::npos) {
    m_path = m_target.substr(0, query);
    ParseParams(m_target.substr(query + 1));
  } else {
    m_path = m_target;
  }

  size_t line = marker + kMarkerLength;
  while (line < head.size() && head[line] != '\r') {
    size_t lineEnd = head.find(kLineEnd, line);
    if (lineEnd == std::string::npos) lineEnd = head.size();
    // The name ends within its own line; a ": " on a later line would swallow a line break.
    const size_t colon = head.find(": ", line);
    if (colon == std::string::npos || colon == line || colon > lineEnd) return false;
    if (m_headers.size() >= m_limits.headerCount) {
      *refusal = 413;
      return false;
    }
    m_headers[head.substr(line, colon - line)] = head.substr(colon + 2, lineEnd - colon - 2);
    line = lineEnd + 2;
  }

  const auto length = m_headers.find("CONTENT-LENGTH");
  m_contentLength = length != m_headers.end() ? ParseLength(length->second) : 0;
  if (m_contentLength > m_limits.body) {
    *refusal = 413;
    return false;
  }
  return true;
}

void HttpProtocol::ParseParams(const std::string& text) {
  std::string name;
  std::string value;
  bool inValue = false;
  for (const char c : text) {
    if (!inValue && c == '=') {
      inValue = true;
    } else if (inValue && c == '&') {
      m_params[name] = value;
      name.clear();
      value.clear();
      inValue = false;
    } else {
      (inValue ? value : name) += c;
    }
  }
  if (inValue) m_params[name] = value;
}

int HttpProtocol::ReadBody(std::string bodyStart) {
  if (m_contentLength <= 0) return 0;
  const size_t wanted = static_cast<size_t>(m_contentLength);
  while (bodyStart.size() < wanted) {
    const int got = m_receive(m_socket, m_buffer, kReceiveBufferSize, m_context);
    if (got <= 0) return -1;
    bodyStart.append(m_buffer, static_cast<size_t>(got));
  }
  bodyStart.resize(wanted);
  m_body = std::move(bodyStart);
  return 0;
}

int HttpProtocol::WriteResponse(const std::string& statusLine) {
  std::string text = statusLine;
  for (const auto& header : m_responseHeaders) {
    text += header.first;
    text += ": ";
    text += header.second;
    text += "\r\n";
  }
  text += "\r\n";
  text += m_responseText;
  size_t sent = 0;
  while (sent < text.size()) {
    const size_t chunk = std::min<size_t>(text.size() - sent, INT_MAX);
    const int result = m_send(m_socket, text.data() + sent, static_cast<int>(chunk), m_context);
    if (result <= 0) return result < 0 ? result : -1;  // a send that takes nothing stalls
    sent += static_cast<size_t>(result);
  }
  return 0;
}

std::string HttpProtocol::GetHeader(const std::string& name) const {
  const auto found = m_headers.find(name);
  return found != m_headers.end() ? found->second : std::string();
}

std::string HttpProtocol::GetParamText() const {
  std::string text;
  for (const auto& param : m_params) text += param.second + "\n";
  return text;
}

std::string HttpProtocol::GetHeaderText() const {
  std::string text;
  for (const auto& header : m_headers) text += header.first + ": " + header.second + "\n";
  return text;
}
