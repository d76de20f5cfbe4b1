// The torrent engine's peer record as the status texts read it.
#pragma once

#include <libtorrent/fwd.hpp>

#include "agent/download/StatusTexts.h"

namespace Shared::BitTorrent {

// The origin of `peer`: its source flags, connection type and whether this side connected.
// libtorrent 2.0 tells uTP by a socket flag rather than by the connection kind.
PeerOrigin PeerOriginOf(const libtorrent::peer_info& peer);

}  // namespace Shared::BitTorrent
