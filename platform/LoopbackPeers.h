// Who is on the other end of a TCP connection made on this machine: the user and the process
// that own the client's socket.
//
// A client on this machine that connects to one of our ports on a loopback address holds a
// socket of its own whose local address is the address our accepted socket sees as its peer,
// and whose remote end is our port. The kernel finds that one socket for its socket
// diagnostics (netlink), with the user that owns it and its inode; where those are missing it
// is looked for in the tables of every TCP socket, /proc/net/tcp and (IPv6 sockets, IPv4
// addresses mapped into them) /proc/net/tcp6. The process is the one whose /proc/<pid>/fd holds
// a link to "socket:[<inode>]".
//
//   LoopbackPeer peer;
//   if (GetLoopbackPeers().FindClientEnd(acceptedPeer, ourPort, &peer))
//     pid = GetLoopbackPeers().FindSocketOwner(peer.inode, peer.uid);
//
// Costs: FindClientEnd asks the diagnostics for one socket (microseconds); the tables, should it
// come to them, are as long as the machine has sockets and cost the kernel milliseconds to make.
// FindSocketOwner reads the descriptor links of the processes of that user, milliseconds on a
// busy machine, so it is asked only when a client registers. A process may read the
// descriptors of its own user's processes only (root all): the owner of another user's socket
// is not found.
//
// Threads: any thread; the system service keeps nothing between calls but whether the
// diagnostics have answered before, and each thread's socket to them (asking costs then two
// system calls, which the HTTP server makes for every connection it accepts).
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

#include "platform/ServiceSlot.h"

namespace Quillmar::Platform {

// The client's socket of a connection.
struct LoopbackPeer {
  uint32_t uid = 0;    // the user that owns the socket
  uint64_t inode = 0;  // the socket's inode; never 0 for a socket that a process still holds
};

class LoopbackPeers {
 public:
  virtual ~LoopbackPeers() = default;

  // The socket on this machine whose local address is `client` (address and port, as our
  // accepted socket sees its peer) and whose remote end is port `serverPort` on a loopback
  // address (127.0.0.0/8, ::1, or 127.x mapped into IPv6). False when there is none: the
  // client is on another machine or in another network namespace, or closed its socket.
  virtual bool FindClientEnd(const sockaddr_in& client, uint16_t serverPort,
                             LoopbackPeer* out) = 0;
  // The process that holds the socket `inode` open, looked for first among the processes of
  // user `uid`, then among the others; -1 when none could be seen holding it.
  virtual int32_t FindSocketOwner(uint64_t inode, uint32_t uid) = 0;
};

LoopbackPeers& GetLoopbackPeers();
// Puts `peers` in place of the system's (nullptr puts it back); answers the one before.
LoopbackPeers* SetLoopbackPeersForTesting(LoopbackPeers* peers);
using ScopedLoopbackPeersForTesting =
    ScopedServiceForTesting<LoopbackPeers, &SetLoopbackPeersForTesting>;

// Looks for the client end in the text of one table in the format of /proc/net/tcp (`ipv6`
// false) or /proc/net/tcp6 (true): a heading line, then one line per socket,
//   "  <n>: <local hex address>:<hex port> <remote hex address>:<hex port> <state> ... <uid>
//    <timeout> <inode> ...",
// each address as the kernel's 32-bit words in this machine's byte order. Lines that do not
// have this form are skipped, and so are sockets without an inode (those in TIME_WAIT). The
// system service reads the two files through it; exposed for tests.
bool FindClientEndInTable(const char* table, size_t length, bool ipv6, const sockaddr_in& client,
                          uint16_t serverPort, LoopbackPeer* out);

// Connections and owners set by a test. Any thread.
class FakeLoopbackPeers final : public LoopbackPeers {
 public:
  // The client end of `clientPort` -> `serverPort` (any address).
  void AddConnection(uint16_t clientPort, uint16_t serverPort, LoopbackPeer peer);
  void SetOwner(uint64_t inode, int32_t pid);

  bool FindClientEnd(const sockaddr_in& client, uint16_t serverPort,
                     LoopbackPeer* out) override;
  int32_t FindSocketOwner(uint64_t inode, uint32_t uid) override;

 private:
  std::mutex m_mutex;
  std::map<uint32_t, LoopbackPeer> m_connections;  // (client << 16 | server); guarded by m_mutex
  std::map<uint64_t, int32_t> m_owners;            // guarded by m_mutex
};

}  // namespace Quillmar::Platform
