/*
 * Brings the HTTP server and the named pipe up and down together, behind one locked state. A start
 * settles which port to ask for, opens the pipe, installs the router hook, then binds and
 * publishes the port; a stop ends the server before the pipe. The getters here take the same lock,
 * so they wait while a start or stop runs.
 */
#include "agent/service/http/ServerStart.h"

#include <memory>
#include <mutex>

#include "agent/service/base/Log.h"
#include "agent/service/http/PortFile.h"
#include "core/System/Thread/Thread.h"

namespace Vedev {
namespace {

constexpr int32_t kHighestPort = 65535;

struct InterfaceState {
  std::mutex mutex;  // start and stop come from one thread; readers of the stored port any
  std::unique_ptr<HttpServer> server;
  std::unique_ptr<NamedPipe::Dispatcher> pipe;
  Quillmar::Thread::Record* pipeThread = nullptr;
  int32_t storedPort = 0;
};

InterfaceState& State() {
  // Never deleted, so no destructor runs at process exit under a thread still using the state.
  static InterfaceState* const state = new InterfaceState();
  return *state;
}

std::string PipeName(const HttpInterfaceConfig& config) {
  // Folder /x/ and bundle b give /x/b.pipe, or /x/b.pipe.admin for the admin instance, so both can
  // share a folder.
  std::string name = config.baseFolder + config.bundleName + ".pipe";
  if (config.adminInstance) name += ".admin";
  return name;
}

void StartPipe(InterfaceState& state, const HttpInterfaceConfig& config) {
  if (state.pipe) return;
  state.pipe = std::make_unique<NamedPipe::Dispatcher>(PipeName(config), config.pipeAuthorizer,
                                                       NamedPipe::ClientLimitsFromEnvironment());
  // Zero means no thread started: the dispatcher is dropped and the HTTP start goes on without a
  // pipe.
  if (Quillmar::NamedPipe::StartServerThread(state.pipe.get(), &state.pipeThread) == 0) {
    LogAndPrint(kLogErrors, "Failed to start the named pipe %s\n", PipeName(config).c_str());
    state.pipe.reset();
    state.pipeThread = nullptr;
  }
}

void StopPipe(InterfaceState& state) {
  if (!state.pipe) return;
  state.pipe->Stop();
  if (state.pipeThread != nullptr) {
    Quillmar::Thread::Join(state.pipeThread);
    Quillmar::Thread::Release(state.pipeThread);
    state.pipeThread = nullptr;
  }
  // Freed only after the join, since the pipe's thread was started on this dispatcher.
  state.pipe.reset();
}

// Binds by the choices of the top of ServerStart.h; the bound port, or 0.
uint16_t Bind(HttpServer& server, const HttpInterfaceConfig& config, int32_t asked,
              bool localOnly) {
  struct Range {
    uint16_t first;
    uint16_t last;
  };
  const PortChoice& ports = config.ports;
  const Range choices[] = {
      {static_cast<uint16_t>(asked), static_cast<uint16_t>(asked)},
      {ports.fallback, ports.fallback},
      {ports.rangeFirst, ports.rangeLast},
  };
  // A number that names no port is a choice that cannot be bound.
  const bool askedIsPort = asked > 0 && asked <= kHighestPort;
  uint16_t bound = 0;
  uint16_t* out = config.boundPort != nullptr ? config.boundPort : &bound;
  // An asked 70000 would be cut to 4464 by the cast above, so it is skipped and the fallback comes
  // first.
  for (size_t i = askedIsPort ? 0 : 1; i < sizeof choices / sizeof choices[0]; ++i) {
    if (server.Listen(config.handler, config.handlerContext, localOnly, choices[i].first,
                      choices[i].last, out)) {
      return *out;
    }
  }
  return 0;
}

}  // namespace

bool StartHttpServer(const HttpInterfaceConfig& config, int32_t* port, bool localOnly) {
  LogAndPrint(kLogGeneral, "Initialize HttpProtocol Server Called.\n");
  InterfaceState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.storedPort = 0;
  if (*port == 0) {
    *port = ReadPortFile(config.baseFolder, 0);
    state.storedPort = *port;
    // Still kept in storedPort, but not asked for: zero sends Bind straight to the fallback.
    if (*port == kIgnoredStoredPort) *port = 0;
  }
  // A failed bind leaves server and pipe in place, so a retry reuses them as first configured.
  if (!state.server) state.server = std::make_unique<HttpServer>(config.server);
  StartPipe(state, config);
  SetRouterHook(config.router);

  const uint16_t bound = Bind(*state.server, config, *port, localOnly);
  if (bound == 0) return false;
  *port = bound;
  SetBoundPort(bound);
  if (config.parentPort < 1) WritePortFile(config.baseFolder, bound);
  LogAndPrint(kLogGeneral, "Vedev started on port #%d\n", static_cast<int>(bound));
  return true;
}

bool StopHttpServer() {
  InterfaceState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  bool stopped = false;
  if (state.server) {
    stopped = state.server->Shutdown();
    state.server.reset();
  }
  SetBoundPort(-1);
  StopPipe(state);
  // Cleared last, so requests finishing during the stop still find the router.
  SetRouterHook(nullptr);
  return stopped;
}

int32_t GetStoredPort() {
  InterfaceState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  const int32_t bound = GetBoundPort();
  // A file port of 1125 with 1120 bound gives 1125; with 1125 bound it gives 0.
  return state.storedPort != bound ? state.storedPort : 0;
}

std::string GetPipePath() {
  InterfaceState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.pipe ? state.pipe->GetPipePath() : std::string();
}

}  // namespace Vedev
