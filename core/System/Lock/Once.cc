#include "core/System/Lock/Once.h"

#include "platform/MonotonicClock.h"

namespace Quillmar::Lock::Internal {
namespace {

void RunOnce(OnceFlag& flag, OnceFunction function, void* argument) {
  try {
    function(argument);
  } catch (...) {
    // Open the guard again so that a later (or waiting) caller can try; waiters would otherwise
    // sleep forever on a done flag nobody sets.
    flag.entries.store(0, std::memory_order_release);
    throw;
  }
  flag.done.store(1, std::memory_order_release);
}

}  // namespace

void CallOnceSlow(OnceFlag& flag, OnceFunction function, void* argument) {
  if (flag.entries.fetch_add(1, std::memory_order_acq_rel) == 0) {
    RunOnce(flag, function, argument);
    return;
  }
  // Another thread runs (or ran) the function.
  while (flag.done.load(std::memory_order_acquire) == 0) {
    int32_t idle = 0;
    if (flag.entries.compare_exchange_strong(idle, 1, std::memory_order_acq_rel)) {
      RunOnce(flag, function, argument);  // the runner threw; take its place
      return;
    }
    Quillmar::Platform::GetMonotonicClock().SleepMicroseconds(1000);
  }
}

}  // namespace Quillmar::Lock::Internal
