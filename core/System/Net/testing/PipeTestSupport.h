// Shared pieces of the named-pipe tests: a recording dispatcher, raw framing helpers and a
// fixture with a fresh private folder and a server thread.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/System/Net/NamedPipe.h"
#include "core/System/Net/Socket.h"
#include "core/Testing/WaitUntil.h"
#include "platform/Testing/TempFolder.h"

namespace Quillmar::NamedPipe::Testing {

using Quillmar::Testing::WaitUntil;

struct Piece {
  uint32_t length;
  bool complete;
};

// The reply to the request "big": far more than a socket's buffer holds.
inline constexpr size_t kBigReplySize = 4 * 1024 * 1024;

// Records what the pipe hands it; the server's reply to a request is "reply:" and the request
// (its first 32 bytes), or kBigReplySize bytes of 'b' for the request "big".
class RecordingDispatcher : public Dispatcher {
 public:
  explicit RecordingDispatcher(std::string path) : m_path(std::move(path)) {}

  void OnMessage(const char* bytes, uint32_t length, bool complete) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pieces.push_back({length, complete});
    m_current.append(bytes, length);
    if (complete) {
      m_messages.push_back(m_current);
      m_current.clear();
    }
  }
  void OnSender(const PeerCredentials& sender) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_senders.push_back(sender);
  }
  void GetMessage(std::string* out) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_messages.empty() && m_messages.back() == "big") {
      out->assign(kBigReplySize, 'b');
      return;
    }
    *out = m_messages.empty() ? std::string() : "reply:" + m_messages.back().substr(0, 32);
  }
  bool KeepRunning() override { return m_running.load(); }
  std::string GetPipePath() override { return m_path; }
  void LogError(const char* format, const char* path, int error) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_errors.push_back(format);
    m_errorNumbers.push_back(error);
  }

  void Stop() { m_running = false; }
  std::vector<Piece> Pieces() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pieces;
  }
  std::vector<std::string> Messages() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
  }
  std::vector<PeerCredentials> Senders() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_senders;
  }
  std::vector<std::string> Errors() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_errors;
  }
  std::vector<int> ErrorNumbers() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_errorNumbers;
  }

 private:
  const std::string m_path;
  std::atomic<bool> m_running{true};
  std::mutex m_mutex;
  std::vector<Piece> m_pieces;
  std::string m_current;
  std::vector<std::string> m_messages;
  std::vector<PeerCredentials> m_senders;
  std::vector<std::string> m_errors;
  std::vector<int> m_errorNumbers;
};

inline std::string Frame(const std::string& payload) {
  const uint32_t length = static_cast<uint32_t>(payload.size());
  std::string frame(4, '\0');
  memcpy(frame.data(), &length, 4);
  return frame + payload;
}

// A client made of plain system calls (the path must fit a socket address).
inline int RawConnect(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return -1;
  strcpy(address.sun_path, path.c_str());
  for (int attempt = 0; attempt < 2000; ++attempt) {
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    usleep(1000);
  }
  close(fd);
  return -1;
}

inline void SendAll(int fd, const std::string& bytes) {
  // A connection the server closed fails the assertion rather than raising SIGPIPE.
  ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// Reads one framed reply; "" and false when the server closed the connection instead.
inline bool ReadReply(int fd, std::string* out) {
  uint32_t length = 0;
  if (Quillmar::Net::ReadFully(fd, &length, 4, nullptr) != 1) return false;
  out->assign(length, '\0');
  return Quillmar::Net::ReadFully(fd, out->data(), length, nullptr) == 1;
}

class NamedPipeServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_temp.emplace("pipe-test");
    m_folder = m_temp->Path();
    m_path = m_folder + "/Vedev.pipe";
    m_dispatcher = std::make_unique<RecordingDispatcher>(m_path);
  }
  void TearDown() override {
    StopServer();
    m_temp.reset();
  }

  // A server that replies with the dispatcher's answers.
  void StartServer() {
    m_server = std::thread([this] { m_answer = Server(m_dispatcher.get()); });
  }
  void StopServer() {
    if (!m_server.joinable()) return;
    m_dispatcher->Stop();
    m_server.join();
  }

  std::string m_folder;
  std::optional<Quillmar::Testing::TempFolder> m_temp;  // holds m_folder
  std::string m_path;
  std::unique_ptr<RecordingDispatcher> m_dispatcher;
  std::thread m_server;
  std::atomic<int> m_answer{99};
};

}  // namespace Quillmar::NamedPipe::Testing
