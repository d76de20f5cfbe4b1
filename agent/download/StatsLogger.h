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
// Threads: registration, events and the final submission come from the downloader's threads;
// ticks, periodic submissions and upload answers from libtorrent's network thread. One mutex
// guards the report.
#pragma once

#include <libtorrent/extensions.hpp>
#include <libtorrent/torrent_handle.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "agent/download/StatsReportSettings.h"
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
