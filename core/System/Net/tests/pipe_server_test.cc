// The pipe server under clients that do not keep up: a silent client holds up nobody, a client
// that falls behind or stalls is dropped, the number of clients is capped and silent and
// half-sent clients lose their places, an announced length reserves nothing ahead of its bytes,
// and a folder of any depth holds the pipe.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>

#include "core/System/Net/testing/PipeTestSupport.h"
#include "core/System/Time/Time.h"
#include "platform/MonotonicClock.h"

namespace Quillmar::NamedPipe::Testing {
namespace {

using PipeServerTest = NamedPipeServerTest;

// Bounds how long a read may wait, so a server that blocks fails the test instead of hanging it.
void LimitReadWait(int fd, int seconds) {
  timeval limit{seconds, 0};
  ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit), 0);
}

// One full exchange on a fresh connection; the descriptor stays open.
int ServedClient(const std::string& path, const std::string& request) {
  const int fd = RawConnect(path);
  if (fd < 0) return -1;
  LimitReadWait(fd, 3);
  std::string reply;
  const std::string frame = Frame(request);
  // A server at its cap closes the connection at once: the write then fails instead of
  // raising SIGPIPE.
  if (send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size()) ||
      !ReadReply(fd, &reply) || reply != "reply:" + request) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST_F(PipeServerTest, ClientThatDoesNotReadHoldsUpNobodyAndGetsItsReplyWhole) {
  StartServer();
  const int silent = RawConnect(m_path);
  ASSERT_GE(silent, 0);
  SendAll(silent, Frame("big"));
  ASSERT_TRUE(WaitUntil([&] { return m_dispatcher->Messages().size() == 1; }));

  // Served while the first client's reply still waits (a blocked server would make it wait).
  const int other = ServedClient(m_path, "meanwhile");
  EXPECT_GE(other, 0);
  close(other);

  // The silent client's reply arrives whole and framed, and the connection goes on.
  LimitReadWait(silent, 3);
  std::string reply;
  ASSERT_TRUE(ReadReply(silent, &reply));
  EXPECT_EQ(reply.size(), kBigReplySize);
  EXPECT_EQ(reply.find_first_not_of('b'), std::string::npos);
  SendAll(silent, Frame("after"));
  ASSERT_TRUE(ReadReply(silent, &reply));
  EXPECT_EQ(reply, "reply:after");
  close(silent);
  EXPECT_TRUE(m_dispatcher->Errors().empty());
}

TEST_F(PipeServerTest, ClientThatFallsBehindIsDropped) {
  StartServer();
  const int behind = RawConnect(m_path);
  ASSERT_GE(behind, 0);
  SendAll(behind, Frame("big") + Frame("big"));  // the second reply is due, the first unread
  ASSERT_TRUE(WaitUntil([&] { return !m_dispatcher->Errors().empty(); }));
  EXPECT_EQ(m_dispatcher->Errors(),
            std::vector<std::string>{"Error writing to pipe (%s). Errno: %d\n"});
  EXPECT_EQ(m_dispatcher->ErrorNumbers(), std::vector<int>{ENOBUFS});

  // What the dropped client can still read ends before a second frame begins.
  LimitReadWait(behind, 3);
  std::string first;
  EXPECT_FALSE(ReadReply(behind, &first) && ReadReply(behind, &first));
  close(behind);

  const int other = ServedClient(m_path, "still served");
  EXPECT_GE(other, 0);
  close(other);
}

TEST_F(PipeServerTest, ClientThatTakesNothingForTheStallTimeIsDropped) {
  Quillmar::Platform::FakeMonotonicClock clock(1);
  Quillmar::Platform::ScopedMonotonicClockForTesting installed(&clock);
  Quillmar::Time::ResetForTesting();
  StartServer();
  const int stalled = RawConnect(m_path);
  ASSERT_GE(stalled, 0);
  SendAll(stalled, Frame("big"));
  pollfd replyStarted{stalled, POLLIN, 0};
  ASSERT_EQ(poll(&replyStarted, 1, 3000), 1) << "the reply has begun to go out";

  clock.AdvanceMilliseconds(kReplyStallMilliseconds - 1);
  usleep(300 * 1000);  // a few turns of the server's loop
  EXPECT_TRUE(m_dispatcher->Errors().empty()) << "not yet stalled long enough";

  clock.AdvanceMilliseconds(kReplyStallMilliseconds);
  ASSERT_TRUE(WaitUntil([&] { return !m_dispatcher->Errors().empty(); }));
  EXPECT_EQ(m_dispatcher->ErrorNumbers(), std::vector<int>{ETIMEDOUT});
  close(stalled);
  StopServer();
  Quillmar::Time::ResetForTesting();
}

TEST_F(PipeServerTest, ClientsPastTheCapAreTurnedAwayUntilOneLeaves) {
  StartServer();
  std::vector<int> served;
  for (size_t i = 0; i < kMaxClients; ++i) {
    const int fd = ServedClient(m_path, "c" + std::to_string(i));
    ASSERT_GE(fd, 0) << "client " << i;
    served.push_back(fd);
  }
  const int extra = RawConnect(m_path);
  ASSERT_GE(extra, 0);
  LimitReadWait(extra, 3);
  char byte;
  EXPECT_EQ(read(extra, &byte, 1), 0) << "closed at once";
  close(extra);

  close(served.back());
  served.pop_back();
  // Served once the server has seen the other one leave.
  int again = -1;
  for (int attempt = 0; attempt < 1000 && again < 0; ++attempt) {
    again = ServedClient(m_path, "again");
    if (again < 0) usleep(1000);
  }
  EXPECT_GE(again, 0);
  close(again);
  for (int fd : served) close(fd);
}

