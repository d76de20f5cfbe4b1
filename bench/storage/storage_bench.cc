// Block writes into a partial data file beside plain positioned writes of the same bytes, and
// presence queries beside a plain word-at-a-time test of the same bits (the reference) and a
// bit-by-bit one (what a naive check costs).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "archive/Packages/Storage/PartialFile.h"
#include "archive/Packages/Storage/Preallocate.h"
#include "core/System/File/File.h"

namespace {

constexpr int32_t kBlock = 16384;
constexpr int kBlocks = 1024;  // 16 MiB

std::string TempFolder() {
  char pattern[] = "/tmp/quillmar-storage-bench-XXXXXX";
  return mkdtemp(pattern) != nullptr ? pattern : "/tmp";
}

// A partial data file of kBlocks blocks in a fresh folder, removed with the object.
struct BenchFile {
  BenchFile() : folder(TempFolder()), path(folder + "/data") {
    Quillmar::Storage::InstallPreallocator();
    Quillmar::File::StackRef stack;
    Quillmar::File::GetStack(stack);
    file = Quillmar::Storage::PartialFile::Open(stack, path.c_str(), uint64_t{kBlock} * kBlocks, 1,
                                                nullptr, kBlock);
  }
  ~BenchFile() {
    file.reset();
    unlink(path.c_str());
    rmdir(folder.c_str());
  }
  std::string folder;
  std::string path;
  std::unique_ptr<Quillmar::Storage::PartialFile> file;
};

void BM_PartialFileWriteBlocks(benchmark::State& state) {
  BenchFile bench;
  auto* file = bench.file.get();
  std::vector<char> block(kBlock, 'x');
  int next = 0;
  for (auto _ : state) {
    file->WriteBlocks(block.data(), int64_t{next} * kBlock, kBlock);
    next = (next + 1) % kBlocks;
  }
  state.SetBytesProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_PartialFileWriteBlocks);

void BM_PlainPwriteReference(benchmark::State& state) {
  const std::string folder = TempFolder();
  const std::string path = folder + "/plain";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
  std::vector<char> block(kBlock, 'x');
  int next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pwrite(fd, block.data(), kBlock, off_t{next} * kBlock));
    next = (next + 1) % kBlocks;
  }
  state.SetBytesProcessed(state.iterations() * kBlock);
  close(fd);
  unlink(path.c_str());
  rmdir(folder.c_str());
}
BENCHMARK(BM_PlainPwriteReference);

void BM_IsRangePresent(benchmark::State& state) {
  BenchFile bench;
  auto* file = bench.file.get();
  file->MarkRangePresent(0, kBlock * (kBlocks - 1));
  // The range is read anew each round, as in the reference below: the file's test is inline
  // where the caller holds the file's own type, and must not see a range fixed at compile time.
  int64_t offset = 0;
  int64_t length = int64_t{kBlock} * (kBlocks - 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(offset);
    benchmark::DoNotOptimize(length);
    benchmark::DoNotOptimize(file->IsRangePresent(offset, length));
  }
  state.SetItemsProcessed(state.iterations() * (kBlocks - 1));
}
BENCHMARK(BM_IsRangePresent);

void BM_PlainBitTestReference(benchmark::State& state) {
  std::vector<uint8_t> bits(kBlocks / 8, 0xFF);
  for (auto _ : state) {
    bool all = true;
    for (int b = 0; b < kBlocks - 1; ++b) all &= ((bits[b >> 3] >> (b & 7)) & 1) != 0;
    benchmark::DoNotOptimize(all);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * (kBlocks - 1));
}
BENCHMARK(BM_PlainBitTestReference);

// The reference of BM_IsRangePresent: the same bits as 64-bit words, the first and last word
// under their edge masks and each whole word between compared with all ones until one is not.
// The range is read anew each round, as the file's test gets it: a range the compiler could see
// would let it unroll the loop into a fixed row of compares, which no caller with a range of
// its own can have.
void BM_PlainWordTestReference(benchmark::State& state) {
  std::vector<uint64_t> words((kBlocks + 63) / 64, ~uint64_t{0});
  uint32_t first = 0;
  uint32_t last = kBlocks - 2;
  for (auto _ : state) {
    const uint64_t* bits = words.data();
    benchmark::DoNotOptimize(bits);
    benchmark::DoNotOptimize(first);
    benchmark::DoNotOptimize(last);
    uint32_t word = first / 64;
    const uint32_t lastWord = last / 64;
    const uint64_t head = ~uint64_t{0} << (first % 64);
    const uint64_t tail = ~uint64_t{0} >> (63 - last % 64);
    bool all;
    if (word == lastWord) {
      all = (bits[word] & head & tail) == (head & tail);
    } else {
      all = (bits[word] & head) == head;
      for (++word; all && word < lastWord; ++word) all = bits[word] == ~uint64_t{0};
      all = all && (bits[lastWord] & tail) == tail;
    }
    benchmark::DoNotOptimize(all);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * (kBlocks - 1));
}
BENCHMARK(BM_PlainWordTestReference);

}  // namespace
