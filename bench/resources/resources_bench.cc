// Saving and loading the resource database (agent.db) of 100 to 100 000 game resources (the curve
// of each over the sizes), beside writing and reading the same JSON text with plain file calls:
// once as plain writes, once flushed to the disk and renamed over the file as the database does;
// and the load beside reading the text and parsing it into JSON values, the reference of the load.
// A save of a tree that did not change since the save before is the steady state; the save
// after one game came or went, and the first save of a tree, show what a change costs.
//
// The database logs a line per registration (to its log file and standard output); both are off
// here except in the *Logged runs, whose standard output goes to /dev/null.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "agent/service/resources/CompositeResource.h"
#include "agent/service/resources/Database.h"
#include "agent/service/resources/RootResources.h"
#include "bench/ScopedFolder.h"
#include "core/System/Log/Log.h"
#include "shared/Json/Reader.h"

namespace {

using Vedev::Database;

const std::string& Folder() {
  static const Bench::ScopedFolder folder("quillmar-resources-bench");
  return folder.Path();
}

std::string DatabasePath() {
  return Folder() + "/agent.db";
}

// Standard output goes to /dev/null while it lives (the results are printed in between).
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    m_saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(m_saved, STDOUT_FILENO);
    close(m_saved);
  }

 private:
  int m_saved;
};

void SetLogging(bool on) {
  Quillmar::Log::SetChannelOption(0, Quillmar::Log::kOptionDisabled, on ? 0 : 1);
}

// "/" holding "game", which holds `count` game resources.
void BuildTree(int count) {
  Database::ResetForTesting();
  unlink(DatabasePath().c_str());
  Database::Open(DatabasePath().c_str(), true, true, false);
  auto* root = new Vedev::RootResource(Vedev::Uri("/", true));
  Database::Instance()->Insert(Vedev::Uri("/", true), root);
  auto* games = new Vedev::BaseRootResource(Vedev::Uri("game", true), "gameroot");
  root->AddChild(games);
  for (int i = 0; i < count; ++i) {
    games->AddChild(new Vedev::GameResourceBase(Vedev::Uri("uid" + std::to_string(100000 + i), true)));
  }
}

// agent.db of BuildTree(count), with no database left open.
void SaveTree(int count) {
  BuildTree(count);
  Database::Instance()->Save();
  Database::ResetForTesting();
}

std::string ReadFile(const std::string& path) {
  std::string text;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return text;
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  std::fclose(file);
  return text;
}

void WritePlain(const std::string& path, const std::string& text, bool synced) {
  const std::string target = synced ? path + ".new" : path;
  FILE* file = std::fopen(target.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), file);
  std::fflush(file);
  if (synced) fsync(fileno(file));
  std::fclose(file);
  if (synced) std::rename(target.c_str(), path.c_str());
}

