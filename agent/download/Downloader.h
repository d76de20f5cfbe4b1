// The torrent downloader: the one BitTorrent engine of the Vedev.
//
// It owns a libtorrent 2.0 session with the statistics logger as a session plugin and a worker
// thread named "Shared::BitTorrent::Downloader::Thread". It adds torrents (AddTorrentFile and its
// two siblings), keeps one Torrent object per torrent (Torrent.h), turns the session's alerts into
// calls on its owner's sinks (Sinks.h) and keeps a status snapshot per torrent (TorrentStatus.h).
// The Vedev never touches the session: everything goes through the operations below.
//
// The worker thread calls NotificationSink::OnStarted, then pumps the session's alerts whenever
// libtorrent has some and at least once per tick, asks libtorrent once per tick for the status of
// every torrent whose status changed (each reaches TorrentSink::OnStatus a pass later), and ends
// with NotificationSink::OnStopped when the sink stops being active or the downloader is
// destroyed.
//
// A torrent whose metadata names "direct download" servers fetches from them as well, each
// through a connection of our own (DirectSeeds.h) that hands the pieces to libtorrent; their
// bytes count as the torrent's direct download and its payload. Such a torrent's HTTP trackers
// are announced to by the downloader itself (TrackerAnnouncer.h), not by libtorrent: its
// announces carry the bytes the direct servers delivered, and the "direct" dictionary of each
// reply adds and drops direct servers and sets the direct connections' download limit. The
// announces of the other torrents carry the report's parameters in their URLs.
//
// Destruction, in order: the worker thread is woken and joined; our announcers send "stopped"
// (each at most AnnouncerSettings::stopTimeoutMs) and end; the torrents' direct seeds end; the
// session is destroyed
// (libtorrent stops its threads; a tracker that does not answer holds that up at most
// kStopTrackerTimeoutSeconds); the torrent objects still in the map are destroyed without telling
// their sinks. No resume data is saved and no torrent is removed first.
//
// Failures: no libtorrent exception leaves an operation. A torrent that cannot be read, parsed,
// checked or added gives one line to NotificationSink::Log and a null result.
//
// Threads: the Vedev's threads call construction, adds, Shutdown, the settings operations and
// the torrent objects' operations; the settings operations (ApplyConfig, SetLimits,
// SetP2PEnabled) lock against each other. The torrents map is guarded by one recursive lock that
// TorrentSink::OnStatus runs under.
#pragma once

#include <libtorrent/fwd.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "agent/download/Torrent.h"
#include "agent/download/internal/AnnouncerSettings.h"
#include "agent/download/internal/DirectSeedSettings.h"
#include "agent/download/internal/Sinks.h"
#include "agent/download/internal/StatsReportSettings.h"

namespace Quillmar::Thread {
struct Record;
using Entry = uint32_t (*)(void* argument);
}  // namespace Quillmar::Thread

namespace Shared::BitTorrent {

class Config;
class TorrentStorageBackend;
struct AlertRecord;

// Starts a named thread running entry(argument) and stores its record in *out; false when it
// could not. The Vedev passes its download engine's thread starter.
using ThreadStarter = std::function<bool(Quillmar::Thread::Entry entry, void* argument,
                                         Quillmar::Thread::Record** out, const char* name)>;
// The core library's named thread, started at once.
bool StartNamedThread(Quillmar::Thread::Entry entry, void* argument,
                      Quillmar::Thread::Record** out, const char* name);

struct DownloaderParams {
  // The Vedev's version (major, minor, revision, build), for the peer id's fingerprint.
  std::array<int32_t, 4> version{};
  // The listen port range.
  int32_t firstPort = 6881;
  int32_t lastPort = 6999;
  StatsReportSettings report;
  ThreadStarter threadStarter = StartNamedThread;
  uint32_t tickIntervalMs = 1000;
  // When set, the hash and address texts of the snapshots carry their labels.
  bool labelledTexts = false;

