#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/System/Net/NamedPipe.h"
#include "core/System/Net/Socket.h"
#include "core/System/Thread/Thread.h"
#include "platform/EventQueue.h"

namespace Quillmar::NamedPipe {
namespace {

struct Piece {
  uint32_t length;
  bool complete;
};

// Records what the pipe hands it; the server's reply to a request is "reply:" and the request.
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
  void GetMessage(std::string* out) override {
    std::lock_guard<std::mutex> lock(m_mutex);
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
  std::vector<std::string> m_errors;
  std::vector<int> m_errorNumbers;
};

std::string Frame(const std::string& payload) {
  const uint32_t length = static_cast<uint32_t>(payload.size());
  std::string frame(4, '\0');
  memcpy(frame.data(), &length, 4);
  return frame + payload;
}

// A client made of plain system calls.
int RawConnect(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  strcpy(address.sun_path, path.c_str());
  for (int attempt = 0; attempt < 2000; ++attempt) {
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    usleep(1000);
  }
  close(fd);
  return -1;
}

void SendAll(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Reads one framed reply; "" and false when the server closed the connection instead.
bool ReadReply(int fd, std::string* out) {
  uint32_t length = 0;
  if (Quillmar::Net::ReadFully(fd, &length, 4, nullptr) != 1) return false;
  out->assign(length, '\0');
  return Quillmar::Net::ReadFully(fd, out->data(), length, nullptr) == 1;
}

template <class Predicate>
bool WaitFor(Predicate done) {
  for (int i = 0; i < 5000 && !done(); ++i) usleep(1000);
  return done();
}

class NamedPipeServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/pipe-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    m_folder = folder;
    m_path = m_folder + "/Vedev.pipe";
    m_dispatcher = std::make_unique<RecordingDispatcher>(m_path);
  }
  void TearDown() override {
    StopServer();
    std::string command = "rm -rf '" + m_folder + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }

  void StartServer() {
    m_server = std::thread([this] { m_answer = Server(m_dispatcher.get()); });
  }
  void StopServer() {
    if (!m_server.joinable()) return;
    m_dispatcher->Stop();
    m_server.join();
  }

