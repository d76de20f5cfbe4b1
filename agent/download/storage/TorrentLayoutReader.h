// The layout of a torrent as libtorrent parsed it, with the maker's per-file keys read from the
// raw info section (TorrentLayout.h). Only the download engine's own files include this header
// (it includes libtorrent's).
#pragma once

#include <libtorrent/fwd.hpp>

#include "agent/download/storage/TorrentLayout.h"

namespace Shared::BitTorrent {

// The layout of a torrent with metadata. When the info section's file list does not match
// libtorrent's (it cannot be decoded, or counts another number of files) the maker's keys are
// left at their defaults.
TorrentLayout ReadTorrentLayout(const lt::torrent_info& torrent);

}  // namespace Shared::BitTorrent