// Whether the server has closed the connection (a read of it ends at once).
bool IsClosed(int fd) {
  pollfd entry{fd, POLLIN, 0};
  if (poll(&entry, 1, 0) != 1) return false;
  char byte;
  return recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

TEST_F(PipeServerTest, SilentAndHalfSentClientsLoseTheirPlacesToTheClientsThatTalk) {
  Quillmar::Platform::FakeMonotonicClock clock(1);
  Quillmar::Platform::ScopedMonotonicClockForTesting installed(&clock);
  Quillmar::Time::ResetForTesting();
  StartServer();
  // The table full: one client that talks, silent ones, and ones in the middle of a message.
  const int talking = ServedClient(m_path, "first");
  ASSERT_GE(talking, 0);
  std::vector<int> silent;
  std::vector<int> halfSent;
  for (size_t i = 1; i < kMaxClients; ++i) {
    const int fd = RawConnect(m_path);
    ASSERT_GE(fd, 0);
    if (i % 2 == 0) {
      SendAll(fd, Frame("a request of some length").substr(0, 10));
      halfSent.push_back(fd);
    } else {
      silent.push_back(fd);
    }
  }
  ASSERT_TRUE(WaitUntil([&] { return m_dispatcher->Messages().size() == 1; }));
  usleep(300 * 1000);  // a few turns of the server's loop: all of them have their places
  // The newest is refused, not the ones that hold their places.
  const int newest = RawConnect(m_path);
  ASSERT_GE(newest, 0);
  LimitReadWait(newest, 3);
  char byte;
  EXPECT_EQ(read(newest, &byte, 1), 0);
  close(newest);

  // Past the message limit: the half-sent go, reported; the silent and the talking stay.
  clock.AdvanceMilliseconds(kMessageMilliseconds);
  ASSERT_TRUE(WaitUntil([&] {
    return std::all_of(halfSent.begin(), halfSent.end(), [](int fd) { return IsClosed(fd); });
  }));
  const int laterStill = ServedClient(m_path, "second");  // a free place now
  EXPECT_GE(laterStill, 0);
  EXPECT_EQ(m_dispatcher->Errors(), std::vector<std::string>(
                                        halfSent.size(), "Error reading from pipe (%s). Errno: %d\n"));
  EXPECT_EQ(m_dispatcher->ErrorNumbers(), std::vector<int>(halfSent.size(), ETIMEDOUT));
  for (int fd : silent) EXPECT_FALSE(IsClosed(fd));

  // The talking client speaks again before the idle limit; then the silent ones go, quietly.
  std::string reply;
  SendAll(talking, Frame("again"));
  ASSERT_TRUE(ReadReply(talking, &reply));
  clock.AdvanceMilliseconds(kIdleClientMilliseconds - kMessageMilliseconds);
  ASSERT_TRUE(WaitUntil([&] {
    return std::all_of(silent.begin(), silent.end(), [](int fd) { return IsClosed(fd); });
  }));
  EXPECT_FALSE(IsClosed(talking));
  EXPECT_EQ(m_dispatcher->Errors().size(), halfSent.size());
  for (int fd : silent) close(fd);
  for (int fd : halfSent) close(fd);
  close(talking);
  if (laterStill >= 0) close(laterStill);
  StopServer();
  Quillmar::Time::ResetForTesting();
}

TEST_F(NamedPipeServerTest, AFolderOfAnyDepthHoldsThePipe) {
  // Far deeper than a socket's address holds.
  std::string folder = m_folder;
  while (folder.size() < 300) {
    folder += "/a-folder-name-of-some-length";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  }
  m_path = folder + "/Vedev.pipe";
  m_dispatcher = std::make_unique<RecordingDispatcher>(m_path);
  StartServer();
  int fd = -1;
  ASSERT_TRUE(WaitUntil([&] { return (fd = Quillmar::Net::UnixSocketConnect(m_path.c_str())) >= 0; }));
  SendAll(fd, Frame("deep"));
  std::string reply;
  ASSERT_TRUE(ReadReply(fd, &reply));
  EXPECT_EQ(reply, "reply:deep");
  close(fd);
  struct stat info {};
  ASSERT_EQ(lstat(m_path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  StopServer();
  EXPECT_EQ(m_answer.load(), 0);
  EXPECT_NE(lstat(m_path.c_str(), &info), 0) << "removed at the end";

  // A socket name that cannot fit an address however short the folder's is refused.
  const std::string tooLong = folder + "/" + std::string(120, 'n');
  errno = 0;
  EXPECT_EQ(Quillmar::Net::UnixSocketListen(tooLong.c_str()), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
}

TEST(PipeReadStepTest, AnnouncedLengthReservesNothingAheadOfItsBytes) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
  auto client = std::make_unique<ClientRecord>();
  client->socket = pair[0];
  const std::string start = Frame(std::string(kMaxMessageLength, 'x')).substr(0, 4 + 10);
  ASSERT_EQ(write(pair[1], start.data(), start.size()), static_cast<ssize_t>(start.size()));
  EXPECT_EQ(ReadStep(client.get()), ReadOutcome::kWait);
  EXPECT_EQ(client->remaining, kMaxMessageLength - 10);
  EXPECT_EQ(client->message, std::string(10, 'x'));
  EXPECT_LT(client->message.capacity(), 2u * kReceiveBufferSize);
  close(pair[0]);
  close(pair[1]);
}

}  // namespace
}  // namespace Quillmar::NamedPipe::Testing
