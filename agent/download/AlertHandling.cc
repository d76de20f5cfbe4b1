// The dispatcher of the torrent downloader: every engine event reaches its handler here, on the
// worker thread.
#include <exception>
#include <mutex>
#include <string_view>

#include <boost/system/error_code.hpp>
#include <utility>

#include "agent/download/internal/DownloaderCore.h"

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

// A formatted line, held to the 1023 characters of the log's line buffer.
std::string Line(std::string text) {
  constexpr size_t kLineLimit = 1023;
  if (text.size() > kLineLimit) text.resize(kLineLimit);
  return text;
}

// The text a tracker sends when it does not serve the torrent.
constexpr std::string_view kNotAuthorized =
    "Requested download is not authorized for use with this tracker.";

// The snapshot flag of a tracker's failed answer; 0 for none.
uint32_t TrackerErrorFlag(const AlertRecord& record) {
  switch (record.httpStatus) {
    case 200:
      return record.failureReason == kNotAuthorized ? kFlagNotAuthorized : 0;
    case -1:
    case kTrackerNoAnswer:
      return kFlagTrackerNotResponding;
    case 404:
      return kFlagNotAuthorized;
    case 410:
      return kFlagExpired;
    case 400:
      return kFlagTrackerError;
    default:
      return 0;
  }
}

// The downloader error code of a file error, 0 for none. The comparisons go through the generic
// conditions, so an error of any category that means the same matches.
int32_t FileErrorCode(const lt::error_code& error) {
  namespace errc = boost::system::errc;
  if (error == errc::make_error_condition(errc::io_error)) return 4;
  if (error == errc::make_error_condition(errc::permission_denied)) return 10;
  if (error.value() == 1) return 6;
  return 0;
}

// Whether the event came from the torrent object `state` belongs to, not from an earlier torrent
// of the same info-hash whose session object or storage still posts after its removal.
bool IsOwnEvent(const AlertRecord& record, const Torrent::State& state) {
  if (record.handle.has_value() && *record.handle != state.handle) return false;
  return record.registration == 0 || record.registration == state.registration;
}

bool IsDiskFull(const lt::error_code& error) {
  namespace errc = boost::system::errc;
  return error == errc::make_error_condition(errc::no_space_on_device);
}

}  // namespace

void Downloader::Core::PumpAlerts() {
  // The storage's events are taken before the session's alerts: the session posts an alert
  // before it hands the disk the job whose event follows from it (a torrent is finished, then
  // its files are released), so every event taken has its alerts among those popped after it.
  // Taken the other way round, a release could overtake the torrent's finish, whose handler
  // stops the torrent, and its finish and sizes were never heard.
  std::vector<StorageEvent> events;
  storage->TakeEvents(&events);
  std::vector<lt::alert*> alerts;
  session->pop_alerts(&alerts);
  for (const lt::alert* alert : alerts) {
    std::optional<AlertRecord> record = RecordOf(*alert);
    if (record.has_value()) HandleAlert(*record);
  }
  for (const StorageEvent& event : events) HandleAlert(RecordOf(event));
  std::vector<AlertRecord> ours;
  {
    std::lock_guard<std::mutex> lock(postedMutex);
    ours.swap(posted);
  }
  for (const AlertRecord& record : ours) HandleAlert(record);
}

void Downloader::Core::HandleAlert(const AlertRecord& record) {
  Torrent* t = nullptr;
  if (record.torrent.has_value()) {
    std::lock_guard<Quillmar::Lock::RecursiveMutex> lock(torrentLock);
    auto it = torrents.find(*record.torrent);
    if (it == torrents.end() || it->second == nullptr) return;
    t = it->second.get();
    if (!IsOwnEvent(record, t->GetState())) return;
  }
  if (t == nullptr && ConcernsTorrent(record.kind)) return;
  TorrentSink* sink = t != nullptr ? t->GetState().sink : nullptr;
  if (HandleTorrentEvent(record, t, sink) || HandlePieceEvent(record, t, sink) ||
      HandleStateUpdate(record) || HandleTrackerEvent(record, t, sink)) {
    return;
  }
  HandleSessionEvent(record, t, sink);
}

