// The Vedev's start-up and shutdown, as steps of the process life (agent/service/core/
// ServiceSteps.h). The program's main adds them, with the steps of other modules, in this order
// ("root": agent/service/root/AgentStartup.h, "children": agent/service/children/ChildStartup.h;
// in brackets: not built yet; the list itself: VedevSteps.cc):
//
//   prepare     crash reporter; archives (delta and locality hooks, the shared bitfield
//               factory); download engine; garbage collector (root)
//   initialize  (the options, read by the process life); core error callback; administrator
//               check; database (root); agent facts (version and channel); "/" and "/agent"
//               (root); resource tree; child registry "/spawned" (children); status tracker;
//               running-instance check (RunningInstance.h); stored tasks and self update
//               (root); HTTP server with its port file and pipe, admission in front of the
//               router; port publication; download engine wake-up; periodic events (root);
//               parent registration (children)
//
// The shutdown undoes the initialize steps in reverse order (the server and the pipe stop, the
// database writes agent.db a last time, the error callback goes), then the prepare steps (the
// collector, the factory).
//
// Every path is explicit (the base folder of Vedev::Util, the database path): no step changes
// the process's working folder or reads a path relative to it.
//
// Threads: every step runs on "Main Vedev Loop" (the process life), before the first request
// and after the last.
#pragma once

#include <cstdint>
#include <functional>

#include "agent/service/auth/Admission.h"
#include "agent/service/base/Scoped.h"

namespace Vedev {

class AgentRootResource;
class ServiceSteps;
struct Options;

// The "/agent" resource; null without a database or before it exists.
Scoped<AgentRootResource> FindAgentRoot();

// ---- Preparation ----

// "crash reporter": with a readable version of the Vedev's bundle, the core's crash handler for
// the program "Vedev", project (13, 0), the build number (the version's fourth part) and the
// reporter "Error Reporter.app" or "Error Reporter D.app" of the base folder. Without a version
// nothing is installed.
void AddCrashReporterStep(ServiceSteps& steps);

// "archives": the key of the bundle's kBundleArchiveKeyFile, when there is one, as the key that
// checks archives signed for no other (a key file as the build's, keys/archive-signature-key.txt
// of the archive library); the archive library's patch-chain (delta) and locality hooks, then the
// shared bitfield factory of the storage layer. Stop: the factory is released.
inline constexpr const char* kBundleArchiveKeyFile = "Contents/Resources/archive-signature-key.txt";
void AddArchiveStep(ServiceSteps& steps);

// "download engine": the Vedev's one download engine (agent/download/DownloadEngine.h), made and
// held; its torrent downloader waits for the wake-up step. Stop: the torrent downloader is
// destroyed (its session stops) and the engine released.
void AddDownloadEngineStep(ServiceSteps& steps);

// ---- Initialization ----

// "error callback": the core's errors go to Logs/ZozuvEzaroz.log and standard output as
// "<name>: <text>". Stop: removed.
void AddErrorCallbackStep(ServiceSteps& steps);
// The callback itself: both texts as "%s: %s\n".
void LogCoreError(const char* name, const char* text);

// "service hooks": the report lines of the shared services go to Logs/ZozuvEzaroz.log and
// standard output, and the installer repairs file permissions through the Vedev (itself first,
// then the elevated instance). Stop: both removed.
void AddServiceHooksStep(ServiceSteps& steps);
// The shared services' report sink itself.
void LogSharedProblem(const char* line);

// The concurrency guard as the tasks' serialised-run gate, and the bounded wait for it to be idle.
Scoped<Quillmar::Lock::RefCounted> AcquireConcurrencyGuard();
void WaitForSerializedTasks();

// "administrator check": a Vedev running as the superuser says so; the elevated instance
// (--adminport=) without it fails the start-up.
void AddAdminCheckStep(ServiceSteps& steps);
// The check: false when `options` asks for the elevated instance and `effectiveUser` is not 0.
bool CheckAdminPrivileges(const Options& options, uint32_t effectiveUser);

// "agent facts": the version text of the Vedev's bundle and its build channel, into the
// process-wide records (GetAgentVersion, GetAgentChannel) that "/agent" takes them from.
void AddAgentFactsStep(ServiceSteps& steps);

// "resource tree": in a normal Vedev, the children of "/" and "/agent" that agent.db did not
// restore, created and persistent; those it restored stay as they are; in the elevated
// instance "/" and a new "/admin" only (agent/service/admin/ElevatedStartup.h). Needs the
// database.
void AddResourceTreeStep(ServiceSteps& steps);
// A normal Vedev without the Launcher's product "client" makes it (EnsureLauncherProduct), its
// folder "client" beside the base folder and its patch URL that of "/agent".
void AddLauncherProductStep(ServiceSteps& steps);
// The tree step's work: "/" when the database has none, then the children. Always true.
bool BuildResourceTree(const Options& options);

// "status tracker": the tracker's build id from the bundle's version, then its start with the
// locale (--locale=).
void AddStatusTrackerStep(ServiceSteps& steps);

// "HTTP server": the port (--port=, else chosen), 127.0.0.1 only unless --allowexternip, the
// pipe and the port file in the base folder, and admission in front of the router for both
// transports (HandleHttpRequest over HTTP, Authorize for the pipe with the sender the kernel
// names), in the authorization mode of the options; the elevated instance admits only local
// connections of the user who had it started (agent/service/admin/AdminGate.h). Fails when no
// port could be bound. Stop: server and pipe stopped.
void AddHttpServerStep(ServiceSteps& steps);
// The authorization mode of the options: token only in the elevated instance (whatever
// --nohttpauth says), open with --nohttpauth, else token or registration.
AuthMode AuthModeOf(const Options& options);

// "port publication": the bound port into "/agent" and into the process-wide record
// (GetAgentPort); a beta Vedev (the channel of "/agent") that found another port in "Vedev.dat"
// asks that Vedev to shut down through `shutDownStoredPort` (the child-to-parent link; empty:
// nothing is asked).
struct PortPublication {
  std::function<void(int32_t storedPort)> shutDownStoredPort;
};
void AddPublishPortStep(ServiceSteps& steps, PortPublication publication);
void PublishPort(int32_t port, const PortPublication& publication);

// "download engine wake-up": once the Vedev serves, the first download may start the torrent
// downloader.
void AddDownloadEngineWakeStep(ServiceSteps& steps);

// "parent registration": a Vedev started with a parent port (--adminport=, --betaport=)
// registers with that parent through `registerWithParent`. Until the child-to-parent link
// exists (empty), such a Vedev cannot register and fails the start-up with a line that says so.
void AddParentRegistrationStep(ServiceSteps& steps,
                               std::function<bool(int32_t parentPort)> registerWithParent);

}  // namespace Vedev
