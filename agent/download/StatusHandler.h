// The downloader component's status holder: it turns the torrent news its downloader hands it
// into listener notifications, per-section progress for UpdateListeners and piece, file,
// priority and rate news for PieceListeners. A section is one of the torrent's three priority
// buckets (0 the most urgent).
//
// Sections exist once the first priority record arrived; each record restarts the plan: the
// bytes still missing of each section become its size, OnInitialized carries those sizes (and
// the expected speed, 100000 bytes per second), and the sections with nothing missing are
// reported complete up to the first one that is not. A status update charges the bytes still
// missing to the highest sections first (the lower ones download first); every section whose
// missing bytes are used up gets its whole size as progress and is reported complete, once.
// A status update with nothing missing reports only OnComplete; OnComplete may repeat (every
// such update, and the torrent's finish), and listeners take repeats as the same event.
//
// Every UpdateListener call carries the source that the owning component copies in when its
// work starts (-1 before). Repair derives its own handler and replaces only OnStatusUpdate.
//
// Threads: the news come on the torrent downloader's worker thread. The section state has a
// mutex of its own, held while OnInitialized, OnProgress and OnSectionComplete of a status walk
// go out (the handler's mutex first, the registry's second); the other notifications go out
// without it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "agent/download/DownloaderObjects.h"
#include "shared/Json/Elements.h"

namespace Vedev {

class DownloaderComponent::StatusHandler : public IStatusInfo,
                                           public ListenerRegistry<PieceListener>,
                                           public ListenerRegistry<UpdateListener> {
 public:
  // The speed OnInitialized carries, in bytes per second.
  static constexpr double kExpectedSpeed = 100000.0;

  void SetSource(int32_t source) { m_source = source; }
  int32_t GetSource() const { return m_source.load(); }

  void OnTorrentReady() override;
  void OnCheckingStarted() override;
  void OnDownloadComplete() override;
  void OnStatusUpdate(const Shared::BitTorrent::TorrentStatus& status) override;
  void OnError(int32_t code) override;
  void OnImpediment(int32_t code) override;
  void OnPriorityInfo(const Shared::BitTorrent::LevelTotals& totals,
                      std::unique_ptr<Shared::BitTorrent::PieceLevelInfo> table) override;
  void OnFilesReady(const std::vector<Shared::BitTorrent::FileInfo>& files,
                    int32_t pieceLength) override;
  void OnPieceFinished(int32_t piece) override;

  // The bytes still missing of each section (empty before the first priority record).
  std::vector<int64_t> GetSectionRemaining() const;

 protected:
  void NotifyUpdate(const std::function<void(UpdateListener*)>& call) {
    ListenerRegistry<UpdateListener>::Notify(call);
  }
  void NotifyPieces(const std::function<void(PieceListener*)>& call) {
    ListenerRegistry<PieceListener>::Notify(call);
  }

 private:
  mutable std::recursive_mutex m_stateMutex;
  std::vector<int64_t> m_remaining;  // guarded by m_stateMutex
  std::vector<int64_t> m_sizes;      // guarded by m_stateMutex
  std::atomic<int32_t> m_source{-1};
};

// The holder's last torrent status as JSON: "total", "completed" (0 when nothing is wanted),
// "downloaded", "download_rate", "local_address", "public_address", "p2p_download",
// "p2p_download_rate", "direct_download", "direct_download_rate", "uploaded", "upload_rate", in
// that order, added to `out`.
void StatusToJson(const IStatusInfo& holder, json::Object& out);

}  // namespace Vedev
