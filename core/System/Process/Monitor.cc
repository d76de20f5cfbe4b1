// The monitor thread of a started program, and the reaper of programs nobody watches.
#include <poll.h>
#include <unistd.h>

#include <memory>

#include "core/System/Process/Process.h"
#include "core/System/String/String.h"
#include "core/System/Time/Time.h"
#include "platform/ProcessSpawner.h"

namespace Quillmar::Process {
namespace {

// How long one look at the program waits before the stop request and time-out are read again.
constexpr uint32_t kPollMilliseconds = 100;

// One per monitor thread, freed by the thread.
struct MonitorRecord {
  pid_t pid = -1;
  int outputFd = -1;
  bool wait = false;
  uint32_t timeoutMs = 0;
  int64_t startNs = 0;  // the launch, which the time-out counts from
  ExitCallback exitCallback = nullptr;
  uintptr_t callbackContext = 0;
  LaunchResult* result = nullptr;
};

// Reads what the program wrote so far (the text is not kept: draining keeps it from blocking on
// a full pipe). Closes the pipe at its end.
void DrainOutput(int* fd) {
  if (*fd < 0) return;
  pollfd entry{*fd, POLLIN, 0};
  char buffer[1024];
  while (poll(&entry, 1, 0) > 0) {
    const ssize_t count = read(*fd, buffer, sizeof buffer);
    if (count <= 0) {
      close(*fd);
      *fd = -1;
      return;
    }
  }
}

uint32_t ReapBody(void* argument) {
  const pid_t pid = static_cast<pid_t>(reinterpret_cast<intptr_t>(argument));
  while (Platform::GetProcessSpawner().WaitForExit(pid, 60000, nullptr) ==
         Platform::ChildState::kRunning) {
  }
  return 0;
}

void ReapInBackground(pid_t pid) {
  Quillmar::Thread::CreateDetached(&ReapBody, reinterpret_cast<void*>(static_cast<intptr_t>(pid)),
                                   "Process Reaper");
}

uint32_t MonitorThreadBody(void* argument) {
  std::unique_ptr<MonitorRecord> record(static_cast<MonitorRecord*>(argument));
  LaunchResult* result = record->result;
  if (result == nullptr) return 0;
  const int64_t start = record->startNs;
  const int64_t timeout = static_cast<int64_t>(record->timeoutMs) * 1000000;
  int exitStatus = -1;
  bool ended = false;
  for (;;) {
    if (result->monitor.stop.load() != 0) {
      result->reason = kReasonStopped;
      break;
    }
    if (timeout != 0 && Quillmar::Time::GetNanoseconds() - start >= timeout) {
      result->reason = kReasonTimedOut;
      break;
    }
    DrainOutput(&record->outputFd);
    const Platform::ChildState state =
        Platform::GetProcessSpawner().WaitForExit(record->pid, kPollMilliseconds, &exitStatus);
    if (state != Platform::ChildState::kRunning) {
      ended = true;
      break;
    }
  }
  if (record->outputFd >= 0) close(record->outputFd);
  if (!ended) {
    // Still running, but nobody watches it any more: it is reaped when it ends.
    ReapInBackground(record->pid);
    return 0;
  }
  result->exitStatus = exitStatus;
  result->status = kStatusEnded;
  if (record->exitCallback != nullptr) record->exitCallback(record->callbackContext);
  return 0;
}

}  // namespace

void StartMonitor(pid_t pid, int outputFd, const LaunchParams* params, LaunchResult* result) {
  if (result == nullptr) {
    if (outputFd >= 0) close(outputFd);
    ReapInBackground(pid);
    return;
  }
  auto record = std::make_unique<MonitorRecord>();
  record->pid = pid;
  record->outputFd = outputFd;
  record->result = result;
  // Stamped here, not when the thread first runs: a busy machine may start it late.
  record->startNs = Quillmar::Time::GetNanoseconds();
  if (params != nullptr) {
    record->wait = params->wait;
    record->timeoutMs = params->timeoutMs;
    record->exitCallback = params->exitCallback;
    record->callbackContext = params->callbackContext;
  }
  const bool wait = record->wait;
  char name[64];
  Quillmar::String::Format(name, sizeof name, "Process Monitor Thread (PID: %d)",
                           static_cast<int>(result->pid.load()));
  Quillmar::Thread::Record* thread = nullptr;
  if (Quillmar::Thread::Create(&MonitorThreadBody, record.get(), &thread, name, false, 0) == 0) {
    if (outputFd >= 0) close(outputFd);
    ReapInBackground(pid);
    return;
  }
  record.release();  // the thread frees it
  result->monitor.thread = thread;
  if (wait) Quillmar::Thread::Join(thread);
}

}  // namespace Quillmar::Process