// A torrent added, removed, changing state, paused, resumed, finished or released.
bool Downloader::Core::HandleTorrentEvent(const AlertRecord& record, Torrent* t,
                                          TorrentSink* sink) {
  switch (record.kind) {
    case AlertKind::kTorrentAdded:
      LogLine(*this, record.message);
      return true;

    case AlertKind::kTorrentRemoved: {
      LogLine(*this, record.message);
      const lt::sha1_hash key = t->GetState().key;
      std::unique_ptr<Torrent> gone;
      {
        std::lock_guard<Quillmar::Lock::RecursiveMutex> lock(torrentLock);
        auto it = torrents.find(key);
        if (it != torrents.end() && it->second.get() == t) {
          gone = std::move(it->second);
          torrents.erase(it);
          storage->Forget(key);
        }
      }
      // The sink hears of the removal once the storage has let the torrent go (and with it the
      // files it still held open): a download that ends on it, and a task that then says it is
      // done, must find the game's files closed, not closed and written a moment later. The
      // object lives until the sink has heard.
      sink->OnTorrentRemoved(t);
      return true;
    }

    case AlertKind::kStateChanged: {
      LogLine(*this, record.message);
      stats->log_message(record.message);
      bool valid = false;
      try {
        valid = t->GetState().handle.is_valid();
      } catch (const std::exception&) {
      }
      if (!valid) return true;
      const bool wasChecking =
          record.previousState == kCheckingFiles || record.previousState == kCheckingResumeData;
      if (wasChecking && record.state == kDownloading) {
        t->ReportPriorityInfo();
        sink->OnDownloadStarted(t);
      } else if (wasChecking && (record.state == kFinished || record.state == kSeeding)) {
        // A torrent whose check found every piece goes on to finished or seeding, and may leave
        // the session before a finished alert or a status tick: the sink hears its sizes now.
        if (!t->GetState().priorityInfoReported) t->ReportPriorityInfo();
      } else if (record.previousState != kCheckingFiles && record.state == kCheckingFiles) {
        // libtorrent 2.0 has no queued-for-checking state: a check starts from resume checking.
        sink->OnCheckingStarted(t);
      }
      return true;
    }

    case AlertKind::kTorrentPaused:
      stats->log_message(record.message);
      LogLine(*this, record.message);
      if (const auto announcer = AnnouncerOf(t)) announcer->SetPaused(true);
      sink->OnTorrentPaused(t);
      return true;

    case AlertKind::kTorrentResumed:
      stats->log_message(record.message);
      LogLine(*this, record.message);
      if (const auto announcer = AnnouncerOf(t)) announcer->SetPaused(false);
      sink->OnTorrentResumed(t);
      return true;

    case AlertKind::kTorrentFinished:
    case AlertKind::kFilesReleased: {
      LogLine(*this, record.message);
      bool early = false;
      try {
        const lt::torrent_status status = t->GetState().handle.status(kFullStatus);
        RefreshStatus(t, status);
        // A later bucket held back makes libtorrent finish, and release the files, when the
        // open bucket is whole: the torrent is not, and goes on once the storage reports the
        // bucket. That report may come before or after this news; the pieces that the torrent
        // has tell, either way, whether all that the plan wants is there.
        std::lock_guard<std::recursive_mutex> lock(t->GetState().planMutex);
        early = t->GetState().plan->LacksWantedPieces(status.pieces);
      } catch (const std::exception&) {
        // The torrent left the session meanwhile: its snapshot stays as it was.
      }
      if (early) {
        LogLine(*this, Line("The open bucket is whole; later buckets follow"));
        return true;
      }
      if (record.kind == AlertKind::kTorrentFinished) {
        // The sink learns the sizes of what it waited for before it hears that all of it came,
        // even when the torrent left its check without the state change that reports them.
        if (!t->GetState().priorityInfoReported) t->ReportPriorityInfo();
        if (const auto announcer = AnnouncerOf(t)) announcer->Completed();
        sink->OnTorrentFinished(t);
      } else {
        sink->OnFilesReleased(t);
      }
      return true;
    }

    default:
      return false;
  }
}

// A piece that failed its hash, was invalid or finished; a bucket of pieces complete.
bool Downloader::Core::HandlePieceEvent(const AlertRecord& record, Torrent* t, TorrentSink* sink) {
  switch (record.kind) {
    case AlertKind::kHashFailed:
      stats->log_message(record.message);
      LogLine(*this, record.message);
      if (t->GetState().directSeeds != nullptr) {
        t->GetState().directSeeds->OnHashFailed(record.value);
      }
      sink->OnHashFailed(t, record.value);
      return true;

    case AlertKind::kPieceInvalid:
      stats->log_message(record.message);
      LogLine(*this, record.message);
      sink->OnPieceInvalid(t, record.value);
      return true;

    case AlertKind::kPieceFinished:
      if (t->GetState().directSeeds != nullptr) {
        t->GetState().directSeeds->OnPieceFinished(record.value);
      }
      sink->OnPieceFinished(t, record.value);
      return true;

    case AlertKind::kBucketComplete: {
      stats->log_message(record.message);
      {
        std::lock_guard<std::recursive_mutex> lock(t->GetState().planMutex);
        if (t->GetState().plan->NoteBucketComplete(record.value)) t->ApplyPiecePriorities();
      }
      sink->OnBucketComplete(t, record.value);
      return true;
    }

    default:
      return false;
  }
}

