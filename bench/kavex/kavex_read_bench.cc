// Reading a 64 MiB file out of an archive through a file handle, beside the direct forms of the
// same work: a file stored in zlib sectors of 16 KiB beside pread of the same stored sectors from
// a plain file and inflating them with zlib, and a stored (uncompressed) file beside pread of the
// same bytes. Reads go in pieces of 1 MiB; the files stay in the page cache.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/testing/ReadFixture.h"

namespace {

namespace X = KavexFixture;

constexpr uint32_t kFileSize = 64u << 20;
constexpr uint32_t kSectorSize = 16384;
constexpr uint32_t kPiece = 1u << 20;

void Save(const std::string& path, const X::Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The archive (one zlib file, one stored file), and the stored sectors alone as a plain file.
struct Fixture {
  std::string dir;
  std::string archivePath;
  std::string sectorsPath;
  uint64_t storedPosition = 0;    // file position of the stored file's data
  std::vector<uint32_t> offsets;  // sector offset table of the zlib file (relative to its data)
  uint64_t archive = 0;

  Fixture() {
    char pattern[] = "/tmp/kavex_read_bench_XXXXXX";
    dir = mkdtemp(pattern);
    archivePath = dir + "/bench.kvx";
    sectorsPath = dir + "/sectors.bin";
    const X::Bytes content = X::Content(kFileSize, 3);
    X::SectorOptions o;
    o.sectorSize = kSectorSize;
    const X::Bytes zipped = X::SectorStored(content, o);
    const uint32_t count = (kFileSize - 1) / kSectorSize + 1;
    for (uint32_t i = 0; i <= count; ++i) offsets.push_back(X::Le32At(zipped, 4 * i));
    Save(sectorsPath, zipped);
    X::Classic c;
    X::AddFile(c, "zlib.bin", zipped, kFileSize, 0x80000200);
    X::AddFile(c, "stored.bin", content, kFileSize, 0x80000000);
    storedPosition = c.files[1].position + 44;
    X::Bytes bytes = c.Build();
    bytes[14] = 5;  // sectors of 512 << 5
    Save(archivePath, bytes);
    if (!KFileOpenArchive(archivePath.c_str(), 0, 0, &archive)) std::abort();
  }
  ~Fixture() {
    KFileCloseArchive(archive);
    std::remove(archivePath.c_str());
    std::remove(sectorsPath.c_str());
    rmdir(dir.c_str());
  }
};

Fixture& Get() {
  static Fixture fixture;
  return fixture;
}

void ReadThroughHandle(benchmark::State& state, const char* name) {
  Fixture& f = Get();
  KFileHandle file = nullptr;
  if (!KFileOpenFile(f.archive, name, 0, &file)) std::abort();
  std::vector<uint8_t> buffer(kPiece);
  for (auto _ : state) {
    KFileSetFilePointer(file, 0, 0);
    uint32_t n = 0;
    for (uint32_t done = 0; done < kFileSize; done += n) {
      if (!KFileReadFile(file, buffer.data(), kPiece, &n) || n == 0) std::abort();
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  KFileCloseFile(file);
  state.SetBytesProcessed(int64_t{state.iterations()} * kFileSize);
}

void BM_KavexReadZlibSectors(benchmark::State& state) {
  ReadThroughHandle(state, "zlib.bin");
}

// The same stored sectors: one pread per 1 MiB run of sectors, each sector inflated by zlib.
void BM_DirectInflateZlibSectors(benchmark::State& state) {
  Fixture& f = Get();
  const int fd = open(f.sectorsPath.c_str(), O_RDONLY);
  std::vector<uint8_t> stored(kPiece);
  std::vector<uint8_t> out(kPiece);
  const uint32_t perPiece = kPiece / kSectorSize;
  const uint32_t count = static_cast<uint32_t>(f.offsets.size() - 1);
  for (auto _ : state) {
    for (uint32_t first = 0; first < count; first += perPiece) {
      const uint32_t last = std::min(first + perPiece, count);
      const uint32_t length = f.offsets[last] - f.offsets[first];
      if (pread(fd, stored.data(), length, f.offsets[first]) != static_cast<ssize_t>(length)) {
        std::abort();
      }
      for (uint32_t i = first; i < last; ++i) {
        const uint8_t* sector = stored.data() + (f.offsets[i] - f.offsets[first]);
        const uint32_t size = f.offsets[i + 1] - f.offsets[i];
        uLongf produced = kSectorSize;
        uint8_t* target = out.data() + size_t{i - first} * kSectorSize;
        if (size == kSectorSize) {
          std::memcpy(target, sector, size);
        } else if (sector[0] != 2 || uncompress(target, &produced, sector + 1, size - 1) != Z_OK) {
          std::abort();
        }
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  close(fd);
  state.SetBytesProcessed(int64_t{state.iterations()} * kFileSize);
}

void BM_KavexReadStored(benchmark::State& state) {
  ReadThroughHandle(state, "stored.bin");
}

void BM_DirectPreadStored(benchmark::State& state) {
  Fixture& f = Get();
  const int fd = open(f.archivePath.c_str(), O_RDONLY);
  std::vector<uint8_t> buffer(kPiece);
  for (auto _ : state) {
    for (uint32_t done = 0; done < kFileSize; done += kPiece) {
      if (pread(fd, buffer.data(), kPiece, static_cast<off_t>(f.storedPosition + done)) !=
          static_cast<ssize_t>(kPiece)) {
        std::abort();
      }
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  close(fd);
  state.SetBytesProcessed(int64_t{state.iterations()} * kFileSize);
}

BENCHMARK(BM_KavexReadZlibSectors)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectInflateZlibSectors)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KavexReadStored)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectPreadStored)->Unit(benchmark::kMillisecond);

}  // namespace
