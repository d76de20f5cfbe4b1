// The owner of a loopback connection's client end, from the kernel's socket tables (their text
// given as tables, and real connections of this process and of a child run as nobody), the
// process facts beside it, and the secure random source.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>

#include "platform/LoopbackPeers.h"
#include "platform/ProcessInfo.h"
#include "platform/SecureRandom.h"
#include "platform/SystemFile.h"
#include "platform/Testing/RunAsNobody.h"

namespace Quillmar::Platform {
namespace {

// Takes the port in host byte order and stores it in network order, as the socket calls expect:
// 50000 is 0xC350 and lies in memory as C3 50. Port 0 asks bind for a free port.
sockaddr_in Loopback(uint16_t port, const char* address = "127.0.0.1") {
  sockaddr_in result{};
  result.sin_family = AF_INET;
  result.sin_port = htons(port);
  inet_pton(AF_INET, address, &result.sin_addr);
  return result;
}

constexpr char kHeading[] =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n";

// A line of /proc/net/tcp as this (little-endian) machine's kernel writes it.
std::string Line(const char* local, const char* remote, const char* state, unsigned uid,
                 unsigned long inode) {
  // Room for the longest line used here: an IPv6 address with its port takes 37 characters, so the
  // two ends take 74 and the whole line stays under 200.
  char text[256];
  snprintf(text, sizeof text,
           "   0: %s %s %s 00000000:00000000 00:00000000 00000000 %5u        0 %lu 1 "
           "0000000000000000 20 4 30 10 -1\n",
           local, remote, state, uid, inode);
  return text;
}

// Both ends of a loopback connection are on this machine, so the kernel lists it twice with the
// addresses swapped. The client's line has the client's address as its local end and the server's
// port in its remote end; taking the other would name the server's user.
TEST(LoopbackPeersTableTest, FindsTheClientEndOfTheConnection) {
  // 127.0.0.1 is 0100007F in the kernel's word order; 50000 is C350, 1120 is 0460.
  const struct {
    const char* name;
    std::string table;
    // The three values after the table are the expected answer; uid and inode are compared only
    // when found is true, so the zeros of the other rows are fillers. A line with inode 0 has no
    // socket that a process could hold, so it is no match even with the right addresses.
    bool found;
    uint32_t uid;
    uint64_t inode;
  } cases[] = {
      {"client end", Line("0100007F:C350", "0100007F:0460", "01", 501, 4321), true, 501, 4321},
      {"lower-case digits", Line("0100007f:c350", "0100007f:0460", "01", 501, 4321), true, 501,
       4321},
      {"only the server's own end", Line("0100007F:0460", "0100007F:C350", "01", 0, 77), false,
       0, 0},
      {"another port of the client", Line("0100007F:C351", "0100007F:0460", "01", 501, 5),
       false, 0, 0},
      {"another server port", Line("0100007F:C350", "0100007F:0461", "01", 501, 5), false, 0,
       0},
      {"in TIME_WAIT, no inode", Line("0100007F:C350", "0100007F:0460", "06", 0, 0), false, 0,
       0},
      {"the right line after others",
       Line("0100007F:C351", "0100007F:0460", "01", 7, 1) +
           Line("0100007F:0460", "0100007F:C350", "01", 0, 2) +
           Line("0100007F:C350", "0100007F:0460", "01", 8, 3),
       true, 8, 3},
      {"remote end not on a loopback address",
       Line("0100007F:C350", "0101A8C0:0460", "01", 501, 9), false, 0, 0},
      {"another client address", Line("0200007F:C350", "0100007F:0460", "01", 501, 9), false,
       0, 0},
      {"damaged lines skipped",
       std::string("   0: 0100007F:C3\n   1: garbage\n\n   2: 0100007F:C350 0100007F:0460 01\n") +
           Line("0100007F:C350", "0100007F:0460", "01", 9, 10),
       true, 9, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows leave the heading out; adding it here makes every case also check that the heading
    // is not taken for a connection.
    const std::string table = kHeading + c.table;
    // Fresh for each case, so an answer left by an earlier row cannot pass for this one's.
    LoopbackPeer peer;
    EXPECT_EQ(FindClientEndInTable(table.data(), table.size(), false, Loopback(50000), 1120,
                                   &peer),
              c.found);
    if (c.found) {
      EXPECT_EQ(peer.uid, c.uid);
      EXPECT_EQ(peer.inode, c.inode);
    }
  }
  const std::string headingOnly = kHeading;
  LoopbackPeer peer;
  EXPECT_FALSE(FindClientEndInTable(headingOnly.data(), headingOnly.size(), false,
                                    Loopback(50000), 1120, &peer));
}

// An IPv4 client of an IPv6 socket is listed in the IPv6 table as ::ffff:127.0.0.1. The address is
// printed as four 32-bit words, each in machine order: the third holds bytes 00 00 FF FF and reads
// FFFF0000, the last reads 0100007F. In the same way ::1 ends in 01000000.
TEST(LoopbackPeersTableTest, ReadsMappedAndLoopbackAddressesOfTheIpv6Table) {
  const std::string mapped = "0000000000000000FFFF00000100007F";
  const std::string one = "00000000000000000000000001000000";
  // The ::1 line has the same ports and comes first, so a search that compared ports alone would
  // answer user 3 and inode 30.
  const std::string table =
      std::string(kHeading) + Line((one + ":C350").c_str(), (one + ":0460").c_str(), "01", 3, 30) +
      Line((mapped + ":C350").c_str(), (mapped + ":0460").c_str(), "01", 4, 40);
  LoopbackPeer peer;
  ASSERT_TRUE(FindClientEndInTable(table.data(), table.size(), true, Loopback(50000), 1120,
                                   &peer));
  EXPECT_EQ(peer.uid, 4u);  // the client's IPv4 address mapped; ::1 is not it
  EXPECT_EQ(peer.inode, 40u);
}

// A listening socket on a free loopback port and a connection to it.
struct Connection {
  Connection() {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t size = sizeof address;
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener, 4);
    // The bind to port 0 let the kernel choose; this reads the choice back, and Connect needs it.
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
  }
  // Closes the server's two sockets only. The descriptor that Connect returned belongs to its
  // caller.
  ~Connection() {
    if (accepted >= 0) close(accepted);
    close(listener);
  }
  // Accepts the connection a client made; the client's address as the server sees it.
  sockaddr_in Accept() {
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    // Call this once per object, after a Connect: it blocks until a client is there, and accepted
    // holds a single descriptor for the destructor to close.
    accepted = accept(listener, reinterpret_cast<sockaddr*>(&peer), &size);
    return peer;
  }
  // Can run before Accept on the same thread, because the kernel completes the handshake for a
  // listening socket and keeps the connection in its backlog.
  int Connect() const {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(port);
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return fd;
  }

  int listener = -1;
  int accepted = -1;
  uint16_t port = 0;
};

// Follows the whole path: the client's address and the server's port give a user and an inode, and
// the inode gives the process that holds the socket.
TEST(SystemLoopbackPeersTest, AConnectionOfThisProcessLeadsBackToIt) {
  Connection connection;
  const int client = connection.Connect();
  const sockaddr_in peer = connection.Accept();
  LoopbackPeers& peers = GetLoopbackPeers();
  LoopbackPeer end;
  ASSERT_TRUE(peers.FindClientEnd(peer, connection.port, &end));
  EXPECT_EQ(end.uid, geteuid());
  EXPECT_NE(end.inode, 0u);
  EXPECT_EQ(peers.FindSocketOwner(end.inode, end.uid), getpid());
  // Found also among other users' processes when the user is wrong.
  EXPECT_EQ(peers.FindSocketOwner(end.inode, end.uid + 1), getpid());
  EXPECT_FALSE(peers.FindClientEnd(peer, static_cast<uint16_t>(connection.port + 1), &end));
  close(client);
  // The accepted end is still open but is a socket with its own inode, so closing the client
  // leaves this inode without a holder.
  EXPECT_EQ(peers.FindSocketOwner(end.inode, end.uid), -1);
}

// Asks for one connection by two ways, the system object and the text of /proc/net/tcp, and
// expects the same answer. The client stays open until both have been read, as closing it would
// change its line.
TEST(SystemLoopbackPeersTest, TheKernelsTablesHoldTheSameClientEnd) {
  Connection connection;
  const int client = connection.Connect();
  const sockaddr_in peer = connection.Accept();
  LoopbackPeer fromDiagnostics;
  ASSERT_TRUE(GetLoopbackPeers().FindClientEnd(peer, connection.port, &fromDiagnostics));
  const std::string table = ReadSystemFile("/proc/net/tcp");
  LoopbackPeer fromTable;
  ASSERT_TRUE(
      FindClientEndInTable(table.data(), table.size(), false, peer, connection.port, &fromTable));
  EXPECT_EQ(fromTable.uid, fromDiagnostics.uid);
  EXPECT_EQ(fromTable.inode, fromDiagnostics.inode);
  close(client);
}

TEST(SystemLoopbackPeersTest, AnotherUsersClientEndTellsItsUserAndProcess) {
  if (!Testing::CanRunAsNobody()) GTEST_SKIP() << "needs root to become nobody";
  Connection connection;
  int ready[2];
  // The child writes one byte here once it has connected, so the parent does not look before the
  // connection exists.
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: after setuid the process is no longer root and may not change its
    // group.
    if (setgid(Testing::kNobody) != 0 || setuid(Testing::kNobody) != 0) _exit(1);
    connection.Connect();  // held open until the parent kills this child
    const char done = 1;
    if (write(ready[1], &done, 1) != 1) _exit(1);
    for (;;) pause();
  }
  // With the parent's copy of the write end closed, a child that exits early makes the read return
  // 0 instead of blocking forever.
  close(ready[1]);
  char done = 0;
  ASSERT_EQ(read(ready[0], &done, 1), 1);
  close(ready[0]);
  const sockaddr_in peer = connection.Accept();
  LoopbackPeer end;
  const bool found = GetLoopbackPeers().FindClientEnd(peer, connection.port, &end);
  // Looked up while the child still lives, since its socket goes away with it. The results are
  // checked only after the kill, because a failing ASSERT returns at once and would leave the
  // child running.
  const int32_t owner = found ? GetLoopbackPeers().FindSocketOwner(end.inode, end.uid) : -1;
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(found);
  EXPECT_EQ(end.uid, Testing::kNobody);
  EXPECT_EQ(owner, child);
}

TEST(ProcessFactsTest, ExecutableAndEffectiveUser) {
  std::string own;
  ASSERT_TRUE(GetExecutablePath(&own));
  std::string executable;
  ASSERT_TRUE(GetProcessExecutable(getpid(), &executable));
  EXPECT_EQ(executable, own);
  uid_t uid = 12345;
  ASSERT_TRUE(GetProcessEffectiveUserId(getpid(), &uid));
  EXPECT_EQ(uid, geteuid());
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  // Reaping matters: until then the ended child is a zombie and its process id still exists.
  waitpid(ended, nullptr, 0);
  for (const pid_t pid : {static_cast<pid_t>(-1), static_cast<pid_t>(0), ended}) {
    EXPECT_FALSE(GetProcessExecutable(pid, &executable)) << pid;
    EXPECT_FALSE(GetProcessEffectiveUserId(pid, &uid)) << pid;
  }
  if (Testing::CanRunAsNobody()) {
    EXPECT_EQ(Testing::RunAsNobody([] {
                uid_t seen = 0;
                return GetProcessEffectiveUserId(getpid(), &seen) && seen == Testing::kNobody
                           ? 1
                           : 0;
              }),
              1);
  }
}

TEST(SecureRandomTest, TheSystemSourceAndTheFake) {
  // Eight draws of 128 bits practically never repeat, so fewer than eight distinct values means
  // that the buffer was not really filled.
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    uint8_t bytes[16] = {};
    ASSERT_TRUE(GetSecureRandom().Fill(bytes, sizeof bytes));
    seen.insert(std::string(reinterpret_cast<char*>(bytes), sizeof bytes));
  }
  EXPECT_EQ(seen.size(), 8u);
  uint8_t large[4096];
  EXPECT_TRUE(GetSecureRandom().Fill(large, sizeof large));

  FakeSecureRandom fake;
  // Declared after the fake, so it is destroyed before the object it points to.
  ScopedSecureRandomForTesting installed(&fake);
  fake.Queue({1, 2});
  uint8_t bytes[4] = {};
  // Two queued bytes are repeated to fill four, giving 1 2 1 2, and this one call uses the entry
  // up.
  ASSERT_TRUE(GetSecureRandom().Fill(bytes, sizeof bytes));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), std::string("\1\2\1\2", 4));
  EXPECT_FALSE(GetSecureRandom().Fill(bytes, sizeof bytes));  // nothing queued
  fake.Queue({7});
  fake.SetFailing(true);
  // Fails although a byte is queued: the failing switch goes before the queue.
  EXPECT_FALSE(GetSecureRandom().Fill(bytes, sizeof bytes));
}

}  // namespace
}  // namespace Quillmar::Platform
