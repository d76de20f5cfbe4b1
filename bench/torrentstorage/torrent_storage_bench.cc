// Block writes into loose and streamed torrent files beside plain positioned writes of the same
// bytes, and the read-back of a ".part" file when a loose file is opened beside a plain read of its
// bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "agent/download/storage/LooseStorageFile.h"
#include "agent/download/storage/PartRecords.h"
#include "agent/download/storage/StorageFile.h"
#include "agent/download/storage/TagSet.h"
#include "archive/Packages/Storage/Preallocate.h"
#include "archive/Packages/Streaming/ChunkSize.h"

namespace {

using namespace Shared::BitTorrent;

constexpr int32_t kBlock = 16384;
constexpr int kBlocks = 1024;  // 16 MiB

std::string TempFolder() {
  char pattern[] = "/tmp/quillmar-torrent-bench-XXXXXX";
  return mkdtemp(pattern) != nullptr ? pattern : "/tmp";
}

void RemoveFolder(const std::string& folder) {
  const std::string command = "rm -rf '" + folder + "'";
  if (system(command.c_str()) != 0) return;
}

// One storage file of kBlocks blocks of the given type in a fresh folder.
struct BenchFile {
  explicit BenchFile(const std::string& type) : folder(TempFolder()) {
    Quillmar::Storage::InstallPreallocator();
    Quillmar::Streaming::SetChunkSize(kBlock);
    TorrentFileEntry entry;
    entry.path = folder + "/data";
    entry.size = uint64_t{kBlock} * kBlocks;
    entry.type = type;
    QlmStorageProgressCallback callback(nullptr, std::make_shared<TagSet>(), 0);
    file = CreateStorageFile(entry, &callback);
  }
  ~BenchFile() {
    file.reset();
    RemoveFolder(folder);
  }
  std::string folder;
  std::unique_ptr<StorageFile> file;
};

// Each pass writes the whole file once, then starts again on a fresh file.
void WriteBlocks(benchmark::State& state, const std::string& type) {
  std::vector<char> block(kBlock, 'x');
  auto bench = std::make_unique<BenchFile>(type);
  int next = 0;
  for (auto _ : state) {
    int32_t length = kBlock;
    benchmark::DoNotOptimize(
        bench->file->Write(uint64_t{kBlock} * static_cast<uint64_t>(next), block.data(), &length));
    if (++next == kBlocks) {
      state.PauseTiming();
      bench = std::make_unique<BenchFile>(type);
      next = 0;
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(state.iterations() * kBlock);
}

void BM_LooseBlockWrite(benchmark::State& state) {
  WriteBlocks(state, "loose");
}
BENCHMARK(BM_LooseBlockWrite);

void BM_StreamedBlockWrite(benchmark::State& state) {
  WriteBlocks(state, "streaming");
}
BENCHMARK(BM_StreamedBlockWrite);

// The reference: the same blocks written one after the other into a fresh plain file.
void BM_PlainWriteReference(benchmark::State& state) {
  const std::string folder = TempFolder();
  const std::string path = folder + "/plain";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  std::vector<char> block(kBlock, 'x');
  int next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pwrite(fd, block.data(), kBlock, off_t{next} * kBlock));
    if (++next == kBlocks) {
      state.PauseTiming();
      close(fd);
      unlink(path.c_str());
      fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
      next = 0;
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(state.iterations() * kBlock);
  close(fd);
  RemoveFolder(folder);
}
BENCHMARK(BM_PlainWriteReference);

// A ".part" of every block but the last, in reverse order.
std::string WritePart(const std::string& folder) {
  const std::string path = folder + "/data.part";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  std::vector<char> record(kPartHeaderSize + kBlock, 'y');
  for (int block = kBlocks - 2; block >= 0; --block) {
    EncodePartHeader(uint64_t{kBlock} * static_cast<uint64_t>(block), kBlock,
                     reinterpret_cast<uint8_t*>(record.data()));
    if (write(fd, record.data(), record.size()) != static_cast<ssize_t>(record.size())) break;
  }
  close(fd);
  return path;
}

void BM_LoosePartReadBack(benchmark::State& state) {
  const std::string folder = TempFolder();
  WritePart(folder);
  TorrentFileEntry entry;
  entry.path = folder + "/data";
  entry.size = uint64_t{kBlock} * kBlocks;
  for (auto _ : state) {
    LooseStorageFile file;
    benchmark::DoNotOptimize(file.Init(entry, nullptr));
  }
  state.SetItemsProcessed(state.iterations() * (kBlocks - 1));
  RemoveFolder(folder);
}
BENCHMARK(BM_LoosePartReadBack);

// The reference: reading the ".part" whole, as a reader that keeps nothing would.
void BM_PlainReadReference(benchmark::State& state) {
  const std::string folder = TempFolder();
  const std::string path = WritePart(folder);
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_RDONLY);
    while (read(fd, buffer.data(), buffer.size()) > 0) {
    }
    close(fd);
  }
  state.SetItemsProcessed(state.iterations() * (kBlocks - 1));
  RemoveFolder(folder);
}
BENCHMARK(BM_PlainReadReference);

}  // namespace
