// MD5 and SHA-1 throughput over one 64 MiB buffer, ours beside libcrypto's.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/System/Hash/MD5.h"
#include "core/System/Hash/SHA1.h"
#include "core/System/Hash/SHA1Blocks.h"

namespace {

constexpr size_t kBufferSize = 64u << 20;

const std::vector<uint8_t>& Buffer() {
  static const std::vector<uint8_t> buffer = [] {
    std::vector<uint8_t> bytes(kBufferSize);
    std::mt19937_64 random(42);
    for (size_t i = 0; i < bytes.size(); i += 8) {
      const uint64_t word = random();
      for (size_t j = 0; j < 8; ++j) bytes[i + j] = static_cast<uint8_t>(word >> (8 * j));
    }
    return bytes;
  }();
  return buffer;
}

void Report(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBufferSize);
}

// One of our one-shot digests over the whole buffer.
template <void (*kDigest)(uint8_t*, const void*, size_t), size_t kSize>
void Ours(benchmark::State& state) {
  const auto& buffer = Buffer();
  uint8_t digest[kSize];
  for (auto _ : state) {
    kDigest(digest, buffer.data(), buffer.size());
    benchmark::DoNotOptimize(digest);
  }
  Report(state);
}

void BM_MD5_Quillmar(benchmark::State& state) {
  Ours<Quillmar::Util::MD5, 16>(state);
}

void BM_SHA1_Quillmar(benchmark::State& state) {
  Ours<Quillmar::Util::SHA1, 20>(state);
}

// The portable block function alone, as machines without SHA extensions run it.
void BM_SHA1_QuillmarPortable(benchmark::State& state) {
  Quillmar::Util::Detail::UsePortableSHA1ForTesting(true);
  Ours<Quillmar::Util::SHA1, 20>(state);
  Quillmar::Util::Detail::UsePortableSHA1ForTesting(false);
}

void Reference(benchmark::State& state, const EVP_MD* md) {
  const auto& buffer = Buffer();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  for (auto _ : state) {
    EVP_Digest(buffer.data(), buffer.size(), digest, &size, md, nullptr);
    benchmark::DoNotOptimize(digest);
  }
  Report(state);
}

void BM_MD5_OpenSSL(benchmark::State& state) {
  Reference(state, EVP_md5());
}

void BM_SHA1_OpenSSL(benchmark::State& state) {
  Reference(state, EVP_sha1());
}

}  // namespace

BENCHMARK(BM_MD5_Quillmar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MD5_OpenSSL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SHA1_Quillmar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SHA1_QuillmarPortable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SHA1_OpenSSL)->Unit(benchmark::kMillisecond);
