// Installing the demo game's data set (256 MiB of game data) from the loopback maker through the
// running Vedev, the whole task from the install request and its handshake to a playable game,
// beside two references: curl fetching the same game files from the same nginx as one tar
// archive, then tar extracting it (the bytes written twice, as our install writes the downloaded
// tome and then the game's files), and `curl | tar -xf -`, the bytes written once (the goal).
//
// Counters: MiB/s of game data installed (the game folder's size over the wall time); for our
// install also the milliseconds from the request until the downloaded tome is in place
// ("download_ms": the download and the storage's end) and from there until the task is done
// ("install_ms": the installer reading the tome, writing the game's files and syncing them),
// each seen by the 20 ms poll. A fourth benchmark writes the same number of bytes from memory
// into a file, without and with a sync at the end: the floor that the second write of our
// install (the tome, then the game's files) costs beyond the pipe's one. All clean up what they
// write.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/service/http/testing/FreePort.h"
#include "tools/maker/LoopbackMaker.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kDataBytes = 256ull << 20;

size_t Collect(char* bytes, size_t size, size_t count, void* text) {
  static_cast<std::string*>(text)->append(bytes, size * count);
  return size * count;
}

long Request(uint16_t port, const std::string& method, const std::string& path,
             const std::string& header, const std::string& content, std::string* body) {
  CURL* curl = curl_easy_init();
  body->clear();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
  curl_slist* headers = header.empty() ? nullptr : curl_slist_append(nullptr, header.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 30000L);
  if (method == "POST") {
    headers = curl_slist_append(headers, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, content.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(content.size()));
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  long status = 0;
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return status;
}

double NumberIn(const std::string& body, const std::string& name) {
  const std::string key = "\"" + name + "\" : ";
  const size_t at = body.find(key);
  return at == std::string::npos ? -1 : std::atof(body.c_str() + at + key.size());
}

// Whether the download's tome is whole in its folder below `temporary` (its part files are named
// otherwise).
bool TomeInPlace(const fs::path& temporary) {
  std::error_code missing;
  for (const auto& entry : fs::recursive_directory_iterator(temporary, missing)) {
    if (entry.path().filename() == "Installer Tome.kvx") return true;
  }
  return false;
}

uint64_t FolderBytes(const fs::path& folder) {
  uint64_t bytes = 0;
  std::error_code missing;
  for (const auto& entry : fs::recursive_directory_iterator(folder, missing)) {
    if (entry.is_regular_file()) bytes += entry.file_size();
  }
  return bytes;
}

// The maker with the data set and, beside it, the game folder as one tar archive; made once.
struct Demo {
  Demo() {
    char pattern[] = "/tmp/quillmar-demo-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    folder = pattern;
    Maker::MakerSettings settings;
    settings.root = folder + "/maker";
    settings.dataBytes = kDataBytes;
    settings.tracker = false;
    maker = std::make_unique<Maker::LoopbackMaker>(settings);
    if (!maker->Start(&error)) return;
    const Maker::DemoDataSet& made = maker->DataSet();
    const std::string tar =
        "tar -cf '" + made.VersionFolder() + "/game.tar' -C '" + made.GameFolder() + "' .";
    ready = std::system(tar.c_str()) == 0;
    if (!ready) error = "tar could not pack the game folder";
  }
  ~Demo() {
    maker.reset();
    std::error_code ignored;
    if (!folder.empty()) fs::remove_all(folder, ignored);
  }

  std::string folder;
  std::unique_ptr<Maker::LoopbackMaker> maker;
  bool ready = false;
  std::string error;
};

Demo& TheDemo() {
  static Demo demo;
  return demo;
}

// The Vedev installed as a bundle in a base folder of its own, its output silenced, every host
// the maker's.
class RunningVedev {
 public:
  explicit RunningVedev(const Demo& demo) {
    // Each repetition of the benchmark starts a Vedev of a fresh base folder, with no games of
    // the repetition before in its database.
    base = demo.folder + "/vedev";
    fs::remove_all(base);
    const fs::path bundle = base / "Vedev.debug" / "Vedev.app";
    fs::create_directories(bundle / "Contents" / "MacOS");
    fs::create_directories(base / "tmp");
    const fs::path program = bundle / "Contents" / "MacOS" / "Vedev";
    std::error_code failed;
    fs::create_hard_link(QM_VEDEV_EXECUTABLE, program, failed);
    if (failed) fs::copy_file(QM_VEDEV_EXECUTABLE, program);
    std::ofstream(base / "config.xml")
        << "<config><setting name=\"patch_server_url\" value=\"" << demo.maker->VersionUrl()
        << "\"/><setting name=\"tracker_host_us\" value=\"127.0.0.1\"/>"
        << "<setting name=\"tracker_port\" value=\"" << demo.maker->AnswerPort()
        << "\"/><setting name=\"torrent_default_features\" value=\"0\"/></config>";
    port = Vedev::Testing::FreePort();
    const std::string portArgument = "--port=" + std::to_string(port);
    const std::string configArgument = "--config=" + (base / "config.xml").string();
    const std::string temporary = (base / "tmp").string();
    m_pid = fork();
    if (m_pid == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      setenv("XDG_RUNTIME_DIR", temporary.c_str(), 1);
      setenv("XDG_CONFIG_HOME", (base / "config").c_str(), 1);
      execl(program.c_str(), program.c_str(), portArgument.c_str(), configArgument.c_str(),
            "--nohttpauth", static_cast<char*>(nullptr));
      _exit(127);
    }
    std::string body;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline && Request(port, "GET", "/agent", "", "", &body) != 200) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~RunningVedev() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
  }

  fs::path base;
  uint16_t port = 0;

 private:
  pid_t m_pid = -1;
};

