// The process-wide state of the Vedev's local interface that its two transports (the HTTP
// server and the named pipe) share: where admitted requests go, and the port the server bound.
// (Whether only this machine is served and how requests are admitted is the admission's
// configuration, agent/service/auth/Admission.h.)
//
// The server start (ServerStart.h) writes everything here on the main loop thread before the
// server and the pipe take their first request, and clears it after both have stopped; request
// threads only read it. Each value is one atomic word.
#pragma once

#include <cstdint>

#include "agent/service/request/AgentRequest.h"

namespace Vedev {

// Where the transports hand every admitted request: the router (Vedev::RouteRequest). Its
// answer is not used; it fills the response.
using RouterHook = int32_t (*)(const Request& request, Response& response);

// Null before the server start has installed it and after the stop.
RouterHook GetRouterHook();
// The port the HTTP server bound; -1 while there is no server.
int32_t GetBoundPort();

// The writers: the server start and stop, and tests that drive a transport without a server.
void SetRouterHook(RouterHook hook);
void SetBoundPort(int32_t port);

}  // namespace Vedev
