#include "core/System/Net/Socket.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace Quillmar::Net {
namespace {

int OpenDescriptors() {
  int count = 0;
  DIR* folder = opendir("/proc/self/fd");
  while (dirent* entry = readdir(folder)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(folder);
  return count;
}

uint16_t BoundPort(int socket) {
  Address address{};
  socklen_t length = sizeof address;
  getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// A plain client made with the system calls only.
int RawConnect(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  Address address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

TEST(ListenTest, LoopbackListenerAcceptsALocalClient) {
  int listening = -1;
  ASSERT_TRUE(Listen(0, &listening, true, 5, 0, 0, true, false));
  Address bound{};
  socklen_t length = sizeof bound;
  getsockname(listening, reinterpret_cast<sockaddr*>(&bound), &length);
  EXPECT_EQ(ntohl(bound.sin_addr.s_addr), INADDR_LOOPBACK);

  const int client = RawConnect(BoundPort(listening));
  int accepted = -1;
  Address peer{};
  ASSERT_TRUE(Accept(listening, &accepted, &peer));
  EXPECT_EQ(ntohl(peer.sin_addr.s_addr), INADDR_LOOPBACK);

  uint32_t written = 0;
  ASSERT_TRUE(Write(accepted, "ping", 4, &written));
  EXPECT_EQ(written, 4u);
  char got[4];
  ASSERT_EQ(ReadFully(client, got, 4, nullptr), 1);
  EXPECT_EQ(std::string(got, 4), "ping");
  close(client);
  Socket::Close(&accepted);
  Socket::Close(&listening);
  EXPECT_EQ(listening, -1);
}

TEST(ListenTest, PortInUseFailsWithBindErrorAndLeavesNoSocket) {
  int first = -1;
  ASSERT_TRUE(Listen(0, &first, false, 5, 0, 0, true, false));
  const int before = OpenDescriptors();
  int second = 1234;
  SetSocketError(kErrorNone);
  for (bool reuse : {false, true}) {
    EXPECT_FALSE(Listen(BoundPort(first), &second, reuse, 5, 0, 0, true, true));
    EXPECT_EQ(GetSocketError(), kErrorBind);
    EXPECT_EQ(errno, EADDRINUSE) << "the close after the failure keeps the reason";
    EXPECT_EQ(second, -1);
    EXPECT_EQ(OpenDescriptors(), before);
  }
  Socket::Close(&first);
}

TEST(ConnectTest, RefusedConnectionClosesTheSocket) {
  int listening = -1;
  ASSERT_TRUE(Listen(0, &listening, false, 5, 0, 0, true, false));
  Address address{};
  address.sin_port = htons(BoundPort(listening));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Socket::Close(&listening);  // nobody listens there now

  int socket = -1;
  EXPECT_EQ(ConnectTo(&address, &socket, -1, -1, true), 0);
  EXPECT_EQ(socket, -1);
  EXPECT_EQ(GetSocketError(), kErrorConnect);
}

TEST(ConnectTest, PendingConnectionCompletes) {
  int listening = -1;
  ASSERT_TRUE(Listen(0, &listening, false, 5, 0, 0, true, false));
  int socket = -1;
  const int connected = ConnectToHost("127.0.0.1", BoundPort(listening), &socket, 0, 0, false);
  ASSERT_NE(socket, -1);
  if (connected == 0) {
    EXPECT_EQ(TranslateError(kOperationConnect), kErrorInProgress);
    int writeList[] = {socket, -1};
    ASSERT_TRUE(Select(nullptr, writeList, 2000000));
    EXPECT_EQ(writeList[0], socket);
  }
  EXPECT_EQ(Socket::CheckConnected(socket, 0), 0);
  EXPECT_EQ(Socket::CheckConnected(socket, 2), 1);
  Socket::Close(&socket);
  Socket::Close(&listening);
}

TEST(ConnectTest, UnknownHostIsAResolveError) {
  int socket = 7;
  EXPECT_EQ(ConnectToHost("", 80, &socket, 0, 0, true), 0);
  EXPECT_EQ(socket, -1);
  EXPECT_EQ(GetSocketError(), kErrorResolve);
}

TEST(ResolveTest, NumericHostResolvesToItself) {
  Address address{};
  ASSERT_TRUE(ResolveHostAddress("127.0.0.1", &address));
  EXPECT_EQ(ntohl(address.sin_addr.s_addr), INADDR_LOOPBACK);
  EXPECT_EQ(address.sin_family, AF_INET);
}

TEST(SelectTest, EmptyListsWaitForTheTimeOut) {
  int readList[] = {-1};
  EXPECT_FALSE(Select(readList, nullptr, 1000));
  EXPECT_EQ(readList[0], -1);
}

TEST(SelectTest, ListsKeepOnlyReadyDescriptors) {
  int quiet[2];
  int loud[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, quiet), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, loud), 0);
  ASSERT_EQ(write(loud[1], "x", 1), 1);
  // A descriptor above the classic select limit must work too.
  const int high = fcntl(loud[0], F_DUPFD, 1500);
  ASSERT_GE(high, 1500);
  int readList[] = {quiet[0], high, -1};
  EXPECT_TRUE(Select2(readList, nullptr, 1000000));
  EXPECT_EQ(readList[0], high);
  EXPECT_EQ(readList[1], -1);
  for (int fd : {quiet[0], quiet[1], loud[0], loud[1], high}) close(fd);
}

TEST(TranslateErrorTest, MapsOnlyTheNamedCases) {
  struct Case {
    int error;
    uint32_t operation;
    int expected;
  };
  const Case cases[] = {
      {0, kOperationSend, 0},
      {EAGAIN, kOperationSend, kErrorWouldBlock},
      {EAGAIN, kOperationReceive, kErrorWouldBlock},
      {EAGAIN, kOperationConnect, EAGAIN},
      {EINPROGRESS, kOperationConnect, kErrorInProgress},
      {EINPROGRESS, kOperationSend, EINPROGRESS},
      {ECONNRESET, kOperationReceive, ECONNRESET},
  };
  for (const Case& c : cases) {
    errno = c.error;
    EXPECT_EQ(TranslateError(c.operation), c.expected) << c.error << " " << c.operation;
  }
}

TEST(WriteTest, WritesEverythingThroughAFullBuffer) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ASSERT_TRUE(Socket::SetNonBlocking(pair[0]));
  std::string data(4 * 1024 * 1024, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  std::string received;
  std::thread reader([&] {
    received.resize(data.size());
    ReadFully(pair[1], received.data(), static_cast<uint32_t>(data.size()), nullptr);
  });
  uint32_t written = 0;
  EXPECT_TRUE(Write(pair[0], data.data(), static_cast<uint32_t>(data.size()), &written));
  reader.join();
  EXPECT_EQ(written, data.size());
  EXPECT_TRUE(received == data);
  close(pair[0]);
  close(pair[1]);
}

TEST(WriteTest, ClosedPeerFailsWithoutASignal) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  close(pair[1]);
  uint32_t written = 99;
  EXPECT_FALSE(Write(pair[0], "abc", 3, &written));
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(errno, EPIPE);
  close(pair[0]);
}

TEST(ListenTest, ShutdownWakesABlockedAccept) {
  int listening = -1;
  ASSERT_TRUE(Listen(0, &listening, true, 5, 0, 0, true, false));
  std::atomic<bool> returned{false};
  std::thread acceptor([&] {
    int accepted = -1;
    EXPECT_FALSE(Accept(listening, &accepted, nullptr));
    returned = true;
  });
  usleep(20000);  // let the thread block in accept; shutting down before is fine too
  EXPECT_TRUE(Socket::Shutdown(listening));
  acceptor.join();
  EXPECT_TRUE(returned.load());
  const uint16_t port = BoundPort(listening);
  Socket::Close(&listening);
  // The port no longer listens.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  Address address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_NE(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

TEST(WriteTest, WriteWithinGivesUpOnAPeerThatReadsNothing) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const std::string data(4 * 1024 * 1024, 'w');
  uint32_t written = 0;
  EXPECT_FALSE(
      WriteWithin(pair[0], data.data(), static_cast<uint32_t>(data.size()), &written, 50 * 1000));
  EXPECT_EQ(errno, ETIMEDOUT);
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, data.size());
  close(pair[0]);
  close(pair[1]);
}

