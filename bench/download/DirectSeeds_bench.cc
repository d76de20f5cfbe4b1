// A 256 MiB torrent of two files from one nginx on loopback (the maker's web server, which keeps
// connections alive and answers requests sent ahead): through our direct seeds into our
// downloader, beside a stock libtorrent 2.0 session fetching the same files from the same server
// as its own web seed (BEP 19), the reference. Each iteration downloads into a fresh folder; the
// figure is the throughput from the add until the files are on the disk (the finish, then the
// downloader's or the session's end, which waits for the last writes and closes the files).
//
// Then a torrent of one 256 MiB file, as an install's data set comes (every block of it goes
// through one file's records, checks and final copy), beside the curl program fetching the same
// file from the same server into a file: what our download costs over the bytes' plain fetch.
//
// The one file comes from the server on loopback and from the same server made far (10 ms
// there and back, DelayLine.h), where each request that waits for the answer before it costs a
// round trip: our seeds with requests sent ahead (the "depth" of 4), one at a time over our own
// connection (1) and over libcurl's (0, the way plain HTTP seeds went before), beside curl.
//
// The counter "connects" is the number of connections a run opened, read from nginx's access
// log.
#include <benchmark/benchmark.h>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "agent/download/Downloader.h"
#include "agent/download/testing/TorrentTestSupport.h"
#include "bench/download/DelayLine.h"
#include "bench/download/StockSession.h"
#include "tools/maker/LoopbackMaker.h"

