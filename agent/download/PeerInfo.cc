#include "agent/download/internal/PeerInfo.h"

#include <libtorrent/peer_info.hpp>

namespace Shared::BitTorrent {
namespace {

// The connection kinds of the status texts.
constexpr int32_t kBitTorrentTcp = 0;
constexpr int32_t kWebSeed = 1;
constexpr int32_t kHttpSeed = 2;
constexpr int32_t kBitTorrentUtp = 3;
constexpr int32_t kOther = -1;

}  // namespace

PeerOrigin PeerOriginOf(const libtorrent::peer_info& peer) {
  using libtorrent::peer_info;
  PeerOrigin origin;
  origin.source = static_cast<uint32_t>(static_cast<uint8_t>(peer.source));
  // libtorrent 2.0 gives the kind as one bit and tells uTP by a flag of the socket.
  if (peer.connection_type == peer_info::standard_bittorrent) {
    origin.connection = (peer.flags & peer_info::utp_socket) ? kBitTorrentUtp : kBitTorrentTcp;
  } else if (peer.connection_type == peer_info::web_seed) {
    origin.connection = kWebSeed;
  } else if (peer.connection_type == peer_info::http_seed) {
    origin.connection = kHttpSeed;
  } else {
    origin.connection = kOther;
  }
  origin.localConnection = static_cast<bool>(peer.flags & peer_info::local_connection);
  return origin;
}

}  // namespace Shared::BitTorrent