TEST(WriteTest, WriteWithinSendsEverythingToAReadingPeer) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const std::string data(4 * 1024 * 1024, 'r');
  std::string received(data.size(), '\0');
  std::thread reader(
      [&] { ReadFully(pair[1], received.data(), static_cast<uint32_t>(data.size()), nullptr); });
  uint32_t written = 0;
  EXPECT_TRUE(WriteWithin(pair[0], data.data(), static_cast<uint32_t>(data.size()), &written,
                          5 * 1000 * 1000));
  reader.join();
  EXPECT_EQ(written, data.size());
  EXPECT_TRUE(received == data);
  close(pair[0]);
  close(pair[1]);
}

TEST(ReceiveWithinTest, AnswersDataCloseOrTimeOut) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  char buffer[8];
  EXPECT_EQ(ReceiveWithin(pair[0], buffer, sizeof buffer, 10 * 1000), -2);
  ASSERT_EQ(write(pair[1], "abc", 3), 3);
  EXPECT_EQ(ReceiveWithin(pair[0], buffer, sizeof buffer, 10 * 1000), 3);
  close(pair[1]);
  EXPECT_EQ(ReceiveWithin(pair[0], buffer, sizeof buffer, 10 * 1000), 0);
  close(pair[0]);
}

TEST(DiscardTest, UnreadBytesDroppedBeforeCloseLetThePeerSeeAnOrderlyEnd) {
  for (const bool discard : {true, false}) {
    SCOPED_TRACE(discard);
    int listening = -1;
    ASSERT_TRUE(Listen(0, &listening, true, 5, 0, 0, true, false));
    const int client = RawConnect(BoundPort(listening));
    int accepted = -1;
    ASSERT_TRUE(Accept(listening, &accepted, nullptr));
    ASSERT_EQ(write(client, "unread request", 14), 14);
    ASSERT_EQ(write(accepted, "answer", 6), 6);
    pollfd arrived{accepted, POLLIN, 0};
    ASSERT_EQ(poll(&arrived, 1, 5000), 1);
    if (discard) Socket::Discard(accepted, 65536);
    Socket::Close(&accepted);
    char buffer[16];
    EXPECT_EQ(recv(client, buffer, sizeof buffer, 0), 6);
    const ssize_t end = recv(client, buffer, sizeof buffer, 0);
    if (discard) {
      EXPECT_EQ(end, 0);  // a close, not a reset
    } else {
      EXPECT_TRUE(end < 0 && errno == ECONNRESET);
    }
    close(client);
    Socket::Close(&listening);
  }
}

TEST(ReadFullyTest, CollectsBytesThatArriveOneByOne) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  std::thread writer([&] {
    for (char c : std::string("abcd")) {
      ASSERT_EQ(write(pair[1], &c, 1), 1);
      usleep(1000);
    }
    ASSERT_EQ(write(pair[1], "ef", 2), 2);
    close(pair[1]);
  });
  char got[4];
  uint32_t count = 0;
  EXPECT_EQ(ReadFully(pair[0], got, 4, &count), 1);
  EXPECT_EQ(std::string(got, 4), "abcd");
  char rest[4];
  EXPECT_EQ(ReadFully(pair[0], rest, 4, &count), 0) << "the peer closed after two bytes";
  EXPECT_EQ(count, 2u);
  writer.join();
  close(pair[0]);
}

}  // namespace
}  // namespace Quillmar::Net