// The periodic status of every torrent.
bool Downloader::Core::HandleStateUpdate(const AlertRecord& record) {
  switch (record.kind) {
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
        if (it == torrents.end() || it->second == nullptr) continue;
        Torrent* torrent = it->second.get();
        if (status.handle != torrent->GetState().handle) continue;
        // A torrent past its check whose state change never told the sink its sizes.
        if (!torrent->GetState().priorityInfoReported &&
            (status.state == lt::torrent_status::downloading ||
             status.state == lt::torrent_status::finished ||
             status.state == lt::torrent_status::seeding)) {
          torrent->ReportPriorityInfo();
        }
        RefreshStatus(torrent, status);
      }
      return true;

    default:
      return false;
  }
}

// A tracker's reply or error.
bool Downloader::Core::HandleTrackerEvent(const AlertRecord& record, Torrent* t,
                                          TorrentSink* sink) {
  switch (record.kind) {
    case AlertKind::kTrackerReply:
      LogLine(*this, Line("Received reply from tracker: " + record.url));
      stats->log_message(record.message);
      t->GetStatus()->ClearFlags(kFlagNotAuthorized | kFlagTrackerNotResponding);
      return true;

    case AlertKind::kTrackerError: {
      LogLine(*this, record.message);
      stats->log_error(record.message);
      const uint32_t flag = TrackerErrorFlag(record);
      if (flag != 0) {
        t->GetStatus()->SetFlags(flag);
        sink->OnErrorFlags(static_cast<int32_t>(flag));
      }
      return true;
    }

    default:
      return false;
  }
}

// The session, its peers, web seeds, files, port mappings and performance warnings.
bool Downloader::Core::HandleSessionEvent(const AlertRecord& record, Torrent* t,
                                          TorrentSink* sink) {
  switch (record.kind) {
    case AlertKind::kListenFailed:
      LogLine(*this, record.message);
      this->sink->OnError(static_cast<int32_t>(kFlagListenPort));
      stats->log_error(record.message);
      return true;

    case AlertKind::kTrackerWarning:
    case AlertKind::kPortmapLog:
    case AlertKind::kLocalPeer:
    case AlertKind::kIncomingConnection:
    case AlertKind::kPeerBanned:
      stats->log_message(record.message);
      return true;

    case AlertKind::kPeerError:
      stats->log_error(record.message);
      return true;

    case AlertKind::kUrlSeedError:
      stats->log_error(record.message);
      LogLine(*this, Line("Http request error occurred (" + record.errorText + "): " + record.url));
      return true;

    case AlertKind::kFileError: {
      stats->log_error(record.message);
      LogLine(*this, Line("File Error: " + record.message));
      if (IsDiskFull(record.error)) {
        t->GetStatus()->SetFlags(kFlagInsufficientSpace);
        sink->OnErrorFlags(static_cast<int32_t>(kFlagInsufficientSpace));
        return true;
      }
      const int32_t code = FileErrorCode(record.error);
      if (code != 0) sink->OnError(code);
      return true;
    }

    case AlertKind::kPortmapError: {
      stats->log_message(record.message);
      LogLine(*this, Line("Portmap error: " + record.message));
      std::lock_guard<Quillmar::Lock::RecursiveMutex> lock(torrentLock);
      for (auto& [key, torrent] : torrents) torrent->GetStatus()->SetFlags(kFlagFirewall);
      return true;
    }

    case AlertKind::kPortmap: {
      stats->log_message(record.message);
      std::lock_guard<Quillmar::Lock::RecursiveMutex> lock(torrentLock);
      for (auto& [key, torrent] : torrents) torrent->GetStatus()->ClearFlags(kFlagFirewall);
      return true;
    }

    case AlertKind::kExternalAddress:
      publicAddress = record.address;
      stats->set_external_address(record.address);
      stats->log_message(record.message);
      return true;

    case AlertKind::kPerformanceWarning: {
      // libtorrent 2.0 has more warning codes than the old engine; one slot for each.
      if (record.value < 0 || static_cast<size_t>(record.value) >= kWarningCodes) return true;
      const auto code = static_cast<size_t>(record.value);
      const uint32_t now = Seconds();
      if (warned[code] && now - warningTimes[code] < kWarningPaceSeconds) return true;
      warned[code] = true;
      warningTimes[code] = now;
      stats->log_message(record.message);
      return true;
    }

    default:
      return false;
  }
}

}  // namespace Shared::BitTorrent
