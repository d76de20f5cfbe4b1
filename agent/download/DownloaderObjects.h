// The Vedev's downloader objects: each downloads one torrent through the download engine
// (DownloadEngine.h) and is the torrent downloader's sink for it.
//
// IDownloader keeps the torrent under its own lock, reacts to the downloader's callbacks (pause
// at a priority bucket "stop_at_bin", stop when the torrent's files are released at the end of
// the download, error flags and storage errors turned into the Vedev's codes) and hands the news
// to the IStatusInfo it holds. Three kinds share it:
// - DownloaderComponent: an update component named "Download" (on-demand updates, repair),
//   reporting through its status handler's UpdateListener and PieceListener registries;
// - DownloaderObj: a plain task named "Download" (the self-update, the installer component),
//   whose owner reads progress from a StatusInfo;
// - the backfill downloader, built elsewhere on the same base.
//
// Life: idle (no torrent) -> Start adds the torrent -> status, piece and priority news -> the
// files are released at the finish (a last status, then Stop) or the owner cancels (Stop) ->
// the engine removes the torrent and reports it -> Run returns true. A stopped downloader ignores
// its owner's commands and the reactions marked below, and is not started again.
//
// Lines printed to standard output on the way: "Downloader State change: %d\n" with 0 (torrent
// added), 1 (file list ready), 2 (Run ended); "Downloader State change: %d. Torrent: '%s'\n" with
// 4 when the add failed.
//
// Threads: callbacks come on the torrent downloader's worker thread (OnTorrentAdded on the thread
// that adds, inside Start); Start, Run and the task's work on the downloader's task thread; the
// owner's commands on any thread. One recursive mutex guards the torrent and every call on it;
// Run waits for the removal without it. The status holder is called without the mutex, except
// from OnPieceInvalid, OnErrorFlags and the storage errors.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agent/download/Configuration.h"
#include "agent/download/UpdateComponent.h"
#include "agent/download/internal/Sinks.h"
#include "agent/download/internal/TorrentStatus.h"
#include "agent/service/base/Scoped.h"
#include "core/System/Lock/RefCounted.h"

namespace Vedev {

// Where a downloader's news go. Holds the last status snapshot.
class IStatusInfo : public Quillmar::Lock::RefCounted {
 public:
  virtual void OnTorrentReady() {}
  virtual void OnCheckingStarted() {}
  virtual void OnDownloadComplete() {}
  // Every status update, and once more when the torrent's files are released. Keeps the snapshot.
  virtual void OnStatusUpdate(const Shared::BitTorrent::TorrentStatus& status);
  virtual void OnError(int32_t code) {}
  // 801 or 803, or 0 when the last one cleared.
  virtual void OnImpediment(int32_t code) {}
  // The buckets' sizes and present bytes; the table passes to the callee.
  virtual void OnPriorityInfo(const Shared::BitTorrent::LevelTotals& totals,
                              std::unique_ptr<Shared::BitTorrent::PieceLevelInfo> table) {}
  virtual void OnFilesReady(const std::vector<Shared::BitTorrent::FileInfo>& files,
                            int32_t pieceLength) {}
  virtual void OnPieceFinished(int32_t piece) {}
  virtual void SetPaused(bool paused) {}
  virtual void OnPieceInvalid(int32_t piece) {}

  Shared::BitTorrent::TorrentStatus GetSnapshot() const;

 protected:
  // The snapshot on its own, without the holder's bookkeeping.
  void KeepSnapshot(const Shared::BitTorrent::TorrentStatus& status);

 private:
  mutable std::mutex m_snapshotMutex;
  Shared::BitTorrent::TorrentStatus m_snapshot;  // guarded by m_snapshotMutex
};

// Error flags of a torrent's status to a holder's error or impediment: flag 2 or 4 gives 2213
// (OnError); else flag 1 gives 803, else flag 512 gives 801 (OnImpediment). An impediment is
// reported with every call while it lasts, then one OnImpediment(0) when it has cleared; the
// "impediment shown" mark is one for the whole process.
void ReportErrorFlags(uint32_t flags, IStatusInfo* status);
void ResetImpedimentShownForTesting();

// The simple holder: progress per priority bucket. Written on the worker thread, read by the
// owner's threads; a small lock guards it.
class StatusInfo : public IStatusInfo {
 public:
  void OnStatusUpdate(const Shared::BitTorrent::TorrentStatus& status) override;
  void OnPriorityInfo(const Shared::BitTorrent::LevelTotals& totals,
                      std::unique_ptr<Shared::BitTorrent::PieceLevelInfo> table) override;
  void OnDownloadComplete() override;
  void OnError(int32_t code) override;
  // Stored like an error code.
  void OnImpediment(int32_t code) override;
  void SetPaused(bool paused) override;
  void OnTorrentReady() override;

