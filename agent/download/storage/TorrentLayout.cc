/*
 * Works out piece sizes and cuts file names from paths.
 */
#include "agent/download/storage/TorrentLayout.h"

namespace Shared::BitTorrent {

int64_t TorrentLayout::PieceSize(int32_t piece) const {
  // With 250 bytes in pieces of 100, piece 2 holds 250 - 200 = 50.
  if (piece >= numPieces - 1)
    return static_cast<int64_t>(totalSize) - pieceLength * static_cast<int64_t>(piece);
  return pieceLength;
}

std::string OwnName(const std::string& path) {
  const size_t separator = path.find_last_of("/\\");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

}  // namespace Shared::BitTorrent
