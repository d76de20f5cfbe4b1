// One kept-alive HTTP/1.1 connection that asks a plain "http://" server (or an HTTP proxy on its
// behalf) for byte ranges, several requests sent ahead and their answers read in the order they
// were sent. The direct web seeds (DirectSeeds.h) fetch their ranges through it; TLS servers and
// hosts that are not IPv4 names stay with libcurl.
//
// The owner sends requests (Send) and reads the answers one after the other: the head
// (ReadHead), then its body (ReadBody) or nothing more (Close). Every wait is cut into short
// slices that ask `cancelled` whether to give up, so a stop is seen within a quarter second; a
// wait without a byte longer than the stall time ends the connection. Bodies of the chunked
// transfer coding are decoded; a body without a length runs to the end of the connection.
//
// What is sent comes from the torrent and the tracker: a URL or header with control bytes is
// refused (ParseHttpUrl, Send), never put on the wire.
//
// Threads: one owner at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Shared::BitTorrent {

// A plain HTTP URL, split.
struct HttpTarget {
  std::string host;       // a name or IPv4 address, never bracketed
  uint16_t port = 80;
  std::string hostField;  // "host" or "host:port", as the URL gave it: the Host header
  std::string path;       // from the first "/" on, with the query; "/" when the URL has none
};
// False for anything but "http://host[:port][/path]" with a host of letters, digits, '-', '_'
// and '.', and no byte below 0x21 or above 0x7E anywhere.
bool ParseHttpUrl(const std::string& url, HttpTarget* out);

class RangeConnection {
 public:
  struct Options {
    std::string userAgent;
    std::vector<std::string> headers;  // "Name: value", sent with each request
    std::string proxyHost;             // empty: straight to the server
    uint16_t proxyPort = 0;
    std::chrono::milliseconds connectTimeout{std::chrono::seconds(10)};
    std::chrono::milliseconds stallTimeout{std::chrono::seconds(60)};
    std::function<bool()> cancelled;   // may be empty
  };
  // How a step ended.
  enum class Result {
    kOk,
    kClosed,     // the peer closed the connection where an answer would begin
    kCut,        // the peer closed it in the middle of an answer
    kStalled,    // no byte for the wait asked for
    kFailed,     // a system error or an answer that is not HTTP (the reason says which)
    kRefused,    // the body's reader refused a part
    kCancelled,
  };
  struct Head {
    int status = 0;
    std::string statusLine;                      // "HTTP/1.1 206 Partial Content"
    std::map<std::string, std::string> headers;  // names in lower case, values trimmed
    bool keepAlive = true;  // the connection carries another answer after this one
    std::string Header(const std::string& lowerName) const {
      const auto found = headers.find(lowerName);
      return found != headers.end() ? found->second : std::string();
    }
  };

  explicit RangeConnection(Options options);
  ~RangeConnection();
  RangeConnection(const RangeConnection&) = delete;
  RangeConnection& operator=(const RangeConnection&) = delete;

  bool Connected() const { return m_socket != -1; }
  // Connects to the host of `target`, or to the proxy. kFailed with `reason` for a name that
  // does not resolve or a refused connection, kStalled past the connect time-out.
  Result Connect(const HttpTarget& target, std::string* reason);
  // Sends "GET" for bytes `first`..`last` of `url` (the request line carries the whole URL
  // through a proxy). kFailed when the connection does not take it.
  Result Send(const std::string& url, const HttpTarget& target, int64_t first, int64_t last,
              std::string* reason);
  // Reads the next answer's head (informational answers are skipped). `firstByteWait` bounds
  // the wait for its first byte (kStalled past it); later bytes get the stall time.
  Result ReadHead(Head* head, std::chrono::milliseconds firstByteWait, std::string* reason);
  // Reads the body of the answer whose head was read last, handing it to `sink` part by part;
  // a sink that answers false ends the read with kRefused (the connection is then unusable).
  Result ReadBody(const Head& head, const std::function<bool(const char*, size_t)>& sink,
                  std::string* reason);
  // Closes the connection (the requests sent and not answered are lost).
  void Close();

  // The answers read whole on this connection, and the requests sent on it.
  int64_t Answered() const { return m_answered; }
  int64_t Sent() const { return m_sent; }

 private:
  // Makes at least one more byte available in the buffer.
  Result Fill(std::chrono::milliseconds wait, std::string* reason);
  Result ReadLine(std::string* line, std::chrono::milliseconds wait, std::string* reason);
  // Hands `length` bytes of body to `sink`, from the buffer and then the socket.
  Result Pass(int64_t length, const std::function<bool(const char*, size_t)>& sink,
              std::string* reason);

  const Options m_options;
  int m_socket = -1;
  std::vector<char> m_buffer;  // bytes read and not used yet: [m_begin, m_end)
  size_t m_begin = 0;
  size_t m_end = 0;
  int64_t m_answered = 0;
  int64_t m_sent = 0;
};

}  // namespace Shared::BitTorrent