  std::string m_folder;
  std::string m_path;
  std::unique_ptr<RecordingDispatcher> m_dispatcher;
  std::thread m_server;
  std::atomic<int> m_answer{99};
};

TEST_F(NamedPipeServerTest, AnswersEachRequestAndCleansUp) {
  StartServer();
  const int fd = RawConnect(m_path);
  ASSERT_GE(fd, 0);
  struct stat info {};
  ASSERT_EQ(stat(m_path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  for (const std::string request : {"hello", "again"}) {
    SendAll(fd, Frame(request));
    std::string reply;
    ASSERT_TRUE(ReadReply(fd, &reply));
    EXPECT_EQ(reply, "reply:" + request);
  }
  close(fd);
  StopServer();
  EXPECT_EQ(m_answer, 0);
  EXPECT_NE(access(m_path.c_str(), F_OK), 0) << "the socket file goes with the server";
  EXPECT_TRUE(m_dispatcher->Errors().empty());
}

TEST_F(NamedPipeServerTest, RunsOnItsNamedThread) {
  Quillmar::Thread::Record* thread = nullptr;
  ASSERT_EQ(StartServerThread(m_dispatcher.get(), &thread), 1);
  EXPECT_STREQ(thread->Name(), "NamedPipe Server Thread");
  const int fd = RawConnect(m_path);
  ASSERT_GE(fd, 0);
  SendAll(fd, Frame("threaded"));
  std::string reply;
  ASSERT_TRUE(ReadReply(fd, &reply));
  EXPECT_EQ(reply, "reply:threaded");
  close(fd);
  m_dispatcher->Stop();
  Quillmar::Thread::Join(thread);
  EXPECT_EQ(thread->exitCode.load(), 0u);
  Quillmar::Thread::Release(thread);
}

TEST_F(NamedPipeServerTest, LongRequestArrivesInPiecesCompleteOnlyOnTheLast) {
  StartServer();
  const int fd = RawConnect(m_path);
  ASSERT_GE(fd, 0);
  std::string request(kReceiveBufferSize + 1, '\0');
  for (size_t i = 0; i < request.size(); ++i) request[i] = static_cast<char>('a' + i % 26);
  SendAll(fd, Frame(request));
  std::string reply;
  ASSERT_TRUE(ReadReply(fd, &reply));

  const std::vector<Piece> pieces = m_dispatcher->Pieces();
  ASSERT_GE(pieces.size(), 2u);
  uint32_t total = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    EXPECT_LE(pieces[i].length, kReceiveBufferSize);
    EXPECT_EQ(pieces[i].complete, i + 1 == pieces.size()) << "piece " << i;
    total += pieces[i].length;
  }
  EXPECT_EQ(total, request.size());
  ASSERT_EQ(m_dispatcher->Messages().size(), 1u);
  EXPECT_TRUE(m_dispatcher->Messages()[0] == request);
  close(fd);
}

TEST_F(NamedPipeServerTest, PrefixAndPayloadMayArriveByteByByte) {
  StartServer();
  const int fd = RawConnect(m_path);
  ASSERT_GE(fd, 0);
  for (char c : Frame("slow")) {
    SendAll(fd, std::string(1, c));
    usleep(2000);
  }
  std::string reply;
  ASSERT_TRUE(ReadReply(fd, &reply));
  EXPECT_EQ(reply, "reply:slow");
  close(fd);
}

TEST_F(NamedPipeServerTest, BadFramesReachNoDispatch) {
  StartServer();
  struct Case {
    const char* name;
    std::string bytes;
  };
  uint32_t huge = kMaxMessageLength + 1;
  std::string hugePrefix(4, '\0');
  memcpy(hugePrefix.data(), &huge, 4);
  const Case cases[] = {
      {"closed in the middle of a message", Frame(std::string(100, 'x')).substr(0, 54)},
      {"closed in the middle of the prefix", std::string("\x05\x00", 2)},
      {"length above the limit", hugePrefix + "xxxx"},
  };
  for (const Case& c : cases) {
    const int fd = RawConnect(m_path);
    ASSERT_GE(fd, 0);
    SendAll(fd, c.bytes);
    shutdown(fd, SHUT_WR);
    char byte;
    EXPECT_LE(read(fd, &byte, 1), 0) << c.name << ": no reply, the connection ends";
    close(fd);
  }
  // An empty message gets no reply either; the server still serves the next one.
  const int fd = RawConnect(m_path);
  ASSERT_GE(fd, 0);
  SendAll(fd, Frame("") + Frame("next"));
  std::string reply;
  ASSERT_TRUE(ReadReply(fd, &reply));
  EXPECT_EQ(reply, "reply:next");
  close(fd);
  EXPECT_EQ(m_dispatcher->Messages(), std::vector<std::string>{"next"});
  EXPECT_EQ(m_dispatcher->Pieces().size(), 1u);
}

TEST_F(NamedPipeServerTest, RefusesAPeerOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to run as the superuser to become another user";
  StartServer();
  ASSERT_TRUE(WaitFor([&] { return access(m_path.c_str(), F_OK) == 0; }));
  // Open the file system's way in, so that only the peer check stands in the way.
  ASSERT_EQ(chmod(m_folder.c_str(), 0711), 0);
  ASSERT_EQ(chmod(m_path.c_str(), 0666), 0);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGPIPE, SIG_IGN);  // the server may close before the write
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    const int fd = RawConnect(m_path);
    if (fd < 0) _exit(4);
    const std::string frame = Frame("intruder");
    if (write(fd, frame.data(), frame.size()) < 0) _exit(0);
    std::string reply;
    _exit(ReadReply(fd, &reply) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered, 3: could not become nobody, 4: no connect";
  EXPECT_TRUE(m_dispatcher->Pieces().empty());

  // The user's own client is still served.
  const int fd = RawConnect(m_path);
  SendAll(fd, Frame("own"));
  std::string reply;
  ASSERT_TRUE(ReadReply(fd, &reply));
  EXPECT_EQ(reply, "reply:own");
  close(fd);
}

TEST_F(NamedPipeServerTest, RefusesAFolderOthersMayWrite) {
  ASSERT_EQ(chmod(m_folder.c_str(), 0777), 0);
  EXPECT_EQ(Server(m_dispatcher.get()), -1);
  EXPECT_EQ(m_dispatcher->Errors(),
            std::vector<std::string>{"Error creating pipe (%s). Errno: %d\n"});
  EXPECT_EQ(m_dispatcher->ErrorNumbers(), std::vector<int>{EACCES});
  EXPECT_NE(access(m_path.c_str(), F_OK), 0);
}

std::unique_ptr<Quillmar::Platform::EventQueue> NoQueue() {
  errno = EMFILE;
  return nullptr;
}

TEST_F(NamedPipeServerTest, MissingEventQueueIsReported) {
  const auto previous = Quillmar::Platform::SetEventQueueFactoryForTesting(&NoQueue);
  EXPECT_EQ(Server(m_dispatcher.get()), -1);
  Quillmar::Platform::SetEventQueueFactoryForTesting(previous);
  EXPECT_EQ(m_dispatcher->Errors(),
            std::vector<std::string>{"Error with pipe (%s) event (1). Errno: %d\n"});
  EXPECT_NE(access(m_path.c_str(), F_OK), 0);
}

// ---- The client, against a server made of plain system calls ----

class ScriptedClientDispatcher : public RecordingDispatcher {
 public:
  using RecordingDispatcher::RecordingDispatcher;
  void GetMessage(std::string* out) override {
    *out = "request";
    ++m_requests;
  }
  bool KeepRunning() override { return m_requests < 1; }

 private:
  int m_requests = 0;
};

int RawListen(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  strcpy(address.sun_path, path.c_str());
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(listen(fd, 1), 0);
  return fd;
}

TEST_F(NamedPipeServerTest, ClientReadsALongReplyInPieces) {
  const int listening = RawListen(m_path);
  const std::string reply(20000, 'r');
  std::thread server([&] {
    const int fd = accept(listening, nullptr, nullptr);
    std::string request(4 + 7, '\0');
    Quillmar::Net::ReadFully(fd, request.data(), 11, nullptr);
    const std::string frame = Frame(reply);
    // In odd pieces, the prefix split too.
    for (size_t at = 0; at < frame.size(); at += 3001) {
      SendAll(fd, frame.substr(at, 3001 - (at == 0 ? 2999 : 0)));
      if (at == 0) at -= 2999;
    }
    close(fd);
  });
  ScriptedClientDispatcher client(m_path);
  EXPECT_EQ(Client(&client), 0);
  server.join();
  close(listening);
  ASSERT_EQ(client.Messages().size(), 1u);
  EXPECT_EQ(client.Messages()[0], reply);
  for (const Piece& piece : client.Pieces()) EXPECT_LE(piece.length, kReceiveBufferSize);
}

TEST_F(NamedPipeServerTest, ClientReportsAServerThatLeavesMidReply) {
  const int listening = RawListen(m_path);
  std::thread server([&] {
    const int fd = accept(listening, nullptr, nullptr);
    std::string request(11, '\0');
    Quillmar::Net::ReadFully(fd, request.data(), 11, nullptr);
    SendAll(fd, Frame(std::string(50, 'r')).substr(0, 20));
    close(fd);
  });
  ScriptedClientDispatcher client(m_path);
  EXPECT_EQ(Client(&client), -1);
  server.join();
  close(listening);
  EXPECT_EQ(client.Errors(), std::vector<std::string>{"Pipe (%s) disconnected. Errno: %d\n"});
  EXPECT_TRUE(client.Messages().empty());
}

TEST_F(NamedPipeServerTest, ClientReportsAMissingPipe) {
  ScriptedClientDispatcher client(m_path);
  EXPECT_EQ(Client(&client), -1);
  EXPECT_EQ(client.Errors(), std::vector<std::string>{"Error connecting pipe (%s). Errno: %d\n"});
}

}  // namespace
}  // namespace Quillmar::NamedPipe