  // DHT, local peer discovery, UPnP and NAT-PMP (the session's default features).
  bool startDefaultFeatures = true;
  // The address to listen on; "" listens on every interface.
  std::string listenAddress;
  // The torrent storage; null is our own (MakeTorrentStorage()). Must outlive the downloader.
  TorrentStorageBackend* storage = nullptr;
  // Whole seconds of the monotonic clock (the pacing of performance warnings); null is the
  // core library's clock.
  std::function<uint32_t()> monotonicSeconds;
  // What the statistics report records (StatsLogger.h; 15: all but message events).
  int statsEventMask = 15;
  // The longest Shutdown waits for a torrent's last statistics upload.
  uint32_t statsUploadWaitMs = 5000;
  // The direct web seeds of the torrents ("direct download"); their user agent, retry wait and
  // ban duration follow the session's settings when a torrent is added.
  DirectSeedSettings directSeeds;
  // The HTTP announces of the torrents with direct servers, which the downloader makes itself
  // (TrackerAnnouncer.h).
  AnnouncerSettings announcer;
};

// How long the session's destruction waits for trackers to take the "stopped" announce.
inline constexpr int kStopTrackerTimeoutSeconds = 2;

class Downloader {
 public:
  // Sets the session up and starts the worker thread. `config` fills the engine settings (used
  // only here); `sink` must outlive the downloader. An exception of libtorrent or of memory
  // allocation passes to the caller; nothing is left running then.
  Downloader(Config* config, NotificationSink* sink, const DownloaderParams& params);
  ~Downloader();
  Downloader(const Downloader&) = delete;
  Downloader& operator=(const Downloader&) = delete;

  // Session-wide settings. Each changes a copy of the current settings and applies it at once.
  void ApplyConfig(Config* config);
  // Bytes per second, 0 for none; then the connections limit.
  void SetLimits(int32_t downloadLimit, int32_t localDownloadLimit, int32_t uploadLimit,
                 int32_t localUploadLimit, int32_t connectionsLimit);
  void SetP2PEnabled(bool enabled);
  void ResumeSession();

  // Adds the torrent file at `torrentPath`. `savePath` may be null (""), `priorityFile` may be
  // null. The torrent is added paused and not queued by libtorrent; unless `startPaused` it is
  // resumed at once. Answers the new object, or null: the torrent could not be read, parsed or
  // accepted (one log line says why), or it is in the map already. `sink` must outlive the
  // object.
  Torrent* AddTorrentFile(TorrentSink* sink, const char* torrentPath, const char* savePath,
                          const char* priorityFile, const std::vector<std::string>& tags,
                          int32_t firstThreshold, int32_t secondThreshold, bool report,
                          bool startPaused, uint8_t storageOption);
  // The same from a torrent file in memory.
  Torrent* AddTorrentBuffer(TorrentSink* sink, const char* buffer, size_t length,
                            const char* savePath, const char* priorityFile,
                            const std::vector<std::string>& tags, int32_t firstThreshold,
                            int32_t secondThreshold, bool report, bool startPaused,
                            uint8_t storageOption);
  // An already parsed torrent, without priority list file and with both thresholds 0. Only the
  // per-file keys of our torrents survive parsing (the top-level ones take their defaults).
  Torrent* AddTorrentInfo(TorrentSink* sink, std::shared_ptr<const libtorrent::torrent_info> info,
                          const char* savePath, const std::vector<std::string>& tags,
                          bool report, bool startPaused, uint8_t storageOption);

  // Sends the torrent's final statistics report (waiting for its upload a bounded time) and
  // removes the torrent from the session; its files stay. The object stays valid until
  // TorrentSink::OnTorrentRemoved has been called for it. Nothing when its handle expired. Must
  // not be called on libtorrent's network thread.
  void Shutdown(Torrent* torrent);
  // Waits (up to `timeoutMs`) until the storage of a removed torrent is gone: the files it held
  // closed, its last writes done. `registration` is the torrent's (Torrent::State), read while
  // it was in the session. True when it is, or when the storage keeps no registrations.
  bool AwaitStorageEnd(uint64_t registration, uint32_t timeoutMs);

  // The files of the torrent that the download fetches, in the torrent's order: those whose tags
  // the storage wants, without "alignment" files and libtorrent's pad files.
  void PrepareFiles(Torrent* torrent, std::vector<FileInfo>* files);

  // The 20-byte peer id text, and the port the session listens on (0 until the worker started).
  const std::string& GetPeerId() const;
  uint32_t GetListenPort() const;

  struct Core;  // the state behind the operations (DownloaderCore.h)

  // For tests whose notification sink answered IsActive false from the start (so the worker
  // ended after one pass): one pass of alerts on the calling thread, and one record handled as if
  // it had come from the session.
  void PumpAlertsForTesting();
  void HandleAlertForTesting(const AlertRecord& record);
  Core& CoreForTesting() { return *m_core; }

 private:
  Torrent* AddTorrent(TorrentSink* sink, std::shared_ptr<const libtorrent::torrent_info> info,
                      struct TorrentExtras extras, const char* savePath, const char* priorityFile,
                      const std::vector<std::string>& tags, int32_t firstThreshold,
                      int32_t secondThreshold, bool report, bool startPaused,
                      uint8_t storageOption);

  std::unique_ptr<Core> m_core;
};

}  // namespace Shared::BitTorrent
