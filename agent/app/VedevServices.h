// The one place that builds the services of the running Vedev: every slot through which the
// modules reach each other (the products' services, the on-demand updater's makers, the repair's
// parts, the /agent resource's, the child registry's and the database's hooks, the elevated
// instance's product folders, the streaming transport's local roots, the installer's update
// archive finder and the archive library's level repair), filled with its production value.
//
//   VedevServices services = MakeVedevServices();   // no process-wide effect
//   InstallVedevServices(services);                 // the products', repair's, admin's slots
//   ... AddDatabaseStep(steps, services.database, services.agent, &MakeStoredProductTask) ...
//
// A slot left at its empty default is named in kSlotsLeftEmpty with the reason; the wiring test
// fails for any other empty slot, and for a slot added to one of these structures that it does
// not know yet.
//
// Threads: the start-up thread, before the database opens and before the first request.
#pragma once

#include <functional>
#include <string>

#include "agent/patcher/OnDemandServices.h"
#include "agent/products/ProductServices.h"
#include "agent/products/update/Repair.h"
#include "agent/service/admin/AllowedRoots.h"
#include "agent/service/children/SpawnedResources.h"
#include "agent/service/resources/Database.h"
#include "agent/service/root/AgentRootResource.h"
#include "archive/Packages/Streaming/RangeTransport.h"
#include "archive/Packages/Util/Patch/DeltaChain.h"

namespace Vedev {

struct VedevServices {
  ProductServices products;
  // The components the on-demand updater of installs and "patch on demand" updates drives (its
  // makers are held by products.makeOnDemandUpdater and products.makeInstallHandler).
  OnDemandServices onDemand;
  RepairParts repair;
  AgentRootServices agent;
  ChildRegistryServices children;
  DatabaseHooks database;
  // The folders of the products the elevated commands may touch (AllowedRoots.h).
  Admin::ProductFoldersSource productFolders;
  // The folders that an install of this Vedev made: the only ones it starts programs from.
  Admin::ProductFoldersSource installedFolders;
  // The install data set's streaming patch archive in a folder, "" when none (TomeServices.h).
  std::function<std::string(const std::string& folder)> findUpdateArchive;
  // The folders below which a streaming manifest's "file://" server location may read
  // (RangeTransport.h): the products' folders and the running installs' install media.
  Quillmar::Streaming::TransportSettings::LocalRootsSource streamingLocalRoots;
  // Fetches a damaged level of a patch chain again (DeltaChain.h).
  Quillmar::Patch::LevelRepairFunction levelRepair = nullptr;
};

// A slot that stays at its empty default in the running Vedev, and why.
struct SlotLeftEmpty {
  const char* slot;    // "<structure>::<member>"
  const char* reason;
};
inline constexpr SlotLeftEmpty kSlotsLeftEmpty[] = {
    {"RepairParts::makeCheck",
     "empty is the production check: a downloader component over the product's torrent"},
    {"OnDemandServices::getEngine", "empty is the Vedev's download engine (DownloadEngine::Get)"},
    {"OnDemandServices::isDiskSpaceLow", "empty is the Vedev's own check of its volume"},
};

VedevServices MakeVedevServices();
// Hands the services to the modules that read them process-wide: the products, the repair, the
// elevated commands' roots, the installer's data set and the archive library. The database,
// /agent and child registry services go to their start-up steps instead.
void InstallVedevServices(const VedevServices& services);

}  // namespace Vedev
