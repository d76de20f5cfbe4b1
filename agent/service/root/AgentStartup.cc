/*
 * Adds start-up steps to a ServiceSteps and holds the functions they run. The database step
 * installs hooks that turn stored entries back into /agent and task resources, then opens the
 * database. The agent root step makes what was not restored, and the stored tasks step starts the
 * self update and drops stale entries. Those two reach the tree through Database::Instance()
 * rather than through an argument, so they must run after the database step; with no database, or
 * in an admin instance, they succeed without doing anything.
 */
#include "agent/service/root/AgentStartup.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "agent/service/base/Log.h"
#include "agent/service/core/AgentState.h"
#include "agent/service/core/Options.h"
#include "agent/service/core/ServiceSteps.h"
#include "agent/service/resources/GarbageCollector.h"
#include "agent/service/resources/RootResources.h"
#include "agent/service/root/HousekeepingEvents.h"
#include "agent/service/settings/Settings.h"
#include "agent/service/util/Util.h"
#include "core/System/File/Bundle.h"
#include "core/System/File/File.h"

namespace Vedev {
namespace {

constexpr char kRootPath[] = "/";
constexpr char kAgentName[] = "agent";
constexpr char kConfigFileName[] = "Vedev.config.xml";

// Version and channel come from the running Vedev, never from agent.db.
void SetRunningFacts(AgentRootResource& agent) {
  // An empty global means that start-up has not set it; the resource then keeps the value it has
  // instead of being blanked.
  if (!GetAgentVersion()->empty()) {
    agent.SetVersion(*GetAgentVersion());
  }
  if (!GetAgentChannel()->empty()) {
    agent.SetChannel(*GetAgentChannel());
  }
}

// Gives null in three cases: no database, no node at the path, or a node there of another type,
// since dynamic_cast yields null for the last two.
Scoped<AgentRootResource> FindAgentRoot() {
  Scoped<Database> database = Database::Instance();
  if (!database) {
    return nullptr;
  }
  Scoped<UriNode> node = database->Find(Uri(AgentRootResource::kPath));
  return Scoped<AgentRootResource>(dynamic_cast<AgentRootResource*>(node.Get()));
}

std::string BaseFolder(const AgentRootServices& services) {
  if (!services.baseFolder.empty()) {
    return services.baseFolder;
  }
  // Zero-filled, so the result is an empty string if the call writes nothing.
  char folder[Database::kPathSize] = {};
  Quillmar::Process::GetBundleFolder(folder, sizeof folder);
  return folder;
}

// The settings of the --config= file, else of "Vedev.config.xml" in the base folder when there is
// one (a Vedev started by the switcher is given no options of ours), over those the database
// kept. A file that cannot be read leaves the settings as they were.
void LoadConfigFile(Settings& settings) {
  std::string path = GetOptions()->configPath;
  if (path.empty()) {
    const std::string beside = std::string(Util::GetBaseDir()) + kConfigFileName;
    // A missing default file is normal and returns silently. A path named in the options skips
    // this test, so a missing file there is logged as an error below.
    if (!Quillmar::File::IsFile(beside.c_str())) {
      return;
    }
    path = beside;
  }
  std::ifstream in(path, std::ios::binary);
  // Reading ahead of the is_open() test does no harm: on a stream that did not open, both
  // iterators are at the end and xml is empty.
  const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.is_open()) {
    LogAndPrint(kLogErrors, "Unable to read the configuration file %s\n", path.c_str());
    return;
  }
  if (!settings.SetText(xml)) {
    LogAndPrint(kLogErrors, "The configuration file %s is not well-formed XML\n", path.c_str());
  }
}

// Returns true on every path, so a configuration file that cannot be used is logged but does not
// fail the step. Running it on a fully restored tree adds no nodes.
bool BuildAgentRoot(const AgentRootServices& services) {
  Scoped<Database> database = Database::Instance();
  if (!database || GetOptions()->adminInstance) {
    return true;
  }
  // Has to come before the agent is made, because DefaultPatchUrl below reads these same settings.
  LoadConfigFile(services.settings != nullptr ? *services.settings : Settings::Instance());
  Scoped<UriNode> found = database->Find(Uri(kRootPath));
  auto* root = dynamic_cast<CompositeResource*>(found.Get());
  if (root == nullptr) {
    auto made = MakeScoped<RootResource>(Uri(kRootPath, true));
    database->Insert(Uri(kRootPath, true), made.Get());
    root = made.Get();
  }
  Scoped<AgentRootResource> agent = FindAgentRoot();
  if (!agent) {
    Settings& settings = services.settings != nullptr ? *services.settings : Settings::Instance();
    agent = MakeScoped<AgentRootResource>(
        Uri(kAgentName, true), AgentRootResource::DefaultPatchUrl(GetOptions()->locale, settings),
        services);
    root->AddChild(agent.Get());
  }
  // An agent made just above did not pass through the makeAgentRoot hook, so it gets its version
  // and channel here; a restored one is given the running values again.
  SetRunningFacts(*agent);
  return true;
}

bool RestoreStoredTasks(const AgentRootServices& services) {
  Scoped<Database> database = Database::Instance();
  if (!database || GetOptions()->adminInstance) {
    return true;
  }
  // An empty makeSelfUpdater means that this program cannot update itself, so no update thread is
  // started.
  if (services.makeSelfUpdater) {
    if (Scoped<AgentRootResource> agent = FindAgentRoot()) {
      agent->StartUpdateThread();
    }
  }
  database->DropStaleResources();
  return true;
}

}  // namespace

