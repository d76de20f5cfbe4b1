// Bringing the Vedev's local interface up and down: the port choice, the one HttpServer, the
// named pipe beside it, the router hook, and the port file.
//
// StartHttpServer chooses the port in this order, each choice tried only when the one before
// failed or was not given:
//   1. the port asked for (--port=); when none was asked for, the number in "Vedev.dat",
//      except 1119 (the patch servers' port, never taken from the file);
//   2. 1120;
//   3. the first free port of 6881..6999.
// No port at all fails the start; nothing is logged and no port file is written, while the pipe
// that was started stays until StopHttpServer. Once bound, the port is published (GetBoundPort),
// written to "Vedev.dat" unless this Vedev has a parent (an elevated or child instance records
// no port), and logged: "Vedev started on port #<port>".
//
// The pipe: "<base folder><bundle name>.pipe", with ".admin" behind it in the elevated instance,
// served on "NamedPipe Server Thread". A pipe that cannot be made is logged by its dispatcher
// and leaves HTTP serving.
//
//   HttpInterfaceConfig config = ...;  // folders, handler, router, admission of the pipe
//   int32_t port = options.port;
//   if (!StartHttpServer(config, &port, !options.allowExternalAddress))
//     ...;  // no port could be bound
//   StopHttpServer();                 // at shutdown
//
// Process-wide: one interface per process. Start and stop run on the main loop thread, before
// the first request and after the last; the state of Interface.h is written before the server
// starts and only read by the request threads.
#pragma once

#include <cstdint>
#include <string>

#include "agent/service/http/HttpServer.h"
#include "agent/service/request/Interface.h"
#include "agent/service/pipe/PipeDispatcher.h"

namespace Vedev {

// The ports tried after the asked or stored one.
struct PortChoice {
  uint16_t fallback = 1120;
  uint16_t rangeFirst = 6881;
  uint16_t rangeLast = 6999;
};

// A number in the port file that is never taken as the port.
inline constexpr int32_t kIgnoredStoredPort = 1119;

struct HttpInterfaceConfig {
  std::string baseFolder;      // ends in a separator: "Vedev.dat" and the pipe live here
  std::string bundleName;      // the file name of the Vedev's bundle ("Vedev.app")
  bool adminInstance = false;  // the elevated instance: the pipe's name gains ".admin"
  int32_t parentPort = 0;      // 1 or more: a child or elevated Vedev, which writes no port file
  // The request handler of the HTTP server (admission, then the router), and its context.
  HttpServer::RequestHandler handler = nullptr;
  void* handlerContext = nullptr;
  // When given, receives the bound port before the server takes its first request (for a
  // handler context that needs to know it).
  uint16_t* boundPort = nullptr;
  // The admission of pipe requests; empty admits them all.
  NamedPipe::Dispatcher::Authorizer pipeAuthorizer;
  // Installed as the router hook.
  RouterHook router = nullptr;
  PortChoice ports;
  HttpServer::Config server;
};

// Brings the server (on 127.0.0.1 only when `localOnly`) and the pipe up (see the top). `port`
// gives the asked port (0: none) and receives the bound one. False when no port could be bound.
bool StartHttpServer(const HttpInterfaceConfig& config, int32_t* port, bool localOnly);
// Stops the server (waiting for the requests in flight), then the pipe (joining its thread),
// and removes the router hook. False when there was no server. Safe after a failed start.
bool StopHttpServer();
// The number read from "Vedev.dat" at the start (1119 included) when it differs from the bound
// port; 0 when it is the bound port, when a port was asked for, or when none was read.
int32_t GetStoredPort();
// The pipe's path while it runs; "" otherwise.
std::string GetPipePath();

}  // namespace Vedev
