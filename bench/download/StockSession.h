// The reference of the download benchmarks: a libtorrent 2.0 session as it comes, on loopback,
// downloading one torrent into a fresh folder.
#pragma once

#include <benchmark/benchmark.h>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "agent/download/testing/TorrentTestSupport.h"

namespace Shared::BitTorrent::Testing {

// The counter "end_ms": the mean milliseconds from the finish to the end of the downloader or
// session (its last writes and the files' close), over `seconds` summed for all iterations.
inline void ReportEnd(benchmark::State& state, double seconds) {
  state.counters["end_ms"] = benchmark::Counter(1000 * seconds, benchmark::Counter::kAvgIterations);
}

// Seconds from the add until the files are on the disk: the finish, then the session's end,
// which waits for its disk threads to write what they still hold and to close the files.
// -1 when it did not finish within five minutes. `started` may connect the torrent to its
// peers; `endSeconds`, when given, gets the seconds from the finish to the session's end.
inline double StockSessionSeconds(std::shared_ptr<lt::torrent_info> info,
                                  const std::function<void(lt::torrent_handle&)>& started = {},
                                  double* endSeconds = nullptr) {
  TempFolder data;
  lt::settings_pack pack;
  SetLoopbackSettings(&pack);
  pack.set_int(lt::settings_pack::alert_mask, lt::alert_category::status);
  auto session = std::make_unique<lt::session>(pack);
  const auto start = std::chrono::steady_clock::now();
  lt::add_torrent_params params;
  params.ti = std::move(info);
  params.save_path = data.Path();
  lt::torrent_handle handle = session->add_torrent(std::move(params));
  if (started) started(handle);
  bool finished = false;
  while (!finished) {
    session->wait_for_alert(std::chrono::seconds(1));
    std::vector<lt::alert*> alerts;
    session->pop_alerts(&alerts);
    for (const lt::alert* alert : alerts) {
      finished = finished || lt::alert_cast<lt::torrent_finished_alert>(alert) != nullptr;
    }
    if (std::chrono::steady_clock::now() - start > std::chrono::minutes(5)) return -1;
  }
  const auto finishedAt = std::chrono::steady_clock::now();
  handle = {};
  session.reset();
  if (endSeconds != nullptr) {
    *endSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - finishedAt).count();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace Shared::BitTorrent::Testing
