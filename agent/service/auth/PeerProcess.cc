#include "agent/service/auth/PeerProcess.h"

#include <sys/types.h>

#include "core/System/Net/Socket.h"
#include "core/System/Thread/Sleep.h"
#include "core/System/Time/Time.h"
#include "platform/LoopbackPeers.h"
#include "platform/ProcessInfo.h"

namespace Vedev {

Peer Peer::Tcp(const sockaddr_in& address, uint16_t serverPort) {
  Peer peer;
  peer.kind = Kind::kTcp;
  peer.address = address;
  peer.serverPort = serverPort;
  return peer;
}

Peer Peer::Local(int32_t pid, uint32_t uid) {
  Peer peer;
  peer.kind = Kind::kLocal;
  peer.pid = pid;
  peer.uid = uid;
  peer.userKnown = true;
  return peer;
}

namespace Util {
namespace {

// How often the server's end of a connection is looked for until the server has accepted it.
constexpr uint32_t kServerAcceptLookMs = 2;

}  // namespace

bool IdentifyPeerUser(Peer& peer) {
  switch (peer.kind) {
    case Peer::Kind::kLocal:
      return peer.userKnown;
    case Peer::Kind::kTcp: {
      // Found when the connection was accepted: the socket's owner does not change.
      if (peer.userKnown) return true;
      Quillmar::Platform::LoopbackPeer end;
      peer.userKnown = peer.serverPort != 0 &&
                       Quillmar::Platform::GetLoopbackPeers().FindClientEnd(
                           peer.address, peer.serverPort, &end);
      peer.uid = peer.userKnown ? end.uid : 0;
      peer.inode = peer.userKnown ? end.inode : 0;
      return peer.userKnown;
    }
    case Peer::Kind::kNone:
      break;
  }
  return false;
}

int32_t FindPeerPid(const Peer& peer) {
  switch (peer.kind) {
    case Peer::Kind::kLocal:
      return peer.pid;
    case Peer::Kind::kTcp:
      if (!peer.userKnown || peer.inode == 0) return -1;
      return Quillmar::Platform::GetLoopbackPeers().FindSocketOwner(peer.inode, peer.uid);
    case Peer::Kind::kNone:
      break;
  }
  return -1;
}

int32_t FindPeerPid(const sockaddr_in* peer, uint16_t serverPort) {
  if (peer == nullptr) return -1;
  Peer tcp = Peer::Tcp(*peer, serverPort);
  return IdentifyPeerUser(tcp) ? FindPeerPid(tcp) : -1;
}

bool FindLoopbackServerUser(uint16_t port, uint32_t timeoutMs, uint32_t* uid) {
  Quillmar::Net::Address server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int socket = -1;
  int connected = Quillmar::Net::ConnectTo(&server, &socket, -1, -1, false);
  if (connected == 0 && socket >= 0) {
    int writable[] = {socket, -1};
    connected = Quillmar::Net::Select(nullptr, writable, uint64_t{timeoutMs} * 1000) &&
                        writable[0] == socket
                    ? Quillmar::Net::Socket::CheckConnected(socket, 2)
                    : 0;
  }
  Quillmar::Net::Address ours{};
  const bool open = connected == 1 && Quillmar::Net::LocalAddress(socket, &ours);
  // The server's socket of this connection: its local end is the server's port, its remote
  // end our port. The kernel names it (with its owner and inode) once the server has accepted
  // it, which a server that serves does within moments; one that never accepts is no one's.
  Quillmar::Platform::LoopbackPeer end;
  const uint32_t start = Quillmar::Time::GetMilliseconds();
  bool found = false;
  while (open && !(found = Quillmar::Platform::GetLoopbackPeers().FindClientEnd(
                       server, ntohs(ours.sin_port), &end)) &&
         Quillmar::Time::GetMilliseconds() - start < timeoutMs) {
    Quillmar::Thread::Sleep(kServerAcceptLookMs);
  }
  Quillmar::Net::CloseIfValid(socket);
  if (found) *uid = end.uid;
  return found;
}

bool IsRootProcess(int32_t pid) {
  uid_t uid = 1;
  return pid > 0 && Quillmar::Platform::GetProcessEffectiveUserId(pid, &uid) && uid == 0;
}

}  // namespace Util
}  // namespace Vedev