void Report(benchmark::State& state, size_t bytes) {
  state.counters["file_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_DatabaseSave(benchmark::State& state) {
  QuietStdout quiet;
  SetLogging(false);
  BuildTree(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(Database::Instance()->Save());
  }
  Report(state, ReadFile(DatabasePath()).size());
  Database::ResetForTesting();
}
BENCHMARK(BM_DatabaseSave)->Arg(100)->Arg(1000)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A save after one game came or went (every other node is as the save before wrote it), the
// common case of a running Vedev; the change itself is not timed.
void BM_DatabaseSaveAfterChange(benchmark::State& state) {
  QuietStdout quiet;
  SetLogging(false);
  BuildTree(static_cast<int>(state.range(0)));
  auto* games = dynamic_cast<Vedev::CompositeResource*>(
      Database::Instance()->Find(Vedev::Uri("/game")).Get());
  Database::Instance()->Save();
  bool added = false;
  for (auto _ : state) {
    state.PauseTiming();
    if (added) {
      games->RemoveChild(Vedev::Uri("comes-and-goes"));
    } else {
      games->AddChild(new Vedev::GameResourceBase(Vedev::Uri("comes-and-goes", true)));
    }
    added = !added;
    state.ResumeTiming();
    benchmark::DoNotOptimize(Database::Instance()->Save());
  }
  Report(state, ReadFile(DatabasePath()).size());
  Database::ResetForTesting();
}
BENCHMARK(BM_DatabaseSaveAfterChange)
    ->Arg(1000)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The first save of a tree none of whose nodes a save has written yet (the first after a load
// or a start-up); the tree is built again, untimed, for each.
void BM_DatabaseSaveFirst(benchmark::State& state) {
  QuietStdout quiet;
  SetLogging(false);
  for (auto _ : state) {
    state.PauseTiming();
    BuildTree(static_cast<int>(state.range(0)));
    state.ResumeTiming();
    benchmark::DoNotOptimize(Database::Instance()->Save());
  }
  Report(state, ReadFile(DatabasePath()).size());
  Database::ResetForTesting();
}
BENCHMARK(BM_DatabaseSaveFirst)
    ->Arg(1000)->Arg(10000)->Arg(30000)->Arg(100000)->Iterations(10)->Unit(benchmark::kMillisecond);

// The part of the save that is ours alone: the text of the tree, timed up to the opening of the
// new file (the rest is the write, the sync and the rename of BM_PlainWrite/synced_and_renamed).
void BM_DatabaseSaveText(benchmark::State& state) {
  QuietStdout quiet;
  SetLogging(false);
  BuildTree(static_cast<int>(state.range(0)));
  using Clock = std::chrono::steady_clock;
  Clock::time_point textDone;
  Database::Instance()->SetSaveStepHookForTesting([&textDone](Database::SaveStep step) {
    if (step == Database::SaveStep::kNewFileOpened) textDone = Clock::now();
  });
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    benchmark::DoNotOptimize(Database::Instance()->Save());
    state.SetIterationTime(std::chrono::duration<double>(textDone - start).count());
  }
  Database::Instance()->SetSaveStepHookForTesting(nullptr);
  Report(state, ReadFile(DatabasePath()).size());
  Database::ResetForTesting();
}
BENCHMARK(BM_DatabaseSaveText)
    ->Arg(1000)->Arg(10000)->Arg(30000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PlainWrite(benchmark::State& state, bool synced) {
  QuietStdout quiet;
  SetLogging(false);
  SaveTree(static_cast<int>(state.range(0)));
  const std::string text = ReadFile(DatabasePath());
  for (auto _ : state) {
    WritePlain(DatabasePath(), text, synced);
  }
  Report(state, text.size());
}
BENCHMARK_CAPTURE(BM_PlainWrite, unsynced, false)
    ->Arg(100)->Arg(1000)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainWrite, synced_and_renamed, true)
    ->Arg(100)->Arg(1000)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_DatabaseLoad(benchmark::State& state, bool logged) {
  QuietStdout quiet;
  SetLogging(false);
  SaveTree(static_cast<int>(state.range(0)));
  SetLogging(logged);
  for (auto _ : state) {
    Database::Open(DatabasePath().c_str(), true, true, true);
    state.PauseTiming();
    if (Database::Instance()->KeyCount() != static_cast<size_t>(state.range(0)) + 2) {
      state.SkipWithError("the tree did not load whole");
    }
    Database::ResetForTesting();
    state.ResumeTiming();
  }
  SetLogging(false);
  Report(state, ReadFile(DatabasePath()).size());
}
BENCHMARK_CAPTURE(BM_DatabaseLoad, quiet, false)
    ->Arg(100)->Arg(1000)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DatabaseLoad, logged, true)
    ->Arg(100)->Arg(1000)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The file read, and (`parsed`, the reference of the load) its text parsed into JSON values.
void BM_PlainRead(benchmark::State& state, bool parsed) {
  QuietStdout quiet;
  SetLogging(false);
  SaveTree(static_cast<int>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = ReadFile(DatabasePath());
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
    if (parsed) {
      json::Object object;
      json::Reader::Read(text, object);
      benchmark::DoNotOptimize(object.Size());
    }
  }
  Report(state, bytes);
}
BENCHMARK_CAPTURE(BM_PlainRead, read, false)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainRead, parsed, true)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
