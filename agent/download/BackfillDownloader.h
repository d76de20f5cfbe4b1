// The background download of a product: the task behind POST /backfill, which downloads the rest
// of a product's data and, when its tags hold "NEXT", the data of the next release.
//
// As a task handler it answers GET with its JSON status, takes live settings by POST while it
// runs ("paused", "local_limit", "download_limit", "prioritize_bins", "prioritize_files",
// "stop_at_bin", "set_thresholds") and stores "paused", the two limits and
// "background_download" in the task's saved configuration, which a restarted Vedev hands back
// to HandlePost (before the task starts, "background_download": true adds the tag "NEXT" when
// the configuration lacks it). It runs serialised with the other serialised tasks.
//
// Work: the product's placeholder archive goes, the product is refreshed with every step; a
// failed refresh ends the work with its code as the status error (state 1009, nothing added);
// else the torrent is downloaded until its files are released (the product is then marked
// download complete, and background download complete for a "NEXT" download) or the task is
// cancelled; a torrent that cannot be added ends the work with the error 2151. States: 1008
// made, 1005 working, 1009 ended; the JSON "state" shows 1100 while the status holds an
// impediment (800 to 809) and 1200 while it holds an error (2100 to 2700).
//
// The product's play rules hold the download: while the product answers IsHeldByPlay (a game of
// it plays and the download is not to go on while playing, or the game quit and it is not to go
// on after playing) the torrent is paused, and resumed once the hold ends unless the client
// paused it; the work asks every kHoldPollMs (the game's end is known by asking). The hold is
// not the client's pause: "paused" and the stored configuration show the client's choice only.
//
// Threads: GET and POST come on HTTP workers while the work runs on the task thread and the
// torrent's news on the torrent downloader's worker; every setting that touches the torrent
// takes the downloader's mutex.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "agent/download/DownloaderObjects.h"
#include "agent/service/tasks/AsyncHandler.h"

namespace Vedev {

// What the background download needs of its product (agent/products/BackfillProduct.h makes it
// over the product record).
class BackfillProduct : public Quillmar::Lock::RefCounted {
 public:
  virtual void RemovePlaceholderArchive() = 0;
  // Every refresh step; 0 or the refresh's error code.
  virtual int32_t RefreshAll() = 0;
  virtual std::string GetTorrentFilePath() const = 0;
  virtual bool IsDownloadComplete() const = 0;
  virtual bool IsBackgroundDownloadComplete() const = 0;
  virtual void SetDownloadComplete() = 0;
  virtual void SetBackgroundDownloadComplete() = 0;
  // Whether the download must wait now for the product's game (the play rules above).
  virtual bool IsHeldByPlay() { return false; }
};

class BackfillDownloader : public IDownloader, public IAsyncHandler {
 public:
  static constexpr int32_t kStateMade = 1008;
  static constexpr int32_t kStateWorking = 1005;
  static constexpr int32_t kStateEnded = 1009;
  static constexpr int32_t kStateImpeded = 1100;
  static constexpr int32_t kStateFailed = 1200;
  // How often the work asks whether the game holds the download.
  static constexpr uint32_t kHoldPollMs = 500;

  BackfillDownloader(Scoped<BackfillProduct> product, const std::string& saveFolder,
                     Scoped<::Downloader::Configuration> configuration);
  ~BackfillDownloader() override;

  Scoped<StatusInfo> GetStatusInfoHolder() const { return m_info; }
  int32_t GetState() const { return m_state.load(); }
  // Whether the game's play rules hold the download now (as last asked).
  bool IsHeld() const { return m_held.load(); }

  // IAsyncTask.
  uint32_t Work() override;
  void OnCancel() override { Stop(); }

  // IAsyncHandler.
  int32_t GetStatus(json::Object& result) override;
  // Applies the settings the body holds, in their fixed order; the first one of the wrong kind
  // answers 400 with {"error": 2311, <its key>: <its value>} and leaves those before applied.
  int32_t HandlePost(const json::Object& body, json::Object& result) override;
  bool AcceptsPostWhileRunning() override { return true; }
  void WriteConfig(const char* name, json::Object& object) override;
  const char* GetType() override { return "backfill"; }

  // TorrentSink: a resume clears the status error first; the release marks the product.
  void OnTorrentResumed(Shared::BitTorrent::Torrent* torrent) override;
  void OnFilesReleased(Shared::BitTorrent::Torrent* torrent) override;

 private:
  bool IsNextDownload() const;
  // One limit of the five, set to `value`; the limits go to the torrent when a rate changed.
  void SetLimit(int32_t(::Downloader::RateLimits::*field), int32_t value);

  // The torrent paused when the client or the hold asks for it, else resumed.
  void ApplyPause();
  // Asks the product for its hold until `m_holdEnd`; on the hold thread.
  void WatchHold();

  const Scoped<BackfillProduct> m_product;
  const Scoped<StatusInfo> m_info;
  std::atomic<int32_t> m_state{kStateMade};
  std::atomic<bool> m_userPaused{false};
  std::atomic<bool> m_held{false};
  std::mutex m_pauseMutex;  // orders ApplyPause's decisions
  std::mutex m_holdMutex;
  std::condition_variable m_holdChanged;
  bool m_holdEnd = false;  // guarded by m_holdMutex
};

}  // namespace Vedev
