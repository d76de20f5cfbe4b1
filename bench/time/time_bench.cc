// The core clocks and the HTTP date parser beside the C library's own calls.
#include <benchmark/benchmark.h>

#include <ctime>

#include "core/System/Time/Time.h"

namespace {

void BM_GetMilliseconds(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Quillmar::Time::GetMilliseconds());
}
BENCHMARK(BM_GetMilliseconds);

void BM_GetNanoseconds(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Quillmar::Time::GetNanoseconds());
}
BENCHMARK(BM_GetNanoseconds);

// Reference: the system's monotonic clock read directly.
void BM_ClockGettimeReference(benchmark::State& state) {
  timespec now{};
  for (auto _ : state) {
    clock_gettime(CLOCK_MONOTONIC, &now);
    benchmark::DoNotOptimize(now);
  }
}
BENCHMARK(BM_ClockGettimeReference);

void BM_ParseHTTPDate(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(Quillmar::Time::ParseHTTPDate("Sun, 06 Nov 1994 08:49:37 GMT"));
  }
}
BENCHMARK(BM_ParseHTTPDate);

// Reference: the C library's strptime and timegm on the same text.
void BM_StrptimeReference(benchmark::State& state) {
  for (auto _ : state) {
    tm fields{};
    strptime("Sun, 06 Nov 1994 08:49:37 GMT", "%a, %d %b %Y %H:%M:%S GMT", &fields);
    benchmark::DoNotOptimize(timegm(&fields));
  }
}
BENCHMARK(BM_StrptimeReference);

void BM_ToUTCFields(benchmark::State& state) {
  Quillmar::Time::CalendarFields fields;
  int64_t timestamp = 784111777000000000;
  for (auto _ : state) {
    Quillmar::Time::ToUTCFields(timestamp, &fields);
    benchmark::DoNotOptimize(fields);
    timestamp += 1000000000;
  }
}
BENCHMARK(BM_ToUTCFields);

// Reference: gmtime_r of the same seconds.
void BM_GmtimeReference(benchmark::State& state) {
  time_t seconds = 1730883377;
  tm fields{};
  for (auto _ : state) {
    gmtime_r(&seconds, &fields);
    benchmark::DoNotOptimize(fields);
    ++seconds;
  }
}
BENCHMARK(BM_GmtimeReference);

}  // namespace
