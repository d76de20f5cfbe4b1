// Applying a chunked patch to a 64 MiB source, beside a plain memcpy of the same bytes: a
// difference whose one control step adds the whole source ("BSDP"), the same difference packed
// with zero runs ("BSD0", unpacked first), and a "COPY".

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "archive/Packages/Util/Patch/Patch.h"
#include "archive/Packages/Util/Patch/testing/PatchBytes.h"

namespace {

using Quillmar::Patch::Testing::Bytes;
using Quillmar::Patch::Testing::ByteVector;

constexpr uint32_t kSize = 64u << 20;

struct Fixture {
  ByteVector source;
  ByteVector diffPatch;
  ByteVector packedPatch;
  ByteVector copyPatch;
};

// A difference that changes one byte in every 4 KiB page and keeps the rest.
ByteVector Difference() {
  Bytes b;
  b.Raw(Quillmar::Patch::Testing::Text("BSDIFF40")).S64(12).S64(kSize).S64(kSize);
  b.S32(kSize).S32(0).S32(0);
  ByteVector out = b.Get();
  const size_t start = out.size();
  out.resize(start + kSize, 0);
  for (size_t at = 0; at < kSize; at += 4096) out[start + at] = 1;
  return out;
}

// Zero runs of 128 and literal bytes, as the packed form of `plain`.
ByteVector Pack(const ByteVector& plain) {
  Bytes b;
  b.U32(static_cast<uint32_t>(plain.size()));
  size_t at = 0;
  while (at < plain.size()) {
    size_t zeros = 0;
    while (at + zeros < plain.size() && zeros < 128 && plain[at + zeros] == 0) ++zeros;
    if (zeros > 0) {
      b.U8(static_cast<uint8_t>(zeros - 1));
      at += zeros;
    } else {
      b.U8(0x80).U8(plain[at++]);
    }
  }
  return b.Get();
}

const Fixture& GetFixture() {
  static const Fixture* fixture = [] {
    auto* f = new Fixture;
    f->source.resize(kSize);
    for (uint32_t i = 0; i < kSize; ++i) f->source[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    const ByteVector md5(16, 0);
    const ByteVector diff = Difference();
    f->diffPatch = Quillmar::Patch::Testing::Chunked(kSize, kSize, md5, md5, "BSDP", diff);
    f->packedPatch = Quillmar::Patch::Testing::Chunked(kSize, kSize, md5, md5, "BSD0", Pack(diff));
    f->copyPatch = Quillmar::Patch::Testing::Chunked(kSize, kSize, md5, md5, "COPY", {});
    return f;
  }();
  return *fixture;
}

void Apply(benchmark::State& state, const ByteVector& patch) {
  const Fixture& f = GetFixture();
  ByteVector target(kSize);
  for (auto _ : state) {
    const bool ok =
        Quillmar::Patch::ApplyFromMemory(patch.data(), static_cast<uint32_t>(patch.size()),
                                         target.data(), kSize, f.source.data(), kSize, 0);
    if (!ok) state.SkipWithError("apply failed");
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}

void BM_ApplyDifference(benchmark::State& state) {
  Apply(state, GetFixture().diffPatch);
}
void BM_ApplyPackedDifference(benchmark::State& state) {
  Apply(state, GetFixture().packedPatch);
}
void BM_ApplyCopy(benchmark::State& state) {
  Apply(state, GetFixture().copyPatch);
}

void BM_Memcpy(benchmark::State& state) {
  const Fixture& f = GetFixture();
  ByteVector target(kSize);
  for (auto _ : state) {
    std::memcpy(target.data(), f.source.data(), kSize);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}

BENCHMARK(BM_ApplyDifference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyPackedDifference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

}  // namespace
