// The process-wide state of the Vedev's local interface, which its two transports (the HTTP
// server and the named pipe) and their admission read: whether only this machine is served, how
// requests are authorized, where admitted requests go, and the port the server bound.
//
// The server start (ServerStart.h) writes everything here on the main loop thread before the
// server and the pipe take their first request, and clears it after both have stopped; request
// threads only read it. Each value is one atomic word.
#pragma once

#include <cstdint>

#include "agent/service/http/AgentRequest.h"

namespace Vedev {

// How requests are admitted.
enum AuthMode : int32_t {
  kAuthOpen = 0,                 // --nohttpauth: every request, no token checks
  kAuthTokenOrRegistration = 1,  // a normal Vedev: a client token, or a first GET of /agent
  kAuthTokenOnly = 2,            // the elevated instance: a client token only
};

// Where the transports hand every admitted request: the router (Vedev::RouteRequest). Its
// answer is not used; it fills the response.
using RouterHook = int32_t (*)(const Request& request, Response& response);

// Local only: bound to 127.0.0.1, and requests that look like a web browser's are dropped.
bool IsLocalOnly();
AuthMode GetAuthMode();
// Null before the server start has installed it and after the stop.
RouterHook GetRouterHook();
// The port the HTTP server bound; -1 while there is no server.
int32_t GetBoundPort();

// The writers: the server start and stop, and tests that drive a transport without a server.
void SetLocalOnly(bool localOnly);
void SetAuthMode(AuthMode mode);
void SetRouterHook(RouterHook hook);
void SetBoundPort(int32_t port);

}  // namespace Vedev
