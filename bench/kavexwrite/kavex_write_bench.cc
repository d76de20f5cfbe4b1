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
#include "bench/ScopedFolder.h"

namespace {

using Files = std::vector<std::vector<uint8_t>>;

constexpr size_t kSector = 16384;

// Game-data-like bytes: a short text with two random bits per byte.
std::vector<uint8_t> Contents(size_t size, uint32_t* x) {
  std::vector<uint8_t> b(size);
  for (size_t i = 0; i < size; ++i) {
    *x = *x * 1103515245u + 12345u;
    b[i] = static_cast<uint8_t>("sectors of game data "[i % 21] + ((*x >> 29) & 3));
  }
  return b;
}

const Files& OneFile() {
  static const Files* files = [] {
    uint32_t x = 12345;
    return new Files{Contents(4 << 20, &x)};
  }();
  return *files;
}

const Files& ManyFiles() {
  static const Files* files = [] {
    auto* out = new Files;
    uint32_t x = 777;
    for (int i = 0; i < 3; ++i) out->push_back(Contents(64 << 20, &x));
    for (int i = 0; i < 4096; ++i) out->push_back(Contents(16 << 10, &x));
    return out;
  }();
  return *files;
}

int64_t TotalBytes(const Files& files) {
  int64_t total = 0;
  for (const auto& f : files) total += static_cast<int64_t>(f.size());
  return total;
}

// The files into a new archive, each compressed in sectors, written in pieces of 64 KiB.
void ArchiveWrite(benchmark::State& state, const Files& files) {
  const Bench::ScopedFolder scoped("kavex_write_bench");
  const std::string& folder = scoped.Path();
  int round = 0;
  for (auto _ : state) {
    const std::string path = folder + "/a" + std::to_string(round++) + ".kvx";
    uint64_t archive = 0;
    KFileCreateArchiveParams params;
    KFileInitCreateArchiveParams(&params);
    if (!KFileCreateArchive(path.c_str(), &archive, &params)) state.SkipWithError("create");
    for (size_t i = 0; i < files.size(); ++i) {
      const std::vector<uint8_t>& data = files[i];
      const std::string name = "data\\f" + std::to_string(i);
      KFileHandle file = nullptr;
      if (!KFileCreateFile(archive, name.c_str(), static_cast<uint32_t>(data.size()), 0x200,
                           &file)) {
        state.SkipWithError("create file");
        break;
      }
      for (size_t at = 0; at < data.size(); at += 65536) {
        KFileWriteFile(file, data.data() + at,
                       static_cast<uint32_t>(std::min<size_t>(65536, data.size() - at)));
      }
      KFileCloseFile(file);
    }
    if (!KFileCloseArchive(archive)) state.SkipWithError("close");
    unlink(path.c_str());
  }
  state.SetBytesProcessed(state.iterations() * TotalBytes(files));
}

// The same sectors compressed with compress2, a type byte in front, written with pwrite.
void ZlibSectorsAndPwrite(benchmark::State& state, const Files& files) {
  const Bench::ScopedFolder scoped("kavex_write_bench");
  const std::string& folder = scoped.Path();
  std::vector<uint8_t> out(compressBound(kSector) + 1);
  int round = 0;
  for (auto _ : state) {
    const std::string path = folder + "/p" + std::to_string(round++) + ".bin";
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
  state.SetBytesProcessed(state.iterations() * TotalBytes(files));
}

void BM_ArchiveWriteCompressed(benchmark::State& state) {
  ArchiveWrite(state, OneFile());
}
void BM_ZlibSectorsAndPwrite(benchmark::State& state) {
  ZlibSectorsAndPwrite(state, OneFile());
}
void BM_Archive256MiB(benchmark::State& state) {
  ArchiveWrite(state, ManyFiles());
}
void BM_ZlibSectorsAndPwrite256MiB(benchmark::State& state) {
  ZlibSectorsAndPwrite(state, ManyFiles());
}

BENCHMARK(BM_ArchiveWriteCompressed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibSectorsAndPwrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Archive256MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZlibSectorsAndPwrite256MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
