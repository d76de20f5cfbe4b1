// The state behind Shared::BitTorrent::Downloader, shared by its implementation files:
// Downloader.cc (session, worker thread, adds, settings), AlertHandling.cc (the dispatcher and its
// handlers) and StatusRefresh.cc (the snapshot refresh and the peer list).
#pragma once

#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "agent/download/Downloader.h"
#include "agent/download/TorrentStorageBackend.h"
#include "agent/download/internal/AlertRecord.h"
#include "agent/download/internal/DirectSeeds.h"
#include "agent/download/internal/EngineSettings.h"
#include "agent/download/internal/StatsLogger.h"
#include "agent/download/internal/TrackerAnnouncer.h"
#include "agent/download/internal/WebSeedCounter.h"
#include "core/System/Lock/Event.h"
#include "core/System/Lock/Mutex.h"

namespace Shared::BitTorrent {

namespace lt = libtorrent;

// The per-torrent state behind a Torrent object.
struct Torrent::State {
  std::shared_ptr<const lt::torrent_info> info;
  lt::torrent_handle handle;
  TorrentSink* sink = nullptr;
  TorrentStatus status;
  // The Vedev's threads change the plan (levels, thresholds) while the worker thread moves its
  // first open bucket as buckets complete; each change and the priorities it gives the session
  // go under this lock, so that the session gets them in the order of the changes.
  std::recursive_mutex planMutex;
  std::unique_ptr<PiecePlan> plan;  // guarded by planMutex once the torrent is added
  bool hasNextFiles = false;
  lt::sha1_hash key;
  std::shared_ptr<const StorageEntry> entry;
  TorrentStorageBackend* storage = nullptr;
  // The registration of the torrent's storage (TorrentStorageBackend::RegistrationOf), which
  // its storage's events carry; 0 when the backend has none.
  uint64_t registration = 0;
  // The torrent's web seed bytes (worker thread; found at the first refresh).
  std::shared_ptr<const WebSeedCounter::Totals> webSeeds;
  // Whether the statistics report follows this torrent (the last one added with a report).
  std::atomic<bool> reported{false};
  // Whether the sink has had the priority information once.
  std::atomic<bool> priorityInfoReported{false};
  // Our announcer of the torrent's HTTP trackers until the torrent is shut down (the core keeps
  // it until it has sent "stopped"); null when libtorrent announces to them. Guarded by the
  // core's announcerMutex.
  std::shared_ptr<TrackerAnnouncer> announcer;
  // The torrent's direct web seeds; null without any. Last, so that it goes first: its
  // connections use the handle and the metadata.
  std::unique_ptr<DirectSeeds> directSeeds;
};

// Builds the object and applies its priorities (TorrentObject.cc).
std::unique_ptr<Torrent> NewTorrent(TorrentSink* sink, std::shared_ptr<const lt::torrent_info> info,
                                    const lt::torrent_handle& handle,
                                    std::shared_ptr<const StorageEntry> entry,
                                    TorrentStorageBackend* storage, int32_t firstThreshold,
                                    int32_t secondThreshold, const char* priorityFile);

// Forwards the statistics logger's lines to the notification sink.
class SinkLogCallback final : public lt::quillmar_stats_logger::LogCallback {
 public:
  explicit SinkLogCallback(NotificationSink* sink) : m_sink(sink) {}
  void Log(const char* text) override { m_sink->Log(text); }

 private:
  NotificationSink* m_sink;
};

// The end of a statistics upload: an event that OnSubmitted sets.
class Completion final : public lt::quillmar_stats_logger::SubmitCallback {
 public:
  Completion() { Quillmar::Lock::EventCreate(&m_event); }
  ~Completion() override { Quillmar::Lock::EventDestroy(&m_event); }
  void OnSubmitted() override { Quillmar::Lock::EventSet(&m_event); }
  // Whether OnSubmitted came within `timeoutMs`.
  bool Wait(uint32_t timeoutMs) {
    return Quillmar::Lock::EventWaitTimeout(timeoutMs, &m_event) != nullptr;
  }

 private:
  Quillmar::Lock::Event m_event;
};

// The number of libtorrent 2.0's performance warning codes.
inline constexpr size_t kWarningCodes = lt::performance_alert::num_warnings;
// At most one statistics message per warning code in this many seconds.
inline constexpr uint32_t kWarningPaceSeconds = 120;

struct Downloader::Core {
  NotificationSink* sink = nullptr;
  DownloaderParams params;
  // The torrent storage: the parameters' or our own (ownStorage), which outlives the session.
  std::unique_ptr<TorrentStorageBackend> ownStorage;
  TorrentStorageBackend* storage = nullptr;

