// The status tracker: the Vedev tells the statistics tracker (shared/Tracker) that it has
// started and, later, at which stage an operation failed and with which error code.
//
// Only a sample of the Vedev processes report. Each process decides once, at its first Start, by
// one random draw: it reports when the draw is a multiple of the setting
// "tracker_report_modifier" (default 100, so one process in a hundred). A modifier of 0 or below
// is refused: such a process never reports and nothing is divided by it. The decision holds for
// the life of the process; a process that does not report sends nothing at all.
//
// What a report sends, as the statistics entries of the announce (in this order):
//   start           stg=1000,sta=0
//   failing stage   sta=3,stg=<stage>,err=<error code>
// after the head app=DAZA,ver=<build id>,lang=<locale>. Stages reported by the Vedev:
//   0 start-up failed, 1 refresh of a product's state, 2 self update, 3 install handshake and
//   installer, 4 updater and rebase, 5 start of a game session, 6 move and register requests,
//   7 a request refused by the authorization check, 8 an update request that did not start.
//
// The endpoint of each region and its port are settings (defaults in Tracker::DefaultEndpoints):
//   "tracker_host_us" (enUS, esMX, ptBR), "tracker_host_eu" (deDE, enGB, esES, frFR, ruRU, ptPT),
//   "tracker_host_kr" (koKR), "tracker_host_cn" (zhCN), "tracker_host_tw" (zhTW),
//   "tracker_port" (3724). An empty host sends nothing for its locales.
//
// Threads: reports come from any thread (request workers, task threads, the named pipe thread).
// The tracker's mutex covers setting the entries, rendering them and removing them again, so two
// reports never mix their entries; the announce itself runs after the mutex is released and
// returns within the announce time-out (Options::timeoutMs), so a report holds its caller no
// longer than that, whatever the tracker does.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "shared/Version/Version.h"

namespace Vedev {

class Settings;

class StatusTracker {
 public:
  // The Vedev's program code in its reports.
  static constexpr const char* kProgramCode = "DAZA";
  static constexpr int32_t kDefaultReportModifier = 100;

  struct Options {
    // The random draw that decides whether this process reports; null draws rand() after
    // seeding it with the core's millisecond clock.
    std::function<int32_t()> draw;
    // The longest one report waits for the tracker (both announce requests together).
    uint32_t timeoutMs = 1000;
  };

  // The process's status tracker (the Vedev's settings store, the default options), made on
  // first use.
  static StatusTracker& Instance();

  // `settings` must outlive the tracker.
  StatusTracker(Settings& settings, Options options);
  StatusTracker(const StatusTracker&) = delete;
  StatusTracker& operator=(const StatusTracker&) = delete;

  // The first call decides whether this process reports; when it does, configures the
  // statistics tracker for `locale` and reports the start. Later calls answer that decision at
  // once.
  bool Start(const char* locale);
  // Reports that `stage` failed with `error`; starts first with the locale "enUS" when Start has
  // not run yet. Nothing when this process does not report.
  void ReportStage(int32_t stage, int32_t error);

  // The build id: the fourth part of the Vedev's version in decimal, at most 7 characters ("0"
  // when the version cannot be read). Computed at first use and kept.
  static std::string GetBuildId();
  // Where the Vedev's version comes from (the version of its own bundle). Until it is set, the
  // version cannot be read. Set it before the first GetBuildId.
  static void SetVersionSource(std::function<Version::Quad()> source);
  // Forgets the build id and the version source.
  static void ResetBuildIdForTesting();

 private:
  void ConfigureEndpoints();

  Settings& m_settings;
  const Options m_options;
  std::mutex m_startMutex;   // held while the decision is taken
  bool m_started = false;    // guarded by m_startMutex
  bool m_reporting = false;  // guarded by m_startMutex
  std::mutex m_reportMutex;  // serialises the tracker's entries
};

}  // namespace Vedev
