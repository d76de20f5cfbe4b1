#include "agent/service/core/Application.h"

#include "agent/service/base/Log.h"
#include "agent/service/core/AgentState.h"
#include "agent/service/core/ProcessLife.h"
#include "core/System/Thread/Thread.h"
#include "platform/ShutdownSignals.h"

namespace Vedev {
namespace {

uint32_t SignalThread(void*) {
  Quillmar::Platform::ShutdownSignals& signals = Quillmar::Platform::GetShutdownSignals();
  for (int signal = signals.Wait(); signal != 0; signal = signals.Wait()) {
    ShutdownHandler(signal);
  }
  return 0;
}

uint32_t LoopThread(void* steps) {
  MainLoopThread(*static_cast<ServiceSteps*>(steps));
  return 0;
}

// Starts a joinable thread; null when it cannot start (logged).
Quillmar::Thread::Record* Start(Quillmar::Thread::Entry entry, void* argument, const char* name) {
  Quillmar::Thread::Record* thread = nullptr;
  if (Quillmar::Thread::Create(entry, argument, &thread, name, false, 0) == 0) {
    LogAndPrint(kLogErrors, "Failed to start the thread \"%s\"\n", name);
    return nullptr;
  }
  return thread;
}

void JoinAndRelease(Quillmar::Thread::Record* thread) {
  Quillmar::Thread::Join(thread);
  Quillmar::Thread::Release(thread);
}

}  // namespace

int32_t RunApplication(ServiceSteps& steps) {
  Quillmar::Platform::ShutdownSignals& signals = Quillmar::Platform::GetShutdownSignals();
  // Before anything may start a thread: every later thread inherits the blocked mask.
  if (!signals.Block()) {
    LogAndPrint(kLogErrors, "Failed to block the shutdown signals\n");
  }
  RaiseStackLimit();
  Quillmar::Thread::Record* signalThread = Start(&SignalThread, nullptr, kSignalThreadName);

  if (Quillmar::Thread::Record* loop = Start(&LoopThread, &steps, kMainLoopThreadName)) {
    JoinAndRelease(loop);
  } else {
    GetExitCode()->store(-1);
  }
  ApplicationWillTerminate();

  if (signalThread != nullptr) {
    signals.Wake();
    JoinAndRelease(signalThread);
  }
  return GetExitCode()->load();
}

}  // namespace Vedev