void BM_VedevInstallsTheDemo(benchmark::State& state) {
  Demo& demo = TheDemo();
  if (!demo.ready) {
    state.SkipWithError(("the maker did not start: " + demo.error).c_str());
    return;
  }
  RunningVedev vedev(demo);
  const Maker::DemoDataSet& made = demo.maker->DataSet();
  const std::string torrent = demo.maker->WebUrl(made.VersionPath() + "tome-web.torrent");
  int round = 0;
  uint64_t bytes = 0;
  double downloadMs = 0;
  double installMs = 0;
  int phasesSeen = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    std::optional<Clock::time_point> tomeSeen;
    const std::string uid = "qor_bench_" + std::to_string(++round);
    const fs::path target = vedev.base / "Games" / uid;
    std::string body;
    Request(vedev.port, "POST", "/install", "",
            "{\"uid\":\"" + uid +
                "\",\"config\":{\"update_method\":\"manual update\",\"product\":\"qor\","
                "\"install_progress_info\":[" +
                std::to_string(kDataBytes) + "]}}",
            &body);
    Request(vedev.port, "POST", "/install/" + uid, "",
            "{\"form\":{\"game_dir\":{\"required_space\":1000}},\"eula\":true,\"game_dir\":\"" +
                target.string() + "\",\"language\":[\"enUS\"],\"tome_torrent\":\"" + torrent +
                "\",\"product\":\"qor\",\"finalized\":true}",
            &body);
    double taskState = 0;
    const auto deadline = Clock::now() + std::chrono::minutes(5);
    while (taskState != 1004 && taskState < 1100 && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (Request(vedev.port, "GET", "/install/" + uid, "", "", &body) == 200) {
        taskState = NumberIn(body, "state");
      }
      if (!tomeSeen && TomeInPlace(vedev.base / "tmp")) tomeSeen = Clock::now();
    }
    const auto end = Clock::now();
    state.PauseTiming();
    if (tomeSeen) {
      using Ms = std::chrono::duration<double, std::milli>;
      downloadMs += Ms(*tomeSeen - start).count();
      installMs += Ms(end - *tomeSeen).count();
      ++phasesSeen;
    }
    if (taskState != 1004) {
      state.SkipWithError(("the install failed: " + body).c_str());
      break;
    }
    bytes = FolderBytes(target);
    fs::remove_all(target);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  if (phasesSeen > 0) {
    state.counters["download_ms"] = downloadMs / phasesSeen;
    state.counters["install_ms"] = installMs / phasesSeen;
  }
}
BENCHMARK(BM_VedevInstallsTheDemo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A reference: `command` (given the archive's URL and a fresh folder) puts the game's files in
// the folder's "game".
template <typename Command>
void RunReference(benchmark::State& state, const Command& command) {
  Demo& demo = TheDemo();
  if (!demo.ready) {
    state.SkipWithError(("the maker did not start: " + demo.error).c_str());
    return;
  }
  const Maker::DemoDataSet& made = demo.maker->DataSet();
  const std::string url = demo.maker->WebUrl(made.VersionPath() + "game.tar");
  const fs::path folder = demo.folder + "/reference";
  uint64_t bytes = 0;
  for (auto _ : state) {
    fs::create_directories(folder / "game");
    if (std::system(command(url, folder).c_str()) != 0) {
      state.SkipWithError("curl or tar failed");
      break;
    }
    state.PauseTiming();
    bytes = FolderBytes(folder / "game");
    fs::remove_all(folder);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}

// The archive fetched into a file, then extracted: the bytes written twice.
void BM_CurlThenTarOfTheSameFiles(benchmark::State& state) {
  RunReference(state, [](const std::string& url, const fs::path& folder) {
    return "curl -s -f -o '" + (folder / "game.tar").string() + "' '" + url + "' && tar -xf '" +
           (folder / "game.tar").string() + "' -C '" + (folder / "game").string() + "'";
  });
}
BENCHMARK(BM_CurlThenTarOfTheSameFiles)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The same archive piped from curl into tar: the game's files are the only bytes written.
void BM_CurlPipedIntoTar(benchmark::State& state) {
  RunReference(state, [](const std::string& url, const fs::path& folder) {
    // pipefail: a failed fetch fails the run even when tar takes what came.
    return "bash -o pipefail -c \"curl -s -f '" + url + "' | tar -xf - -C '" +
           (folder / "game").string() + "'\"";
  });
}
BENCHMARK(BM_CurlPipedIntoTar)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The floor of a second write: the data set's bytes written from memory into a new file of the
// demo's folder (the same file system as the install), then synced when the argument is 1.
void BM_WriteTheBytesAgain(benchmark::State& state) {
  Demo& demo = TheDemo();
  if (!demo.ready) {
    state.SkipWithError(("the maker did not start: " + demo.error).c_str());
    return;
  }
  const bool sync = state.range(0) != 0;
  const std::string path = demo.folder + "/again.bin";
  std::vector<char> chunk(4u << 20, 'q');
  for (auto _ : state) {
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool written = file >= 0;
    for (uint64_t done = 0; written && done < kDataBytes; done += chunk.size()) {
      written = write(file, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size());
    }
    if (written && sync) written = fsync(file) == 0;
    if (file >= 0) close(file);
    state.PauseTiming();
    unlink(path.c_str());
    state.ResumeTiming();
    if (!written) {
      state.SkipWithError("the file could not be written");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(kDataBytes) * state.iterations());
}
BENCHMARK(BM_WriteTheBytesAgain)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
