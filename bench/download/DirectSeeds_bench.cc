// A 256 MiB torrent of two files from one HTTP server on loopback (cpp-httplib answering range
// requests): through our direct seeds into our downloader, beside a stock libtorrent 2.0
// session fetching the same files from the same server as its own web seed (BEP 19), the
// reference. Each iteration downloads into a fresh folder; the figure is the throughput from
// the add until the files are on the disk (the finish, then the downloader's or the session's
// end, which waits for the last writes and closes the files).
//
// Then a torrent of one 256 MiB file, as an install's data set comes (every block of it goes
// through one file's records, checks and final copy), beside the curl program fetching the same
// file from the same server into a file: what our download costs over the bytes' plain fetch.
//
// The server keeps connections alive as a web server does, for our seeds and curl; the counter
// "connects" is the number of connections a run opened. The stock session's web seed gets the
// same files from a twin of the server that closes each connection after one answer: from the
// kept-alive one it fetched 256 MiB in about 60 s (4 MB/s, 3.5 connects a run), its pipelined
// requests left unanswered by cpp-httplib until its time-out.
#include <benchmark/benchmark.h>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "agent/download/Downloader.h"
#include "agent/download/testing/TorrentTestSupport.h"
#include "bench/download/StockSession.h"

namespace {

using namespace Shared::BitTorrent;
using namespace Shared::BitTorrent::Testing;

constexpr size_t kFileSize = size_t{128} << 20;
constexpr int kFiles = 2;
constexpr int64_t kTotal = int64_t{kFiles} * static_cast<int64_t>(kFileSize);
constexpr size_t kOneFileSize = size_t{256} << 20;
constexpr const char* kOneFile = "data/whole.dat";

// The files, the two servers that hold them and the forms of the torrent, made once.
struct Files {
  Files()
      : server([this](httplib::Server& s) { Routes(s); }, kRequestsPerConnection),
        closing([this](httplib::Server& s) { Routes(s); }) {
    TorrentBuilder direct;
    TorrentBuilder web;
    direct.PieceLength(1 << 18).TopKey("direct download", lt::entry(server.URL("/cdn/")));
    web.PieceLength(1 << 18).WebSeed(closing.URL("/cdn/"));
    for (int i = 0; i < kFiles; ++i) {
      const std::string path = "game/part" + std::to_string(i) + ".dat";
      std::string content = Content(kFileSize, static_cast<uint32_t>(i + 7));
      direct.File(path, content);
      web.File(path, content);
      contents["/cdn/" + path] = std::move(content);
    }
    TorrentBuilder one;
    one.PieceLength(1 << 18).TopKey("direct download", lt::entry(server.URL("/cdn/")));
    std::string whole = Content(kOneFileSize, 11);
    one.File(kOneFile, whole);
    contents["/cdn/" + std::string(kOneFile)] = std::move(whole);
    ours = direct.Build();
    theirs = web.Build();
    ourOne = one.Build();
    for (BuiltTorrent* torrent : {&ours, &theirs, &ourOne}) {
      for (auto& [path, content] : torrent->files) std::string().swap(content);
    }
  }
  void Routes(httplib::Server& s) {
    s.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        clientPorts.insert(request.remote_port);
      }
      const auto found = contents.find(request.path);
      if (found == contents.end()) {
        response.status = 404;
        return;
      }
      const std::string* content = &found->second;
      response.set_content_provider(
          content->size(), "application/octet-stream",
          [content](size_t offset, size_t length, httplib::DataSink& sink) {
            sink.write(content->data() + offset, std::min<size_t>(length, 1 << 16));
            return true;
          });
    });
  }
  // The connections opened since the last call (each has a client port of its own).
  int64_t TakeConnects() {
    std::lock_guard<std::mutex> lock(mutex);
    const auto count = static_cast<int64_t>(clientPorts.size());
    clientPorts.clear();
    return count;
  }
  static constexpr size_t kRequestsPerConnection = 100000;
  std::map<std::string, std::string> contents;
  std::mutex mutex;
  std::set<int> clientPorts;  // guarded by mutex
  Quillmar::Testing::LoopbackServer server;
  Quillmar::Testing::LoopbackServer closing;  // one answer per connection
  BuiltTorrent ours;
  BuiltTorrent theirs;
  BuiltTorrent ourOne;
};

Files& TheFiles() {
  static Files* files = new Files();
  return *files;
}

// Connections per run in the counter "connects".
void CountConnects(benchmark::State& state, int64_t connects) {
  state.counters["connects"] = benchmark::Counter(static_cast<double>(connects),
                                                  benchmark::Counter::kAvgIterations);
}

void RunOurDirectSeeds(benchmark::State& state, const BuiltTorrent& torrent, int64_t total) {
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

// One file, as an install's data comes: from the add until the file is in place.
void BM_OurDirectSeedsOneFile(benchmark::State& state) {
  RunOurDirectSeeds(state, TheFiles().ourOne, static_cast<int64_t>(kOneFileSize));
}
BENCHMARK(BM_OurDirectSeedsOneFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Reference: the curl program fetching the same file from the same server into a fresh folder.
void BM_CurlOfTheOneFile(benchmark::State& state) {
  Files& files = TheFiles();
  const std::string url = files.server.URL("/cdn/" + std::string(kOneFile));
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
BENCHMARK(BM_CurlOfTheOneFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
