// Reading and writing JSON shaped like the resource database agent.db (10 MiB of node records:
// a type word with the stored state, and the links), beside nlohmann-json on the same text in
// the same run. nlohmann-json is the reference only; the product never links it.
//
// Besides time, each read reports its peak heap over the text size ("heap/text"), counted by
// the allocation hooks below; two hostile texts show the memory the reader needs at its worst:
// 16 MiB of small numbers, and 16 MiB of "[" (refused by the depth limit).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <nlohmann/json.hpp>
#include <string>

#include "shared/Json/Reader.h"
#include "shared/Json/Writer.h"

// ---- heap accounting ----

namespace {

std::atomic<size_t> g_heapNow{0};
std::atomic<size_t> g_heapPeak{0};

void Count(void* block) {
  if (block == nullptr) return;
  const size_t now = g_heapNow.fetch_add(malloc_usable_size(block)) + malloc_usable_size(block);
  size_t peak = g_heapPeak.load();
  while (now > peak && !g_heapPeak.compare_exchange_weak(peak, now)) {
  }
}

void* Allocate(size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  Count(block);
  return block;
}

void Deallocate(void* block) {
  if (block == nullptr) return;
  g_heapNow.fetch_sub(malloc_usable_size(block));
  std::free(block);
}

}  // namespace

void* operator new(size_t size) {
  return Allocate(size);
}
void* operator new[](size_t size) {
  return Allocate(size);
}
void operator delete(void* block) noexcept {
  Deallocate(block);
}
void operator delete[](void* block) noexcept {
  Deallocate(block);
}
void operator delete(void* block, size_t) noexcept {
  Deallocate(block);
}
void operator delete[](void* block, size_t) noexcept {
  Deallocate(block);
}

namespace {

// Peak heap of one call of `read`, above what was in use before it.
template <class Read>
size_t PeakHeapOf(Read read) {
  const size_t before = g_heapNow.load();
  g_heapPeak.store(before);
  read();
  return g_heapPeak.load() - before;
}

// ---- the documents ----

// One node record of agent.db: {"resource" : {"<type>" : state}, "links" : [paths]}.
json::Object MakeNode(int i) {
  json::Object state;
  state["uid"] = "game" + std::to_string(i);
  state["install_path"] = "/Applications/Games/Ironspire " + std::to_string(i) + "/";
  state["version"] = "4.3.0." + std::to_string(12000 + i);
  state["state"] = 1004;
  state["progress"] = 0.25 * (i % 400);
  state["bytes_total"] = 7340032.0 * (i % 97 + 1);
  state["running"] = (i % 2) == 0;
  state["locale"] = "enUS";
  json::Array children;
  for (int c = 0; c < 3; ++c) children.Insert("session" + std::to_string(c));
  state["sessions"] = children;
  json::Object resource;
  resource["game"] = state;
  json::Array links;
  links.Insert("/game/game" + std::to_string(i));
  links.Insert("/games/" + std::to_string(i));
  json::Object node;
  node["resource"] = resource;
  node["links"] = links;
  return node;
}

const std::string& AgentDbText() {
  static const std::string text = [] {
    json::Object document;
    std::string written;
    for (int i = 0; written.size() < (10u << 20); i += 1000) {
      for (int n = i; n < i + 1000; ++n) document["/game/game" + std::to_string(n)] = MakeNode(n);
      written.clear();
      json::Writer::Write(document, written);
    }
    return written;
  }();
  return text;
}

const std::string& SmallNumbersText() {
  static const std::string text = [] {
    std::string body = "{\"n\":[";
    while (body.size() < (16u << 20)) body += "1,";
    return body + "1]}";
  }();
  return text;
}

// ---- reading ----

// Reads `text` into a fresh document of type Document per iteration with `parse`, then once
// more to count the peak heap.
template <class Document, class Parse>
void ReadBenchmark(benchmark::State& state, const std::string& text, Parse parse) {
  for (auto _ : state) {
    Document document = parse(text);
    benchmark::DoNotOptimize(&document);
  }
  const size_t peak = PeakHeapOf([&] {
    Document document = parse(text);
    benchmark::DoNotOptimize(&document);
  });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["heap/text"] = static_cast<double>(peak) / static_cast<double>(text.size());
}

json::Object ReadOurs(const std::string& text) {
  json::Object document;
  json::Reader::Read(text, document);
  return document;
}
nlohmann::ordered_json ReadOrdered(const std::string& text) {
  return nlohmann::ordered_json::parse(text);
}
// nlohmann's default object type, a sorted map: it does not keep member order, but reads the
// database's large top-level object faster than its ordered variant.
nlohmann::json ReadMap(const std::string& text) {
  return nlohmann::json::parse(text);
}

void BM_ReadAgentDb(benchmark::State& state) {
  ReadBenchmark<json::Object>(state, AgentDbText(), ReadOurs);
}
void BM_ReadAgentDb_Nlohmann(benchmark::State& state) {
  ReadBenchmark<nlohmann::ordered_json>(state, AgentDbText(), ReadOrdered);
}
void BM_ReadAgentDb_NlohmannMap(benchmark::State& state) {
  ReadBenchmark<nlohmann::json>(state, AgentDbText(), ReadMap);
}
void BM_ReadSmallNumbers(benchmark::State& state) {
  ReadBenchmark<json::Object>(state, SmallNumbersText(), ReadOurs);
}
void BM_ReadSmallNumbers_Nlohmann(benchmark::State& state) {
  ReadBenchmark<nlohmann::ordered_json>(state, SmallNumbersText(), ReadOrdered);
}
BENCHMARK(BM_ReadAgentDb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAgentDb_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAgentDb_NlohmannMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSmallNumbers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSmallNumbers_Nlohmann)->Unit(benchmark::kMillisecond);

// 16 MiB of "[" is refused by the depth limit while scanning.
void BM_RefuseDeepNesting(benchmark::State& state) {
  const std::string text = "{\"a\":" + std::string(16u << 20, '[');
  auto read = [&] {
    json::Object document;
    try {
      json::Reader::Read(text, document);
    } catch (const json::Exception&) {
    }
  };
  for (auto _ : state) read();
  state.counters["heap/text"] =
      static_cast<double>(PeakHeapOf(read)) / static_cast<double>(text.size());
}
BENCHMARK(BM_RefuseDeepNesting)->Unit(benchmark::kMillisecond);

// ---- writing ----

// Writes the agent.db document, as read by `parse`, with `write` per iteration.
template <class Document, class Parse, class Write>
void WriteBenchmark(benchmark::State& state, Parse parse, Write write) {
  const Document document = parse(AgentDbText());
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = write(document);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

std::string WriteOurs(const json::Object& document) {
  std::string text;
  json::Writer::Write(document, text);
  return text;
}
// The same layout as ours: one member or element per line, tab indentation.
template <class Document>
std::string Dump(const Document& document) {
  return document.dump(1, '\t');
}

void BM_WriteAgentDb(benchmark::State& state) {
  WriteBenchmark<json::Object>(state, ReadOurs, WriteOurs);
}
void BM_WriteAgentDb_Nlohmann(benchmark::State& state) {
  WriteBenchmark<nlohmann::ordered_json>(state, ReadOrdered, Dump<nlohmann::ordered_json>);
}
void BM_WriteAgentDb_NlohmannMap(benchmark::State& state) {
  WriteBenchmark<nlohmann::json>(state, ReadMap, Dump<nlohmann::json>);
}
BENCHMARK(BM_WriteAgentDb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteAgentDb_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteAgentDb_NlohmannMap)->Unit(benchmark::kMillisecond);

}  // namespace
