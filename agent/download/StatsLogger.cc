#include "agent/download/StatsLogger.h"

#include <cstdio>
#include <mutex>

#include "core/System/Time/Time.h"

namespace libtorrent {

struct quillmar_stats_logger::state {
  Shared::BitTorrent::StatsReportSettings settings;
  LogCallback* log = nullptr;
  int eventMask = 0;
};

quillmar_stats_logger::quillmar_stats_logger(const Shared::BitTorrent::StatsReportSettings& settings,
                                             LogCallback* log, int eventMask)
    : m_state(std::make_unique<state>()) {
  m_state->settings = settings;
  m_state->log = log;
  m_state->eventMask = eventMask;
}

quillmar_stats_logger::~quillmar_stats_logger() = default;

void quillmar_stats_logger::log_error(std::string_view) {}
void quillmar_stats_logger::log_message(std::string_view) {}
void quillmar_stats_logger::register_torrent(const std::string&, const torrent_handle&) {}

bool quillmar_stats_logger::is_active() const {
  return false;
}

void quillmar_stats_logger::submit(const char*, Quillmar::Jobs::RefPtr<SubmitCallback> callback) {
  if (callback) callback->OnSubmitted();
}

void quillmar_stats_logger::AppendUtcTimestamp(std::string* text) {
  Quillmar::Time::CalendarFields fields;
  Quillmar::Time::ToUTCFields(Quillmar::Time::GetNanoseconds(), &fields);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02dT%02d%02d%02d", fields.year % 10000,
                fields.month % 100, fields.day % 100, fields.hour % 100, fields.minute % 100,
                fields.second % 100);
  text->append(stamp);
}

plugin::feature_flags_t quillmar_stats_logger::implemented_features() {
  return tick_feature;
}

void quillmar_stats_logger::added(session_handle const&) {}
void quillmar_stats_logger::on_tick() {}

}  // namespace libtorrent
