// Record throughput of the core log beside the plain C library path that gives the same
// durability: the same line (UTC time of day, then the text) formatted with snprintf and
// handed to the kernel with fwrite + fflush. Both append to a file of their own in a fresh
// temporary folder; the log's file stays open between records, as in use.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "core/System/Log/Log.h"

namespace {

constexpr const char* kLine = "KFileReadFile - sector %d of %s failed its check, repairing\n";
constexpr const char* kArchive = "Data/common-2.kav";

std::string TempFolder() {
  char pattern[] = "/tmp/quillmar-log-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) abort();
  return pattern;
}

void RemoveFolder(const std::string& folder) {
  const std::string command = "rm -rf '" + folder + "'";
  if (system(command.c_str()) != 0) abort();
}

void BM_LogPrintf(benchmark::State& state) {
  const std::string folder = TempFolder();
  const std::string name = folder + "/Logs/bench-%T.log";
  Quillmar::Log::ResetForTesting();
  int sector = 0;
  for (auto _ : state) Quillmar::Log::Printf(0, name.c_str(), kLine, sector++, kArchive);
  Quillmar::Log::Flush(0);
  state.SetItemsProcessed(state.iterations());
  Quillmar::Log::ResetForTesting();
  RemoveFolder(folder);
}
BENCHMARK(BM_LogPrintf);

void BM_FwriteFflush(benchmark::State& state) {
  const std::string folder = TempFolder();
  FILE* file = fopen((folder + "/bench.log").c_str(), "ab");
  if (file == nullptr) abort();
  char line[2048];
  int sector = 0;
  for (auto _ : state) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm fields;
    gmtime_r(&now.tv_sec, &fields);
    int length = snprintf(line, sizeof line, "%02d:%02d:%02d.%04d ", fields.tm_hour, fields.tm_min,
                          fields.tm_sec, static_cast<int>(now.tv_nsec / 100000));
    length += snprintf(line + length, sizeof line - length, kLine, sector++, kArchive);
    fwrite(line, 1, static_cast<size_t>(length), file);
    fflush(file);
  }
  fclose(file);
  state.SetItemsProcessed(state.iterations());
  RemoveFolder(folder);
}
BENCHMARK(BM_FwriteFflush);

}  // namespace