// Overwrites five members of hooks and leaves the others as the caller set them. Call it before
// Database::SetHooks, which is handed the finished set.
void AddAgentRootHooks(DatabaseHooks& hooks, const AgentRootServices& services,
                       StoredTaskMaker taskMaker) {
  hooks.requestFlush = &FireDatabaseFlush;
  // Captures services by value, because the hook runs after this function has returned. Its
  // settings member is a pointer, however, so the Settings object itself must outlive the hook.
  hooks.makeAgentRoot = [services](const Uri& key) {
    auto agent = MakeScoped<AgentRootResource>(key, services);
    SetRunningFacts(*agent);
    return Scoped<CompositeResource>(agent);
  };
  hooks.makeStoredTask = [taskMaker = std::move(taskMaker)](const Uri& key) {
    return Scoped<UriNode>(new AsyncTaskResource(key, taskMaker));
  };
  // The order of the && chain matters: the stored clients that list the task are restored first,
  // and Restore runs only if that succeeded. With a client listing /update/abc alone, /update/def
  // yields false before its state is looked at.
  hooks.keepStoredTask = [](UriNode* agent, UriNode* task, const json::UnknownElement& state) {
    auto* root = dynamic_cast<AgentRootResource*>(agent);
    auto* resource = dynamic_cast<AsyncTaskResource*>(task);
    return root != nullptr && resource != nullptr &&
           root->RestoreProcessesForUri(resource->GetFullUri().GetPath()) &&
           resource->Restore(state);
  };
  hooks.cancelSelfUpdate = [](UriNode* agent) {
    if (auto* root = dynamic_cast<AgentRootResource*>(agent)) {
      root->CancelUpdate();
    }
  };
}

void AddGarbageCollectorStep(ServiceSteps& steps) {
  // The start and stop functions are separate lambdas that need the same reference. The shared
  // Scoped lets start fill it and stop reset it, and keeps the collector held in between.
  auto collector = std::make_shared<Scoped<ResourceGarbageCollector>>();
  steps.Add(
      StepPhase::kPrepare, "garbage collector",
      [collector] {
        *collector = ResourceGarbageCollector::Instance();
        if (!*collector) {
          LogAndPrint(kLogErrors, "Failed to initialize Vedev Resource Garbage Collection.\n");
          return false;
        }
        return true;
      },
      [collector] { collector->Reset(); });
}

void AddDatabaseStep(ServiceSteps& steps, DatabaseHooks hooks, AgentRootServices services,
                     StoredTaskMaker taskMaker) {
  // Must precede the moves below: it completes hooks and takes its own copy of services, after
  // which both go into the step.
  AddAgentRootHooks(hooks, services, std::move(taskMaker));
  steps.Add(
      StepPhase::kInitialize, "database",
      [hooks = std::move(hooks), services = std::move(services)] {
        RegisterHousekeepingEvents();
        // The hooks must be in place before Open, which needs them to rebuild the stored
        // resources.
        Database::SetHooks(hooks);
        // Options are read when the step runs, not when it is added, so the steps can be added
        // before the options are final.
        const Options& options = *GetOptions();
        const bool normal = !options.adminInstance;
        const std::string base = BaseFolder(services);
        Database::Open(options.databasePath.c_str(), true, normal, normal, base.c_str());
        return true;
      },
      [] { Database::Shutdown(); });
}

void AddAgentRootStep(ServiceSteps& steps, AgentRootServices services) {
  steps.Add(StepPhase::kInitialize, "agent root",
            [services = std::move(services)] { return BuildAgentRoot(services); });
}

void AddStoredTasksStep(ServiceSteps& steps, AgentRootServices services) {
  steps.Add(StepPhase::kInitialize, "stored tasks",
            [services = std::move(services)] { return RestoreStoredTasks(services); });
}

void AddValidationStep(ServiceSteps& steps) {
  steps.Add(StepPhase::kInitialize, "periodic events", [] {
    RegisterAuthValidation(*GetOptions());
    return true;
  });
}

}  // namespace Vedev
