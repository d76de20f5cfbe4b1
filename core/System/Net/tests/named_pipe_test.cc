// The pipe server and client: framing, pieces, bad frames, peers of other users, set-up failures.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "core/System/Net/testing/PipeTestSupport.h"
#include "core/System/Thread/Thread.h"
#include "platform/EventQueue.h"

namespace Quillmar::NamedPipe::Testing {
namespace {

// Runs the pipe's Server and Client against peers made of plain system calls. For the server tests
// the fixture runs Server on a thread while the test exchanges frames with it; the dispatcher
// supplies the replies and records pieces, senders and errors under its lock. A reply that has
// come back is the signal that its request is on record, so the records are looked at after it.
// The set-up failures call Server on the test's own thread, since it must return by itself. For
// the client tests the roles turn: a thread plays the server on a socket that listens beforehand,
// and Client runs on the test's thread.
TEST_F(NamedPipeServerTest, AnswersEachRequestAndCleansUp) {
  StartServer();
  const int fd = RawConnect(m_path);
  ASSERT_GE(fd, 0);
  struct stat info {};
  ASSERT_EQ(stat(m_path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Both requests use one connection, so the server must keep it open after a reply.
  for (const std::string request : {"hello", "again"}) {
    SendAll(fd, Frame(request));
    std::string reply;
    ASSERT_TRUE(ReadReply(fd, &reply));
    EXPECT_EQ(reply, "reply:" + request);
  }
  close(fd);
  // Joins the server thread, so m_answer holds what Server returned; its initial 99 would show
  // that no answer was stored.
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
  // m_server is not in use here, so TearDown stops nothing: without this Stop, KeepRunning stays
  // true and Join waits for a loop that does not end. The exit code is read after Join and before
  // Release gives up the record.
  m_dispatcher->Stop();
  Quillmar::Thread::Join(thread);
  EXPECT_EQ(thread->exitCode.load(), 0u);
  Quillmar::Thread::Release(thread);
}

TEST_F(NamedPipeServerTest, LongRequestArrivesInPiecesCompleteOnlyOnTheLast) {
  StartServer();
  const int fd = RawConnect(m_path);
  ASSERT_GE(fd, 0);
  // One byte more than a piece may hold, so at least two pieces must come however the socket
  // splits the bytes.
  std::string request(kReceiveBufferSize + 1, '\0');
  for (size_t i = 0; i < request.size(); ++i) request[i] = static_cast<char>('a' + i % 26);
  SendAll(fd, Frame(request));
  std::string reply;
  // The reply follows the last piece, so the list of pieces is complete once it is here.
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
  // Compared as a bool, so a mismatch does not print both long strings.
  EXPECT_TRUE(m_dispatcher->Messages()[0] == request);
  close(fd);
}

TEST_F(NamedPipeServerTest, PrefixAndPayloadMayArriveByteByByte) {
  StartServer();
  const int fd = RawConnect(m_path);
  ASSERT_GE(fd, 0);
  // Eight sends, four of prefix and four of payload, with pauses that let the server read a part
  // at a time.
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
  // The first frame has 4 + 100 bytes and is cut to 54: the prefix announces 100 and 50 follow.
  // The second passes its size explicitly, because a zero byte would otherwise end the literal
  // early.
  const Case cases[] = {
      {"closed in the middle of a message", Frame(std::string(100, 'x')).substr(0, 54)},
      {"closed in the middle of the prefix", std::string("\x05\x00", 2)},
      {"length above the limit", hugePrefix + "xxxx"},
  };
  for (const Case& c : cases) {
    const int fd = RawConnect(m_path);
    ASSERT_GE(fd, 0);
    SendAll(fd, c.bytes);
    // Ends only the sending side: the server sees the end of the bytes while this side can still
    // read how the server reacts.
    shutdown(fd, SHUT_WR);
    char byte;
    // 0 is an orderly close, -1 a reset, which a close with bytes still unread causes; both count
    // as no reply.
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
  // The one piece is "next": even the 50 payload bytes of the cut-off message were not handed on.
  EXPECT_EQ(m_dispatcher->Pieces().size(), 1u);
}

TEST_F(NamedPipeServerTest, EachRequestNamesItsSenderAsTheKernelKnowsIt) {
  StartServer();
  // Two processes, each with two requests: every request is told its own sender.
  std::vector<pid_t> children;
  for (int i = 0; i < 2; ++i) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int fd = RawConnect(m_path);
      if (fd < 0) _exit(4);
      for (const char* request : {"one", "two"}) {
        const std::string frame = Frame(request);
        std::string reply;
        if (write(fd, frame.data(), frame.size()) < 0 || !ReadReply(fd, &reply)) _exit(5);
      }
      // _exit leaves the child without running the test's destructors or exit handlers, which
      // belong to the parent.
      _exit(0);
    }
    int status = 0;
    // Waiting before the next fork keeps the senders in order: requests 0 and 1 come from the
    // first child, 2 and 3 from the second, hence children[i / 2].
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    children.push_back(child);
  }
  const std::vector<PeerCredentials> senders = m_dispatcher->Senders();
  ASSERT_EQ(senders.size(), 4u);
  for (size_t i = 0; i < senders.size(); ++i) {
    EXPECT_EQ(senders[i].pid, children[i / 2]) << "request " << i;
    EXPECT_EQ(senders[i].uid, geteuid());
  }
}

TEST_F(NamedPipeServerTest, RefusesAPeerOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to run as the superuser to become another user";
  StartServer();
  // One exchange first: the server is then past its own set-up of the socket file's mode.
  {
    const int own = RawConnect(m_path);
    ASSERT_GE(own, 0);
    SendAll(own, Frame("ready"));
    std::string reply;
    ASSERT_TRUE(ReadReply(own, &reply));
    close(own);
  }
  struct stat info {};
  ASSERT_EQ(stat(m_path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Open the file system's way in, so that only the peer check stands in the way.
  ASSERT_EQ(chmod(m_folder.c_str(), 0711), 0);
  // On Linux, connecting to a socket file needs write permission on it.
  ASSERT_EQ(chmod(m_path.c_str(), 0666), 0);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGPIPE, SIG_IGN);  // the server may close before the write
    // The group goes first: once the user is changed, the process may no longer change its group.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    const int fd = RawConnect(m_path);
    if (fd < 0) _exit(4);
    const std::string frame = Frame("intruder");
    // A failed write means the server has already closed the connection, which is a refusal too.
    if (write(fd, frame.data(), frame.size()) < 0) _exit(0);
    std::string reply;
    _exit(ReadReply(fd, &reply) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered, 3: could not become nobody, 4: no connect";
  // The exit status shows only that no reply came; this shows that the request did not reach the
  // dispatcher either.
  EXPECT_EQ(m_dispatcher->Messages(), std::vector<std::string>{"ready"});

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
  // LogError records the format string itself, so %s and %d stand here unfilled.
  EXPECT_EQ(m_dispatcher->Errors(),
            std::vector<std::string>{"Error creating pipe (%s). Errno: %d\n"});
  EXPECT_EQ(m_dispatcher->ErrorNumbers(), std::vector<int>{EACCES});
  EXPECT_NE(access(m_path.c_str(), F_OK), 0);
}

// Stands in for a factory that fails because the process has no descriptors left.
std::unique_ptr<Quillmar::Platform::EventQueue> NoQueue() {
  errno = EMFILE;
  return nullptr;
}

TEST_F(NamedPipeServerTest, MissingEventQueueIsReported) {
  const auto previous = Quillmar::Platform::SetEventQueueFactoryForTesting(&NoQueue);
  // An EXPECT, not an ASSERT: an early return would leave NoQueue installed for the tests that
  // follow.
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
  // False once the single request is handed out; the reply to it must still be read whole. Stop()
  // has no effect on this override.
  bool KeepRunning() override { return m_requests < 1; }

 private:
  int m_requests = 0;
};

// The path must fit a socket address. Connections queue from listen on, so Client may connect
// before the thread reaches accept. EXPECT is used because ASSERT cannot return from a function
// with a result.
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
    // Takes the whole request, 4 + 7 bytes of "request": closing with some of it unread would
    // reset the connection.
    Quillmar::Net::ReadFully(fd, request.data(), 11, nullptr);
    const std::string frame = Frame(reply);
    // In odd pieces, the prefix split too.
    for (size_t at = 0; at < frame.size(); at += 3001) {
      SendAll(fd, frame.substr(at, 3001 - (at == 0 ? 2999 : 0)));
      // Wraps below zero on purpose, and the loop's += 3001 brings it to 2. The 20004 bytes go out
      // as 2, six times 3001, and 1996.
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
    // 20 of 54 bytes: the prefix announces 50 and 16 follow.
    SendAll(fd, Frame(std::string(50, 'r')).substr(0, 20));
    close(fd);
  });
  ScriptedClientDispatcher client(m_path);
  EXPECT_EQ(Client(&client), -1);
  server.join();
  close(listening);
  EXPECT_EQ(client.Errors(), std::vector<std::string>{"Pipe (%s) disconnected. Errno: %d\n"});
  // Pieces may have been handed on, but a message counts only when its last piece is marked
  // complete.
  EXPECT_TRUE(client.Messages().empty());
}

TEST_F(NamedPipeServerTest, ClientEndsWhenTheReplyLengthCannotBeRead) {
  const int listening = RawListen(m_path);
  std::thread server([&] {
    const int fd = accept(listening, nullptr, nullptr);
    // Leaves without reading: the request still unread makes the client's read fail (reset).
    usleep(50 * 1000);
    // The pause gives the request time to arrive; an earlier close would make the client's write
    // fail instead of its read.
    close(fd);
  });
  ScriptedClientDispatcher client(m_path);
  EXPECT_EQ(Client(&client), -1);
  server.join();
  close(listening);
  EXPECT_EQ(client.Errors(), std::vector<std::string>{"Pipe (%s) disconnected. Errno: %d\n"});
  // The reset tells this case from an orderly close, which sets no error.
  EXPECT_EQ(client.ErrorNumbers(), std::vector<int>{ECONNRESET});
  EXPECT_TRUE(client.Messages().empty());
}

TEST_F(NamedPipeServerTest, ClientReportsAMissingPipe) {
  ScriptedClientDispatcher client(m_path);
  EXPECT_EQ(Client(&client), -1);
  // The whole list is compared, so a second logged error would fail the test as well.
  EXPECT_EQ(client.Errors(), std::vector<std::string>{"Error connecting pipe (%s). Errno: %d\n"});
}

}  // namespace
}  // namespace Quillmar::NamedPipe::Testing
