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
#include <benchmark/benchmark.h>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "agent/download/Downloader.h"
#include "agent/download/tests/TorrentTestSupport.h"
#include "bench/download/StockSession.h"

namespace {

using namespace Shared::BitTorrent;
using namespace Shared::BitTorrent::Testing;

constexpr size_t kFileSize = size_t{128} << 20;
constexpr int kFiles = 2;
constexpr int64_t kTotal = int64_t{kFiles} * static_cast<int64_t>(kFileSize);
constexpr size_t kOneFileSize = size_t{256} << 20;
constexpr const char* kOneFile = "data/whole.dat";

// The files, the server that holds them and the two forms of the torrent, made once.
struct Files {
  Files() : server([this](httplib::Server& s) { Routes(s); }) {
    TorrentBuilder direct;
    TorrentBuilder web;
    direct.PieceLength(1 << 18).TopKey("direct download", lt::entry(server.URL("/cdn/")));
    web.PieceLength(1 << 18).WebSeed(server.URL("/cdn/"));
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
  std::map<std::string, std::string> contents;
  Quillmar::URL::Testing::LoopbackServer server;
  BuiltTorrent ours;
  BuiltTorrent theirs;
  BuiltTorrent ourOne;
};

Files& TheFiles() {
  static Files* files = new Files();
  return *files;
}

void RunOurDirectSeeds(benchmark::State& state, const BuiltTorrent& torrent, int64_t total) {
  for (auto _ : state) {
    TempFolder data;
    NoConfig config;
    RecordingNotificationSink notifications;
    RecordingTorrentSink sink;
    DownloaderParams params = LoopbackParams();
    params.tickIntervalMs = 1000;
    std::chrono::steady_clock::time_point start;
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
    }
    // The downloader's end waits for its storage to write what it holds and close the files.
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetBytesProcessed(state.iterations() * total);
}

void BM_OurDirectSeeds(benchmark::State& state) {
  RunOurDirectSeeds(state, TheFiles().ours, kTotal);
}
BENCHMARK(BM_OurDirectSeeds)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// Reference: libtorrent's own web seed connection, in a session as it comes.
void BM_LibtorrentWebSeed(benchmark::State& state) {
  Files& files = TheFiles();
  for (auto _ : state) {
    const double seconds = StockSessionSeconds(files.theirs.Info());
    if (seconds < 0) {
      state.SkipWithError("the download did not finish");
      return;
    }
    state.SetIterationTime(seconds);
  }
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
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kOneFileSize));
}
BENCHMARK(BM_CurlOfTheOneFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
