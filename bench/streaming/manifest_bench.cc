// Reading manifest text beside splitting the same text into lines and tags, and path id lookups
// beside a plain hash map of the same paths.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/Packages/Streaming/ManifestInfo.h"
#include "archive/Packages/Streaming/PathIdTable.h"
#include "core/System/String/String.h"

namespace {

using Quillmar::Streaming::ManifestInfo;
using Quillmar::Streaming::PathIdTable;

std::string MakeManifest(int files) {
  std::string text = "version=2\r\ntransport=t\r\n\tmd5size=65536\r\n\tsplitsize=1048576\r\n";
  text += "server=s\r\n\tlocation=http://127.0.0.1:1/\r\nserverpath=sp\r\n\tpath=/game/\r\n";
  for (int i = 0; i < files; ++i) {
    const std::string name = "Data/Folder" + std::to_string(i % 37) + "/file" + std::to_string(i);
    text += "file=" + name + "\r\n\tname=file" + std::to_string(i) +
            "\r\n\tsize=" + std::to_string(1000 + i) +
            "\r\n\tfileversion=3\r\n\tflags=0\r\n\tpath=sp\r\n" +
            "\ttransportitem=t\r\n\ttag=hd\r\n";
  }
  return text;
}

void BM_ReadManifest(benchmark::State& state) {
  const std::string text = MakeManifest(static_cast<int>(state.range(0)));
  Quillmar::Jobs::RefPtr<ManifestInfo> manifest(new ManifestInfo);
  manifest->SetBaseFolder("/games/bench");
  for (auto _ : state) {
    manifest->Reset();
    manifest->SetBaseFolder("/games/bench");
    benchmark::DoNotOptimize(manifest->ReadDirectFileFromBuffer(text.data(), text.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadManifest)->Arg(100)->Arg(5000);

// The reference: a copy of the text split into lines and at '=' in place, nothing kept.
void BM_SplitLinesReference(benchmark::State& state) {
  const std::string text = MakeManifest(static_cast<int>(state.range(0)));
  std::vector<char> copy;
  std::vector<char*> lines;
  for (auto _ : state) {
    copy.assign(text.begin(), text.end());
    copy.push_back('\0');
    lines.clear();
    Quillmar::String::SplitLines(lines, copy.data(), text.size());
    size_t tags = 0;
    for (char* line : lines) {
      if (char* equals = std::strchr(line, '=')) {
        *equals = '\0';
        ++tags;
      }
    }
    benchmark::DoNotOptimize(tags);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SplitLinesReference)->Arg(100)->Arg(5000);

std::vector<std::string> Paths(int count) {
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) paths.push_back("/games/bench/Data/file" + std::to_string(i));
  return paths;
}

void BM_PathIdKnown(benchmark::State& state) {
  const auto paths = Paths(5000);
  PathIdTable table;
  for (const auto& path : paths) table.Register(path.c_str() + 13, path.c_str());
  table.SetFrozen(true);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(table.GetId(paths[i++ % paths.size()].c_str()));
  }
}
BENCHMARK(BM_PathIdKnown);

// The reference: the same lookups in a hash map of the texts (case kept, no lock).
void BM_HashMapReference(benchmark::State& state) {
  const auto paths = Paths(5000);
  std::unordered_map<std::string, int32_t> map;
  for (size_t i = 0; i < paths.size(); ++i) map.emplace(paths[i], static_cast<int32_t>(i + 1));
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(paths[i++ % paths.size()]));
  }
}
BENCHMARK(BM_HashMapReference);

// A spelling seen for the first time: the absolute-path step, on a frozen table.
void BM_PathIdUnknownFrozen(benchmark::State& state) {
  PathIdTable table;
  table.Register("a", "/games/bench/a");
  table.SetFrozen(true);
  for (auto _ : state) benchmark::DoNotOptimize(table.GetId("Data/not/streamed/file.bin"));
}
BENCHMARK(BM_PathIdUnknownFrozen);

}  // namespace
