// The Vedev's process life: from the stack limit to the exit code.
//
// The program's main (see Application.h) raises the stack limit and starts the thread
// "Main Vedev Loop", which runs MainLoopThread: Main runs the start-up, the event loop and the
// shutdown, and its result becomes the exit code (kExitCodeRunning until then):
//
//   prepare steps -> options -> initialize steps -> event loop -> "Vedev is shutting down"
//   -> shutdown (initialize steps stopped, relaunch) -> prepare steps stopped -> exit code
//
// The event loop runs the events that are due, then waits on the event manager for at most
// 100 ms, until the exit flag is set; an exit request is therefore seen within about 100 ms plus
// the time of the events that were due. The exit flag is tested before the first pass, so a
// start-up that already set it runs none.
//
// A shutdown signal reaches ShutdownHandler on the signal thread (never inside a signal
// handler): it logs, sets the exit flag, waits up to about 4.5 s for the loop thread's result and
// logs it. A second signal during the shutdown is taken after the first and ends nothing early.
//
// Threads: Main and MainLoopThread run on "Main Vedev Loop"; ForceShutdown, ShutdownHandler and
// ApplicationWillTerminate on any other thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace Vedev {

class ServiceSteps;

inline constexpr const char* kMainLoopThreadName = "Main Vedev Loop";
// How often ForceShutdown looks for the exit code, 1 ms apart.
inline constexpr int kForceShutdownPolls = 4500;

// Sets the stack's soft limit to its hard limit. A refusal is logged to the error log and
// standard output and otherwise ignored.
void RaiseStackLimit();

// Start-up, event loop and shutdown. Answers 0 after a normal shutdown, -1 when the start-up
// failed (after stopping what it started).
int32_t Main(ServiceSteps& steps);

// The body of "Main Vedev Loop": makes the process ignore broken pipe (logging a failure), then
// stores the result of Main in the exit code.
void MainLoopThread(ServiceSteps& steps);

// Options first, refused combinations, then the initialize steps. False fails the start-up.
bool Initialize(ServiceSteps& steps);
// Stops the initialize steps, then starts the relaunch program when one is set. Safe after a
// partial start-up.
void Shutdown(ServiceSteps& steps);

// Runs the events that are due and waits at most 100 ms, until the exit flag is set.
void RunEventLoop();

// Asks for the exit from outside the loop thread: cancels any relaunch, sets the exit flag, then
// waits up to kForceShutdownPolls ms while `exitCode` still reads kExitCodeRunning.
void ForceShutdown(const std::atomic<int32_t>* exitCode);

// What a hang-up, interrupt or terminate signal does, on the signal thread: logs
// "ShutdownHandler called with signal = <n>", ForceShutdown, logs "Exiting with code <code>"
// (each to "Shutdown.log" and standard output).
void ShutdownHandler(int signal);

// The system's request to end the program: when the loop thread has not stored its result yet,
// logs, ForceShutdown and logs the exit code as ShutdownHandler does; otherwise nothing.
void ApplicationWillTerminate();

}  // namespace Vedev
