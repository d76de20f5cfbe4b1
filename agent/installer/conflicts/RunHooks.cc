#include "agent/installer/conflicts/RunHooks.h"

#include "core/System/Thread/Sleep.h"
#include "platform/ServiceSlot.h"

namespace Installer {

namespace {

class NoRunHooks final : public RunHooksBase {};

Quillmar::Platform::ServiceSlot<IRunHooks> g_hooks;

}  // namespace

void RunHooksBase::Wait(uint32_t milliseconds) {
  Quillmar::Thread::Sleep(milliseconds);
}

IRunHooks& GetRunHooks() {
  return g_hooks.GetOrSystem<NoRunHooks>();
}

IRunHooks* SetRunHooks(IRunHooks* hooks) {
  return g_hooks.Install(hooks);
}

}  // namespace Installer
