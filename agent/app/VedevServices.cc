/*
 * Fills the slots of a VedevServices value with functions and lambdas, then hands part of that
 * value to process-wide setters. Most lambdas look up the game root, the child registry, the
 * database or the options when they are called, not when they are stored, so the slots can be
 * filled before those exist. Where a lookup finds nothing, the helpers answer with an empty value.
 * The building order matters: a service that is made from another one comes after it.
 */
#include "agent/app/VedevServices.h"

#include <functional>
#include <utility>

#include "agent/app/EngineDownloadSettings.h"
#include "agent/app/Startup.h"
#include "agent/installer/setup/TomeServices.h"
#include "agent/patcher/ComponentLinks.h"
#include "agent/patcher/OnDemandUpdater.h"
#include "agent/patcher/ProductLinks.h"
#include "agent/patcher/RepairLinks.h"
#include "agent/products/BackfillProduct.h"
#include "agent/products/GameSessionLaunch.h"
#include "agent/products/roots/GameResource.h"
#include "agent/products/roots/InstallRootResource.h"
#include "agent/products/roots/ProductStartup.h"
#include "agent/products/roots/UninstallRootResource.h"
#include "agent/products/update/Platform.h"
#include "agent/products/update/UpdateServices.h"
#include "agent/service/admin/ElevatedClient.h"
#include "agent/service/admin/PermissionWalk.h"
#include "agent/service/auth/ProcessRegistry.h"
#include "agent/service/children/ChildStartup.h"
#include "agent/service/core/Options.h"
#include "agent/service/resources/Database.h"
#include "agent/service/root/AgentStartup.h"
#include "agent/service/settings/Settings.h"
#include "agent/service/status/StatusTracker.h"
#include "agent/service/tasks/AsyncTaskResource.h"
#include "agent/service/util/Util.h"
#include "archive/Packages/Kavex/RepairOnDemand.h"
#include "archive/Packages/Streaming/RangeTransport.h"
#include "archive/Packages/Streaming/StreamingStartup.h"

