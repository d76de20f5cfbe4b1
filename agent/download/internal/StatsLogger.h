// The statistics report of a download, as a session plugin of libtorrent.
//
// While a registered torrent downloads, the logger keeps an XML report: a header naming the
// machine, the build and the torrent, transfer figures every few engine ticks, figures per web
// seed connection, and error events. Every few ticks, and once more when the download is shut
// down, the report is closed with a footer and uploaded; then the next report starts.
//
// Event mask bits: 1 transfer lines, 2 web seed lines, 4 error events, 8 the settings block,
// 16 message events. The downloader passes 15: its message events are not written.
//
// libtorrent 2.0 lets no plugin read a torrent's numbers on its network thread, so the downloader
// hands the logger a sample of the registered torrent with every status refresh (record_sample);
// each transfer line is written from the latest one on the engine tick it is due.
//
// Uploads go through the core library's HTTP client (StatsUpload.h) and end on its thread; each
// submission's callback is told once when its own upload ended, also after the logger is gone.
//
// Threads: registration, events, samples and the final submission come from the downloader's
// threads; ticks and periodic submissions from libtorrent's network thread; upload answers from
// the HTTP client's thread. One mutex guards the report.
#pragma once

#include <libtorrent/extensions.hpp>
#include <libtorrent/torrent_handle.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/download/internal/StatsReportSettings.h"
#include "core/System/Lock/RefCounted.h"

namespace libtorrent {

class quillmar_stats_logger final : public plugin {
 public:
  // Receives the logger's failure lines.
  class LogCallback {
   public:
    virtual ~LogCallback() = default;
    virtual void Log(const char* text) = 0;
  };
  // Told once when the upload of a submission has ended, whatever its outcome; on libtorrent's
  // network thread, or on the submitting thread when there was nothing to upload.
  class SubmitCallback : public Quillmar::Lock::RefCounted {
   public:
    virtual void OnSubmitted() = 0;
  };

  // What the downloader knows of the registered torrent at a refresh.
  struct sample {
    int64_t download_total = 0;  // bytes received, protocol included
    int64_t upload_total = 0;
    int64_t direct_total = 0;    // payload from web seeds
    int32_t peers = 0;           // connections
    int64_t failed_bytes = 0;    // bytes of pieces that failed their hash check
    struct web_seed {
      std::string address;
      int64_t rate = 0;
      int64_t total = 0;
      // Our direct seeds' connections only (libtorrent's own web seeds keep none of these).
      int64_t request_interval_ms = 0;
      int64_t download_limit = 0;
      int64_t exclusions = 0;  // pieces the connection is not asked for
    };
    std::vector<web_seed> web_seeds;
  };

  static constexpr int kSamples = 1;
  static constexpr int kDirectSamples = 2;
  static constexpr int kErrors = 4;
  static constexpr int kSettings = 8;
  static constexpr int kMessages = 16;

  // `log` (may be null) must outlive the session.
  quillmar_stats_logger(const Shared::BitTorrent::StatsReportSettings& settings, LogCallback* log,
                        int eventMask);
  ~quillmar_stats_logger() override;

  void log_error(std::string_view text);
  void log_message(std::string_view text);
  // Starts the report of `torrent`; a report under way is dropped.
  void register_torrent(const std::string& internalAddress, const torrent_handle& torrent);
  // Whether a report is under way (a torrent was registered).
  bool is_active() const;
  // Closes the report with `reason`, uploads it and starts the next one; `callback` (may be null)
  // is told when the upload ended. Without a report, tells the callback at once.
  void submit(const char* reason, Quillmar::Jobs::RefPtr<SubmitCallback> callback);

  void record_sample(sample value);
  // Header values that the session gives.
  void set_external_address(const std::string& address);
  void set_peer_id(const std::string& peerId);
  void set_session_settings(std::vector<std::pair<std::string, std::string>> settings);
  // The report being written (for diagnostics and tests).
  std::string report_text() const;
  // Uploads answered with status 200, and the others.
  int64_t uploads_succeeded() const;
  int64_t uploads_failed() const;

  // Appends the UTC time as "20240131T235959".
  static void AppendUtcTimestamp(std::string* text);

  // libtorrent's plugin hooks.
  feature_flags_t implemented_features() override;
  void added(session_handle const& session) override;
  void on_tick() override;

  struct state;

 private:
  std::unique_ptr<state> m_state;
};

}  // namespace libtorrent
