// The one wait-until of the tests: polls a condition on the real clock, in small steps, until it
// holds or a time limit passes. Any test of any floor may use it (library
// `quillmar_testing_wait`); a test that waits for something else to happen waits through this,
// never through a loop of its own.
//
// The limit only matters when the test fails, so callers give a generous one: sanitized builds
// under load are slow. A test that also has to run an event loop while it waits (the Launcher's
// Qt tests) passes `between`, which runs after each false answer in place of the plain sleep.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace Quillmar::Testing {

// True once `done` holds; false when `limit` passed first (`done` is asked once more at the
// end, so a condition that came true during the last step counts). Between two questions it
// sleeps `step`, or runs `between` when one is given.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10),
                      const std::function<void()>& between = nullptr,
                      std::chrono::milliseconds step = std::chrono::milliseconds(1)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    if (between) {
      between();
    } else {
      std::this_thread::sleep_for(step);
    }
  }
  return true;
}

}  // namespace Quillmar::Testing
