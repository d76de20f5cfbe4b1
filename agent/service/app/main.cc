// The Vedev: the background service of the installer and patcher.
#include "agent/service/core/Application.h"
#include "agent/service/core/ServiceSteps.h"

int main() {
  Vedev::ServiceSteps steps;
  // Each module of the service adds its part of the start-up here, in the order of the start-up
  // (Vedev::StepPhase::kPrepare: crash reporter, storage factory, download engine, garbage
  // collector; Vedev::StepPhase::kInitialize: error callback, administrator check, database,
  // resource tree, status tracker, running-instance check, HTTP server with port file and pipe,
  // port publication, download engine wake-up, periodic events, parent registration).
  return Vedev::RunApplication(steps);
}
