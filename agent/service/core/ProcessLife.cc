#include "agent/service/core/ProcessLife.h"

#include <cerrno>
#include <string>

#include "agent/service/base/Log.h"
#include "agent/service/core/AgentState.h"
#include "agent/service/core/EventManager.h"
#include "agent/service/core/Options.h"
#include "agent/service/core/ServiceSteps.h"
#include "core/System/Process/Process.h"
#include "core/System/Time/Sleep.h"
#include "platform/ResourceLimits.h"
#include "platform/ShutdownSignals.h"

namespace Vedev {
namespace {

const char* StackLimitMessage(int error) {
  switch (error) {
    case EFAULT:
      return "Failed to set the stack limit: The address used for the argument is not correct.  "
             "In attempting to use an argument in a call, the system detected an address that is "
             "not valid\n";
    case EPERM:
      return "Failed to set the stack limit: Permission denied.  An attempt was made to increase "
             "the hard limit, and the current user profile does not have *JOBCTL special "
             "authority.\n";
    case EINVAL:
      return "Failed to set the stack limit: An invalid parameter/resource was found, or the new "
             "limits are outside of the bounds. This may also occur if the current usage is "
             "already higher than the limit.\n";
    case ENOTSUP:
      return "Failed to set the stack limit: This operation is not supported.  The operation, "
             "though supported in general, is not supported for the requested resource.\n";
    default:
      return nullptr;
  }
}

// Starts the staged program as a new process that is never elevated, with the relaunch
// arguments followed by our own.
void StartRelaunch(const AgentState::Relaunch& relaunch) {
  std::string text = relaunch.arguments;
  if (!text.empty()) text += '\n';
  text += JoinCommandLine();
  Quillmar::Process::LaunchParams params;
  params.arguments.push_back(text);
  params.elevation = Quillmar::Process::kElevateNever;
  if (!Quillmar::Process::LaunchChildProcess(relaunch.program.c_str(), &params, nullptr)) {
    LogAndPrint(kLogErrors, "Failed to relaunch %s\n", relaunch.program.c_str());
  }
}

}  // namespace

void RaiseStackLimit() {
  Quillmar::Platform::ResourceLimits& limits = Quillmar::Platform::GetResourceLimits();
  Quillmar::Platform::ResourceLimit limit;
  errno = 0;
  bool raised = limits.Get(Quillmar::Platform::Resource::kStackSize, &limit);
  if (raised) {
    limit.soft = limit.hard;
    raised = limits.Set(Quillmar::Platform::Resource::kStackSize, limit);
  }
  if (raised) return;
  const int error = errno;
  if (const char* message = StackLimitMessage(error)) {
    LogAndPrint(kLogErrors, "%s", message);
  } else {
    LogAndPrint(kLogErrors, "Failed to set the stack limit: Unknown error %d\n", error);
  }
}

bool Initialize(ServiceSteps& steps) {
  Options* options = GetOptions();
  ParseCommandLine(options);
  if (const char* refused = RefusedOptionsMessage(*options)) {
    LogAndPrint(kLogErrors, "%s", refused);
    return false;
  }
  return steps.Start(StepPhase::kInitialize);
}

void Shutdown(ServiceSteps& steps) {
  steps.Stop(StepPhase::kInitialize);
  const AgentState::Relaunch relaunch = GetAgentState()->GetRelaunch();
  if (!relaunch.program.empty()) StartRelaunch(relaunch);
}

void RunEventLoop() {
  const AgentState& state = *GetAgentState();
  EventManager& events = *GetEventManager();
  while (!state.ExitRequested()) {
    events.Tick();
    events.Wait(EventManager::kLoopWaitMilliseconds);
  }
}

int32_t Main(ServiceSteps& steps) {
  int32_t result = -1;
  if (steps.Start(StepPhase::kPrepare)) {
    if (Initialize(steps)) {
      RunEventLoop();
      LogAndPrint(kLogGeneral, "Vedev is shutting down\n");
      Shutdown(steps);
      result = 0;
    } else {
      Shutdown(steps);
      LogAndPrint(kLogErrors, "Failed to initialize Vedev.\n");
    }
  }
  steps.Stop(StepPhase::kPrepare);
  return result;
}

void MainLoopThread(ServiceSteps& steps) {
  if (!Quillmar::Platform::GetShutdownSignals().IgnoreBrokenPipe()) {
    LogAndPrint(kLogErrors, "Failed to set process to ignore SIGPIPE\n");
  }
  GetExitCode()->store(Main(steps));
}

void ForceShutdown(const std::atomic<int32_t>* exitCode) {
  AgentState* state = GetAgentState();
  state->CancelRelaunch();
  state->RequestExit();
  for (int poll = 0; poll < kForceShutdownPolls && exitCode->load() == kExitCodeRunning; ++poll) {
    Quillmar::Thread::Sleep(1);
  }
}

void ShutdownHandler(int signal) {
  LogAndPrint(kLogShutdown, "ShutdownHandler called with signal = %d\n", signal);
  ForceShutdown(GetExitCode());
  LogAndPrint(kLogShutdown, "Exiting with code %d\n", static_cast<int>(GetExitCode()->load()));
}

void ApplicationWillTerminate() {
  if (GetExitCode()->load() != kExitCodeRunning) return;
  LogAndPrint(kLogShutdown, "ForceShutdown called by applicationWillTerminate.\n");
  ForceShutdown(GetExitCode());
  LogAndPrint(kLogShutdown, "Exiting with code %d\n", static_cast<int>(GetExitCode()->load()));
}

}  // namespace Vedev
