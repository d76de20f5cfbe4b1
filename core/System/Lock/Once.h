// The run-once guard: a function that runs once per process however many threads ask.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace Quillmar::Lock {

// A done flag and an entry counter, both zero at start. Declare it with static storage
// (constinit works); it is never reset.
struct OnceFlag {
  std::atomic<uint8_t> done{0};
  std::atomic<int32_t> entries{0};
};

using OnceFunction = void (*)(void* argument);

namespace Internal {
void CallOnceSlow(OnceFlag& flag, OnceFunction function, void* argument);
}

// Calls function(argument) once for `flag`. The first caller runs it on its own thread; callers
// that come while it runs block and return only after it has finished. Once done,
// a call costs one atomic load. When the function throws, the exception reaches its caller and
// the guard is open again: the next caller (or a waiting one) runs the function anew.
inline void CallOnce(OnceFlag& flag, OnceFunction function, void* argument) {
  if (flag.done.load(std::memory_order_acquire) != 0) {
    return;
  }
  Internal::CallOnceSlow(flag, function, argument);
}

// The same for any callable.
template <class Function>
void CallOnce(OnceFlag& flag, Function&& function) {
  if (flag.done.load(std::memory_order_acquire) != 0) {
    return;
  }
  using Callable = std::remove_reference_t<Function>;
  auto trampoline = [](void* argument) { (*static_cast<Callable*>(argument))(); };
  Internal::CallOnceSlow(flag, trampoline,
                         const_cast<void*>(static_cast<const void*>(std::addressof(function))));
}

}  // namespace Quillmar::Lock
