// Writing compressed files into an archive (sectors of 16384 bytes, zlib) beside the same work
// done by hand: zlib's compress2 per sector and pwrite of the results into a plain file. One
// file of 4 MiB, and 256 MiB of files: three of 64 MiB and 4096 of 16 KiB.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/Packages/Kavex/KFile.h"

namespace {

constexpr size_t kFileSize = 4 << 20;
constexpr size_t kSector = 16384;

std::vector<uint8_t> Contents() {
  std::vector<uint8_t> b(kFileSize);
  uint32_t x = 12345;
  for (size_t i = 0; i < b.size(); ++i) {
    x = x * 1103515245u + 12345u;
    b[i] = static_cast<uint8_t>("sectors of game data "[i % 21] + ((x >> 30) & 1));
  }
  return b;
}

std::string TempFolder() {
  char pattern[] = "/tmp/kavex_write_bench_XXXXXX";
  return mkdtemp(pattern) != nullptr ? pattern : "/tmp";
}

void BM_ArchiveWriteCompressed(benchmark::State& state) {
  const std::vector<uint8_t> data = Contents();
  const std::string folder = TempFolder();
  int round = 0;
  for (auto _ : state) {
    const std::string path = folder + "/a" + std::to_string(round++) + ".kvx";
    uint64_t archive = 0;
    KFileCreateArchiveParams params;
    KFileInitCreateArchiveParams(&params);
    if (!KFileCreateArchive(path.c_str(), &archive, &params)) state.SkipWithError("create");
    KFileHandle file = nullptr;
    KFileCreateFile(archive, "data.bin", kFileSize, 0x200, &file);
    for (size_t at = 0; at < data.size(); at += 65536)
      KFileWriteFile(file, data.data() + at, 65536);
    KFileCloseFile(file);
    KFileCloseArchive(archive);
    unlink(path.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_ArchiveWriteCompressed)->Unit(benchmark::kMillisecond);

void BM_ZlibSectorsAndPwrite(benchmark::State& state) {
  const std::vector<uint8_t> data = Contents();
  const std::string folder = TempFolder();
  std::vector<uint8_t> out(compressBound(kSector) + 1);
  int round = 0;
  for (auto _ : state) {
    const std::string path = folder + "/p" + std::to_string(round++) + ".bin";
    const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0644);
    off_t position = 0;
    for (size_t at = 0; at < data.size(); at += kSector) {
      uLongf length = static_cast<uLongf>(out.size() - 1);
      compress2(out.data() + 1, &length, data.data() + at, kSector, Z_DEFAULT_COMPRESSION);
      out[0] = 2;
      position += pwrite(fd, out.data(), length + 1, position);
    }
    close(fd);
    unlink(path.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_ZlibSectorsAndPwrite)->Unit(benchmark::kMillisecond);

// ---- 256 MiB of files ----
constexpr size_t kLargeFiles = 3;
constexpr size_t kLargeSize = 64 << 20;
constexpr size_t kSmallFiles = 4096;
constexpr size_t kSmallSize = 16 << 10;
constexpr size_t kAllBytes = kLargeFiles * kLargeSize + kSmallFiles * kSmallSize;

const std::vector<std::vector<uint8_t>>& ManyFiles() {
  static const auto* files = [] {
    auto* out = new std::vector<std::vector<uint8_t>>;
    uint32_t x = 777;
    auto fill = [&x](size_t size) {
      std::vector<uint8_t> b(size);
      for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = static_cast<uint8_t>("sectors of game data "[i % 21] + ((x >> 29) & 3));
      }
      return b;
    };
    for (size_t i = 0; i < kLargeFiles; ++i) out->push_back(fill(kLargeSize));
    for (size_t i = 0; i < kSmallFiles; ++i) out->push_back(fill(kSmallSize));
    return out;
  }();
  return *files;
}

void BM_Archive256MiB(benchmark::State& state) {
  const auto& files = ManyFiles();
  const std::string folder = TempFolder();
  int round = 0;
  for (auto _ : state) {
    const std::string path = folder + "/m" + std::to_string(round++) + ".kvx";
    uint64_t archive = 0;
    KFileCreateArchiveParams params;
    KFileInitCreateArchiveParams(&params);
    if (!KFileCreateArchive(path.c_str(), &archive, &params)) state.SkipWithError("create");
    for (size_t i = 0; i < files.size(); ++i) {
      const std::vector<uint8_t>& data = files[i];
      KFileHandle file = nullptr;
      const std::string name = "data\\f" + std::to_string(i);
      if (!KFileCreateFile(archive, name.c_str(), static_cast<uint32_t>(data.size()), 0x200,
                           &file)) {
        state.SkipWithError("create file");
        break;
      }
      for (size_t at = 0; at < data.size(); at += 65536) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(65536, data.size() - at));
        KFileWriteFile(file, data.data() + at, n);
      }
      KFileCloseFile(file);
    }
    if (!KFileCloseArchive(archive)) state.SkipWithError("close");
    unlink(path.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kAllBytes));
}
BENCHMARK(BM_Archive256MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZlibSectorsAndPwrite256MiB(benchmark::State& state) {
  const auto& files = ManyFiles();
  const std::string folder = TempFolder();
  std::vector<uint8_t> out(compressBound(kSector) + 1);
  int round = 0;
  for (auto _ : state) {
    const std::string path = folder + "/q" + std::to_string(round++) + ".bin";
    const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0644);
    off_t position = 0;
    for (const std::vector<uint8_t>& data : files) {
      for (size_t at = 0; at < data.size(); at += kSector) {
        const size_t n = std::min(kSector, data.size() - at);
        uLongf length = static_cast<uLongf>(out.size() - 1);
        compress2(out.data() + 1, &length, data.data() + at, n, Z_DEFAULT_COMPRESSION);
        out[0] = 2;
        position += pwrite(fd, out.data(), length + 1, position);
      }
    }
    close(fd);
    unlink(path.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kAllBytes));
}
BENCHMARK(BM_ZlibSectorsAndPwrite256MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
