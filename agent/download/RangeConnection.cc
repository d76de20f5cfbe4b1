#include "agent/download/internal/RangeConnection.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "core/System/Net/Socket.h"

namespace Shared::BitTorrent {
namespace {

using Clock = std::chrono::steady_clock;

// Every wait is cut into slices of this length, between which a stop is seen.
constexpr std::chrono::milliseconds kWaitSlice{250};
constexpr size_t kReadSize = 256 * 1024;
// A head is a few hundred bytes; these bound what a hostile server can make us keep.
constexpr size_t kLineLimit = 8 * 1024;
constexpr int kHeaderLimit = 100;
constexpr int kInformationalLimit = 10;

bool HostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

bool Printable(const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x21 || byte > 0x7E) return false;
  }
  return true;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") + 1 - first);
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Whether the comma list of a Connection header holds `token`.
bool HasToken(const std::string& list, const std::string& token) {
  size_t start = 0;
  while (start <= list.size()) {
    const size_t comma = std::min(list.find(',', start), list.size());
    if (Lower(Trimmed(list.substr(start, comma - start))) == token) return true;
    start = comma + 1;
  }
  return false;
}

std::string SystemReason(const std::string& step) {
  return step + ": " + std::strerror(errno);
}

}  // namespace

bool ParseHttpUrl(const std::string& url, HttpTarget* out) {
  static const std::string kScheme = "http://";
  if (url.size() <= kScheme.size() || Lower(url.substr(0, kScheme.size())) != kScheme ||
      !Printable(url)) {
    return false;
  }
  const size_t hostStart = kScheme.size();
  const size_t slash = url.find('/', hostStart);
  const size_t hostEnd = slash == std::string::npos ? url.size() : slash;
  HttpTarget target;
  target.hostField = url.substr(hostStart, hostEnd - hostStart);
  const size_t colon = target.hostField.find(':');
  target.host = target.hostField.substr(0, colon);
  if (target.host.empty() || target.hostField.find('@') != std::string::npos) return false;
  for (const char c : target.host) {
    if (!HostCharacter(c)) return false;
  }
  if (colon != std::string::npos) {
    const std::string port = target.hostField.substr(colon + 1);
    if (port.empty() || port.size() > 5) return false;
    int value = 0;
    for (const char c : port) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value <= 0 || value > 65535) return false;
    target.port = static_cast<uint16_t>(value);
  }
  target.path = slash == std::string::npos ? "/" : url.substr(slash);
  if (target.path.find('#') != std::string::npos) target.path.erase(target.path.find('#'));
  *out = std::move(target);
  return true;
}

RangeConnection::RangeConnection(Options options) : m_options(std::move(options)) {}

RangeConnection::~RangeConnection() {
  Close();
}

void RangeConnection::Close() {
  Quillmar::Net::Socket::Close(&m_socket);
  m_begin = m_end = 0;
  m_answered = 0;
  m_sent = 0;
}

RangeConnection::Result RangeConnection::Connect(const HttpTarget& target, std::string* reason) {
  Close();
  const bool proxied = !m_options.proxyHost.empty();
  const std::string& host = proxied ? m_options.proxyHost : target.host;
  Quillmar::Net::Address address{};
  if (!Quillmar::Net::ResolveHostAddress(host.c_str(), &address)) {
    *reason = std::string(proxied ? "Could not resolve proxy: " : "Could not resolve host: ") + host;
    return Result::kFailed;
  }
  address.sin_port = htons(proxied ? m_options.proxyPort : target.port);
  int state = Quillmar::Net::ConnectTo(&address, &m_socket, -1, -1, false);
  if (m_socket == -1) {
    *reason = SystemReason("Failed to connect to " + host);
    return Result::kFailed;
  }
  const Clock::time_point deadline = Clock::now() + m_options.connectTimeout;
  while (state == 0) {
    if (m_options.cancelled && m_options.cancelled()) {
      Close();
      return Result::kCancelled;
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      Close();
      *reason = "Connection timed out";
      return Result::kStalled;
    }
    const auto slice = std::min<Clock::duration>(kWaitSlice, deadline - now);
    int writable[] = {m_socket, -1};
    const bool ready = Quillmar::Net::Select(
        nullptr, writable,
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(slice).count()));
    if (!ready) continue;
    state = Quillmar::Net::Socket::CheckConnected(m_socket, 2);
    if (state < 0) {
      *reason = SystemReason("Failed to connect to " + host);
      Close();
      return Result::kFailed;
    }
  }
  m_buffer.resize(kReadSize);
  return Result::kOk;
}

