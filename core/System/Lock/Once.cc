#include "core/System/Lock/Once.h"

namespace Quillmar::Lock::Internal {
namespace {

// Every change of the entry counter wakes the callers blocked on it: an end of the run (done,
// or the guard opened again after a throw) always changes it.
void RunOnce(OnceFlag& flag, OnceFunction function, void* argument) {
  try {
    function(argument);
  } catch (...) {
    // Open the guard again so that a later (or waiting) caller can try; waiters would otherwise
    // block forever on a done flag nobody sets.
    flag.entries.store(0);
    flag.entries.notify_all();
    throw;
  }
  flag.done.store(1);
  flag.entries.fetch_add(1);
  flag.entries.notify_all();
}

}  // namespace

void CallOnceSlow(OnceFlag& flag, OnceFunction function, void* argument) {
  if (flag.entries.fetch_add(1) == 0) {
    RunOnce(flag, function, argument);
    return;
  }
  // Another thread runs (or ran) the function.
  while (flag.done.load() == 0) {
    int32_t seen = 0;
    if (flag.entries.compare_exchange_strong(seen, 1)) {
      RunOnce(flag, function, argument);  // the runner threw; take its place
      return;
    }
    // The run may have ended between the two reads: the counter has moved on since, so the
    // wait would block for a change that already came.
    if (flag.done.load() != 0) return;
    flag.entries.wait(seen);
  }
}

}  // namespace Quillmar::Lock::Internal
