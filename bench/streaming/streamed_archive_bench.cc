// Reading a 256 MiB streamed archive from a loopback server through the streaming layer, cold
// (every byte fetched into the partial data file as it is read) and warm (every byte local),
// beside the same bytes fetched with the core HTTP client into a plain file and read from it,
// and a plain read of that file. Reads are 1 MiB each, front to back, through the file
// interface.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KFileWrite.h"
#include "archive/Packages/Streaming/StreamingStartup.h"
#include "core/System/File/File.h"
#include "core/System/URL/URL.h"

namespace {

namespace File = Quillmar::File;
namespace Streaming = Quillmar::Streaming;

constexpr uint32_t kFileBytes = 16u << 20;
constexpr int kFiles = 16;  // 256 MiB of stored files
constexpr uint32_t kReadBytes = 1u << 20;

// Serves one archive's bytes with Range support, straight from memory.
class ArchiveServer {
 public:
  explicit ArchiveServer(const std::string* bytes) : m_bytes(bytes) {
    m_server.Get("/root/files/game.kvx", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(m_bytes->size(), "application/octet-stream",
                               [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                 return sink.write(m_bytes->data() + offset, length);
                               });
    });
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~ArchiveServer() {
    m_server.stop();
    m_thread.join();
  }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

 private:
  const std::string* m_bytes;
  httplib::Server m_server;
  int m_port = -1;
  std::thread m_thread;
};

// The archive, its server and the folders, made once.
struct Setup {
  Setup() {
    char pattern[] = "/tmp/quillmar-streamed-archive-bench-XXXXXX";
    folder = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
    game = folder + "/game";
    mkdir(game.c_str(), 0755);
    mkdir((game + "/data").c_str(), 0755);
    streamed = game + "/data/game.kvx";
    plain = folder + "/plain.kvx";
    const std::string build = folder + "/build.kvx";
    KFileCreateArchiveParams params;
    KFileInitCreateArchiveParams(&params);
    uint64_t writer = 0;
    std::vector<char> content(kFileBytes);
    uint32_t state = 1;
    if (KFileCreateArchive(build.c_str(), &writer, &params)) {
      for (int i = 0; i < kFiles; ++i) {
        for (char& c : content) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 16);
        KFileHandle out = nullptr;
        const std::string name = "data\\file" + std::to_string(i) + ".bin";
        if (KFileCreateFile(writer, name.c_str(), kFileBytes, 0x80000000u, &out)) {
          KFileWriteFile(out, content.data(), kFileBytes);
        }
        KFileCloseFile(out);
      }
      KFileCloseArchive(writer);
    }
    std::ifstream in(build, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    std::remove(build.c_str());
    server = std::make_unique<ArchiveServer>(&bytes);
    manifest = folder + "/manifest.txt";
    std::ofstream(manifest, std::ios::binary)
        << "version=2\r\nserver=main\r\n\tlocation=" << server->Base()
        << "/root/\r\nserverpath=sp\r\n\tpath=files/\r\nfile=data/game.kvx\r\n\tname=game.kvx\r\n"
        << "\tsize=" << bytes.size() << "\r\n\tpath=sp\r\n";
  }
  ~Setup() {
    Streaming::ShutdownStreaming();
    const std::string command = "rm -rf '" + folder + "'";
    if (system(command.c_str()) != 0) std::fprintf(stderr, "cannot remove %s\n", folder.c_str());
  }
  bool Start() { return Streaming::InitializeStreaming(manifest.c_str(), game.c_str(), nullptr, nullptr); }
  void Forget() {
    Streaming::ShutdownStreaming();
    std::remove(streamed.c_str());
    std::remove((streamed + ".lock").c_str());
  }

