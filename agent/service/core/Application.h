// The Vedev program's shell: what its main does.
//
// RunApplication takes the shutdown signals away from every thread (they go to a thread of its
// own, "Vedev Signals", which hands each to ShutdownHandler), raises the stack limit, runs
// "Main Vedev Loop" (ProcessLife.h) over the given steps and waits for it to end. Then it passes
// the system's termination request on (ApplicationWillTerminate), ends the signal thread after
// any signal it is still handling, and answers the exit code: 0 after a normal shutdown, -1 when
// the start-up failed.
//
//   int main() {
//     Vedev::ServiceSteps steps;
//     // ... each module adds its start-up step ...
//     return Vedev::RunApplication(steps);
//   }
//
// Call it once, from main, before any other thread exists.
#pragma once

#include <cstdint>

namespace Vedev {

class ServiceSteps;

inline constexpr const char* kSignalThreadName = "Vedev Signals";

int32_t RunApplication(ServiceSteps& steps);

}  // namespace Vedev
