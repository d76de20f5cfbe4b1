/*
 * Keeps the process-wide slot for the set-up hooks, with a default object answering while none are
 * installed.
 */
#include "agent/installer/setup/SetupHooks.h"

#include "agent/installer/text/RunControl.h"
#include "platform/ServiceSlot.h"

namespace Installer {
namespace {

Quillmar::Platform::ServiceSlot<ISetupHooks> g_hooks;

}  // namespace

// The one default with an effect: error codes still reach the run control without an engine.
void DefaultSetupHooks::SetErrorMessage(int32_t code, const std::string& text) {
  GetRunControl().SetErrorMessage(code, text);
}

ISetupHooks& GetSetupHooks() { return g_hooks.GetOrSystem<DefaultSetupHooks>(); }

ISetupHooks* SetSetupHooks(ISetupHooks* hooks) { return g_hooks.Install(hooks); }

}  // namespace Installer
