// The start-up pieces of the child Vedev registry: /spawned in the resource tree and in the
// database's restore.
//
//   hooks.makeSpawnedRoot = SpawnedRootMaker(services);   // before the database opens
//   AddChildRegistryStep(steps, services);                 // after the resource tree step
//
// Threads: the main loop thread, during start-up.
#pragma once

#include <functional>

#include "agent/service/base/Scoped.h"
#include "agent/service/base/Uri.h"
#include "agent/service/children/SpawnedResources.h"

namespace Vedev {

class CompositeResource;
class ServiceSteps;

// The maker of DatabaseHooks::makeSpawnedRoot: a registry with `services` for the stored key.
std::function<Scoped<CompositeResource>(const Uri& key)> SpawnedRootMaker(
    ChildRegistryServices services);

// "/spawned" as a persistent child of "/" when the tree has none (a restored one stays). False
// when there is no database or no "/".
bool EnsureSpawnedRoot(const ChildRegistryServices& services);

// "child registry", in a normal Vedev (not the elevated instance): EnsureSpawnedRoot.
void AddChildRegistryStep(ServiceSteps& steps, ChildRegistryServices services);

}  // namespace Vedev
