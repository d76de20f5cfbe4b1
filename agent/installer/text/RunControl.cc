#include "agent/installer/text/RunControl.h"

#include "platform/ServiceSlot.h"

namespace Installer {

namespace {

class NoRunControl final : public IRunControl {
 public:
  void RequestCancel() override {}
  void SetErrorMessage(int32_t code, const std::string& text) override {}
};

Quillmar::Platform::ServiceSlot<IRunControl> g_control;

}  // namespace

IRunControl& GetRunControl() {
  return g_control.GetOrSystem<NoRunControl>();
}

IRunControl* SetRunControl(IRunControl* control) {
  return g_control.Install(control);
}

}  // namespace Installer
