#include "agent/service/auth/PeerProcess.h"

#include <sys/types.h>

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

bool IsRootProcess(int32_t pid) {
  uid_t uid = 1;
  return pid > 0 && Quillmar::Platform::GetProcessEffectiveUserId(pid, &uid) && uid == 0;
}

}  // namespace Util
}  // namespace Vedev
