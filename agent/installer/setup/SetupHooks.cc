#include "agent/installer/setup/SetupHooks.h"

#include "agent/installer/text/RunControl.h"
#include "agent/installer/text/SymbolTable.h"
#include "platform/ServiceSlot.h"

namespace Installer {
namespace {

Quillmar::Platform::ServiceSlot<ISetupHooks> g_hooks;

}  // namespace

void DefaultSetupHooks::SetErrorMessage(int32_t code, const std::string& text) {
  GetRunControl().SetErrorMessage(code, text);
}

std::string DefaultSetupHooks::DisplayName() {
  return GetProductData().Expand("{DisplayProductName}");
}

ISetupHooks& GetSetupHooks() { return g_hooks.GetOrSystem<DefaultSetupHooks>(); }

ISetupHooks* SetSetupHooks(ISetupHooks* hooks) { return g_hooks.Install(hooks); }

}  // namespace Installer
