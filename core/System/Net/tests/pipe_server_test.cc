// The pipe server under clients that do not keep up: a silent client holds up nobody, a client
// that falls behind or stalls is dropped, the number of clients is capped, and an announced
// length reserves nothing ahead of its bytes.
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "core/System/Net/tests/PipeTestSupport.h"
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
  if (write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size()) ||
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
  ASSERT_TRUE(WaitFor([&] { return m_dispatcher->Messages().size() == 1; }));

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
  ASSERT_TRUE(WaitFor([&] { return !m_dispatcher->Errors().empty(); }));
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
  ASSERT_TRUE(WaitFor([&] { return !m_dispatcher->Errors().empty(); }));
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
