// Writing a compressed file into an archive (sectors of 16384 bytes, zlib) beside the same work
// done by hand: zlib's compress2 per sector and pwrite of the results into a plain file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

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

}  // namespace
