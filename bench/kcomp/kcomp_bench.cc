// Decompression of 16 KiB sectors through the compression layer, beside the
// same payloads decoded by zlib, bzip2 and the LZMA SDK called directly.

#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <lzma/LzmaDec.h>
#include <zlib.h>

#include <cstdlib>
#include <vector>

#include "archive/Packages/Kavex/Compression/KComp.h"
#include "archive/Packages/Kavex/Compression/Lzma.h"
#include "archive/Packages/Kavex/Compression/testing/TestData.h"

namespace {

constexpr uint32_t kSectorSize = 16384;
constexpr int kSectors = 8;

using Buffer = std::vector<uint8_t>;

// Compressed sectors of one type: type byte then payload.
struct Sectors {
  std::vector<Buffer> packed;
};

// Packs the sectors on the first request for a type and keeps them for the rest of the process, so
// repeated calls of one benchmark function share the same input. The result refers into the
// vector: a later call with a new type may move its elements, so don't hold one reference across
// such a call. The cache has no lock and expects a single thread.
const Sectors& SectorsOf(uint8_t type) {
  static std::vector<std::pair<uint8_t, Sectors>> cache;
  for (auto& [t, s] : cache) {
    if (t == type) return s;
  }
  Sectors sectors;
  const Buffer all = KCompTest::Sparse(kSectorSize * kSectors);
  for (int i = 0; i < kSectors; ++i) {
    const Buffer sector(all.begin() + i * kSectorSize, all.begin() + (i + 1) * kSectorSize);
    Buffer out(kSectorSize);
    uint32_t length = kSectorSize;
    uint8_t needsChecksum = 0;
    const System_KComp::CompressionMethod method{type, 0};
    // The direct decoders skip the type byte and assume its format, so a sector that came back
    // under another type has to end the run here.
    if (!System_KComp::Compress(out.data(), &length, &needsChecksum, sector.data(), kSectorSize, 1,
                                &method) ||
        out[0] != type) {
      std::abort();
    }
    // The trimmed size later serves as the exact input length, type byte included.
    out.resize(length);
    sectors.packed.push_back(out);
  }
  cache.emplace_back(type, sectors);
  return cache.back().second;
}

template <typename Decode>
void Run(benchmark::State& state, uint8_t type, Decode decode) {
  const Sectors& sectors = SectorsOf(type);
  Buffer out(kSectorSize);
  size_t next = 0;
  for (auto _ : state) {
    // Cycles through the packed sectors: passes 0 to 7 take each once, pass 8 starts again at
    // sector 0.
    const Buffer& p = sectors.packed[next++ % kSectors];
    if (!decode(out.data(), p.data(), static_cast<uint32_t>(p.size()))) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  // Counts unpacked bytes, so methods with different packed sizes compare directly: 10 passes are
  // 163840 bytes.
  state.SetBytesProcessed(int64_t(state.iterations()) * kSectorSize);
}

bool Layer(uint8_t* out, const uint8_t* in, uint32_t length) {
  uint32_t produced = kSectorSize;
  return System_KComp::Decompress(out, &produced, in, length) && produced == kSectorSize;
}

bool DirectZlib(uint8_t* out, const uint8_t* in, uint32_t length) {
  uLongf produced = kSectorSize;
  // The type byte is not part of the zlib stream, so both pointer and length step over it: 100
  // packed bytes leave 99.
  return uncompress(out, &produced, in + 1, length - 1) == Z_OK && produced == kSectorSize;
}

bool DirectBzip2(uint8_t* out, const uint8_t* in, uint32_t length) {
  unsigned int produced = kSectorSize;
  return BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out), &produced,
                                    const_cast<char*>(reinterpret_cast<const char*>(in + 1)),
                                    length - 1, 0, 0) == BZ_OK &&
         produced == kSectorSize;
}

// LzmaDecode allocates its probability table through these two on each call, so the direct LZMA
// figure includes that heap work.
void* HeapAlloc(void*, size_t size) {
  return std::malloc(size);
}
void HeapFree(void*, void* block) {
  std::free(block);
}

bool DirectLzma(uint8_t* out, const uint8_t* in, uint32_t length) {
  ISzAlloc alloc{HeapAlloc, HeapFree};
  SizeT produced = kSectorSize;
  // A packed sector is the type byte, a header of kLzmaHeaderSize bytes, then the raw stream. The
  // coder properties start at the header's second byte, hence in + 2 below.
  SizeT streamLength = length - 1 - System_KComp::kLzmaHeaderSize;
  ELzmaStatus status;
  // LZMA_FINISH_ANY lets decoding stop once the output is full, with no end mark required; the
  // size check catches a short result.
  return LzmaDecode(out, &produced, in + 1 + System_KComp::kLzmaHeaderSize, &streamLength, in + 2,
                    LZMA_PROPS_SIZE, LZMA_FINISH_ANY, &status, &alloc) == SZ_OK &&
         produced == kSectorSize;
}

void BM_Layer_Zlib(benchmark::State& s) {
  Run(s, System_KComp::kTypeZlib, Layer);
}
void BM_Direct_Zlib(benchmark::State& s) {
  Run(s, System_KComp::kTypeZlib, DirectZlib);
}
void BM_Layer_Bzip2(benchmark::State& s) {
  Run(s, System_KComp::kTypeBzip2, Layer);
}
void BM_Direct_Bzip2(benchmark::State& s) {
  Run(s, System_KComp::kTypeBzip2, DirectBzip2);
}
void BM_Layer_Lzma(benchmark::State& s) {
  Run(s, System_KComp::kTypeLzma, Layer);
}
void BM_Direct_Lzma(benchmark::State& s) {
  Run(s, System_KComp::kTypeLzma, DirectLzma);
}
void BM_Layer_Sparse(benchmark::State& s) {
  Run(s, System_KComp::kTypeSparse, Layer);
}
void BM_Layer_SparseZlib(benchmark::State& s) {
  Run(s, System_KComp::kTypeSparseZlib, Layer);
}

BENCHMARK(BM_Layer_Zlib);
BENCHMARK(BM_Direct_Zlib);
BENCHMARK(BM_Layer_Bzip2);
BENCHMARK(BM_Direct_Bzip2);
BENCHMARK(BM_Layer_Lzma);
BENCHMARK(BM_Direct_Lzma);
BENCHMARK(BM_Layer_Sparse);
BENCHMARK(BM_Layer_SparseZlib);

}  // namespace
