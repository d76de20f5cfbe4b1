// Reading and writing a document shaped like the resource database: many
// small records of a few members each.
#include <benchmark/benchmark.h>

#include <string>

#include "agent/service/json/Reader.h"
#include "agent/service/json/Writer.h"

namespace {

json::Object MakeDocument(int records) {
  json::Object document;
  for (int i = 0; i < records; ++i) {
    json::Object record;
    record["path"] = "/products/game" + std::to_string(i);
    record["state"] = 1004;
    record["progress"] = 0.5 * i;
    record["running"] = (i % 2) == 0;
    json::Array parts;
    for (int p = 0; p < 4; ++p) parts.Insert(p);
    record["parts"] = parts;
    document["record" + std::to_string(i)] = record;
  }
  return document;
}

void BM_Write(benchmark::State& state) {
  json::Object document = MakeDocument(static_cast<int>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text;
    json::Writer::Write(document, text);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_Write)->Arg(100)->Arg(1000);

void BM_Read(benchmark::State& state) {
  std::string text;
  json::Writer::Write(MakeDocument(static_cast<int>(state.range(0))), text);
  for (auto _ : state) {
    json::Object document;
    json::Reader::Read(text, document);
    benchmark::DoNotOptimize(&document);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Read)->Arg(100)->Arg(1000);

}  // namespace