namespace Vedev {
namespace {

// Answers nullopt both when there is no child registry yet and when it holds no elevated instance
// for `version`; the caller cannot tell the two apart. The registry and the child are held only
// during the call, and the result is a plain record.
std::optional<Admin::HelperRecord> FindElevatedInstance(const std::string& version) {
  Scoped<SpawnedRootResource> registry = FindSpawnedRoot();
  if (!registry) return std::nullopt;
  Scoped<SpawnedAgent> found = registry->FindAdmin(version);
  if (!found) return std::nullopt;
  Admin::HelperRecord record;
  record.serverAddress = found->GetServerAddress();
  record.token = found->GetToken();
  record.version = found->GetVersion();
  record.admin = found->IsAdmin();
  return record;
}

// Without a registry the answer is an empty string, which is the only sign that no permit was
// issued.
std::string IssueAdminPermit() {
  Scoped<SpawnedRootResource> registry = FindSpawnedRoot();
  return registry ? registry->Permits().Issue(ChildKind::kAdmin) : std::string();
}

// The counterpart of IssueAdminPermit. With the registry gone there is no permit list left to
// change, so nothing is done.
void WithdrawAdminPermit(const std::string& secret) {
  if (Scoped<SpawnedRootResource> registry = FindSpawnedRoot()) {
    registry->Permits().Withdraw(secret);
  }
}

// Calls `visit` with each install running under /install.
void ForEachRunningInstall(const std::function<void(const OnDemandUpdater&)>& visit) {
  Scoped<Database> database = Database::Instance();
  Scoped<UriNode> node = database ? database->Find(Uri(InstallRootResource::kPath)) : nullptr;
  auto* installs = dynamic_cast<CompositeResource*>(node.Get());
  // One test covers three cases: no database, no /install node, and a node that is no composite. A
  // dynamic_cast of a null pointer gives null, so the earlier steps need no return of their own.
  if (installs == nullptr) return;
  for (const Uri& name : installs->ChildNames()) {
    // A child may be gone by the time its name is looked up. The null then runs through both casts
    // and the entry is skipped, as is a task whose handler is no OnDemandUpdater. `handler` holds
    // the install only for this pass, so a visitor must take the values it needs and not keep the
    // reference.
    Scoped<UriNode> child = installs->GetChild(name);
    auto* task = dynamic_cast<AsyncTaskResource*>(child.Get());
    Scoped<IAsyncHandler> handler = task != nullptr ? task->GetHandler() : nullptr;
    if (auto* install = dynamic_cast<OnDemandUpdater*>(handler.Get())) visit(*install);
  }
}

// The install folders of the products under /game and of the installs running under /install.
std::vector<std::string> FoldersOfThisVedev() {
  // Nothing here removes duplicates: a running install whose folder the games have already listed
  // adds it a second time. An install with an empty folder adds no entry.
  std::vector<std::string> folders;
  if (Scoped<GameRootResource> games = FindGameRoot()) games->CollectInstallDirs(folders);
  ForEachRunningInstall([&folders](const OnDemandUpdater& install) {
    std::string folder = install.GetInstallDir();
    if (!folder.empty()) folders.push_back(std::move(folder));
  });
  return folders;
}

// Where a streaming manifest's "file://" location may read: the product folders above and the
// install media (the install data set's folder) of the running installs.
std::vector<std::string> LocalStreamingRoots() {
  // An install into /Games/Demo with its media in /Volumes/Disc gives both folders, the first from
  // this call and the second from the walk below. An install without media gives only its folder.
  std::vector<std::string> folders = FoldersOfThisVedev();
  ForEachRunningInstall([&folders](const OnDemandUpdater& install) {
    std::string media = install.GetInstallMedia();
    if (!media.empty()) folders.push_back(std::move(media));
  });
  return folders;
}

ProductServices MakeProductServices(const OnDemandServices& onDemand) {
  ProductServices products;
  // These three calls come first; an assignment further down replaces whatever they may have put
  // into the same slot.
  InstallUpdateServices(products);
  AddOnDemandProductServices(products, onDemand);
  AddInstalledFileServices(products);
  products.makeBackfillHandler = [](const Scoped<Product>& product) {
    // Changes the pointer's type from the concrete downloader to the interface. The temporary
    // returned by the call lives until the end of the full expression, so the object is still held
    // while the new Scoped is built around it.
    return Scoped<IAsyncHandler>(CreateBackfillDownloader(product, false).Get());
  };
  products.launchSession = [](const std::string& launchPath,
                              const std::vector<std::string>& arguments, bool switcher) {
    return Scoped<IGameSession>(GameSession::Launch(launchPath, arguments, switcher).Get());
  };
  products.restoreSession = [](const std::string& parameters, int32_t pid) {
    // Builds the session around the given process id and does not go through GameSession::Launch,
    // so no second game is started.
    return Scoped<IGameSession>(new GameSession(parameters, pid));
  };
  products.executeElevated = [](const std::string& path,
                                const std::vector<std::string>& arguments) {
    return Admin::ExecuteBinary(path.c_str(), arguments, false, false);
  };
  products.deleteFolderElevated = [](const std::string& path) {
    return Admin::DeleteFolder(path.c_str());
  };
  products.createLink = [](const std::string& target, const std::string& link,
                           const std::string& workingFolder) {
    return Admin::CreateLink(target.c_str(), link.c_str(), "", workingFolder.c_str(), nullptr,
                             nullptr);
  };
  products.startUninstall = [](const Scoped<Product>& product,
                               const Scoped<Operation>& operation) {
    // A null product answers false before its uid is read, and no task is started.
    return product && StartUninstallTask(product->GetUid(), operation);
  };
  products.isFolderClaimed = [](const std::string& folder, const std::string& uid) {
    Scoped<GameRootResource> games = FindGameRoot();
    // Without a game root no folder counts as claimed.
    return games && games->IsFolderClaimed(folder, uid);
  };
  products.downloads = MakeEngineDownloadSettings();
  products.reportStage = [](int32_t stage, int32_t code) {
    StatusTracker::Instance().ReportStage(stage, code);
  };
  // Only the address is stored, so the one Settings object has to outlive every user of these
  // services.
  products.settings = &Settings::Instance();
  return products;
}

OnDemandServices MakeOnDemandServices() {
  OnDemandServices onDemand = ProductComponentServices();
  CompleteOnDemandServices(onDemand);
  // The range transport's mean rate of its last answers and its bytes received, both the 32-bit
  // counters the statistics report carries.
  onDemand.streamingCounters = [] {
    using Quillmar::Streaming::TransportSettings;
    // The pair is 64 bits wide, but its values keep the range of the 32-bit counters.
    return std::pair<int64_t, int64_t>(TransportSettings::GetAverageSpeed(),
                                       TransportSettings::GetTotalBytes());
  };
  return onDemand;
}

RepairParts MakeVedevRepairParts() {
  RepairParts repair = MakeRepairParts();
  // Starting is done for one product, whereas stopping takes none and shuts streaming down as a
  // whole.
  repair.startStreaming = [](Product& product) { return product.InitializeStreaming(); };
  repair.stopStreaming = [] { Quillmar::Streaming::ShutdownStreaming(); };
  return repair;
}

}  // namespace

VedevServices MakeVedevServices() {
  VedevServices services;
  // Comes before the products, whose on-demand slots are made from it.
  services.onDemand = MakeOnDemandServices();
  services.products = MakeProductServices(services.onDemand);
  services.repair = MakeVedevRepairParts();

  // agent.db and the port file in the base folder, the parent of the bundle's folder.
  AgentRootServices& agent = services.agent;
  agent.baseFolder = Util::GetBaseDir();
  agent.bundleName = Util::GetBundleName();
  // The Vedev's own update relaunches the switcher of the base folder, which starts the newest
  // bundle of the channel, after the tree below the base folder is usable again.
  agent.makeSelfUpdater = &MakeSelfUpdater;
  agent.repairPermissions = [](const std::string& baseFolder) {
    Util::RepairPermissions(baseFolder.c_str(), true, nullptr);
  };
  agent.settings = &Settings::Instance();

  // The elevated instance: found among the registered children, started with a permit of theirs.
  services.children = RegistryServicesOfThisVedev();
  services.children.ensureHelper = &Admin::EnsureHelper;

  DatabaseHooks& database = services.database;
  database.makeProcessRegistry = &MakeProcessRegistry;
  // The last save waits (for a bounded time) for the serialised tasks.
  database.waitForSerializedTasks = &WaitForSerializedTasks;
  // Made from services.children, so the slots of that structure, ensureHelper included, are filled
  // above; one set after this line might not reach the maker.
  database.makeSpawnedRoot = SpawnedRootMaker(services.children);
  AddProductHooks(database);
  AddAgentRootHooks(database, agent, &MakeStoredProductTask);

  // A normal Vedev knows its products; the elevated instance takes the folders its parent names.
  services.productFolders = [] {
    // The options are read at each call. The slots are filled before the start-up steps run, so a
    // choice made while filling them could miss what the options say.
    return GetOptions()->adminInstance ? Admin::ParentProductFolders() : FoldersOfThisVedev();
  };
  services.installedFolders = [] {
    // Narrower than productFolders: in a normal Vedev the running installs add nothing, and
    // without a game root the list is empty.
    if (GetOptions()->adminInstance) return Admin::ParentInstalledFolders();
    std::vector<std::string> folders;
    if (Scoped<GameRootResource> games = FindGameRoot()) games->CollectInstalledDirs(folders);
    return folders;
  };
  services.streamingLocalRoots = &LocalStreamingRoots;
  services.findUpdateArchive = &FindStreamingPatchArchive;
  services.levelRepair = &Quillmar::Kavex::RefetchStoredFile;
  return services;
}

// Reads only some of the members; agent, children and database are left to the caller. The helper
// finder, the permits and the run guard are set to fixed functions and do not depend on what
// `services` holds.
void InstallVedevServices(const VedevServices& services) {
  SetProductServices(services.products);
  SetRepairParts(services.repair);
  Admin::SetHelperFinder(&FindElevatedInstance);
  Admin::SetAdminPermits({&IssueAdminPermit, &WithdrawAdminPermit});
  Admin::SetProductFoldersSource(services.productFolders);
  Admin::SetInstalledFoldersSource(services.installedFolders);
  SetSerializedRunGuard(&AcquireConcurrencyGuard);
  // Sets this one member of the shared structure and leaves its others as they are.
  Installer::GetTomeServices().findUpdateArchive = services.findUpdateArchive;
  Quillmar::Patch::SetLevelRepairFunction(services.levelRepair);
  Quillmar::Streaming::TransportSettings::SetLocalRootsSource(services.streamingLocalRoots);
}

}  // namespace Vedev
