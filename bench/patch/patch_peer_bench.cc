// Applying a patch of 64 MiB files beside Debian's bspatch on the same inputs. The difference has
// the shape bsdiff gives a reworked file (blocks of the old file moved and lightly changed, new
// bytes between them); it is written once in the program's own file format (bzip2 blocks) for
// bspatch, and turned into our layout (packed with zero runs, "BSD0", as a stored patch is) for
// the library. Each side runs as a process of its own from files to a file, so that its time and
// its peak memory (the "peak_rss_mib" counter, the side's maximum resident size) are measured
// alike; our apply from memory is timed on its own as well. A process's peak counts the memory
// of the process it was forked from, so each side is started by a small launcher (this program
// run again before it builds anything) and its peak is the launcher's report of it.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "archive/Packages/Util/Patch/Patch.h"
#include "archive/Packages/Util/Patch/testing/BsdiffPeer.h"
#include "archive/Packages/Util/Patch/testing/PatchBytes.h"
#include "bench/ScopedFolder.h"

namespace {

namespace T = Quillmar::Patch::Testing;
using T::ByteVector;

constexpr uint32_t kSize = 64u << 20;

struct Inputs {
  Inputs() : scoped("patch_peer_bench"), folder(scoped.Path()) {}
  Bench::ScopedFolder scoped;  // removed at the end of the run
  std::string folder;
  ByteVector old, fresh;
  ByteVector ours;  // the chunked "BSD0" patch
};

// Zero runs of up to 128 and literal runs of up to 128, behind the unpacked size.
ByteVector PackZeroRuns(const ByteVector& plain) {
  T::Bytes b;
  b.U32(static_cast<uint32_t>(plain.size()));
  size_t at = 0;
  while (at < plain.size()) {
    size_t zeros = 0;
    while (at + zeros < plain.size() && zeros < 128 && plain[at + zeros] == 0) ++zeros;
    if (zeros >= 2 || (zeros == 1 && at + 1 == plain.size())) {
      b.U8(static_cast<uint8_t>(zeros - 1));
      at += zeros;
      continue;
    }
    size_t literal = 0;
    while (at + literal < plain.size() && literal < 128 &&
           !(plain[at + literal] == 0 && at + literal + 1 < plain.size() &&
             plain[at + literal + 1] == 0)) {
      ++literal;
    }
    b.U8(static_cast<uint8_t>(0x80 | (literal - 1)));
    b.Raw(ByteVector(plain.begin() + static_cast<long>(at),
                     plain.begin() + static_cast<long>(at + literal)));
    at += literal;
  }
  return b.Get();
}

bool WriteFile(const std::string& path, const ByteVector& bytes) {
  return T::WritePeerFile(path, bytes);
}

const Inputs& GetInputs() {
  static const std::unique_ptr<Inputs> inputs = [] {
    auto in = std::make_unique<Inputs>();
    std::mt19937 random(2026);
    in->old.resize(kSize);
    for (uint8_t& b : in->old) b = static_cast<uint8_t>("game data sectors "[random() % 18]);
    ByteVector file;
    T::ReworkLikePeer(in->old, 2026, &in->fresh, &file);
    const auto ours = T::ConvertPeerDifference(file);
    if (!ours) std::abort();
    in->ours = T::Chunked(kSize, static_cast<uint32_t>(in->fresh.size()), T::MD5Of(in->old),
                          T::MD5Of(in->fresh), "BSD0", PackZeroRuns(*ours));
    if (!WriteFile(in->folder + "/old", in->old) || !WriteFile(in->folder + "/peer.diff", file) ||
        !WriteFile(in->folder + "/ours.patch", in->ours)) {
      std::abort();
    }
    return in;
  }();
  return *inputs;
}

constexpr const char* kChildFolder = "PATCH_PEER_BENCH_APPLY";
constexpr const char* kLaunch = "PATCH_PEER_BENCH_LAUNCH";

// The launcher (this program with kLaunch set, before main): runs the side named by the rest of
// its arguments, waits for it and writes the side's peak resident size in KiB and its run time
// in seconds to standard output; exits 0 when the side succeeded. Small itself, so that the
// side's peak is its own.
[[noreturn]] void Launch(char** argv) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t side = fork();
  if (side == 0) {
    unsetenv(kLaunch);
    dup2(STDERR_FILENO, STDOUT_FILENO);  // standard output carries the report
    execvp(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  rusage usage = {};
  if (side < 0 || wait4(side, &status, 0, &usage) != side) _exit(1);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%ld %.9f\n", usage.ru_maxrss, seconds);
  std::fflush(stdout);
  _exit(WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1);
}

struct SideRun {
  double peakMib = -1;  // -1: the side failed
  double seconds = 0;
};

// Runs `argv` (with `environment` set) through the launcher.
SideRun Measured(std::vector<std::string> argv, const std::string& environment = {}) {
  int out[2];
  if (pipe(out) != 0) return SideRun{};
  const pid_t launcher = fork();
  if (launcher == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    setenv(kLaunch, "1", 1);
    if (!environment.empty()) putenv(const_cast<char*>(environment.c_str()));
    std::vector<char*> args;
    args.push_back(const_cast<char*>("patch_peer_bench"));
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    execv("/proc/self/exe", args.data());
    _exit(127);
  }
  close(out[1]);
  std::string report;
  char buffer[64];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
  close(out[0]);
  int status = 0;
  long peakKib = 0;
  SideRun run;
  if (launcher < 0 || waitpid(launcher, &status, 0) != launcher || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0 ||
      std::sscanf(report.c_str(), "%ld %lf", &peakKib, &run.seconds) != 2) {
    return SideRun{};
  }
  run.peakMib = static_cast<double>(peakKib) / 1024.0;
  return run;
}

// Our side as a process of its own (this program run again with the folder in the environment):
// reads the old file and our patch, applies it, writes the new file.
bool ApplyFromFiles(const std::string& folder) {
  const ByteVector old = T::ReadPeerFile(folder + "/old");
  const ByteVector patch = T::ReadPeerFile(folder + "/ours.patch");
  const std::unique_ptr<Quillmar::Patch::Patch> parsed =
      Quillmar::Patch::OpenFromMemory(patch.data(), static_cast<uint32_t>(patch.size()));
  if (!parsed) return false;
  ByteVector target(parsed->GetTargetSize());
  return parsed->Apply(old.data(), static_cast<uint32_t>(old.size()), target.data(),
                       static_cast<uint32_t>(target.size())) &&
         WriteFile(folder + "/ours.new", target);
}

// Before the benchmark's main, with the program's arguments (glibc hands them to the
// constructors of the program): a launcher only launches, our side's process only applies.
__attribute__((constructor)) void RunAsChild(int argc, char** argv, char**) {
  if (std::getenv(kLaunch) != nullptr && argc > 1) Launch(argv + 1);
  if (const char* folder = std::getenv(kChildFolder)) _exit(ApplyFromFiles(folder) ? 0 : 1);
}

// Times a side run as a process of its own that writes `output`, which must be the new file;
// its peak memory goes to the "peak_rss_mib" counter.
void FromFiles(benchmark::State& state, const std::vector<std::string>& argv,
               const std::string& environment, const std::string& output) {
  const Inputs& in = GetInputs();
  double peak = 0;
  for (auto _ : state) {
    const SideRun run = Measured(argv, environment);
    peak = run.peakMib;
    if (peak < 0) {
      state.SkipWithError("the patch was not applied");
      break;
    }
    state.SetIterationTime(run.seconds);
  }
  if (T::ReadPeerFile(output) != in.fresh) state.SkipWithError("wrong target");
  state.counters["peak_rss_mib"] = peak;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}

void BM_OursFromFiles(benchmark::State& state) {
  const Inputs& in = GetInputs();
  FromFiles(state, {"/proc/self/exe"}, std::string(kChildFolder) + "=" + in.folder,
            in.folder + "/ours.new");
}

void BM_BspatchFromFiles(benchmark::State& state) {
  const Inputs& in = GetInputs();
  FromFiles(state,
            {"bspatch", in.folder + "/old", in.folder + "/peer.new", in.folder + "/peer.diff"}, {},
            in.folder + "/peer.new");
}

void BM_OursInMemory(benchmark::State& state) {
  const Inputs& in = GetInputs();
  ByteVector target(in.fresh.size());
  for (auto _ : state) {
    if (!Quillmar::Patch::ApplyFromMemory(in.ours.data(), static_cast<uint32_t>(in.ours.size()),
                                          target.data(), static_cast<uint32_t>(target.size()),
                                          in.old.data(), kSize, 0)) {
      state.SkipWithError("apply failed");
    }
    benchmark::DoNotOptimize(target.data());
  }
  if (target != in.fresh) state.SkipWithError("wrong target");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}

BENCHMARK(BM_OursFromFiles)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_BspatchFromFiles)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_OursInMemory)->Unit(benchmark::kMillisecond);

}  // namespace
