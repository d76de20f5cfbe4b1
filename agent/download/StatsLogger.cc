#include "agent/download/internal/StatsLogger.h"

#include <libtorrent/hex.hpp>
#include <libtorrent/time.hpp>

#include <atomic>
#include <mutex>

#include "agent/download/internal/StatsReport.h"
#include "agent/download/internal/StatsUpload.h"
#include "core/System/Time/Time.h"

namespace libtorrent {
namespace {

using Shared::BitTorrent::ReportHeader;

std::string Now() {
  return Shared::BitTorrent::UtcStamp(Quillmar::Time::GetNanoseconds());
}

// libtorrent's clock in microseconds.
int64_t Ms() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             clock_type::now().time_since_epoch())
      .count();
}

std::string Hex(const std::string& bytes) {
  return aux::to_hex({bytes.data(), static_cast<std::ptrdiff_t>(bytes.size())});
}

}  // namespace

// What the uploads in flight share with the logger: they may end after it is gone.
struct upload_shared {
  std::mutex mutex;
  quillmar_stats_logger::LogCallback* log = nullptr;  // guarded by mutex; null once the logger is gone
  std::atomic<int64_t> succeeded{0};
  std::atomic<int64_t> failed{0};
};

struct quillmar_stats_logger::state {
  Shared::BitTorrent::StatsReportSettings settings;
  int eventMask = 0;
  std::shared_ptr<upload_shared> shared = std::make_shared<upload_shared>();

  std::mutex mutex;  // guards everything below
  bool registered = false;
  uint64_t ticks = 0;
  int64_t lastClock = 0;
  int64_t previousDown = 0;
  int64_t previousUp = 0;
  std::string report;
  ReportHeader header;
  sample latest;

  void StartReport() { report = ReportHeaderText(header, Now(), Ms()); }
  void AddEvent(const char* element, std::string_view text) {
    std::lock_guard<std::mutex> lock(mutex);
    if (registered) report += Shared::BitTorrent::ReportEventText(element, text, Now());
  }
  void WriteLines();
};

void quillmar_stats_logger::state::WriteLines() {
  const std::string ts = Now();
  const int64_t now = Ms();
  const std::string ms = std::to_string(now);
  const int64_t elapsed = (now - lastClock) / 1000;
  lastClock = now;
  const int64_t down = latest.download_total;
  const int64_t up = latest.upload_total;
  const int64_t downRate = elapsed > 0 ? (down - previousDown) * 1000 / elapsed : 0;
  const int64_t upRate = elapsed > 0 ? (up - previousUp) * 1000 / elapsed : 0;
  previousDown = down;
  previousUp = up;
  using Shared::BitTorrent::StartTag;
  if ((eventMask & kSamples) != 0) {
    report += StartTag("stats", {{"timestamp", ts}, {"ms", ms}});
    report += std::to_string(downRate) + "," + std::to_string(upRate) + "," +
              std::to_string(down) + "," + std::to_string(up) + "," +
              std::to_string(latest.direct_total) + "," + std::to_string(latest.peers) + "," +
              std::to_string(latest.failed_bytes) + "</stats>\r\n";
  }
  if ((eventMask & kDirectSamples) != 0) {
    for (const sample::web_seed& seed : latest.web_seeds) {
      report += StartTag("cdn_stats", {{"address", seed.address}, {"timestamp", ts}, {"ms", ms}});
      report += std::to_string(seed.rate) + "," + std::to_string(seed.total) + "," +
                std::to_string(seed.request_interval_ms) + "," +
                std::to_string(seed.download_limit) + "," + std::to_string(seed.download_limit) +
                "," + std::to_string(seed.exclusions) + "</cdn_stats>\r\n";
    }
  }
}

quillmar_stats_logger::quillmar_stats_logger(const Shared::BitTorrent::StatsReportSettings& settings,
                                             LogCallback* log, int eventMask)
    : m_state(std::make_unique<state>()) {
  m_state->settings = settings;
  if (m_state->settings.statsInterval < 1) m_state->settings.statsInterval = 1;
  if (m_state->settings.submissionInterval < 1) m_state->settings.submissionInterval = 1;
  m_state->eventMask = eventMask;
  m_state->shared->log = log;
  m_state->header.osVersion = settings.osWord;
  m_state->header.process = settings.applicationFolder;
  m_state->header.build = settings.versionText;
}

quillmar_stats_logger::~quillmar_stats_logger() {
  std::lock_guard<std::mutex> lock(m_state->shared->mutex);
  m_state->shared->log = nullptr;
}

