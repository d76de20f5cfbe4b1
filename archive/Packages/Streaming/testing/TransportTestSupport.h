// Fixtures of the transport and loader tests: a file server on the loopback test server (an
// independent peer) with per-path faults, and the on-server form of MD5-blocked, split files.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/System/Hash/MD5.h"
#include "core/Testing/LoopbackServer.h"

namespace Quillmar::Streaming::Testing {

inline std::string HexMD5(const std::string& data) {
  uint8_t digest[Util::kMD5DigestSize];
  Util::MD5(digest, data.data(), data.size());
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t byte : digest) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

// Every block of `blockSize` data bytes followed by the hexadecimal MD5 of that block.
inline std::string WithBlockDigests(const std::string& data, size_t blockSize) {
  std::string out;
  for (size_t at = 0; at < data.size(); at += blockSize) {
    const std::string block = data.substr(at, blockSize);
    out += block + HexMD5(block);
  }
  return out;
}

inline std::string Pattern(size_t length, uint32_t seed = 7) {
  std::string out(length, '\0');
  uint32_t state = seed;
  for (char& c : out) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 16);
  }
  return out;
}

// What the server does with a path.
enum class Fault {
  kNone,         // the content, 206 for a Range request
  kIgnoreRange,  // the whole content with 200, whatever was asked
  kCorrupt,      // the asked range with its first byte changed
  kShort,        // the asked range one byte short
  kFail,         // 500
};

class FileServer {
 public:
  FileServer()
      : m_server([this](httplib::Server& server) {
          server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            Serve(req, res);
          });
        }) {}
  FileServer(const FileServer&) = delete;
  FileServer& operator=(const FileServer&) = delete;

  void Put(const std::string& path, const std::string& content, Fault fault = Fault::kNone) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_files[path] = {content, fault};
  }
  std::string Base() const { return m_server.URL(""); }
  // "path bytes=a-b" for every request, in order.
  std::vector<std::string> Seen() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_seen;
  }

 private:
  void Serve(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::string range = req.has_header("Range") ? req.get_header_value("Range") : "";
    m_seen.push_back(req.path + (range.empty() ? "" : " " + range));
    auto found = m_files.find(req.path);
    if (found == m_files.end()) {
      res.status = 404;
      return;
    }
    const auto& [content, fault] = found->second;
    if (fault == Fault::kFail) {
      res.status = 500;
      return;
    }
    // The server library cuts a body to the asked range itself (206).
    if (fault == Fault::kIgnoreRange) {
      res.status = 200;
      std::string whole = content;
      res.set_chunked_content_provider(
          "application/octet-stream", [whole](size_t offset, httplib::DataSink& sink) {
            if (offset >= whole.size()) {
              sink.done();
              return true;
            }
            return sink.write(whole.data() + offset, whole.size() - offset);
          });
      return;
    }
    std::string body = content;
    if (!req.ranges.empty() && req.ranges[0].first >= 0) {
      const size_t begin = static_cast<size_t>(req.ranges[0].first);
      const size_t end = std::min(body.size(), static_cast<size_t>(req.ranges[0].second) + 1);
      if (fault == Fault::kCorrupt && begin < body.size()) body[begin] ^= 0x55;
      if (fault == Fault::kShort && end > begin + 1) body.resize(end - 1);
    }
    res.body = body;
  }

  struct Entry {
    std::string content;
    Fault fault;
  };
  std::mutex m_mutex;
  std::map<std::string, Entry> m_files;  // guarded by m_mutex
  std::vector<std::string> m_seen;       // guarded by m_mutex
  // Last: it stops, and waits for its handlers, before the members they use go.
  Quillmar::Testing::LoopbackServer m_server;
};

}  // namespace Quillmar::Streaming::Testing
