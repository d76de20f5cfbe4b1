// Who sent a request: the user and the process on the other end of its connection.
//
// Over TCP the client is found from the connection itself (Platform::LoopbackPeers): the socket
// on this machine whose local address is the peer address of our accepted socket and whose
// remote port is ours gives the user, and the process that holds that socket gives the pid.
// Over the named pipe the kernel tells the transport the peer's pid and user (Peer::Local). A
// process id that the client merely declares (a "pid:" header line) never identifies it alone.
//
// Threads: any thread; nothing is kept between calls. The user lookup reads the kernel's socket
// tables (cheap; done for every request), the process lookup the descriptors of the user's
// processes (costly; done only when a client registers, before the registry is locked).
#pragma once

#include <netinet/in.h>

#include <cstdint>

namespace Vedev {

// The far end of one request's connection, and what is known of it.
struct Peer {
  enum class Kind : int32_t {
    kNone,   // nothing is known (a transport that cannot tell)
    kTcp,    // a TCP connection: `address` as accepted, to our port `serverPort`
    kLocal,  // a local socket whose kernel told the peer's pid and user
  };

  static Peer Tcp(const sockaddr_in& address, uint16_t serverPort);
  static Peer Local(int32_t pid, uint32_t uid);

  Kind kind = Kind::kNone;
  sockaddr_in address{};
  uint16_t serverPort = 0;
  // kLocal: from the kernel. kTcp: filled by Util::IdentifyPeerUser when the client's end of
  // the connection is on this machine.
  bool userKnown = false;
  uint32_t uid = 0;
  uint64_t inode = 0;  // kTcp: the client's socket
  int32_t pid = -1;    // kLocal only
};

namespace Util {

// For a TCP peer: looks the client's end of the connection up and fills the user and the
// socket (nothing to look up when they are already known); true when it was found. For a local peer: true (the kernel told the user). False for
// kNone.
bool IdentifyPeerUser(Peer& peer);

// The process that holds the client's end of the connection (after IdentifyPeerUser), the pid
// of a local peer, or -1 when it cannot be seen: no client end on this machine, or its process
// belongs to a user whose descriptors we may not read.
int32_t FindPeerPid(const Peer& peer);
// The same for a TCP peer address and our port, both lookups in one.
int32_t FindPeerPid(const sockaddr_in* peer, uint16_t serverPort);

// The user that owns the server's end of a connection to `port` on 127.0.0.1: this connects
// (waiting at most `timeoutMs`), finds the socket the server accepted, or holds for it, by the
// same lookup as the clients of our own server (Platform::LoopbackPeers, the kernel's record of
// who made the listening socket), and closes. False when nothing listens there or the owner
// cannot be found.
bool FindLoopbackServerUser(uint16_t port, uint32_t timeoutMs, uint32_t* uid);

// True when the process exists and its effective user id is 0.
bool IsRootProcess(int32_t pid);

}  // namespace Util
}  // namespace Vedev
