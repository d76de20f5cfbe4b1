// The Vedev: the background service of the installer and patcher.
#include "agent/app/VedevSteps.h"
#include "agent/service/core/Application.h"
#include "agent/service/core/ServiceSteps.h"
#include "platform/FileModes.h"

int main() {
  // Before any thread: what the Vedev and its installs make is never writable by other users.
  Quillmar::Platform::GuardFileCreationMask();
  Vedev::ServiceSteps steps;
  // The start-up in its order (agent/app/Startup.h, VedevSteps.cc).
  Vedev::AddVedevSteps(steps);
  return Vedev::RunApplication(steps);
}