void quillmar_stats_logger::log_error(std::string_view text) {
  if ((m_state->eventMask & kErrors) != 0) m_state->AddEvent("error", text);
}

void quillmar_stats_logger::log_message(std::string_view text) {
  if ((m_state->eventMask & kMessages) != 0) m_state->AddEvent("message", text);
}

void quillmar_stats_logger::register_torrent(const std::string& internalAddress,
                                             const torrent_handle& torrent) {
  const std::string hash = aux::to_hex(torrent.info_hashes().get_best());
  std::lock_guard<std::mutex> lock(m_state->mutex);
  m_state->header.internalAddress = internalAddress;
  m_state->header.torrentHash = hash;
  m_state->registered = true;
  m_state->latest = sample();
  m_state->StartReport();
}

bool quillmar_stats_logger::is_active() const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->registered;
}

void quillmar_stats_logger::record_sample(sample value) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  m_state->latest = std::move(value);
}

void quillmar_stats_logger::set_external_address(const std::string& address) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  m_state->header.externalAddress = address;
}

void quillmar_stats_logger::set_peer_id(const std::string& peerId) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  m_state->header.fingerprint = Hex(peerId);
}

void quillmar_stats_logger::set_session_settings(
    std::vector<std::pair<std::string, std::string>> settings) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  if ((m_state->eventMask & kSettings) != 0) m_state->header.settings = std::move(settings);
}

std::string quillmar_stats_logger::report_text() const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->report;
}

int64_t quillmar_stats_logger::uploads_succeeded() const {
  return m_state->shared->succeeded.load();
}

int64_t quillmar_stats_logger::uploads_failed() const {
  return m_state->shared->failed.load();
}

void quillmar_stats_logger::submit(const char* reason,
                                   Quillmar::Jobs::RefPtr<SubmitCallback> callback) {
  std::string report;
  std::string objectName;
  {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (!m_state->registered) {
      if (callback) callback->OnSubmitted();
      return;
    }
    const std::string ts = Now();
    m_state->report += Shared::BitTorrent::ReportFooterText(
        reason != nullptr ? reason : "", m_state->header.externalAddress, ts, Ms());
    objectName = Shared::BitTorrent::ReportObjectName(ts, m_state->header.torrentHash,
                                                      m_state->header.externalAddress,
                                                      m_state->header.internalAddress,
                                                      m_state->header.process);
    report.swap(m_state->report);
    m_state->StartReport();
  }
  std::shared_ptr<upload_shared> shared = m_state->shared;
  auto done = [shared, callback](int32_t status) {
    if (status == 200) {
      ++shared->succeeded;
    } else {
      ++shared->failed;
      std::lock_guard<std::mutex> lock(shared->mutex);
      if (shared->log != nullptr) {
        const std::string line =
            "Statistics logging error: " +
            (status < 0 ? std::string("no answer") : "HTTP status " + std::to_string(status));
        shared->log->Log(line.c_str());
      }
    }
    if (callback) callback->OnSubmitted();
  };
  const Shared::BitTorrent::StatsReportSettings& settings = m_state->settings;
  std::string body;
  std::string error = "no statistics host or key is set";
  if (settings.host.empty() || settings.publicKey.empty() ||
      !Shared::BitTorrent::EncryptReport(report, settings.publicKey, &body, &error)) {
    ++shared->failed;
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      if (shared->log != nullptr) shared->log->Log(("Statistics logging error: " + error).c_str());
    }
    if (callback) callback->OnSubmitted();
    return;
  }
  Shared::BitTorrent::SendUpload(
      Shared::BitTorrent::MakeUpload(settings, objectName, std::move(body),
                                     Shared::BitTorrent::HttpDate(Quillmar::Time::GetNanoseconds())),
      settings.uploadTimeoutMs, std::move(done));
}

void quillmar_stats_logger::AppendUtcTimestamp(std::string* text) {
  text->append(Now());
}

plugin::feature_flags_t quillmar_stats_logger::implemented_features() {
  return tick_feature;
}

void quillmar_stats_logger::added(session_handle const&) {}

void quillmar_stats_logger::on_tick() {
  bool submitDue = false;
  {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (m_state->registered) {
      const uint64_t n = m_state->ticks++;
      if (n % static_cast<uint64_t>(m_state->settings.statsInterval) == 0) m_state->WriteLines();
    }
    submitDue =
        m_state->ticks % static_cast<uint64_t>(m_state->settings.submissionInterval) == 0;
  }
  if (submitDue) submit("interval", nullptr);
}

}  // namespace libtorrent
