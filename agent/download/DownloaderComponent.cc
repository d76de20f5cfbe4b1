// The downloader component with its status handler, and the plain downloader task.
#include "agent/download/DownloaderObjects.h"

namespace Vedev {
namespace {

namespace BT = Shared::BitTorrent;

// The status handler's expected speed, in bytes per second.
constexpr double kDownloadSpeed = 100000.0;

}  // namespace

void DownloaderComponent::StatusHandler::OnFilesReady(const std::vector<BT::FileInfo>& files,
                                                      int32_t pieceLength) {
  NotifyPieces([files, pieceLength](PieceListener* l) { l->OnFilesReady(files, pieceLength); });
}

void DownloaderComponent::StatusHandler::OnPriorityInfo(
    const BT::LevelTotals& totals, std::unique_ptr<BT::PieceLevelInfo> table) {
  Scoped<PriorityInfo> info(new PriorityInfo(std::move(table)));
  StatusInfo::OnPriorityInfo(totals, nullptr);
  {
    std::lock_guard<std::mutex> lock(m_sectionMutex);
    m_reported = {};
  }
  const std::vector<int64_t> sizes = {static_cast<int64_t>(totals.bytes[0]),
                                      static_cast<int64_t>(totals.bytes[1]),
                                      static_cast<int64_t>(totals.bytes[2])};
  const int32_t source = GetSource();
  NotifyUpdate([source, sizes](UpdateListener* l) {
    l->OnInitialized(source, sizes, kDownloadSpeed);
  });
  NotifyPieces([info](PieceListener* l) { l->OnPriorityInfo(info); });
}

void DownloaderComponent::StatusHandler::OnStatusUpdate(const BT::TorrentStatus& status) {
  StatusInfo::OnStatusUpdate(status);
  const int32_t source = GetSource();
  for (int32_t section = 0; section < 3; ++section) {
    const int64_t done = GetBucketDone(section);
    NotifyUpdate([source, section, done](UpdateListener* l) {
      l->OnProgress(source, section, done);
    });
    bool newlyComplete = false;
    {
      std::lock_guard<std::mutex> lock(m_sectionMutex);
      if (IsBucketComplete(section) && !m_reported[static_cast<size_t>(section)]) {
        m_reported[static_cast<size_t>(section)] = true;
        newlyComplete = true;
      }
    }
    if (newlyComplete) {
      NotifyUpdate([source, section](UpdateListener* l) { l->OnSectionComplete(source, section); });
    }
  }
  const int32_t rate = status.GetDownloadRate();
  NotifyPieces([rate](PieceListener* l) { l->OnDownloadRate(rate); });
}

void DownloaderComponent::StatusHandler::OnPieceFinished(int32_t piece) {
  NotifyPieces([piece](PieceListener* l) { l->OnPieceFinished(piece, false); });
}

void DownloaderComponent::StatusHandler::OnCheckingStarted() {
  NotifyPieces([](PieceListener* l) { l->OnCheckingStarted(); });
}

void DownloaderComponent::StatusHandler::OnDownloadComplete() {
  StatusInfo::OnDownloadComplete();
  const int32_t source = GetSource();
  NotifyPieces([](PieceListener* l) { l->OnPieceFinished(0, true); });
  NotifyUpdate([source](UpdateListener* l) { l->OnComplete(source); });
  NotifyPieces([](PieceListener* l) { l->OnDownloadFinished(); });
}

void DownloaderComponent::StatusHandler::OnError(int32_t code) {
  StatusInfo::OnError(code);
  const int32_t source = GetSource();
  NotifyUpdate([source, code](UpdateListener* l) { l->OnError(source, code); });
}

void DownloaderComponent::StatusHandler::OnImpediment(int32_t code) {
  StatusInfo::OnImpediment(code);
  const int32_t source = GetSource();
  NotifyUpdate([source, code](UpdateListener* l) { l->OnImpediment(source, code); });
}

DownloaderComponent::DownloaderComponent(const std::string& torrentPath,
                                         const std::string& saveFolder,
                                         Scoped<::Downloader::Configuration> configuration)
    : IDownloader(torrentPath, saveFolder, std::move(configuration)),
      IUpdateComponent("Download") {
  SetStatusHandler(Scoped<StatusHandler>(new StatusHandler));
}

DownloaderComponent::~DownloaderComponent() {
  std::lock_guard<std::mutex> lock(m_handlerMutex);
  if (m_handler != nullptr) m_handler->ListenerRegistry<PieceListener>::Remove(this);
}

void DownloaderComponent::SetStatusHandler(Scoped<StatusHandler> handler) {
  {
    std::lock_guard<std::mutex> lock(m_handlerMutex);
    if (m_handler != nullptr) m_handler->ListenerRegistry<PieceListener>::Remove(this);
    m_handler = handler;
    if (m_handler != nullptr) m_handler->ListenerRegistry<PieceListener>::Add(this);
  }
  SetStatus(Scoped<IStatusInfo>(handler.Get()));
}

Scoped<DownloaderComponent::StatusHandler> DownloaderComponent::GetStatusHandler() const {
  std::lock_guard<std::mutex> lock(m_handlerMutex);
  return m_handler;
}

void DownloaderComponent::AddListener(UpdateListener* listener) {
  if (Scoped<StatusHandler> handler = GetStatusHandler()) {
    handler->ListenerRegistry<UpdateListener>::Add(listener);
  }
}

void DownloaderComponent::RemoveListener(UpdateListener* listener) {
  if (Scoped<StatusHandler> handler = GetStatusHandler()) {
    handler->ListenerRegistry<UpdateListener>::Remove(listener);
  }
}

void DownloaderComponent::SetThresholds(const std::vector<int32_t>& thresholds) {
  IUpdateComponent::SetThresholds(thresholds);
  IDownloader::SetThresholds(thresholds);
}

uint32_t DownloaderComponent::Work() {
  if (Scoped<StatusHandler> handler = GetStatusHandler()) handler->SetSource(GetSource());
  return IDownloader::Run() ? 0 : 1;
}

DownloaderObj::DownloaderObj(const std::string& torrentPath, const std::string& saveFolder,
                             Scoped<::Downloader::Configuration> configuration)
    : IDownloader(torrentPath, saveFolder, std::move(configuration)), IAsyncTask("Download") {}

DownloaderObj::~DownloaderObj() = default;

}  // namespace Vedev