  std::unique_ptr<SinkLogCallback> logCallback;
  std::shared_ptr<lt::quillmar_stats_logger> stats;
  std::shared_ptr<WebSeedCounter> webSeeds;
  std::unique_ptr<lt::session> session;

  // Worker thread only.
  std::string publicAddress;
  std::array<uint32_t, kWarningCodes> warningTimes{};
  bool warned[kWarningCodes] = {};

  Quillmar::Thread::Record* worker = nullptr;
  Quillmar::Lock::Event wake;
  std::atomic<bool> stopping{false};
  std::atomic<uint32_t> listenPort{0};

  Quillmar::Lock::RecursiveMutex torrentLock;
  std::map<lt::sha1_hash, std::unique_ptr<Torrent>> torrents;  // guarded by torrentLock

  std::mutex settingsMutex;
  EngineSettings engineSettings;  // guarded by settingsMutex
  std::string savePath;           // guarded by settingsMutex

  std::string peerId;
  std::string localAddress;

  // Our announcers, kept until each has ended (a removed torrent's sends its "stopped" after the
  // torrent has gone).
  std::mutex announcerMutex;
  std::vector<std::shared_ptr<TrackerAnnouncer>> announcers;  // guarded by announcerMutex
  // The download limit of every direct connection in bytes per second (0: none), set by the
  // positive thresholds of tracker replies and never lowered back.
  std::atomic<int32_t> directDownloadLimit{0};
  std::mutex shuffleMutex;
  std::mt19937 shuffle{std::random_device{}()};  // guarded by shuffleMutex
  // Events of our announcers for the worker thread, which handles them after the session's.
  std::mutex postedMutex;
  std::vector<AlertRecord> posted;  // guarded by postedMutex

  uint32_t Seconds() const;
  // The settings block of the statistics report.
  std::vector<std::pair<std::string, std::string>> ReportSettings();
  void RunWorker();
  std::string SavePath();
  // Applies `settings` to the session and keeps them. Caller holds settingsMutex.
  void ApplyLocked(const EngineSettings& settings);

  // AlertHandling.cc
  void PumpAlerts();
  void HandleAlert(const AlertRecord& record);
  // The steps of HandleAlert by kind of event; false for a kind that is not theirs. `t` and
  // `sink` are the torrent named and its sink (null for a session event).
  bool HandleTorrentEvent(const AlertRecord& record, Torrent* t, TorrentSink* sink);
  bool HandlePieceEvent(const AlertRecord& record, Torrent* t, TorrentSink* sink);
  bool HandleStateUpdate(const AlertRecord& record);
  bool HandleTrackerEvent(const AlertRecord& record, Torrent* t, TorrentSink* sink);
  bool HandleSessionEvent(const AlertRecord& record, Torrent* t, TorrentSink* sink);

  // StatusRefresh.cc
  void RefreshStatus(Torrent* torrent, const lt::torrent_status& status);
  // Connects the torrent's "direct download" servers (DirectSeeds.h).
  void StartDirectSeeds(Torrent* torrent);

  // OwnAnnounces.cc: our announces of the HTTP trackers of a torrent with direct servers.
  // Starts the torrent's announcer (caller holds torrentLock).
  void StartAnnouncer(Torrent* torrent, std::vector<std::string> trackers, bool paused);
  // The counts of the torrent of `key` whose handle is `handle`; false when it is gone.
  bool AnnounceCountsOf(const lt::sha1_hash& key, const lt::torrent_handle& handle,
                        AnnounceCounts* counts);
  // A reply's "direct" dictionary applied to the torrent's direct servers; answers the list
  // the reply's report names.
  std::vector<std::string> ApplyDirectReply(const lt::sha1_hash& key,
                                            const lt::torrent_handle& handle,
                                            const DirectReply& reply);
  // The torrent's announcer, when it has one; with `take` the torrent's is let go.
  std::shared_ptr<TrackerAnnouncer> AnnouncerOf(Torrent* torrent, bool take = false);
  // Hands an event to the worker thread.
  void Post(AlertRecord record);
  // Stops every announcer and waits until each has sent "stopped" (destruction).
  void EndAnnouncers();
  void BuildPeerList(Torrent* torrent, const std::vector<lt::peer_info>& peers);
  void FeedReport(Torrent* torrent, const lt::torrent_status& status,
                  const std::vector<lt::peer_info>& peers);
};

}  // namespace Shared::BitTorrent
