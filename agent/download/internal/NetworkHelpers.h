// Two questions the torrent downloader asks of the machine: whether the network connection is
// down, and which IPv4 address this machine has.
//
// Threads: any. Both read the system anew on every call (through the platform layer: the
// network status probe, the computer name and the core's host-name lookup).
#pragma once

#include <string>

namespace Shared::BitTorrent {

// True unless the system reports the connection as up: a connection that is down and one whose
// state cannot be told both answer true. Sends nothing.
bool IsNetworkDown();

// One IPv4 address of this machine's own host name in dotted form (at most 127 characters);
// "0.0.0.0" when the name does not resolve. With several addresses the lookup picks one at random.
std::string GetLocalAddress();

}  // namespace Shared::BitTorrent
