// The two interfaces through which the torrent downloader reports to its owner.
//
// NotificationSink: session-wide events, one per downloader. TorrentSink: the events of one
// torrent, one per added torrent. Both are implemented by the Vedev's download engine and its
// downloader objects; the order of the virtual operations is part of the contract.
//
// Threads: every call comes from the downloader's worker thread, except OnTorrentAdded (the
// thread that adds the torrent), OnPriorityInfo after a threshold change (the thread that changes
// them) and the statistics report's lines to NotificationSink::Log (libtorrent's network thread
// and the core HTTP client's thread). Log must therefore accept calls from several threads at
// once. OnStatus runs while the
// downloader holds its torrent lock.
#pragma once

#include <cstdint>
#include <memory>

#include "agent/download/storage/PriorityInfo.h"

namespace Shared::BitTorrent {

class Torrent;
class TorrentStatus;

class NotificationSink {
 public:
  virtual ~NotificationSink() = default;

  // First and last thing on the worker thread.
  virtual void OnStarted() = 0;
  virtual void OnStopped() = 0;
  // Never called by the downloader.
  virtual void OnSuspended() {}
  // Once per pass of the worker loop (false ends the loop) and once per status refresh (false:
  // no live rates and no peer list).
  virtual bool IsActive() = 0;
  // Never called by the downloader.
  virtual void OnIdle() {}
  // Session-wide error flag bits: 2048 when the session could not listen.
  virtual void OnError(int32_t flags) = 0;
  // One line for the download log.
  virtual void Log(const char* text) = 0;
  // Never called by the downloader.
  virtual void OnFlush() {}
};

class TorrentSink {
 public:
  virtual ~TorrentSink() = default;

  // Before any other call for the torrent; runs under the downloader's torrent lock.
  virtual void OnTorrentAdded(Torrent* torrent) = 0;
  // The torrent object is destroyed right after this call.
  virtual void OnTorrentRemoved(Torrent* torrent) = 0;
  virtual void OnDownloadStarted(Torrent* torrent) = 0;
  virtual void OnTorrentFinished(Torrent* torrent) = 0;
  virtual void OnTorrentPaused(Torrent* torrent) = 0;
  virtual void OnTorrentResumed(Torrent* torrent) = 0;
  virtual void OnStatus(Torrent* torrent, TorrentStatus* status) = 0;
  // The sink owns both records from then on.
  virtual void OnPriorityInfo(Torrent* torrent, std::unique_ptr<LevelTotals> totals,
                              std::unique_ptr<PieceLevelInfo> pieces) = 0;
  virtual void OnPieceFinished(Torrent* torrent, int32_t piece) = 0;
  virtual void OnBucketComplete(Torrent* torrent, int32_t bucket) = 0;
  virtual void OnFilesReleased(Torrent* torrent) = 0;
  virtual void OnHashFailed(Torrent* torrent, int32_t piece) = 0;
  virtual void OnPieceInvalid(Torrent* torrent, int32_t piece) = 0;
  virtual void OnCheckingStarted(Torrent* torrent) {}
  // A file error as a downloader error code (4 storage, 10 write, 6 already running).
  virtual void OnError(int32_t code) = 0;
  // An error flag of the torrent's snapshot changed.
  virtual void OnErrorFlags(int32_t flags) = 0;
};

}  // namespace Shared::BitTorrent