  // done / total bytes, 0 until a priority record or the completion was seen.
  double GetProgress() const;
  int64_t GetDoneBytes() const;
  // The buckets' sizes added up (at least 0).
  int64_t GetTotalBytes() const;
  int32_t GetDownloadRate() const;
  int32_t GetError() const;
  bool IsPaused() const;
  int64_t GetBucketDone(int32_t bucket) const;
  bool IsBucketComplete(int32_t bucket) const;

 private:
  mutable std::mutex m_mutex;
  int64_t m_done = 0;                  // guarded by m_mutex
  std::array<int64_t, 3> m_size{};     // guarded by m_mutex
  std::array<int64_t, 3> m_bucketDone{};  // guarded by m_mutex
  std::array<bool, 3> m_complete{};    // guarded by m_mutex
  int32_t m_error = 0;                 // guarded by m_mutex
  bool m_paused = false;               // guarded by m_mutex
  bool m_valid = false;                // guarded by m_mutex
};

class IDownloader : public Shared::BitTorrent::TorrentSink {
 public:
  // `saveFolder` is cut to 1024 bytes.
  IDownloader(const std::string& torrentPath, const std::string& saveFolder,
              Scoped<::Downloader::Configuration> configuration);
  // A torrent still in the engine is stopped and its removal awaited a bounded time, so that the
  // engine never calls a downloader that is gone.
  ~IDownloader() override;

  // Adds the torrent through the engine (DownloadEngine::Get) and resumes it unless a pause was
  // asked for. False when nothing was added (stopped before, no engine, the add failed).
  bool Start();
  // Start, then waits for the engine's removal of the torrent. False when no torrent was added.
  bool Run();
  // Stops the downloader and asks the engine to remove the torrent.
  void Stop();
  void Pause();
  void Resume();
  // Into the configuration (filled up to two entries), then the torrent's two thresholds.
  void SetThresholds(const std::vector<int32_t>& thresholds);
  // Into the configuration; then the torrent's own download, upload and connections limits and
  // the session's (DownloadEngine::SetLimits).
  void ApplyRateLimits(const ::Downloader::RateLimits& limits);

  // Under the mutex, unless stopped, when the list is not empty and a torrent exists: the
  // torrent's listed priority levels first, in list order / the pieces of the named files first.
  void PrioritizeBins(const std::vector<int32_t>& levels);
  void PrioritizeFiles(const std::vector<std::string>& names);
  // The last pause state the owner asked for.
  bool IsPauseRequested() const;

  void SetStatus(Scoped<IStatusInfo> status);
  Scoped<IStatusInfo> GetStatusInfo() const;
  Scoped<::Downloader::Configuration> GetConfiguration() const { return m_configuration; }
  bool HasBackgroundFiles() const { return m_hasBackgroundFiles.load(); }
  bool IsStopped() const;
  // The torrent while the downloader holds one.
  Shared::BitTorrent::Torrent* GetTorrentForTesting() const;

