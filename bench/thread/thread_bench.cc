// What a short task costs: on a pool worker (a record and two event signals) beside a thread of
// its own, ours and the standard library's; and what recording an error detail costs.
#include <benchmark/benchmark.h>

#include <thread>

#include "core/System/Error/Error.h"
#include "core/System/Thread/Pool.h"

namespace {

uint32_t Nothing(void*) {
  return 0;
}

void BM_PoolTaskCreateJoin(benchmark::State& state) {
  Quillmar::Thread::Pool* pool = nullptr;
  Quillmar::Thread::PoolCreate(&pool, 1, 0, 0, 1);
  for (auto _ : state) {
    Quillmar::Thread::Record* task = nullptr;
    Quillmar::Thread::CreateInPool(pool, &Nothing, nullptr, &task, false, 0);
    Quillmar::Thread::Join(task);
    Quillmar::Thread::Release(task);
  }
  Quillmar::Thread::PoolDelete(pool);
}
BENCHMARK(BM_PoolTaskCreateJoin);

void BM_ThreadCreateJoin(benchmark::State& state) {
  for (auto _ : state) {
    Quillmar::Thread::Record* record = nullptr;
    Quillmar::Thread::Create(&Nothing, nullptr, &record, "bench", false, 0);
    Quillmar::Thread::Join(record);
    Quillmar::Thread::Release(record);
  }
}
BENCHMARK(BM_ThreadCreateJoin);

// Reference: a standard thread per task.
void BM_StdThreadCreateJoin(benchmark::State& state) {
  for (auto _ : state) {
    std::thread thread([] { benchmark::DoNotOptimize(Nothing(nullptr)); });
    thread.join();
  }
}
BENCHMARK(BM_StdThreadCreateJoin);

void BM_SetLastInfo(benchmark::State& state) {
  for (auto _ : state) {
    Quillmar::Error::SetLastInfo(8, "Posix Open - Bad file mode - /some/path/file.dat", 1);
  }
  Quillmar::Error::SetLastInfoObject(nullptr);
}
BENCHMARK(BM_SetLastInfo);

}  // namespace
