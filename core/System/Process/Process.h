// Starting other programs and following them, and small process queries.
//
// LaunchChildProcess starts a program in one of three ways: as an application (the default), as
// a plain task (kOptionPlainTask, which also honours the working folder), or with administrator
// rights (through the platform's elevation service, which may ask the user). Each program
// started with a result record gets a monitor thread ("Process Monitor Thread (PID: %d)") that
// watches for its end, honours a time-out and a stop request, and reports the end through the
// result record and the exit callback. With the wait flag the launch call returns only after
// the program ended.
//
// Failures answer false with a reason in the result record (when one is given); nothing is
// logged and nothing is thrown. Programs are run directly, never through a shell: argument
// texts reach the program as they are.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/System/Thread/Thread.h"

namespace Quillmar::Process {

// Reasons of a launch result.
enum Reason : int32_t {
  kReasonNone = 0,
  kReasonNotFound = 1,       // the path names no program
  kReasonBadArguments = 2,   // the argument list cannot be passed
  kReasonStartFailed = 3,    // the start (or the request for the rights) failed
  kReasonNotAuthorized = 5,  // the user cancelled or was refused administrator rights
  kReasonTimedOut = 6,       // the monitor's time-out passed
  kReasonStopped = 7,        // monitoring was stopped by request
};

// Statuses of a launch result.
enum Status : int32_t {
  kStatusEnded = 0,
  kStatusRunning = 1,
  kStatusLaunching = 2,
};

// Elevation modes.
enum Elevation : int32_t {
  kElevateWhenSuperuser = 0,  // with administrator rights only when we run as the superuser
  kElevateNever = 1,
  kElevateAlways = 2,
};

// Option bits.
inline constexpr uint32_t kOptionPlainTask = 1;

// An administrator start passes at most this many arguments.
inline constexpr size_t kMaxElevatedArguments = 49;

using ExitCallback = void (*)(uintptr_t context);

// What the caller asks for.
struct LaunchParams {
  // Each text may hold several arguments separated by "\n"; empty pieces are dropped. With
  // `oneArgumentPerText` each text is one argument exactly as it is, line feeds and all.
  std::vector<std::string> arguments;
  bool oneArgumentPerText = false;
  const char* workingFolder = nullptr;  // plain-task starts only; null: the caller's
  int32_t elevation = kElevateWhenSuperuser;
  bool wait = false;  // the launch returns after the program ended
  bool unused = false;
  // Bring an already running instance forward instead of starting a new one. This system
  // always starts a new instance; the flag is kept for callers.
  bool reuse = false;
  uint32_t timeoutMs = 0;               // the monitor gives up after this long; 0: never
  ExitCallback exitCallback = nullptr;  // called on the monitor thread when the program ended
  uintptr_t callbackContext = 0;
  uint32_t options = 0;
  // Bytes for the program's standard input, which then ends (Platform::SpawnRequest::input);
  // empty: the caller's own standard input. Unlike an argument, no other user can read them.
  std::string input;
};

// What the launch and its monitor report. The monitor thread writes status, reason and exit
// status; the owner sets monitor.stop (Stopper::Stop, which also joins the monitor). The owner
// keeps the record alive until the monitor ended (Stopper::Stop, or status kStatusEnded).
struct LaunchResult {
  std::atomic<int32_t> status{-1};
  std::atomic<int32_t> reason{-1};
  std::atomic<int32_t> pid{-1};
  std::atomic<int32_t> exitStatus{-1};  // exit code, or 128 + signal number
  Quillmar::Thread::Stopper monitor;
};

// The process's own arguments, and pointers to them.
struct ArgumentList {
  std::vector<std::string> texts;
  std::vector<const char*> pointers;  // one per text, then null
};

// Starts the program at `path` (a program file, or an application bundle folder whose
// executable is started) as `params` asks. `result` may be null (the program is then not
// watched, but still reaped when it ends). False, with the reason, when it did not start.
bool LaunchChildProcess(const char* path, const LaunchParams* params, LaunchResult* result);

// The plain-task start of an executable file.
bool LaunchWithTask(const char* executable, const LaunchParams* params, LaunchResult* result);

// Launch with mode kElevateWhenSuperuser and a result record of their own, store the process id,
// then stop the monitoring (Stopper::Stop): without the wait flag the callback is therefore not
// called. LaunchWithArgumentText splits its text at line feeds; LaunchWithArgumentVector takes
// one argument per text.
bool LaunchWithArguments(const char* path, ExitCallback callback, uintptr_t context, bool reuse,
                         pid_t* pid);
bool LaunchWithArgumentText(const char* path, const char* text, ExitCallback callback,
                            uintptr_t context, bool reuse, pid_t* pid, bool wait);
bool LaunchWithArgumentVector(const char* path, int count, const char* const* texts,
                              ExitCallback callback, uintptr_t context, bool reuse, pid_t* pid,
                              bool wait);

// Every text of params->arguments cut at "\n"; each non-empty piece in order (each text whole,
// with oneArgumentPerText). Always true.
bool SplitArguments(const LaunchParams* params, std::vector<std::string>* out);

// Starts the monitor thread of a started program (`outputFd`: its output pipe or -1, which the
// monitor drains and closes) and, with the wait flag, joins it. Without a result record only a
// background reaper is started.
void StartMonitor(pid_t pid, int outputFd, const LaunchParams* params, LaunchResult* result);

// This process's arguments as the system passed them, without "-psn_" texts.
bool GetArguments(ArgumentList* out);

// Whether a process with this id exists.
bool Exists(pid_t pid);
pid_t GetCurrentId();

// The running program whose bundle (its ".app" folder, or for a program outside a bundle its
// executable) is `path` or holds `path`, compared ignoring case, separators '\' taken as '/'.
// With `nameOnly`, a program whose bundle's last component starts with `path` matches too.
bool FindByBundlePath(const char* path, pid_t* pid, bool nameOnly);
using BundleCallback = void (*)(const char* bundlePath, pid_t pid, void* context);
// Calls `callback` for the first match (not name-only). True when there was one.
bool FindPidByBundlePath(const char* path, BundleCallback callback, void* context);

// Opens a URL (or document) with the user's default application.
bool OpenURL(const char* url);

// Starts `program` with one argument (none for null) in a child process, through the platform's
// process spawner like every start of a program. True when it started (false for a missing
// program or one that may not run); the child is reaped when it ends.
bool ForkExec(const char* program, const char* argument);

}  // namespace Quillmar::Process
