// The dispatcher of the torrent downloader: every engine event reaches its handler here, on the
// worker thread.
#include <exception>
#include <mutex>
#include <utility>

#include "agent/download/DownloaderCore.h"

namespace Shared::BitTorrent {
namespace {

// The pieces of libtorrent's state-update status that the snapshot needs.
const lt::status_flags_t kFullStatus = lt::status_flags_t::all();

// The events that name a torrent: without a torrent of the map they are dropped.
bool ConcernsTorrent(AlertKind kind) {
  switch (kind) {
    case AlertKind::kTorrentAdded:
    case AlertKind::kStateUpdate:
    case AlertKind::kPortmapError:
    case AlertKind::kPortmap:
    case AlertKind::kPortmapLog:
    case AlertKind::kListenFailed:
    case AlertKind::kExternalAddress:
    case AlertKind::kPerformanceWarning:
    case AlertKind::kIncomingConnection:
      return false;
    default:
      return true;
  }
}

void LogLine(Downloader::Core& core, const std::string& text) {
  core.sink->Log(text.c_str());
}

}  // namespace

void Downloader::Core::PumpAlerts() {
  std::vector<lt::alert*> alerts;
  session->pop_alerts(&alerts);
  for (const lt::alert* alert : alerts) {
    std::optional<AlertRecord> record = RecordOf(*alert);
    if (record.has_value()) HandleAlert(*record);
  }
  for (const StorageEvent& event : registry.TakeEvents()) HandleAlert(RecordOf(event));
}

void Downloader::Core::HandleAlert(const AlertRecord& record) {
  Torrent* t = nullptr;
  if (record.torrent.has_value()) {
    std::lock_guard<Quillmar::Lock::RecursiveMutex> lock(torrentLock);
    auto it = torrents.find(*record.torrent);
    if (it == torrents.end() || it->second == nullptr) return;
    t = it->second.get();
  }
  if (t == nullptr && ConcernsTorrent(record.kind)) return;
  TorrentSink* sink = t != nullptr ? t->GetState().sink : nullptr;
  switch (record.kind) {
    case AlertKind::kTorrentAdded:
      LogLine(*this, record.message);
      break;

    case AlertKind::kTorrentRemoved: {
      LogLine(*this, record.message);
      sink->OnTorrentRemoved(t);
      const lt::sha1_hash key = t->GetState().key;
      std::lock_guard<Quillmar::Lock::RecursiveMutex> lock(torrentLock);
      auto it = torrents.find(key);
      if (it != torrents.end() && it->second.get() == t) {
        torrents.erase(it);
        registry.Unregister(key);
      }
      break;
    }

    case AlertKind::kStateChanged: {
      LogLine(*this, record.message);
      stats->log_message(record.message);
      bool valid = false;
      try {
        valid = t->GetState().handle.is_valid();
      } catch (const std::exception&) {
      }
      if (!valid) break;
      const bool wasChecking =
          record.previousState == kCheckingFiles || record.previousState == kCheckingResumeData;
      if (wasChecking && record.state == kDownloading) {
        t->ReportPriorityInfo();
        sink->OnDownloadStarted(t);
      } else if (record.previousState != kCheckingFiles && record.state == kCheckingFiles) {
        // libtorrent 2.0 has no queued-for-checking state: a check starts from resume checking.
        sink->OnCheckingStarted(t);
      }
      break;
    }

    case AlertKind::kHashFailed:
      stats->log_message(record.message);
      LogLine(*this, record.message);
      sink->OnHashFailed(t, record.value);
      break;

    case AlertKind::kPieceInvalid:
      stats->log_message(record.message);
      LogLine(*this, record.message);
      sink->OnPieceInvalid(t, record.value);
      break;

    case AlertKind::kTorrentPaused:
      stats->log_message(record.message);
      LogLine(*this, record.message);
      sink->OnTorrentPaused(t);
      break;

    case AlertKind::kTorrentResumed:
      stats->log_message(record.message);
      LogLine(*this, record.message);
      sink->OnTorrentResumed(t);
      break;

    case AlertKind::kTorrentFinished:
    case AlertKind::kFilesReleased: {
      LogLine(*this, record.message);
      try {
        const lt::torrent_status status = t->GetState().handle.status(kFullStatus);
        RefreshStatus(t, status);
      } catch (const std::exception&) {
        // The torrent left the session meanwhile: its snapshot stays as it was.
      }
      if (record.kind == AlertKind::kTorrentFinished) {
        sink->OnTorrentFinished(t);
      } else {
        sink->OnFilesReleased(t);
      }
      break;
    }

    case AlertKind::kPieceFinished:
      sink->OnPieceFinished(t, record.value);
      break;

    case AlertKind::kBucketComplete:
      stats->log_message(record.message);
      sink->OnBucketComplete(t, record.value);
      break;

    case AlertKind::kStateUpdate:
      for (const lt::torrent_status& status : record.statuses) {
        bool valid = false;
        try {
          valid = status.handle.is_valid();
        } catch (const std::exception&) {
        }
        if (!valid) continue;
        // One try: a torrent whose lock is busy waits for the next tick.
        std::unique_lock<Quillmar::Lock::RecursiveMutex> lock(torrentLock, std::try_to_lock);
        if (!lock.owns_lock()) continue;
        auto it = torrents.find(status.info_hashes.get_best());
        if (it != torrents.end() && it->second != nullptr) RefreshStatus(it->second.get(), status);
      }
      break;

    case AlertKind::kListenFailed:
      LogLine(*this, record.message);
      this->sink->OnError(static_cast<int32_t>(kFlagListenPort));
      stats->log_error(record.message);
      break;

    default:
      break;
  }
}

}  // namespace Shared::BitTorrent
