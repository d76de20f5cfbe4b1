#include "agent/download/StatusHandler.h"

#include <cstdio>
#include <string>

namespace Vedev {
namespace {

namespace BT = Shared::BitTorrent;

constexpr size_t kSections = 3;

}  // namespace

void DownloaderComponent::StatusHandler::OnTorrentReady() {
  std::printf("Downloader State change: %d\n", 1);
  std::fflush(stdout);
}

void DownloaderComponent::StatusHandler::OnCheckingStarted() {
  NotifyPieces([](PieceListener* l) { l->OnCheckingStarted(); });
}

void DownloaderComponent::StatusHandler::OnDownloadComplete() {
  const int32_t source = GetSource();
  NotifyPieces([](PieceListener* l) { l->OnDownloadFinished(); });
  NotifyUpdate([source](UpdateListener* l) { l->OnComplete(source); });
  NotifyPieces([](PieceListener* l) { l->OnPieceFinished(0, true); });
}

void DownloaderComponent::StatusHandler::OnPriorityInfo(
    const BT::LevelTotals& totals, std::unique_ptr<BT::PieceLevelInfo> table) {
  const int32_t source = GetSource();
  std::vector<int64_t> remaining;
  {
    std::lock_guard<std::recursive_mutex> lock(m_stateMutex);
    m_remaining.assign(kSections, 0);
    for (size_t i = 0; i < kSections; ++i) {
      m_remaining[i] = static_cast<int64_t>(totals.bytes[i]) -
                       static_cast<int64_t>(totals.bytes[kSections + i]);
    }
    m_sizes = m_remaining;
    remaining = m_remaining;
    const std::vector<int64_t> sizes = m_sizes;
    NotifyUpdate([source, sizes](UpdateListener* l) {
      l->OnInitialized(source, sizes, kExpectedSpeed);
    });
  }
  // The sections complete already, up to the first that is not.
  size_t complete = 0;
  for (; complete < kSections && remaining[complete] == 0; ++complete) {
    const auto section = static_cast<int32_t>(complete);
    NotifyUpdate([source, section](UpdateListener* l) { l->OnSectionComplete(source, section); });
  }
  if (complete == kSections) NotifyUpdate([source](UpdateListener* l) { l->OnComplete(source); });

  Scoped<PriorityInfo> info(new PriorityInfo(std::move(table)));
  NotifyPieces([info](PieceListener* l) { l->OnPriorityInfo(info); });
}

void DownloaderComponent::StatusHandler::OnStatusUpdate(const BT::TorrentStatus& status) {
  std::printf("%f, %f, %f\n", static_cast<double>(status.GetWantedDone()) / 1e6,
              static_cast<double>(status.GetTotal()) / 1e6,
              static_cast<double>(status.GetDownloadRate()) / 1e6);
  std::fflush(stdout);
  const int32_t source = GetSource();
  // The session can count a finished last piece at its full length for a moment: bytes done
  // past the torrent's size mean that nothing is missing.
  int64_t left = std::max<int64_t>(0, status.GetTotal() - status.GetWantedDone());
  if (left == 0) {
    NotifyUpdate([source](UpdateListener* l) { l->OnComplete(source); });
    return;
  }
  {
    // The missing bytes go to the highest sections first.
    std::lock_guard<std::recursive_mutex> lock(m_stateMutex);
    for (size_t i = m_remaining.size(); i-- > 0;) {
      const int64_t sectionLeft = m_remaining[i];
      if (sectionLeft == 0) continue;
      if (left > sectionLeft) {
        left -= sectionLeft;
        continue;
      }
      m_remaining[i] = left;
      const auto section = static_cast<int32_t>(i);
      const int64_t done = m_sizes[i] - m_remaining[i];
      NotifyUpdate([source, section, done](UpdateListener* l) {
        l->OnProgress(source, section, done);
      });
      // The rest of what is missing lies here; every lower section is complete.
      if (left == 0) {
        NotifyUpdate([source, section](UpdateListener* l) { l->OnSectionComplete(source, section); });
      }
      left = 0;
    }
  }
  ReportErrorFlags(status.GetFlags(), this);
  KeepSnapshot(status);
  const int32_t rate = status.GetDownloadRate();
  NotifyPieces([rate](PieceListener* l) { l->OnDownloadRate(rate); });
}

void DownloaderComponent::StatusHandler::OnError(int32_t code) {
  const int32_t source = GetSource();
  NotifyUpdate([source, code](UpdateListener* l) { l->OnError(source, code); });
}

void DownloaderComponent::StatusHandler::OnImpediment(int32_t code) {
  const int32_t source = GetSource();
  NotifyUpdate([source, code](UpdateListener* l) { l->OnImpediment(source, code); });
}

void DownloaderComponent::StatusHandler::OnFilesReady(const std::vector<BT::FileInfo>& files,
                                                      int32_t pieceLength) {
  NotifyPieces([files, pieceLength](PieceListener* l) { l->OnFilesReady(files, pieceLength); });
}

void DownloaderComponent::StatusHandler::OnPieceFinished(int32_t piece) {
  NotifyPieces([piece](PieceListener* l) { l->OnPieceFinished(piece, false); });
}

std::vector<int64_t> DownloaderComponent::StatusHandler::GetSectionRemaining() const {
  std::lock_guard<std::recursive_mutex> lock(m_stateMutex);
  return m_remaining;
}

void StatusToJson(const IStatusInfo& holder, json::Object& out) {
  BT::TorrentStatus status = holder.GetSnapshot();
  out["total"] = json::Number(static_cast<double>(status.GetTotal()));
  out["completed"] = json::Number(status.GetCompleted());
  out["downloaded"] = json::Number(static_cast<double>(status.GetDownloaded()));
  out["download_rate"] = json::Number(status.GetDownloadRate());
  out["local_address"] = json::String(status.GetAddress(BT::kTextLocalAddress));
  out["public_address"] = json::String(status.GetAddress(BT::kTextPublicAddress));
  out["p2p_download"] = json::Number(static_cast<double>(status.GetP2PDownloaded()));
  out["p2p_download_rate"] = json::Number(static_cast<double>(status.GetP2PDownloadRate()));
  out["direct_download"] = json::Number(static_cast<double>(status.GetDirectDownloaded()));
  out["direct_download_rate"] = json::Number(static_cast<double>(status.GetDirectDownloadRate()));
  out["uploaded"] = json::Number(static_cast<double>(status.GetUploaded()));
  out["upload_rate"] = json::Number(status.GetUploadRate());
}

}  // namespace Vedev
