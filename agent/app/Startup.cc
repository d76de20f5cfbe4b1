#include "agent/app/Startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include <unistd.h>

#include "agent/app/VedevElevatedLink.h"
#include "agent/app/VedevPermissionRepair.h"
#include "agent/download/DownloadEngine.h"
#include "agent/installer/commands/CommandBase.h"
#include "agent/installer/conflicts/ConflictManager.h"
#include "agent/installer/engine/EngineServices.h"
#include "agent/installer/files/PermissionRepair.h"
#include "agent/installer/rules/ProductFactory.h"
#include "agent/installer/rules/patch/SecondGameRules.h"
#include "agent/installer/run/InstallerEngine.h"
#include "agent/installer/setup/InstallerPaths.h"
#include "agent/installer/setup/RunWiring.h"
#include "agent/products/roots/BackfillRootResource.h"
#include "agent/products/roots/CreateShortcutRootResource.h"
#include "agent/products/roots/DownloadResource.h"
#include "agent/products/roots/GameResource.h"
#include "agent/products/roots/GameSessionRootResource.h"
#include "agent/products/roots/InstallRootResource.h"
#include "agent/products/roots/OptionRootResource.h"
#include "agent/products/roots/ProductStartup.h"
#include "agent/products/roots/RegisterRootResource.h"
#include "agent/products/roots/RepairRootResource.h"
#include "agent/products/roots/UninstallRootResource.h"
#include "agent/products/roots/UpdateRootResource.h"
#include "agent/products/roots/VersionRootResource.h"
#include "agent/service/admin/ElevatedStartup.h"
#include "agent/service/base/Log.h"
#include "agent/service/core/AgentState.h"
#include "agent/service/core/Options.h"
#include "agent/service/core/ServiceSteps.h"
#include "agent/service/http/ServerStart.h"
#include "agent/service/resources/Database.h"
#include "agent/service/resources/RootResources.h"
#include "agent/service/root/AgentRootResource.h"
#include "agent/service/status/StatusTracker.h"
#include "agent/service/util/ConcurrencyGuard.h"
#include "agent/service/util/Util.h"
#include "archive/Packages/Kavex/Signature.h"
#include "archive/Packages/Storage/Bitfield.h"
#include "archive/Packages/Streaming/Locality.h"
#include "archive/Packages/Util/Patch/DeltaChain.h"
#include "core/System/Debug/CrashHandler.h"
#include "core/System/File/Bundle.h"
#include "core/System/Log/Log.h"
#include "platform/ProcessIdentity.h"
#include "shared/System/Report.h"