RangeConnection::Result RangeConnection::Send(const std::string& url, const HttpTarget& target,
                                              int64_t first, int64_t last, std::string* reason) {
  const bool proxied = !m_options.proxyHost.empty();
  std::string request = "GET " + (proxied ? url : target.path) + " HTTP/1.1\r\nHost: " +
                        target.hostField + "\r\nRange: bytes=" + std::to_string(first) + "-" +
                        std::to_string(last) + "\r\n";
  if (!m_options.userAgent.empty() && m_options.userAgent.find_first_of("\r\n") == std::string::npos) {
    request += "User-Agent: " + m_options.userAgent + "\r\n";
  }
  request += "Accept: */*\r\n";
  if (proxied) request += "Proxy-Connection: Keep-Alive\r\n";
  for (const std::string& header : m_options.headers) {
    // A header that would end the line early or carry no name is not sent.
    if (header.find_first_of("\r\n") != std::string::npos || header.find(':') == 0 ||
        header.find(':') == std::string::npos) {
      continue;
    }
    request += header + "\r\n";
  }
  request += "\r\n";
  uint32_t written = 0;
  const auto limit = std::chrono::duration_cast<std::chrono::microseconds>(m_options.stallTimeout);
  if (!Quillmar::Net::WriteWithin(m_socket, request.data(), static_cast<uint32_t>(request.size()),
                                  &written, static_cast<uint64_t>(limit.count()))) {
    *reason = SystemReason("Send failure");
    return Result::kFailed;
  }
  ++m_sent;
  return Result::kOk;
}

RangeConnection::Result RangeConnection::Fill(std::chrono::milliseconds wait, std::string* reason) {
  if (m_begin == m_end) m_begin = m_end = 0;
  if (m_end == m_buffer.size()) {
    // Keep what is not used yet at the front.
    std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
    m_end -= m_begin;
    m_begin = 0;
  }
  const Clock::time_point deadline = Clock::now() + wait;
  for (;;) {
    if (m_options.cancelled && m_options.cancelled()) return Result::kCancelled;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      *reason = "Operation timed out";
      return Result::kStalled;
    }
    const auto slice = std::chrono::duration_cast<std::chrono::microseconds>(
        std::min<Clock::duration>(kWaitSlice, deadline - now));
    const int got = Quillmar::Net::ReceiveWithin(m_socket, m_buffer.data() + m_end,
                                                 static_cast<uint32_t>(m_buffer.size() - m_end),
                                                 static_cast<uint64_t>(slice.count()));
    if (got > 0) {
      m_end += static_cast<size_t>(got);
      return Result::kOk;
    }
    if (got == 0) return Result::kClosed;
    if (got == -1) {
      if (errno == ECONNRESET) return Result::kClosed;
      *reason = SystemReason("Recv failure");
      return Result::kFailed;
    }
  }
}

RangeConnection::Result RangeConnection::ReadLine(std::string* line,
                                                  std::chrono::milliseconds wait,
                                                  std::string* reason) {
  for (;;) {
    const char* begin = m_buffer.data() + m_begin;
    const void* newline = std::memchr(begin, '\n', m_end - m_begin);
    if (newline != nullptr) {
      const size_t length = static_cast<const char*>(newline) - begin;
      line->assign(begin, length);
      if (!line->empty() && line->back() == '\r') line->pop_back();
      m_begin += length + 1;
      return Result::kOk;
    }
    if (m_end - m_begin > kLineLimit) {
      *reason = "header line too long";
      return Result::kFailed;
    }
    const Result filled = Fill(wait, reason);
    if (filled != Result::kOk) return filled;
    wait = m_options.stallTimeout;
  }
}

