#include "agent/installer/conflicts/RunHooks.h"

#include "platform/ServiceSlot.h"

namespace Installer {

namespace {

class NoRunHooks final : public RunHooksBase {};

Quillmar::Platform::ServiceSlot<IRunHooks> g_hooks;

}  // namespace

IRunHooks& GetRunHooks() {
  return g_hooks.GetOrSystem<NoRunHooks>();
}

IRunHooks* SetRunHooks(IRunHooks* hooks) {
  return g_hooks.Install(hooks);
}

}  // namespace Installer
