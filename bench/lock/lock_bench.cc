// Uncontended costs of the lock layer beside the standard library's equivalents.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "core/System/Lock/Lock.h"

namespace {

using namespace Quillmar::Lock;

// The standard library skips atomic operations on shared_ptr counts while a process has only one
// thread; our code always runs beside other threads, so make the comparison under that condition.
const bool kMultiThreaded = [] {
  // The thread's work doesn't matter, only that the process has started one. The constant exists
  // to run this during static initialization, ahead of the benchmarks.
  std::thread([] {}).join();
  return true;
}();

void BM_MutexLockUnlock(benchmark::State& state) {
  Mutex mutex;
  MutexCreate(&mutex);
  for (auto _ : state) {
    MutexLock(&mutex);
    MutexUnlock(&mutex);
  }
  MutexDestroy(&mutex);
}
BENCHMARK(BM_MutexLockUnlock);

void BM_StdRecursiveMutex(benchmark::State& state) {
  // A recursive mutex also tracks its owner and depth, which the plain std::mutex below does not.
  std::recursive_mutex mutex;
  for (auto _ : state) {
    mutex.lock();
    mutex.unlock();
  }
}
BENCHMARK(BM_StdRecursiveMutex);

void BM_StdMutex(benchmark::State& state) {
  std::mutex mutex;
  for (auto _ : state) {
    mutex.lock();
    mutex.unlock();
  }
}
BENCHMARK(BM_StdMutex);

void BM_AtomicIncrement(benchmark::State& state) {
  AtomicWord counter{0};
  for (auto _ : state) {
    benchmark::DoNotOptimize(AtomicIncrement(counter));
  }
}
BENCHMARK(BM_AtomicIncrement);

void BM_StdAtomicFetchAdd(benchmark::State& state) {
  std::atomic<int32_t> counter{0};
  for (auto _ : state) {
    // fetch_add returns the value before the addition, so + 1 gives the new one: the first pass
    // yields 1.
    benchmark::DoNotOptimize(counter.fetch_add(1) + 1);
  }
}
BENCHMARK(BM_StdAtomicFetchAdd);

struct Object : RefCounted {
  int payload = 0;
};

void BM_RefPtrCopy(benchmark::State& state) {
  Quillmar::Jobs::RefPtr<Object> held(new Object);
  for (auto _ : state) {
    // The copy dies at the end of each pass, so the time covers taking and dropping a reference.
    // The outer pointer keeps the object alive, and no pass pays for its deletion.
    Quillmar::Jobs::RefPtr<Object> copy = held;
    benchmark::DoNotOptimize(copy.Get());
  }
}
BENCHMARK(BM_RefPtrCopy);

void BM_SharedPtrCopy(benchmark::State& state) {
  auto held = std::make_shared<Object>();
  for (auto _ : state) {
    std::shared_ptr<Object> copy = held;
    benchmark::DoNotOptimize(copy.get());
  }
}
BENCHMARK(BM_SharedPtrCopy);

void BM_CallOnceDone(benchmark::State& state) {
  static constinit OnceFlag flag;
  // Uses up the flag before timing, so the loop meets only the finished state. The flag is static
  // and stays done when the function is called again.
  CallOnce(
      flag, [](void*) {}, nullptr);
  for (auto _ : state) {
    CallOnce(
        flag, [](void*) {}, nullptr);
  }
}
BENCHMARK(BM_CallOnceDone);

void BM_StdCallOnceDone(benchmark::State& state) {
  static std::once_flag flag;
  // There is no call ahead of this loop: the very first pass in the process runs the empty lambda,
  // later ones find the flag done.
  for (auto _ : state) {
    std::call_once(flag, [] {});
  }
}
BENCHMARK(BM_StdCallOnceDone);

void BM_EventSetAndTake(benchmark::State& state) {
  Event event;
  EventCreate(&event);
  for (auto _ : state) {
    // The set must precede the wait: with nobody else to signal the event, the zero timeout relies
    // on it being set already.
    EventSet(&event);
    benchmark::DoNotOptimize(EventWaitTimeout(0, &event));
  }
  EventDestroy(&event);
}
BENCHMARK(BM_EventSetAndTake);

}  // namespace