namespace Vedev {
namespace {

constexpr const char* kProgramName = "Vedev";
constexpr uint32_t kProjectMajor = 13;
constexpr uint32_t kProjectMinor = 0;
constexpr const char* kReporters[] = {"Error Reporter.app", "Error Reporter D.app"};
// The storage layer's factory mode that installs the shared factory.
constexpr int32_t kSharedFactory = 0;

constexpr char kRootPath[] = "/";
// The installer's commit journal in the base folder.
constexpr char kInstallerJournalName[] = "InstallerCommit.journal";

Version::Quad AgentVersion() {
  Version::Quad version;
  Util::ReadAgentVersion(version);
  return version;
}

// The child of `parent` named `name`, made (persistent) when it is missing.
template <class Resource>
void EnsureChild(CompositeResource& parent, const char* name) {
  const Uri key(name, true);
  if (parent.GetChild(key)) return;
  Scoped<Resource> child = MakeScoped<Resource>(key);
  parent.AddChild(child.Get());
}

Scoped<CompositeResource> FindComposite(Database& database, const char* path) {
  Scoped<UriNode> node = database.Find(Uri(path));
  return Scoped<CompositeResource>(dynamic_cast<CompositeResource*>(node.Get()));
}

// The Launcher's folder: "client" beside the Vedev's base folder, in the service folder that
// holds both ("Sorvendale/client" beside "Sorvendale/Vedev").
std::string LauncherFolder() {
  std::string base = Util::GetBaseDir();
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const size_t slash = base.rfind('/');
  if (slash == std::string::npos) return std::string();
  return base.substr(0, slash + 1) + kLauncherProductUid;
}

}  // namespace

Scoped<AgentRootResource> FindAgentRoot() {
  Scoped<Database> database = Database::Instance();
  if (!database) return nullptr;
  Scoped<UriNode> node = database->Find(Uri(AgentRootResource::kPath));
  return Scoped<AgentRootResource>(dynamic_cast<AgentRootResource*>(node.Get()));
}

void AddCrashReporterStep(ServiceSteps& steps) {
  steps.Add(StepPhase::kPrepare, "crash reporter", [] {
    const Version::Quad version = AgentVersion();
    if (!version.IsValid()) return true;
    static Quillmar::Debug::CrashSettings settings;
    Quillmar::Debug::InitCrashSettings(
        &settings, kProgramName, Quillmar::Debug::MakeProjectNumber(kProjectMajor, kProjectMinor),
        static_cast<uint32_t>(version.Part(3)));
    Quillmar::Debug::SetReporterApp(&settings, kReporters,
                                    static_cast<int32_t>(sizeof kReporters / sizeof kReporters[0]),
                                    Util::GetBaseDir());
    Quillmar::Debug::InstallCrashHandler(&settings);
    return true;
  });
}

namespace {

// The key file of the Vedev's own bundle, when it has one, replaces the build's archive key. It
// is part of the program: whoever can write it can write the program beside it, so it trusts no
// one the program does not. A file that is not a key leaves the build's key.
void LoadBundleArchiveKey() {
  char bundle[4096] = {};
  if (!Quillmar::Process::GetBundlePath(bundle, sizeof bundle)) return;
  const std::string path = std::string(bundle) + "/" + kBundleArchiveKeyFile;
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Quillmar::Kavex::SignatureKey key;
  if (!Quillmar::Kavex::ParseSignatureKeyText(text, &key) ||
      !KFileSetDefaultSignatureKey(key.modulus.data(), static_cast<uint32_t>(key.modulus.size()),
                                   key.exponent.data(),
                                   static_cast<uint32_t>(key.exponent.size()))) {
    LogAndPrint(kLogErrors, "The archive key %s is not a key; the build's key checks archives.\n",
                path.c_str());
    return;
  }
  LogAndPrint(kLogGeneral, "Archives are checked with the key %s.\n", path.c_str());
}

}  // namespace

void AddArchiveStep(ServiceSteps& steps) {
  steps.Add(
      StepPhase::kPrepare, "archives",
      [] {
        LoadBundleArchiveKey();
        Quillmar::Patch::InstallDeltaHooks();
        Quillmar::Kavex::InstallLocalityHooks();
        // The storage layer hands its factories over while static data is set up, when its
        // object is linked in; handing them over here makes sure it is.
        Quillmar::Storage::RegisterStorageBitfieldFactories();
        Quillmar::Storage::InstallLocalityFactory(kSharedFactory);
        return true;
      },
      [] { Quillmar::Storage::ReleaseLocalityFactory(); });
}

namespace {

// The engine the start-up holds from the preparation to the end of the shutdown.
Scoped<DownloadEngine>& HeldDownloadEngine() {
  static Scoped<DownloadEngine> engine;
  return engine;
}

}  // namespace

void AddDownloadEngineStep(ServiceSteps& steps) {
  steps.Add(
      StepPhase::kPrepare, "download engine",
      [] {
        HeldDownloadEngine() = DownloadEngine::Create();
        return HeldDownloadEngine() != nullptr;
      },
      [] {
        if (HeldDownloadEngine() != nullptr) HeldDownloadEngine()->DestroyEngine();
        HeldDownloadEngine() = Scoped<DownloadEngine>();
      });
}

void AddDownloadEngineWakeStep(ServiceSteps& steps) {
  steps.Add(StepPhase::kInitialize, "download engine wake-up", [] {
    if (Scoped<DownloadEngine> engine = DownloadEngine::Get()) engine->Wake();
    return true;
  });
}

void LogCoreError(const char* name, const char* text) {
  name = name != nullptr ? name : "";
  text = text != nullptr ? text : "";
  Log(kLogErrors, 0, "%s: %s\n", name, text);
  fprintf(stdout, "%s: %s\n", name, text);
  fflush(stdout);
}

void LogSharedProblem(const char* line) {
  LogAndPrint(kLogErrors, "%s\n", line != nullptr ? line : "");
}

namespace {

// A test's hold on the program in the middle of an install's commit: with
// QUILLMAR_PAUSE_COMMIT_AT_STEP=<n> in its environment, the nth step of a commit that changes the
// disk is followed by the line "Install commit paused after step <n>" and a wait that never ends,
// in which the test kills the program.
constexpr const char* kPauseCommitVariable = "QUILLMAR_PAUSE_COMMIT_AT_STEP";
int32_t g_pauseAtStep = 0;

void PauseAtCommitStep(int32_t step) {
  if (step != g_pauseAtStep) return;
  std::printf("Install commit paused after step %d\n", step);
  std::fflush(stdout);
  for (;;) pause();
}

void InstallCommitPauseForTesting() {
  const char* step = std::getenv(kPauseCommitVariable);
  g_pauseAtStep = step != nullptr ? std::atoi(step) : 0;
  if (g_pauseAtStep > 0) Installer::ConflictManager::SetStepHookForTesting(&PauseAtCommitStep);
}

}  // namespace

void AddServiceHooksStep(ServiceSteps& steps) {
  static Installer::VedevPermissionRepair repair;
  static Installer::VedevElevatedLink elevated;
  steps.Add(
      StepPhase::kInitialize, "service hooks",
      [] {
        Quillmar::Util::SetProblemSink(&LogSharedProblem);
        Installer::SetPermissionRepair(&repair);
        Installer::SetElevatedLink(&elevated);
        // The installer's data set, install log and paths: the bundle names the program's own
        // install data when a run's bootstrap path names nothing.
        Installer::InstallSetupRunServices();
        // The install script's commands, made by the script parser by class name.
        Installer::RegisterInstallerCommands();
        // Every run's product rules come from its product code.
        Installer::InstallProductRulesFactory();
        Installer::InstallPatchProductRules();
        char bundle[1024];
        if (Quillmar::Process::GetBundlePath(bundle, sizeof bundle)) {
          Installer::SetProgramBundle(bundle);
        }
        // The job pipeline and the conflict manager, whose commit journal lies in the base
        // folder, outside every install folder: an install that a crash cut short is finished
        // or reversed now, before any other may start.
        Installer::InstallEngineServices();
        InstallCommitPauseForTesting();
        // The base folder ends in its separator.
        const std::string journal = std::string(Util::GetBaseDir()) + kInstallerJournalName;
        Installer::ConflictManager::Instance().SetJournalPath(journal);
        Installer::StatusVector statuses;
        if (!Installer::ConflictManager::RecoverInterruptedCommit(journal, statuses)) {
          LogAndPrint(kLogErrors, "The interrupted install recorded in %s could not be undone.\n",
                      journal.c_str());
        }
        for (const Installer::InstallerStatus& status : statuses) {
          LogAndPrint(kLogErrors, "%s\n", status.Message().c_str());
        }
        return true;
      },
      [] {
        // Each run leaves its temporary data for the next run's clean-up: the last run's goes
        // with the process.
        Installer::DeleteLastRunLeftovers();
        Installer::SetProductRulesFactory(nullptr);
        Installer::SetElevatedLink(nullptr);
        Installer::SetPermissionRepair(nullptr);
        Quillmar::Util::SetProblemSink(nullptr);
      });
}

Scoped<Quillmar::Lock::RefCounted> AcquireConcurrencyGuard() {
  Scoped<ConcurrencyGuard> guard;
  ConcurrencyGuard::Acquire(guard);
  return Scoped<Quillmar::Lock::RefCounted>(guard.Get());
}

void WaitForSerializedTasks() {
  if (!ConcurrencyGuard::WaitForIdle()) {
    LogAndPrint(kLogErrors, "A serialised task still runs; the database is saved without it.\n");
  }
}

void AddErrorCallbackStep(ServiceSteps& steps) {
  steps.Add(
      StepPhase::kInitialize, "error callback",
      [] {
        Quillmar::Debug::SetErrorCallback(&LogCoreError);
        return true;
      },
      [] { Quillmar::Debug::SetErrorCallback(nullptr); });
}

bool CheckAdminPrivileges(const Options& options, uint32_t effectiveUser) {
  if (effectiveUser == 0) {
    LogAndPrint(kLogGeneral, "Vedev is running as Administrator.\n");
    return true;
  }
  if (options.adminInstance) {
    LogAndPrint(kLogErrors, "RavedUzAzivo launched without Administrator privileges.\n");
    return false;
  }
  return true;
}

void AddAdminCheckStep(ServiceSteps& steps) {
  steps.Add(StepPhase::kInitialize, "administrator check", [] {
    return CheckAdminPrivileges(*GetOptions(),
                                Quillmar::Platform::GetProcessIdentity().EffectiveUserId());
  });
}

void AddAgentFactsStep(ServiceSteps& steps) {
  steps.Add(StepPhase::kInitialize, "agent facts", [] {
    Util::GetAgentVersionText(*GetAgentVersion());
    Util::GetBuildChannel(*GetAgentChannel());
    return true;
  });
}

bool BuildResourceTree(const Options& options) {
  Scoped<Database> database = Database::Instance();
  if (!database) return true;
  Scoped<CompositeResource> root = FindComposite(*database, kRootPath);
  if (!root) {
    root = MakeScoped<RootResource>(Uri(kRootPath, true));
    database->Insert(Uri(kRootPath, true), root.Get());
  }
  // The elevated instance serves only its "/admin".
  if (options.adminInstance) return Admin::BuildAdminResourceTree();
  if (Scoped<CompositeResource> agent = FindComposite(*database, AgentRootResource::kPath)) {
    EnsureChild<DownloadResource>(*agent, "download");
  }
  EnsureChild<BackfillRootResource>(*root, "backfill");
  EnsureChild<GameRootResource>(*root, "game");
  EnsureChild<GameSessionRootResource>(*root, "gamesession");
  EnsureChild<InstallRootResource>(*root, "install");
  EnsureChild<OptionRootResource>(*root, "option");
  EnsureChild<RepairRootResource>(*root, "repair");
  EnsureChild<UpdateRootResource>(*root, "update");
  EnsureChild<RegisterRootResource>(*root, "register");
  EnsureChild<VersionRootResource>(*root, "version");
  // "spawned" (the child Vedev registry) comes with the child Vedevs.
  EnsureChild<CreateShortcutRootResource>(*root, "createshortcut");
  EnsureChild<UninstallRootResource>(*root, "uninstall");
  return true;
}

void AddResourceTreeStep(ServiceSteps& steps) {
  steps.Add(StepPhase::kInitialize, "resource tree",
            [] { return BuildResourceTree(*GetOptions()); });
}

void AddLauncherProductStep(ServiceSteps& steps) {
  steps.Add(StepPhase::kInitialize, "Launcher product", [] {
    // The Launcher asks for its own product before anything else; a first start makes it. A
    // Vedev without it still serves, so a failure is only logged.
    if (GetOptions()->adminInstance) return true;
    Scoped<AgentRootResource> agent = FindAgentRoot();
    if (!agent) return true;
    const std::string folder = LauncherFolder();
    if (!EnsureLauncherProduct(folder, agent->GetPatchUrl())) {
      LogAndPrint(kLogErrors, "The Launcher's product could not be made in %s.\n", folder.c_str());
    }
    return true;
  });
}

void AddStatusTrackerStep(ServiceSteps& steps) {
  steps.Add(StepPhase::kInitialize, "status tracker", [] {
    StatusTracker::SetVersionSource(&AgentVersion);
    StatusTracker::Instance().Start(GetOptions()->locale.c_str());
    return true;
  });
}

AuthMode AuthModeOf(const Options& options) {
  // The elevated instance, which runs as root, never lets anyone in without a token.
  if (options.adminInstance) return kAuthTokenOnly;
  return options.noHttpAuthorization ? kAuthOpen : kAuthTokenOrRegistration;
}

void AddHttpServerStep(ServiceSteps& steps) {
  // Read by the request threads until the server and the pipe have stopped; the pipe's
  // admission holds it as long as the pipe lives.
  auto admission = std::make_shared<AdmissionConfig>();
  steps.Add(
      StepPhase::kInitialize, "HTTP server",
      [admission] {
        const Options& options = *GetOptions();
        admission->mode = AuthModeOf(options);
        admission->localOnly = !options.allowExternalAddress;
        // The elevated instance: local connections of the parent's user only, token only.
        if (options.adminInstance) Admin::PrepareElevatedAdmission(admission.get());
        HttpInterfaceConfig config;
        config.baseFolder = Util::GetBaseDir();
        config.bundleName = Util::GetBundleName();
        config.adminInstance = options.adminInstance;
        config.parentPort = options.parentPort;
        config.handler = &HandleHttpRequest;
        config.handlerContext = admission.get();
        // Programs of other users are turned away as they connect, before a byte is read.
        config.server.connectionFilter = &AdmitConnection;
        config.boundPort = &admission->port;
        config.pipeAuthorizer = [admission](const Quillmar::NamedPipe::PeerCredentials& sender,
                                            int32_t method, const char* path,
                                            std::string& headerText, ClientToken& token) {
          Peer peer = Peer::Local(sender.pid, sender.uid);
          return Authorize(*admission, method, path, peer, headerText, token);
        };
        config.router = &RouteRequest;
        int32_t port = options.port;
        if (!StartHttpServer(config, &port, admission->localOnly)) {
          LogAndPrint(kLogErrors, "No port could be bound for the HTTP server\n");
          return false;
        }
        return true;
      },
      [] { StopHttpServer(); });
}

void PublishPort(int32_t port, const PortPublication& publication) {
  Scoped<AgentRootResource> agent = FindAgentRoot();
  if (agent) {
    agent->SetPort(port);
    // A beta Vedev that found another Vedev's port in the port file takes over from it.
    const int32_t stored = GetStoredPort();
    if (stored != 0 && agent->IsBeta() && publication.shutDownStoredPort) {
      publication.shutDownStoredPort(stored);
    }
  }
  GetAgentPort()->store(port);
}

void AddPublishPortStep(ServiceSteps& steps, PortPublication publication) {
  steps.Add(StepPhase::kInitialize, "port publication", [publication = std::move(publication)] {
    PublishPort(GetBoundPort(), publication);
    return true;
  });
}

void AddParentRegistrationStep(ServiceSteps& steps,
                               std::function<bool(int32_t parentPort)> registerWithParent) {
  steps.Add(StepPhase::kInitialize, "parent registration",
            [registerWithParent = std::move(registerWithParent)] {
              const int32_t parent = GetOptions()->parentPort;
              if (parent == 0) return true;
              if (!registerWithParent) {
                LogAndPrint(kLogErrors,
                            "This Vedev cannot register with its parent on port %d yet\n",
                            static_cast<int>(parent));
                return false;
              }
              return registerWithParent(parent);
            });
}

}  // namespace Vedev
