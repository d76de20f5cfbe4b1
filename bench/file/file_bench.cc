// Sequential and random reads and writes through the file stack, beside plain pread/pwrite on
// the same file. The two forms of each pattern move the same bytes at the same offsets.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/System/File/File.h"

namespace {

constexpr int64_t kFileSize = 64 << 20;

// One 64 MiB file in the temporary folder, made once for the whole run (page cache warm).
const std::string& BenchFile() {
  // Never destroyed, so the clean-up at exit can still read it.
  static const std::string* path = [] {
    char pattern[] = "/tmp/quillmar-file-bench-XXXXXX";
    const int fd = mkstemp(pattern);
    std::vector<char> block(1 << 20, 'q');
    for (int64_t done = 0; done < kFileSize; done += static_cast<int64_t>(block.size())) {
      if (pwrite(fd, block.data(), block.size(), done) < 0) abort();
    }
    close(fd);
    return new std::string(pattern);
  }();
  return *path;
}

std::vector<int64_t> Offsets(bool random, uint32_t blockSize) {
  const int64_t blocks = kFileSize / blockSize;
  std::vector<int64_t> offsets(static_cast<size_t>(blocks));
  for (int64_t i = 0; i < blocks; ++i) offsets[static_cast<size_t>(i)] = i * blockSize;
  if (random) std::shuffle(offsets.begin(), offsets.end(), std::mt19937(42));
  return offsets;
}

template <bool kWrite, bool kRandom>
void ThroughStack(benchmark::State& state) {
  const auto blockSize = static_cast<uint32_t>(state.range(0));
  Quillmar::File::Handle* handle = nullptr;
  if (!Quillmar::File::Open(BenchFile().c_str(),
                            Quillmar::File::kModeRead | Quillmar::File::kModeWrite |
                                Quillmar::File::kModeExistingOnly,
                            &handle)) {
    state.SkipWithError("open failed");
    return;
  }
  std::vector<char> buffer(blockSize, 'w');
  const std::vector<int64_t> offsets = Offsets(kRandom, blockSize);
  size_t next = 0;
  for (auto _ : state) {
    uint32_t count = blockSize;
    const int64_t at = offsets[next++ % offsets.size()];
    const bool ok = kWrite ? Quillmar::File::WriteAt(handle, buffer.data(), at, &count, 0)
                           : Quillmar::File::ReadAt(handle, buffer.data(), at, &count, 0);
    if (!ok) state.SkipWithError("transfer failed");
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * blockSize);
  Quillmar::File::Close(handle);
}

template <bool kWrite, bool kRandom>
void PlainCalls(benchmark::State& state) {
  const auto blockSize = static_cast<uint32_t>(state.range(0));
  const int fd = open(BenchFile().c_str(), O_RDWR);
  if (fd < 0) {
    state.SkipWithError("open failed");
    return;
  }
  std::vector<char> buffer(blockSize, 'w');
  const std::vector<int64_t> offsets = Offsets(kRandom, blockSize);
  size_t next = 0;
  for (auto _ : state) {
    const int64_t at = offsets[next++ % offsets.size()];
    const ssize_t moved =
        kWrite ? pwrite(fd, buffer.data(), blockSize, at) : pread(fd, buffer.data(), blockSize, at);
    if (moved != static_cast<ssize_t>(blockSize)) state.SkipWithError("transfer failed");
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * blockSize);
  close(fd);
}

#define QM_FILE_BENCH(name, write, random)                                            \
  BENCHMARK(ThroughStack<write, random>)->Name("Stack/" name)->Arg(4096)->Arg(65536); \
  BENCHMARK(PlainCalls<write, random>)->Name("Plain/" name)->Arg(4096)->Arg(65536);

QM_FILE_BENCH("SequentialRead", false, false)
QM_FILE_BENCH("RandomRead", false, true)
QM_FILE_BENCH("SequentialWrite", true, false)
QM_FILE_BENCH("RandomWrite", true, true)

// Removes the file when the run ends.
struct Cleanup {
  ~Cleanup() { unlink(BenchFile().c_str()); }
} g_cleanup;

}  // namespace
