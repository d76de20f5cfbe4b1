// The downloader component and the plain downloader task.
#include "agent/download/DownloaderObjects.h"
#include "agent/download/StatusHandler.h"

namespace Vedev {

DownloaderComponent::DownloaderComponent(const std::string& torrentPath,
                                         const std::string& saveFolder,
                                         Scoped<::Downloader::Configuration> configuration)
    : IDownloader(torrentPath, saveFolder, std::move(configuration)),
      IUpdateComponent("Download") {
  // Goes through the setter rather than filling m_handler directly, so the default handler is also
  // registered for piece news and installed as the base's status.
  SetStatusHandler(Scoped<StatusHandler>(new StatusHandler));
}

DownloaderComponent::~DownloaderComponent() {
  std::lock_guard<std::mutex> lock(m_handlerMutex);
  // A caller of GetStatusHandler may still hold the handler after this object is gone, so the
  // registration of this raw pointer has to be withdrawn here.
  if (m_handler != nullptr) m_handler->ListenerRegistry<PieceListener>::Remove(this);
}

// Listeners added through AddListener stay with the old handler and are not carried over, so a
// replacement belongs before them.
void DownloaderComponent::SetStatusHandler(Scoped<StatusHandler> handler) {
  {
    std::lock_guard<std::mutex> lock(m_handlerMutex);
    if (m_handler != nullptr) m_handler->ListenerRegistry<PieceListener>::Remove(this);
    m_handler = handler;
    if (m_handler != nullptr) m_handler->ListenerRegistry<PieceListener>::Add(this);
  }
  // Runs after m_handlerMutex is released, because SetStatus takes the downloader's own mutex and
  // the two are not nested here.
  SetStatus(Scoped<IStatusInfo>(handler.Get()));
}

Scoped<DownloaderComponent::StatusHandler> DownloaderComponent::GetStatusHandler() const {
  std::lock_guard<std::mutex> lock(m_handlerMutex);
  return m_handler;
}

void DownloaderComponent::AddListener(UpdateListener* listener) {
  // The local reference keeps the handler alive during the call, even if another thread replaces
  // it meanwhile.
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
  // The source has to be set first, since Run returns only after the torrent has been removed.
  if (Scoped<StatusHandler> handler = GetStatusHandler()) handler->SetSource(GetSource());
  return IDownloader::Run() ? 0 : 1;
}

DownloaderObj::DownloaderObj(const std::string& torrentPath, const std::string& saveFolder,
                             Scoped<::Downloader::Configuration> configuration)
    : IDownloader(torrentPath, saveFolder, std::move(configuration)), IAsyncTask("Download") {}

DownloaderObj::~DownloaderObj() = default;

}  // namespace Vedev
