// The status texts a download builds for every peer row and information line on each tick, and
// the settings reads behind each application of the configuration. Each text beside the C
// library's printf doing the same number, the reference.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "agent/download/Configuration.h"
#include "agent/download/StatusTexts.h"
#include "agent/service/settings/Settings.h"

namespace {

constexpr uint64_t kSizes[] = {0, 500, 1536, 12345678, 1048000, uint64_t{1} << 40, 987654321};

void BM_FormatByteSize(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Shared::BitTorrent::FormatByteSize(kSizes[i++ % std::size(kSizes)]));
  }
}
BENCHMARK(BM_FormatByteSize);

// Reference: the size written with printf's "%.2f" and its unit, no trimming.
void BM_PrintfSize(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    double value = static_cast<double>(kSizes[i++ % std::size(kSizes)]);
    const char* unit = "bytes";
    if (value >= 1024) { value /= 1024; unit = "KB"; }
    if (value >= 1024) { value /= 1024; unit = "MB"; }
    if (value >= 1024) { value /= 1024; unit = "GB"; }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f %s", value, unit);
    benchmark::DoNotOptimize(std::string(text));
  }
}
BENCHMARK(BM_PrintfSize);

void BM_CompletedInfo(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(Shared::BitTorrent::CompletedInfo(1536, 12345678, 42));
  }
}
BENCHMARK(BM_CompletedInfo);

// One typed read of a numbered setting: a lookup in the settings store under its lock.
void BM_ConfigurationGetInt(benchmark::State& state) {
  Vedev::Settings store;
  Quillmar::Jobs::RefPtr<Downloader::Configuration> configuration(
      new Downloader::Configuration(store, [] { return std::string("1.2.3.4"); }));
  for (auto _ : state) {
    int32_t value = 0;
    configuration->GetInt(Downloader::kMaxPeerListSize, &value);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_ConfigurationGetInt);

}  // namespace
