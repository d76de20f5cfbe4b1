// The start-up pieces of child Vedevs: /spawned in the resource tree and in the database's
// restore, with the services of the running Vedev, and a child's registration with its parent.
//
//   ChildRegistryServices services = RegistryServicesOfThisVedev();
//   hooks.makeSpawnedRoot = SpawnedRootMaker(services);   // before the database opens
//   AddChildRegistryStep(steps, services);                 // after the resource tree step
//   ... RegisterWithParentAtStartUp(parentPort)           // the start-up's last step
//
// Threads: the main loop thread, during start-up.
#pragma once

#include <cstdint>
#include <functional>

#include "agent/service/base/Scoped.h"
#include "agent/service/base/Uri.h"
#include "agent/service/children/SpawnedResources.h"
#include "agent/service/request/AgentRequest.h"

namespace Vedev {

class CompositeResource;
class ServiceSteps;

// The registry's services in the running Vedev: the caller's process from the client registry
// (the record of its token), a process's effective user from the system, the child-Vedev mark
// of the client registry. No elevated instance can be had (ensureHelper stays empty) until the
// elevated-instance client is wired in.
ChildRegistryServices RegistryServicesOfThisVedev();

// A child Vedev's registration with the parent on `parentPort`, at start-up: this Vedev's record
// (ParentRegistration::OfThisProcess) with a client record for the parent's process in this
// Vedev's client registry, then Communication::StartParentLink. `parentToken` (may be empty) is
// told the token of that record as soon as it is made, before the parent learns it. False when
// the parent could not be reached or refused it.
bool RegisterWithParentAtStartUp(int32_t parentPort,
                                 std::function<void(const ClientToken&)> parentToken = {});

// The maker of DatabaseHooks::makeSpawnedRoot: a registry with `services` for the stored key.
std::function<Scoped<CompositeResource>(const Uri& key)> SpawnedRootMaker(
    ChildRegistryServices services);

// "/spawned" as a persistent child of "/" when the tree has none (a restored one stays). False
// when there is no database or no "/".
bool EnsureSpawnedRoot(const ChildRegistryServices& services);

// "child registry", in a normal Vedev (not the elevated instance): EnsureSpawnedRoot.
void AddChildRegistryStep(ServiceSteps& steps, ChildRegistryServices services);

}  // namespace Vedev