RangeConnection::Result RangeConnection::ReadHead(Head* head, std::chrono::milliseconds firstByteWait,
                                                  std::string* reason) {
  for (int informational = 0; informational < kInformationalLimit; ++informational) {
    *head = Head{};
    std::string line;
    Result result = ReadLine(&line, firstByteWait, reason);
    if (result != Result::kOk) return result;
    // "HTTP/1.1 206 Partial Content"
    if (line.size() < 12 || line.compare(0, 7, "HTTP/1.") != 0 || line[8] != ' ' ||
        line[9] < '1' || line[9] > '5' || line[10] < '0' || line[10] > '9' || line[11] < '0' ||
        line[11] > '9' || (line.size() > 12 && line[12] != ' ')) {
      *reason = "Unsupported HTTP answer";
      return Result::kFailed;
    }
    head->statusLine = line;
    head->status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    const bool oneZero = line[7] == '0';
    int count = 0;
    for (;;) {
      result = ReadLine(&line, m_options.stallTimeout, reason);
      if (result == Result::kClosed) return Result::kCut;
      if (result != Result::kOk) return result;
      if (line.empty()) break;
      if (++count > kHeaderLimit) {
        *reason = "too many header lines";
        return Result::kFailed;
      }
      const size_t colon = line.find(':');
      if (colon == std::string::npos || colon == 0) continue;
      const std::string name = Lower(line.substr(0, colon));
      const std::string value = Trimmed(line.substr(colon + 1));
      auto [it, added] = head->headers.emplace(name, value);
      if (!added) it->second += ", " + value;
    }
    const std::string connection = head->Header("connection");
    head->keepAlive = oneZero ? HasToken(connection, "keep-alive") : !HasToken(connection, "close");
    if (head->status >= 200) return Result::kOk;
  }
  *reason = "too many informational answers";
  return Result::kFailed;
}

RangeConnection::Result RangeConnection::Pass(int64_t length,
                                              const std::function<bool(const char*, size_t)>& sink,
                                              std::string* reason) {
  while (length > 0) {
    if (m_begin == m_end) {
      const Result filled = Fill(m_options.stallTimeout, reason);
      if (filled == Result::kClosed) return Result::kCut;
      if (filled != Result::kOk) return filled;
    }
    const size_t count = static_cast<size_t>(std::min<int64_t>(length, static_cast<int64_t>(m_end - m_begin)));
    const char* bytes = m_buffer.data() + m_begin;
    m_begin += count;
    length -= static_cast<int64_t>(count);
    if (!sink(bytes, count)) return Result::kRefused;
  }
  return Result::kOk;
}

RangeConnection::Result RangeConnection::ReadBody(const Head& head,
                                                  const std::function<bool(const char*, size_t)>& sink,
                                                  std::string* reason) {
  Result result = Result::kOk;
  if (head.status == 204 || head.status == 304) {
    // No body.
  } else if (HasToken(head.Header("transfer-encoding"), "chunked")) {
    for (;;) {
      std::string line;
      result = ReadLine(&line, m_options.stallTimeout, reason);
      if (result == Result::kClosed) result = Result::kCut;
      if (result != Result::kOk) return result;
      // "1a2b[;extension]"
      int64_t size = 0;
      size_t digits = 0;
      for (const char c : line) {
        int value = -1;
        if (c >= '0' && c <= '9') value = c - '0';
        if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
        if (value < 0) break;
        if (++digits > 15) break;
        size = size * 16 + value;
      }
      if (digits == 0 || digits > 15) {
        *reason = "invalid chunk size";
        return Result::kFailed;
      }
      if (size == 0) break;
      result = Pass(size, sink, reason);
      if (result != Result::kOk) return result;
      result = ReadLine(&line, m_options.stallTimeout, reason);  // the chunk's own line end
      if (result == Result::kClosed) result = Result::kCut;
      if (result != Result::kOk) return result;
    }
    for (;;) {  // the trailer, up to its empty line
      std::string line;
      result = ReadLine(&line, m_options.stallTimeout, reason);
      if (result == Result::kClosed) result = Result::kCut;
      if (result != Result::kOk) return result;
      if (line.empty()) break;
    }
  } else if (const std::string length = head.Header("content-length"); !length.empty()) {
    int64_t size = 0;
    for (const char c : length) {
      if (c < '0' || c > '9' || size > (int64_t{1} << 50)) {
        *reason = "invalid Content-Length";
        return Result::kFailed;
      }
      size = size * 10 + (c - '0');
    }
    result = Pass(size, sink, reason);
    if (result != Result::kOk) return result;
  } else {
    // No length: the body runs to the end of the connection, which then carries nothing more.
    for (;;) {
      if (m_begin == m_end) {
        result = Fill(m_options.stallTimeout, reason);
        if (result == Result::kClosed) break;
        if (result != Result::kOk) return result;
      }
      const size_t count = m_end - m_begin;
      const char* bytes = m_buffer.data() + m_begin;
      m_begin = m_end;
      if (!sink(bytes, count)) return Result::kRefused;
    }
    Close();
    return Result::kOk;
  }
  ++m_answered;
  return Result::kOk;
}

}  // namespace Shared::BitTorrent
