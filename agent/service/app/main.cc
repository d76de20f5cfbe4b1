// The Vedev: the background service of the installer and patcher.
#include "agent/service/auth/ProcessRegistry.h"
#include "agent/service/children/ChildStartup.h"
#include "agent/service/core/Application.h"
#include "agent/service/core/ServiceSteps.h"
#include "agent/service/root/AgentStartup.h"

int main() {
  Vedev::ServiceSteps steps;
  // Each module of the service adds its part of the start-up here, in the order of the start-up
  // (Vedev::StepPhase::kPrepare: crash reporter, storage factory, download engine, garbage
  // collector; Vedev::StepPhase::kInitialize: error callback, administrator check, database,
  // resource tree, status tracker, running-instance check, stored tasks and self update, HTTP
  // server with port file and pipe, port publication, download engine wake-up, periodic events,
  // parent registration).
  //
  // Wired in later: the concurrency guard (waitForSerializedTasks and
  // Vedev::SetSerializedRunGuard), the self update (AgentRootServices::makeSelfUpdater), the
  // permission repair, the products that rebuild stored tasks (the StoredTaskMaker), the HTTP
  // server with admission in front of it (Vedev::HandleHttpRequest with an AdmissionConfig as its
  // context), and a child's registration with its parent (Vedev::RegisterWithParentAtStartUp).
  Vedev::AgentRootServices agent;
  Vedev::DatabaseHooks hooks;
  hooks.makeProcessRegistry = &Vedev::MakeProcessRegistry;
  const Vedev::ChildRegistryServices children = Vedev::RegistryServicesOfThisVedev();
  hooks.makeSpawnedRoot = Vedev::SpawnedRootMaker(children);
  Vedev::AddGarbageCollectorStep(steps);
  Vedev::AddDatabaseStep(steps, hooks, agent, Vedev::StoredTaskMaker());
  Vedev::AddAgentRootStep(steps, agent);
  Vedev::AddChildRegistryStep(steps, children);
  Vedev::AddStoredTasksStep(steps, agent);
  Vedev::AddValidationStep(steps);
  return Vedev::RunApplication(steps);
}
