// The products' update components as the on-demand updater makes them over the real product
// record: the installer of an install task (fed the handshake's answers and the updater's two
// download callbacks), the rebase of an update to a new baseline, and the old updater with its
// wake-up. The installer engine's error and impediment texts for the task's status come from the
// engine itself (GetInstallerEngine, agent/products/update/InstallerRun.h).
//
//   ProductServices services;            // the Vedev's start-up
//   AddOnDemandProductServices(services, ProductComponentServices());
//
// The makers take the products' adapter (MakeUpdateProduct); another IUpdateProduct gets no
// component, which the updater reports as a component that could not be made.
//
// Threads: the makers run on the task's thread; the texts are read from any thread.
#pragma once

#include "agent/patcher/OnDemandServices.h"

namespace Vedev {

// makeInstaller, makeRebase and makeOldUpdater; the other members are empty.
OnDemandServices ProductComponentServices();

}  // namespace Vedev