  // TorrentSink.
  void OnTorrentAdded(Shared::BitTorrent::Torrent* torrent) override;
  void OnTorrentRemoved(Shared::BitTorrent::Torrent* torrent) override;
  void OnDownloadStarted(Shared::BitTorrent::Torrent*) override {}
  void OnTorrentFinished(Shared::BitTorrent::Torrent* torrent) override;
  void OnTorrentPaused(Shared::BitTorrent::Torrent* torrent) override;
  void OnTorrentResumed(Shared::BitTorrent::Torrent* torrent) override;
  void OnStatus(Shared::BitTorrent::Torrent* torrent,
                Shared::BitTorrent::TorrentStatus* status) override;
  void OnPriorityInfo(Shared::BitTorrent::Torrent* torrent,
                      std::unique_ptr<Shared::BitTorrent::LevelTotals> totals,
                      std::unique_ptr<Shared::BitTorrent::PieceLevelInfo> pieces) override;
  void OnPieceFinished(Shared::BitTorrent::Torrent* torrent, int32_t piece) override;
  // "stop_at_bin": a bucket at or past it pauses the torrent and clears the setting (-1).
  void OnBucketComplete(Shared::BitTorrent::Torrent* torrent, int32_t bucket) override;
  // A last status, then Stop.
  void OnFilesReleased(Shared::BitTorrent::Torrent* torrent) override;
  void OnHashFailed(Shared::BitTorrent::Torrent*, int32_t) override {}
  void OnPieceInvalid(Shared::BitTorrent::Torrent* torrent, int32_t piece) override;
  void OnCheckingStarted(Shared::BitTorrent::Torrent* torrent) override;
  // A storage error: 2 gives impediment 801, 4 and 10 error 2212, others error 2210.
  void OnError(int32_t code) override;
  void OnErrorFlags(int32_t flags) override;

 protected:
  // How long the destructor waits for a removal it asked for.
  static constexpr uint32_t kRemovalWaitMs = 10000;

 private:
  const std::string m_torrentPath;
  const std::string m_saveFolder;
  const Scoped<::Downloader::Configuration> m_configuration;
  mutable std::recursive_mutex m_mutex;
  Scoped<IStatusInfo> m_status;                     // guarded by m_mutex
  Shared::BitTorrent::Torrent* m_torrent = nullptr;  // guarded by m_mutex
  uint64_t m_storageRegistration = 0;                 // of m_torrent's storage; guarded by m_mutex
  bool m_stopped = false;                           // guarded by m_mutex
  bool m_pauseRequested = false;                    // guarded by m_mutex
  std::atomic<bool> m_hasBackgroundFiles{false};
  std::mutex m_removedMutex;
  std::condition_variable m_removedChanged;
  bool m_removed = false;  // guarded by m_removedMutex
};

class DownloaderComponent : public IDownloader, public IUpdateComponent, public PieceListener {
 public:
  // The status handler (StatusHandler.h): torrent news as listener notifications.
  class StatusHandler;

  DownloaderComponent(const std::string& torrentPath, const std::string& saveFolder,
                      Scoped<::Downloader::Configuration> configuration);
  ~DownloaderComponent() override;

  // Replaces the handler (repair's own kind) and the downloader's status.
  void SetStatusHandler(Scoped<StatusHandler> handler);
  Scoped<StatusHandler> GetStatusHandler() const;

  // IUpdateComponent.
  void AddListener(UpdateListener* listener) override;
  void RemoveListener(UpdateListener* listener) override;
  void SetThresholds(const std::vector<int32_t>& thresholds) override;
  // The source goes to the status handler, then Run: 0 when it ran, 1 when nothing was added.
  uint32_t Work() override;
  void OnCancel() override { Stop(); }

  using IDownloader::OnCheckingStarted;
  using IDownloader::OnPieceFinished;
  using IDownloader::OnPriorityInfo;
  // PieceListener: only the end of the download matters (it stops the component).
  void OnPieceFinished(int32_t, bool) override {}
  void OnFilesReady(const std::vector<Shared::BitTorrent::FileInfo>&, int32_t) override {}
  void OnPriorityInfo(Scoped<PriorityInfo>) override {}
  void OnDownloadRate(int32_t) override {}
  void OnCheckingStarted() override {}
  void OnDownloadFinished() override { Stop(); }

 private:
  mutable std::mutex m_handlerMutex;
  Scoped<StatusHandler> m_handler;  // guarded by m_handlerMutex
};

class DownloaderObj : public IDownloader, public IAsyncTask {
 public:
  DownloaderObj(const std::string& torrentPath, const std::string& saveFolder,
                Scoped<::Downloader::Configuration> configuration);
  ~DownloaderObj() override;
  // 0 when it ran, 1 when nothing was added.
  uint32_t Work() override { return IDownloader::Run() ? 0 : 1; }
  void OnCancel() override { Stop(); }
};

}  // namespace Vedev
