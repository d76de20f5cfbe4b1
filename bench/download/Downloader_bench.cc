// A 512 MiB torrent from a seeding libtorrent session on loopback into our downloader on our
// torrent storage, beside a stock libtorrent 2.0 session with its default disk I/O downloading
// the same torrent from the same seed, the reference; between them our downloader on
// libtorrent's disk I/O, which tells the storage's share from the downloader's. Each iteration
// downloads into a fresh folder; the figure is the throughput from the add until the
// files are on the disk (the finish, then the downloader's or the session's end, which waits for
// the last writes and closes the files).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>
#include <memory>
#include <string>

#include "agent/download/Downloader.h"
#include "agent/download/TorrentStorageBackend.h"
#include "agent/download/testing/TorrentTestSupport.h"
#include "bench/ScopedFolder.h"
#include "bench/download/StockSession.h"

namespace {

using namespace Shared::BitTorrent;
using namespace Shared::BitTorrent::Testing;

constexpr size_t kFileSize = size_t{128} << 20;
constexpr int kFiles = 4;
constexpr int64_t kTotal = int64_t{kFiles} * static_cast<int64_t>(kFileSize);

// The torrent, its data on disk (in `folder`) and the session that seeds it, made once.
struct Seed {
  explicit Seed(const std::string& folder) {
    TorrentBuilder builder;
    builder.PieceLength(1 << 20);
    for (int i = 0; i < kFiles; ++i) {
      builder.File("game/part" + std::to_string(i) + ".dat",
                   Content(kFileSize, static_cast<uint32_t>(i + 1)));
    }
    torrent = builder.Build();
    torrent.WriteFiles(folder);
    for (auto& [path, content] : torrent.files) std::string().swap(content);
    if (!session.SeedChecked(torrent, folder)) std::abort();
  }
  BuiltTorrent torrent;
  SeedSession session;
};

Seed& TheSeed() {
  // The seed's 512 MiB go with the folder when the run ends; the seeding session is left alive
  // to the end of the process, its files removed under it.
  static const Bench::ScopedFolder folder("quillmar-torrent-seed");
  static Seed* seed = new Seed(folder.Path());
  return *seed;
}

// Our downloader on `storage` (null: our torrent storage).
void RunOurDownloader(benchmark::State& state, TorrentStorageBackend* storage) {
  Seed& seed = TheSeed();
  double endSeconds = 0;
  for (auto _ : state) {
    TempFolder data;
    NoConfig config;
    RecordingNotificationSink notifications;
    RecordingTorrentSink sink;
    DownloaderParams params = LoopbackParams();
    params.tickIntervalMs = 1000;  // the Vedev's tick
    params.storage = storage;
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point finished;
    {
      Shared::BitTorrent::Downloader downloader(&config, &notifications, params);
      start = std::chrono::steady_clock::now();
      Torrent* torrent = downloader.AddTorrentBuffer(
          &sink, seed.torrent.bytes.data(), seed.torrent.bytes.size(), data.Path().c_str(),
          nullptr, {}, 0, 0, false, false, 0);
      if (torrent == nullptr) {
        state.SkipWithError("the add failed");
        return;
      }
      torrent->ConnectPeer("127.0.0.1", seed.session.Port());
      if (!sink.events.WaitFor("finished", 1, std::chrono::minutes(5))) {
        state.SkipWithError("the download did not finish");
        return;
      }
      finished = std::chrono::steady_clock::now();
    }
    // The downloader's end waits for its storage to write what it holds and close the files.
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    endSeconds += std::chrono::duration<double>(end - finished).count();
  }
  ReportEnd(state, endSeconds);
  state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_OurDownloader(benchmark::State& state) {
  RunOurDownloader(state, nullptr);
}
BENCHMARK(BM_OurDownloader)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

void BM_OurDownloaderOnLibtorrentDiskIo(benchmark::State& state) {
  RunOurDownloader(state, &StockTorrentStorage());
}
BENCHMARK(BM_OurDownloaderOnLibtorrentDiskIo)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);

// Reference: a libtorrent 2.0 session as it comes, on loopback.
void BM_StockLibtorrent(benchmark::State& state) {
  Seed& seed = TheSeed();
  double endSeconds = 0;
  for (auto _ : state) {
    double end = 0;
    const double seconds = StockSessionSeconds(
        seed.torrent.Info(),
        [&](lt::torrent_handle& h) {
          h.connect_peer(lt::tcp::endpoint(lt::make_address("127.0.0.1"), seed.session.Port()));
        },
        &end);
    if (seconds < 0) {
      state.SkipWithError("the download did not finish");
      return;
    }
    state.SetIterationTime(seconds);
    endSeconds += end;
  }
  ReportEnd(state, endSeconds);
  state.SetBytesProcessed(state.iterations() * kTotal);
}
BENCHMARK(BM_StockLibtorrent)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

}  // namespace
