// The Vedev's one front of the torrent downloader (Shared::BitTorrent::Downloader: one libtorrent
// session with its worker thread).
//
// The start-up makes the engine early (Create) and holds it; the torrent downloader itself is
// made only when the first download needs it (EnsureStarted), and never before the start-up has
// woken the engine (Wake), once the Vedev serves. The engine owns the Vedev-wide download
// configuration, applies a download's own configuration to the torrent downloader before adding
// its torrent, passes rate limits and the peer-to-peer switch on, removes torrents, and keeps the
// Vedev's transfer speed meter. As the torrent downloader's notification sink it writes the
// downloader's lines to the download log ("Logs/DurirEzadarev.log").
//
//   Vedev::Scoped<Vedev::DownloadEngine> engine = Vedev::DownloadEngine::Create();  // start-up
//   engine->Wake();                                                                // serving
//   Torrent* t = Vedev::DownloadEngine::Get()->StartDownload(sink, path, folder, config, true);
//
// Ownership: counted. The process-wide record (Get) names the engine from Create until its
// destructor; it holds no reference, so whoever made it (the start-up) keeps it alive.
// Threads: any. One recursive mutex guards the torrent downloader and every call that needs it;
// EnsureStarted holds it while it waits for the wake-up, so callers that come meanwhile wait too
// and the downloader is made once. Downloaders call in while holding their own mutex (their mutex
// first, then the engine's). The speed meter has a lock of its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agent/download/Configuration.h"
#include "agent/download/Downloader.h"
#include "agent/download/internal/Sinks.h"
#include "agent/service/base/Scoped.h"
#include "core/System/Lock/RefCounted.h"

namespace Vedev {

class Settings;

// The mean of the last `capacity` samples.
class MovingAverage {
 public:
  explicit MovingAverage(int32_t capacity = 10);
  // Stores the value over the oldest and answers the new mean (signed 64-bit division).
  int64_t Add(int64_t value);
  int64_t Mean() const { return m_mean; }

 private:
  const int32_t m_capacity;
  int32_t m_count = 0;  // samples ever added
  std::vector<int64_t> m_samples;
  int64_t m_mean = 0;
};

// Speed samples of HTTP transfers and of the on-demand updater, in bytes per second.
class TransferSpeed {
 public:
  // Keeps the sample as the last one and the peak; a sample below a tenth of the peak counts as
  // that tenth in the average, so short stalls do not drag it down. Answers the new mean.
  int64_t AddSample(int64_t bytesPerSecond);
  // A stored average added to the moving average as it is.
  int64_t AddAverage(int64_t value);
  int64_t GetPeak() const;
  // The peak read back from agent.db (the samples of this run raise it again).
  void SetPeak(int64_t bytesPerSecond);
  int64_t GetLastSample() const;
  int64_t GetMean() const;

 private:
  mutable std::mutex m_mutex;
  int64_t m_peak = 0;          // guarded by m_mutex
  int64_t m_last = 0;          // guarded by m_mutex
  MovingAverage m_average{10};  // guarded by m_mutex
};

// What the engine needs from the Vedev to make its configuration and the torrent downloader.
struct DownloadEngineSetup {
  // The settings store (null: Settings::Instance()); must outlive the engine.
  Settings* store = nullptr;
  // The Vedev's version as "1.2.3.4" (empty: the bundle's own).
  std::function<std::string()> version;
  // Adjusts the torrent downloader's parameters after the engine has filled them (the
  // deployment's report keys; tests: loopback addresses and ports).
  std::function<void(Shared::BitTorrent::DownloaderParams*)> adjust;
};

class DownloadEngine : public Quillmar::Lock::RefCounted,
                       public Shared::BitTorrent::NotificationSink {
 public:
  // The engine, made at the first call (later calls answer the same one and ignore `setup`).
  static Scoped<DownloadEngine> Create(DownloadEngineSetup setup = {});
  // The engine when it exists; never makes it.
  static Scoped<DownloadEngine> Get();

  ~DownloadEngine() override;

  // The start-up's wake-up: from now on EnsureStarted may make the torrent downloader.
  void Wake();
  // Makes the torrent downloader unless it exists, after waiting for the wake-up without a time
  // limit. A downloader that cannot be made (libtorrent refused) is logged and tried again at the
  // next call.
  void EnsureStarted();

  // Applies the download's configuration to the torrent downloader and adds the torrent file,
  // paused (the caller resumes it), with the configuration's data path as priority list file,
  // tags, thresholds and storage option; its statistics report when the configuration enables it
  // and `report` is set. Then the torrent's own download, upload and connection limits from the
  // configuration. Null when the torrent could not be added (the reason is in the download log).
  Shared::BitTorrent::Torrent* StartDownload(Shared::BitTorrent::TorrentSink* sink,
                                             const std::string& torrentPath,
                                             const std::string& saveFolder,
                                             Scoped<::Downloader::Configuration> configuration,
                                             bool report);
  // The torrent's last statistics report, then its removal; the sink hears OnTorrentRemoved.
  void RemoveTorrent(Shared::BitTorrent::Torrent* torrent);
  // Waits (up to `timeoutMs`) until the storage of a removed torrent's registration is gone
  // (Downloader::AwaitStorageEnd). True at once when there is no downloader.
  bool AwaitStorageEnd(uint64_t registration, uint32_t timeoutMs);
  // The downloader's file list of the torrent (PrepareFiles).
  void PrepareFiles(Shared::BitTorrent::Torrent* torrent,
                    std::vector<Shared::BitTorrent::FileInfo>* files);
  // The session's download, local download, upload, local upload and connections limits.
  void SetLimits(const ::Downloader::RateLimits& limits);
  // Into the configuration, and to the torrent downloader when it exists (never makes it).
  void SetP2PEnabled(bool enabled);
  bool IsP2PEnabled() const;
  // Destroys the torrent downloader (it stops its session); the destructor calls it.
  void DestroyEngine();

  TransferSpeed& Speed() { return m_speed; }
  Scoped<::Downloader::Configuration> GetConfiguration() const { return m_configuration; }
  // Read by repair and the on-demand updater when they weigh the download speed.
  bool GetIgnoreSpeedTest() const { return m_ignoreSpeedTest.load(); }
  void SetIgnoreSpeedTest(bool ignore) { m_ignoreSpeedTest = ignore; }
  // Whether the torrent downloader exists (waits while EnsureStarted waits for the wake-up).
  bool IsStarted();

  // NotificationSink: the lines go to the download log; always active; the rest has no effect.
  void OnStarted() override {}
  void OnStopped() override {}
  bool IsActive() override { return true; }
  void OnError(int32_t) override {}
  void Log(const char* text) override;

 private:
  explicit DownloadEngine(DownloadEngineSetup setup);
  Shared::BitTorrent::DownloaderParams MakeParams() const;

  DownloadEngineSetup m_setup;
  std::mutex m_wakeMutex;
  std::condition_variable m_wakeChanged;
  bool m_woken = false;  // guarded by m_wakeMutex
  TransferSpeed m_speed;
  Scoped<::Downloader::Configuration> m_configuration;
  std::unique_ptr<Shared::BitTorrent::Config> m_configAdapter;
  std::atomic<bool> m_ignoreSpeedTest{false};
  std::recursive_mutex m_mutex;
  std::unique_ptr<Shared::BitTorrent::Downloader> m_downloader;  // guarded by m_mutex
};

}  // namespace Vedev