  std::string folder, game, streamed, plain, manifest;
  std::string bytes;
  std::unique_ptr<ArchiveServer> server;
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

// Reads the whole file at `path` in reads of kReadBytes through the file interface; with
// `expected`, each read is compared with it (outside the timed runs).
bool ReadAll(const std::string& path, uint64_t size, std::vector<char>* buffer,
             const std::string* expected = nullptr) {
  File::Handle* handle = nullptr;
  if (!File::Open(path.c_str(), File::kModeRead | File::kModeExistingOnly, &handle)) return false;
  bool ok = true;
  for (uint64_t at = 0; ok && at < size; at += kReadBytes) {
    const uint32_t wanted = static_cast<uint32_t>(std::min<uint64_t>(kReadBytes, size - at));
    uint32_t count = wanted;
    ok = File::ReadAt(handle, buffer->data(), static_cast<int64_t>(at), &count, 0) &&
         count == wanted &&
         (expected == nullptr || expected->compare(at, count, buffer->data(), count) == 0);
  }
  File::Close(handle);
  return ok;
}

void BM_StreamedArchiveCold(benchmark::State& state) {
  Setup& s = TheSetup();
  std::vector<char> buffer(kReadBytes);
  for (auto _ : state) {
    state.PauseTiming();
    s.Forget();
    if (!s.Start()) {
      state.SkipWithError("streaming does not start");
      return;
    }
    state.ResumeTiming();
    if (!ReadAll(s.streamed, s.bytes.size(), &buffer)) {
      state.SkipWithError("streamed read failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes.size()));
}
BENCHMARK(BM_StreamedArchiveCold)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StreamedArchiveWarm(benchmark::State& state) {
  Setup& s = TheSetup();
  std::vector<char> buffer(kReadBytes);
  s.Forget();
  if (s.bytes.size() < uint64_t{kFileBytes} * kFiles || !s.Start() ||
      !ReadAll(s.streamed, s.bytes.size(), &buffer, &s.bytes) ||
      !ReadAll(s.streamed, s.bytes.size(), &buffer, &s.bytes)) {
    state.SkipWithError("streamed read failed");
    return;
  }
  for (auto _ : state) {
    if (!ReadAll(s.streamed, s.bytes.size(), &buffer)) {
      state.SkipWithError("streamed read failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes.size()));
}
BENCHMARK(BM_StreamedArchiveWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

// Writes what arrives into a plain file, in writes of kReadBytes as the streaming layer stores
// its blocks (the page cache then holds both files alike), and tells the waiting thread when
// the request ends.
class ToFileCallback : public Quillmar::URL::DownloadCallback {
 public:
  explicit ToFileCallback(File::Handle* handle) : m_handle(handle) { m_pending.reserve(kReadBytes); }
  bool OnData(const uint8_t* data, uint32_t length) override {
    m_pending.insert(m_pending.end(), data, data + length);
    if (m_pending.size() >= kReadBytes) WritePending();
    return m_ok;
  }
  void OnFinished(int32_t result) override {
    WritePending();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_result = result;
    m_done = true;
    m_cv.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [this] { return m_done; });
    return m_result == Quillmar::URL::kResultSuccess && m_ok;
  }

 private:
  void WritePending() {
    uint32_t count = static_cast<uint32_t>(m_pending.size());
    m_ok = m_ok && File::WriteAt(m_handle, m_pending.data(), m_at, &count, 0) &&
           count == m_pending.size();
    m_at += static_cast<int64_t>(m_pending.size());
    m_pending.clear();
  }

  File::Handle* m_handle;
  std::vector<uint8_t> m_pending;
  int64_t m_at = 0;  // written on the connection thread, read after Wait
  bool m_ok = true;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_done = false;
  int32_t m_result = -1;
};

bool FetchPlain(Setup& s) {
  File::Handle* handle = nullptr;
  if (!File::Open(s.plain.c_str(), File::kModeRead | File::kModeWrite | File::kModeTruncate,
                  &handle)) {
    return false;
  }
  ToFileCallback callback(handle);
  const std::string url = s.server->Base() + "/root/files/game.kvx";
  // Flushed like a streamed file at its close, so that both end with their bytes on disk.
  const bool ok = Quillmar::URL::SendRequest(url.c_str(), &callback) && callback.Wait() &&
                  File::Flush(handle);
  File::Close(handle);
  return ok;
}

void BM_PlainFetchAndReadReference(benchmark::State& state) {
  Setup& s = TheSetup();
  Streaming::ShutdownStreaming();
  std::vector<char> buffer(kReadBytes);
  for (auto _ : state) {
    if (!FetchPlain(s) || !ReadAll(s.plain, s.bytes.size(), &buffer)) {
      state.SkipWithError("plain fetch failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes.size()));
}
BENCHMARK(BM_PlainFetchAndReadReference)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainReadReference(benchmark::State& state) {
  Setup& s = TheSetup();
  Streaming::ShutdownStreaming();
  std::vector<char> buffer(kReadBytes);
  if (!FetchPlain(s)) {
    state.SkipWithError("plain fetch failed");
    return;
  }
  for (auto _ : state) {
    if (!ReadAll(s.plain, s.bytes.size(), &buffer)) {
      state.SkipWithError("plain read failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes.size()));
}
BENCHMARK(BM_PlainReadReference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
