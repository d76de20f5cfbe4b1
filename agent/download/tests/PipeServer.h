// A range server on 127.0.0.1 of raw sockets for the direct seed tests: it reads requests as a
// server that takes requests sent ahead must (each in the order it came, however many arrived
// in one read) and answers ranges of its files, but breaks the answer to the request a test
// names, or forgets requests sent ahead as a careless server does. Every connection ends with a
// lingering close, so that no reset destroys an answer the client has not read yet.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/System/Net/Socket.h"

namespace Shared::BitTorrent::Testing {

class PipeServer {
 public:
  enum class Fault {
    kNone,
    kCloseBefore,      // the connection closed where the answer would begin
    kCutBody,          // half the body, then the connection closed
    kConnectionClose,  // a good answer that says "Connection: close", then the close
    kShortBody,        // Content-Length and body 10 bytes short of the range
    kWrongRange,       // a Content-Range one byte past the one asked for
    kWhole,            // 200 with the whole file
    kChunked,          // a good answer in the chunked coding
  };
  struct Request {
    int connection = 0;
    std::string target;  // "<path> <first>-<last>"
    bool sentAhead = false;  // it had come before the answer to the one before went out
  };

  PipeServer() {
    Quillmar::Net::Address address{};
    if (Quillmar::Net::Listen(0, &m_listener, true, 16, -1, -1, true, false) &&
        Quillmar::Net::LocalAddress(m_listener, &address)) {
      m_port = ntohs(address.sin_port);
    }
    m_accepting = std::thread([this] { Accept(); });
  }
  ~PipeServer() {
    m_stopping = true;
    shutdown(m_listener, SHUT_RDWR);
    m_accepting.join();
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      for (const int socket : m_open) shutdown(socket, SHUT_RDWR);
    }
    for (std::thread& connection : m_connections) connection.join();
    close(m_listener);
  }
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  void Serve(const std::string& path, const std::string& content) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_files[path] = content;
  }
  // Breaks the answer to the `number`th request (counted from 1 over every connection).
  void Break(int number, Fault fault) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults[number] = fault;
  }
  // From the third request of a connection on, requests that had come before the answer to the
  // one before went out are read and forgotten: never answered. (The second, which a client
  // sends once the first answer came, can come that early too.)
  void ForgetRequestsSentAhead() { m_forget = true; }
  std::vector<Request> Requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
  }
  std::string URL(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
  }

 private:
  void Accept() {
    for (int number = 1; !m_stopping; ++number) {
      const int socket = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (socket < 0) return;
      std::lock_guard<std::mutex> lock(m_mutex);
      m_open.push_back(socket);
      m_connections.emplace_back([this, socket, number] { Answer(socket, number); });
    }
  }

  static bool SendAll(int socket, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t sent = send(socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (sent <= 0) return false;
      done += static_cast<size_t>(sent);
    }
    return true;
  }

  // Ends the connection without a reset: no more answers, then what the client still sends is
  // read until it closes its side.
  static void Linger(int socket) {
    shutdown(socket, SHUT_WR);
    char sink[4096];
    timeval wait{2, 0};
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    while (recv(socket, sink, sizeof sink, 0) > 0) {
    }
  }

  void Answer(int socket, int connection) {
    std::string buffer;
    char bytes[4096];
    bool ahead = false;  // the next request had come before the last answer went out
    int read = 0;        // requests read on the connection
    for (;;) {
      size_t end;
      while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t got = recv(socket, bytes, sizeof bytes, 0);
        if (got <= 0) return Finish(socket);
        buffer.append(bytes, static_cast<size_t>(got));
      }
      const std::string head = buffer.substr(0, end);
      buffer.erase(0, end + 4);
      ++read;
      if (ahead && m_forget && read > 2) {
        ahead = !buffer.empty();
        continue;
      }
      const size_t space = head.find(' ');
      const std::string path = head.substr(space + 1, head.find(' ', space + 1) - space - 1);
      long long first = 0;
      long long last = 0;
      const size_t range = head.find("\r\nRange: bytes=");
      if (range != std::string::npos) {
        std::sscanf(head.c_str() + range + 15, "%lld-%lld", &first, &last);
      }
      Fault fault = Fault::kNone;
      std::string content;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back({connection, path + " " + std::to_string(first) + "-" +
                                              std::to_string(last), ahead});
        const auto found = m_faults.find(static_cast<int>(m_requests.size()));
        if (found != m_faults.end()) fault = found->second;
        content = m_files[path];
      }
      if (fault == Fault::kCloseBefore) return Finish(socket);
      const std::string body =
          content.substr(static_cast<size_t>(first), static_cast<size_t>(last - first + 1));
      const std::string size = std::to_string(content.size());
      std::string shown = std::to_string(first) + "-" + std::to_string(last);
      if (fault == Fault::kWrongRange) shown = std::to_string(first + 1) + "-" + std::to_string(last + 1);
      std::string answer;
      std::string sent = body;
      if (fault == Fault::kWhole) {
        answer = "HTTP/1.1 200 OK\r\nContent-Length: " + size + "\r\n\r\n" + content;
      } else if (fault == Fault::kChunked) {
        answer = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + shown + "/" + size +
                 "\r\nTransfer-Encoding: chunked\r\n\r\n";
        for (size_t at = 0; at < body.size(); at += 40000) {
          const std::string chunk = body.substr(at, 40000);
          char length[16];
          std::snprintf(length, sizeof length, "%zx", chunk.size());
          answer += std::string(length) + ";part\r\n" + chunk + "\r\n";
        }
        answer += "0\r\n\r\n";
      } else {
        if (fault == Fault::kShortBody) sent = body.substr(0, body.size() - 10);
        answer = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + shown + "/" + size +
                 "\r\nContent-Length: " + std::to_string(sent.size()) + "\r\n" +
                 (fault == Fault::kConnectionClose ? "Connection: close\r\n" : "") + "\r\n";
        answer += fault == Fault::kCutBody ? sent.substr(0, sent.size() / 2) : sent;
      }
      if (!SendAll(socket, answer) || fault == Fault::kCutBody ||
          fault == Fault::kConnectionClose || fault == Fault::kWhole) {
        return Finish(socket);
      }
      // What came while the answer went out was sent ahead of it.
      const ssize_t got = recv(socket, bytes, sizeof bytes, MSG_DONTWAIT);
      if (got > 0) buffer.append(bytes, static_cast<size_t>(got));
      ahead = !buffer.empty();
    }
  }

  void Finish(int socket) {
    Linger(socket);
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_open.begin(); it != m_open.end(); ++it) {
      if (*it == socket) {
        m_open.erase(it);
        break;
      }
    }
    close(socket);
  }

  int m_listener = -1;
  int m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::atomic<bool> m_forget{false};
  std::thread m_accepting;
  mutable std::mutex m_mutex;
  std::map<std::string, std::string> m_files;  // guarded by m_mutex
  std::map<int, Fault> m_faults;               // guarded by m_mutex
  std::vector<Request> m_requests;             // guarded by m_mutex
  std::vector<int> m_open;                     // guarded by m_mutex
  std::vector<std::thread> m_connections;      // guarded by m_mutex (joined after the accepts)
};

}  // namespace Shared::BitTorrent::Testing
