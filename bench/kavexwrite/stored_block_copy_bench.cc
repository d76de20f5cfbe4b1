// Filling a streamed archive's blocks from another archive that holds the same files, the two
// ways a fill takes: each source block copied as it stands (read, checked against its raw-chunk
// MD5s, the target's MD5s behind it) beside each file decoded and encoded again for its place
// (read and decoded, then encoded as the target's writer would, MD5s behind it). Both archives are
// laid out as the maker lays streamed archives out: version-3 tables, sectors of 16384 bytes,
// raw-chunk MD5s of 16384 bytes, zlib. 64 files of 1 MiB; the blocks stay in memory (the write
// that follows is the same either way). The migration cases take the files from a source of the
// older format (classic tables, no raw-chunk MD5s: its blocks are checked by their sector
// checksums), as a migration from a game's old archive does.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KFileWrite.h"
#include "bench/ScopedFolder.h"

namespace {

constexpr int kFiles = 64;
constexpr uint32_t kFileBytes = 1u << 20;

// Game-data-like bytes: a short text with two random bits per byte.
std::vector<uint8_t> Contents(size_t size, uint32_t* x) {
  std::vector<uint8_t> b(size);
  for (size_t i = 0; i < size; ++i) {
    *x = *x * 1103515245u + 12345u;
    b[i] = static_cast<uint8_t>("sectors of game data "[i % 21] + ((*x >> 29) & 3));
  }
  return b;
}

std::string NameOf(int i) { return "Data\\file" + std::to_string(i) + ".bin"; }

// The archive of the files at `path`; `padding` bytes of another file first, so that the files
// lie elsewhere than in an archive without it. `streamed`: in the streamed archives' format, else
// in the older one.
bool Write(const std::string& path, size_t padding, bool streamed = true) {
  KFileCreateArchiveParams params;
  KFileInitCreateArchiveParams(&params);
  if (streamed) {
    params.settings.forceVersion3 = 1;
    params.settings.rawChunkSize = 16384;
  }
  uint64_t writer = 0;
  if (!KFileCreateArchive(path.c_str(), &writer, &params)) return false;
  uint32_t x = 4242;
  bool ok = true;
  const auto add = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    KFileHandle file = nullptr;
    ok = ok && KFileCreateFile(writer, name.c_str(), static_cast<uint32_t>(bytes.size()), 0x200,
                               &file) &&
         KFileWriteFile(file, bytes.data(), static_cast<uint32_t>(bytes.size()));
    KFileCloseFile(file);
  };
  uint32_t y = 99;
  if (padding != 0) add("Data\\first.bin", Contents(padding, &y));
  for (int i = 0; i < kFiles; ++i) add(NameOf(i), Contents(kFileBytes, &x));
  return KFileCloseArchive(writer) && ok;
}

struct Scene {
  Bench::ScopedFolder folder{"stored_block_copy_bench"};
  uint64_t source = 0;
  uint64_t target = 0;
  std::vector<uint64_t> places;
  bool ok = false;

  explicit Scene(bool oldSource) {
    const std::string from = folder.Path() + "/source.kvx";
    const std::string to = folder.Path() + "/target.kvx";
    if (!Write(from, 20000, !oldSource) || !Write(to, 0) || !KFileOpenArchive(from.c_str(), 0, 0, &source) ||
        !KFileOpenArchive(to.c_str(), 0, 0, &target)) {
      return;
    }
    for (int i = 0; i < kFiles; ++i) {
      KFileHandle file = nullptr;
      if (!KFileOpenFile(target, NameOf(i).c_str(), 0, &file)) return;
      places.push_back(static_cast<uint64_t>(KFileGetFileDataPosition(file)));
      KFileCloseFile(file);
    }
    ok = true;
  }
  ~Scene() {
    if (source != 0) KFileCloseArchive(source);
    if (target != 0) KFileCloseArchive(target);
  }
};

template <typename Fill>
void FillBlocks(benchmark::State& state, Fill fill, bool oldSource = false) {
  Scene scene(oldSource);
  if (!scene.ok) {
    state.SkipWithError("the archives could not be made");
    return;
  }
  std::vector<uint8_t> block;
  for (auto _ : state) {
    for (int i = 0; i < kFiles; ++i) {
      KFileHandle file = nullptr;
      const std::string name = NameOf(i);
      if (!KFileOpenFile(scene.source, name.c_str(), 0, &file) ||
          !fill(scene, file, name, scene.places[static_cast<size_t>(i)], &block)) {
        KFileCloseFile(file);
        state.SkipWithError("a block could not be filled");
        return;
      }
      KFileCloseFile(file);
      benchmark::DoNotOptimize(block.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kFiles} * kFileBytes);
}

bool CopyBlock(Scene& scene, KFileHandle file, const std::string& name, uint64_t place,
               std::vector<uint8_t>* block) {
  return KFileCopyStoredBlock(file, scene.target, name.c_str(), place, true, block);
}

void BM_StoredBlockCopied(benchmark::State& state) { FillBlocks(state, &CopyBlock); }
void BM_MigrationBlockCopied(benchmark::State& state) { FillBlocks(state, &CopyBlock, true); }

void DecodeAndEncode(benchmark::State& state, bool oldSource) {
  std::vector<uint8_t> contents(kFileBytes);
  FillBlocks(state, [&contents](Scene& scene, KFileHandle file, const std::string& name,
                                uint64_t place, std::vector<uint8_t>* block) {
    uint32_t read = 0;
    KFileHandle placed = nullptr;
    if (!KFileReadFile(file, contents.data(), kFileBytes, &read) || read != kFileBytes ||
        !KFileOpenFile(scene.target, name.c_str(), 0, &placed)) {
      return false;
    }
    const uint32_t flags = KFileGetFileFlags(placed);
    KFileCloseFile(placed);
    return KFileEncodeStoredBlock(scene.target, name.c_str(), place, flags, contents.data(),
                                  kFileBytes, true, block);
  }, oldSource);
}

void BM_DecodedAndEncoded(benchmark::State& state) { DecodeAndEncode(state, false); }
void BM_MigrationDecodedAndEncoded(benchmark::State& state) { DecodeAndEncode(state, true); }

}  // namespace

BENCHMARK(BM_StoredBlockCopied)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodedAndEncoded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MigrationBlockCopied)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MigrationDecodedAndEncoded)->Unit(benchmark::kMillisecond);