namespace {

using namespace Shared::BitTorrent;
using namespace Shared::BitTorrent::Testing;

constexpr size_t kFileSize = size_t{128} << 20;
constexpr int kFiles = 2;
constexpr int64_t kTotal = int64_t{kFiles} * static_cast<int64_t>(kFileSize);
constexpr size_t kOneFileSize = size_t{256} << 20;
constexpr const char* kOneFile = "data/whole.dat";
constexpr std::chrono::milliseconds kFarOneWay{5};

// The files, the server that holds them and the forms of the torrent, made once.
struct Files {
  Files() {
    Maker::MakerSettings settings;
    settings.root = folder.Path("maker");
    settings.dataBytes = 64u << 10;
    settings.tracker = false;
    maker = std::make_unique<Maker::LoopbackMaker>(settings);
    std::string error;
    if (!maker->Start(&error)) {
      std::fprintf(stderr, "the maker did not start: %s\n", error.c_str());
      std::exit(1);
    }
    const std::string www = settings.root + "/www";
    TorrentBuilder direct;
    TorrentBuilder web;
    direct.PieceLength(1 << 18).TopKey("direct download", lt::entry(maker->WebUrl("/cdn/")));
    web.PieceLength(1 << 18).WebSeed(maker->WebUrl("/cdn/"));
    for (int i = 0; i < kFiles; ++i) {
      const std::string path = "game/part" + std::to_string(i) + ".dat";
      const std::string content = Content(kFileSize, static_cast<uint32_t>(i + 7));
      direct.File(path, content);
      web.File(path, content);
      WriteWhole(www + "/cdn/" + path, content);
    }
    far = std::make_unique<Bench::DelayLine>(maker->WebPort(), kFarOneWay);
    TorrentBuilder one;
    TorrentBuilder oneFar;
    one.PieceLength(1 << 18).TopKey("direct download", lt::entry(maker->WebUrl("/cdn/")));
    oneFar.PieceLength(1 << 18).TopKey("direct download", lt::entry(FarUrl("/cdn/")));
    const std::string whole = Content(kOneFileSize, 11);
    one.File(kOneFile, whole);
    oneFar.File(kOneFile, whole);
    WriteWhole(www + "/cdn/" + std::string(kOneFile), whole);
    ours = direct.Build();
    theirs = web.Build();
    ourOne = one.Build();
    ourOneFar = oneFar.Build();
    for (BuiltTorrent* torrent : {&ours, &theirs, &ourOne, &ourOneFar}) {
      for (auto& [path, content] : torrent->files) std::string().swap(content);
    }
  }
  // The connections that answered since the last call: the connection numbers of nginx's
  // access log lines that were added.
  int64_t TakeConnects() {
    const std::string log = ReadWhole(maker->AccessLog());
    std::set<std::string> connections;
    for (size_t at = log.find(" c=", logRead); at != std::string::npos; at = log.find(" c=", at + 3)) {
      connections.insert(log.substr(at + 3, log.find(' ', at + 3) - at - 3));
    }
    logRead = log.size();
    return static_cast<int64_t>(connections.size());
  }
  std::string FarUrl(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(far->Port()) + path;
  }
  TempFolder folder;
  std::unique_ptr<Maker::LoopbackMaker> maker;
  std::unique_ptr<Bench::DelayLine> far;
  size_t logRead = 0;
  BuiltTorrent ours;
  BuiltTorrent theirs;
  BuiltTorrent ourOne;
  BuiltTorrent ourOneFar;
};

// Made on first use; gone at the exit, nginx and the files with it.
Files& TheFiles() {
  static Files files;
  return files;
}

// Connections per run in the counter "connects".
void CountConnects(benchmark::State& state, int64_t connects) {
  state.counters["connects"] = benchmark::Counter(static_cast<double>(connects),
                                                  benchmark::Counter::kAvgIterations);
}

// `depth`: the requests a seed's connection has unanswered at most (1: one at a time; 0: every
// seed through libcurl, which asks one at a time).
void RunOurDirectSeeds(benchmark::State& state, const BuiltTorrent& torrent, int64_t total,
                       int depth = DirectSeedSettings().pipelineDepth) {
  int64_t connects = 0;
  double endSeconds = 0;
  TheFiles().TakeConnects();
  for (auto _ : state) {
    TempFolder data;
    NoConfig config;
    RecordingNotificationSink notifications;
    RecordingTorrentSink sink;
    DownloaderParams params = LoopbackParams();
    params.tickIntervalMs = 1000;
    params.directSeeds.pipelineDepth = depth;
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point finished;
    {
      Shared::BitTorrent::Downloader downloader(&config, &notifications, params);
      start = std::chrono::steady_clock::now();
      if (downloader.AddTorrentBuffer(&sink, torrent.bytes.data(), torrent.bytes.size(),
                                      data.Path().c_str(), nullptr, {}, 0, 0, false, false,
                                      0) == nullptr) {
        state.SkipWithError("the add failed");
        return;
      }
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
    connects += TheFiles().TakeConnects();
  }
  CountConnects(state, connects);
  ReportEnd(state, endSeconds);
  state.SetBytesProcessed(state.iterations() * total);
}

void BM_OurDirectSeeds(benchmark::State& state) {
  RunOurDirectSeeds(state, TheFiles().ours, kTotal);
}
BENCHMARK(BM_OurDirectSeeds)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// Reference: libtorrent's own web seed connection, in a session as it comes.
void BM_LibtorrentWebSeed(benchmark::State& state) {
  Files& files = TheFiles();
  int64_t connects = 0;
  double endSeconds = 0;
  files.TakeConnects();
  for (auto _ : state) {
    double end = 0;
    const double seconds = StockSessionSeconds(files.theirs.Info(), {}, &end);
    endSeconds += end;
    if (seconds < 0) {
      state.SkipWithError("the download did not finish");
      return;
    }
    state.SetIterationTime(seconds);
    connects += files.TakeConnects();
  }
  CountConnects(state, connects);
  ReportEnd(state, endSeconds);
  state.SetBytesProcessed(state.iterations() * kTotal);
}
BENCHMARK(BM_LibtorrentWebSeed)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// One file, as an install's data comes: from the add until the file is in place. Arguments: the
// server near (0) or far (1), and the depth.
void BM_OurDirectSeedsOneFile(benchmark::State& state) {
  RunOurDirectSeeds(state, state.range(0) == 0 ? TheFiles().ourOne : TheFiles().ourOneFar,
                    static_cast<int64_t>(kOneFileSize), static_cast<int>(state.range(1)));
}
BENCHMARK(BM_OurDirectSeedsOneFile)
    ->ArgNames({"far", "depth"})
    ->ArgsProduct({{0, 1}, {DirectSeedSettings().pipelineDepth, 1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// Reference: the curl program fetching the same file from the same server into a fresh folder.
void BM_CurlOfTheOneFile(benchmark::State& state) {
  Files& files = TheFiles();
  const std::string path = "/cdn/" + std::string(kOneFile);
  const std::string url = state.range(0) == 0 ? files.maker->WebUrl(path) : files.FarUrl(path);
  int64_t connects = 0;
  files.TakeConnects();
  for (auto _ : state) {
    TempFolder data;
    const std::string command = "curl -s -f -o '" + data.Path("whole.dat") + "' '" + url + "'";
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0 ||
        std::filesystem::file_size(data.Path("whole.dat")) != kOneFileSize) {
      state.SkipWithError("curl failed");
      return;
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    connects += files.TakeConnects();
  }
  CountConnects(state, connects);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kOneFileSize));
}
BENCHMARK(BM_CurlOfTheOneFile)
    ->ArgName("far")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

}  // namespace
