/*
 * Answers questions about one torrent from the engine status it holds, and maps the engine's
 * states to two other numberings.
 */
#include "agent/download/internal/TorrentStatus.h"

#include "agent/download/internal/NetworkHelpers.h"

namespace Shared::BitTorrent {

bool TorrentStatus::HasPiece(int32_t piece) const {
  if (piece < 0) return false;
  const auto byte = static_cast<size_t>(piece) / 8;
  if (byte >= m_engine.pieces.size()) return false;
  // Bits run from the highest down: piece 10 is in byte 1 under the mask 0x80 >> 2, which is 0x20.
  return (m_engine.pieces[byte] & (0x80u >> (piece % 8))) != 0;
}

double TorrentStatus::GetCompleted() const {
  // Nothing wanted counts as 0.0, which also keeps zero from being divided by zero.
  if (m_engine.totalWanted == 0) return 0.0;
  return static_cast<double>(m_engine.totalWantedDone) /
         static_cast<double>(m_engine.totalWanted);
}

int32_t TorrentStatus::GetEngineState() const {
  switch (m_engine.state) {
    case kQueuedForChecking:
    case kAllocating:
    case kCheckingResumeData:
      return 0;
    case kCheckingFiles:
      return kEngineStateChecking;
    case kDownloadingMetadata:
    case kDownloading:
      return 3;
    case kFinished:
    case kSeeding:
      return 4;
    default:
      return -1;
  }
}

int32_t TorrentStatus::UiStateOf(int32_t state, bool paused) {
  // Pause outranks the state: a paused torrent that is seeding gives 4, not 5.
  if (paused) return 4;
  switch (state) {
    case kQueuedForChecking:
    case kDownloadingMetadata:
    case kAllocating:
    case kCheckingResumeData:
      return 1;
    case kCheckingFiles:
      return 2;
    case kDownloading:
      return 3;
    case kFinished:
      return 6;
    case kSeeding:
      return 5;
    default:
      return 0;
  }
}

const std::string& TorrentStatus::GetAddress(int32_t key) {
  return m_texts[key];
}

void TorrentStatus::SetText(int32_t key, const char* text) {
  m_texts[key] = text != nullptr ? text : "";
}

bool TorrentStatus::CheckNetwork() {
  const bool down = IsNetworkDown();
  // This call sets the flag when the network is down and leaves it alone otherwise.
  if (down) SetFlags(kFlagConnectionLost);
  return down;
}

}  // namespace Shared::BitTorrent
