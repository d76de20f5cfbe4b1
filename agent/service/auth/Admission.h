// The door of the Vedev: every request of every local program passes here before the router.
//
// HandleHttpRequest is the request handler of the HTTP server; the named pipe calls Authorize
// itself. For one request, in this order:
//   1. local-only (no --allowexternip): a request with a browser's mark (RequestHeaders.h:
//      "Referer:", "User-Agent: Mozilla", an "Origin" line, a Host that is not the loopback
//      address with our port) gets no answer at all: the connection is closed;
//   2. the path is brought into its one form (RequestPath.h); a path without one answers 400,
//      and everything after this step sees the normal form only;
//   3. the peer: the client's end of the connection must be on this machine (when local-only)
//      and belong to the Vedev's own user or to root (AdmissionConfig::peerUsers); otherwise
//      401, whatever the request carries;
//   4. the mode: open (--nohttpauth) admits with no token; otherwise a token of a live client
//      ("Authorization: <32 hex digits>") admits; otherwise only a GET of exactly "/agent" in
//      the token-or-registration mode registers the caller (ProcessRegistry::RegisterPeer) and
//      is admitted with its new token, its header text gaining "Authorization:<digits>\n". A
//      request with an "Origin" or "Referer" line is never registered, in any mode;
//   5. a refusal reports stage 7 with error 0 (the status tracker) and answers 401 without a
//      body; an admitted request goes to the router with its token and the router's status
//      and body are the answer.
//
//   AdmissionConfig admission;
//   admission.mode = options.noHttpAuth ? kAuthOpen : kAuthTokenOrRegistration;
//   admission.localOnly = !options.allowExternIp;
//   server.Listen(&HandleHttpRequest, &admission, admission.localOnly, 1120, 1120,
//                 &admission.port);   // the port is set before the first request
//
// Threads: requests run on the server's workers, several at once, and on the named pipe's
// thread; the configuration is only read by them and must not change while the server runs.
// Tokens never reach a log.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "agent/service/auth/PeerProcess.h"
#include "agent/service/request/AgentRequest.h"
#include "agent/service/http/HttpServer.h"

class HttpRequest;

namespace Vedev {

enum AuthMode : int32_t {
  kAuthOpen = 0,                  // every request is admitted (--nohttpauth)
  kAuthTokenOrRegistration = 1,   // a normal Vedev
  kAuthTokenOnly = 2,             // the elevated instance: no client registers over HTTP
};

// The status tracker's stage of a request that admission refused.
inline constexpr int32_t kStageRequestRefused = 7;

// What admission knows of the running Vedev; the HTTP server's handler context.
struct AdmissionConfig {
  // Fills peerUsers with the Vedev's effective user and root, reportStage with the status
  // tracker's report and route with the database's router (RouteRequest).
  AdmissionConfig();

  AuthMode mode = kAuthTokenOrRegistration;
  // No --allowexternip: browser requests get no answer and every peer must be found on this
  // machine.
  bool localOnly = true;
  // The port the server bound (the Host line must name it, the client's connection runs to it).
  uint16_t port = 0;
  // The users whose programs may talk to the Vedev. The elevated instance adds the user who
  // started it.
  std::vector<uint32_t> peerUsers;
  // Told of each refused request (stage, error); empty: nobody is told.
  std::function<void(int32_t stage, int32_t error)> reportStage;
  // The router; null answers every admitted request 404 without a body.
  int32_t (*route)(const Request& request, Response& response) = nullptr;
};

// The connection filter of Vedev::HttpServer (Config::connectionFilter), with the
// AdmissionConfig as its context, run as a connection is accepted, before any of its bytes is
// read: the client's end of the connection must be found on this machine (unless the Vedev
// serves other machines) and belong to one of peerUsers; any other client is refused. The peer
// of a client on this machine is its user, that of a remote client its address. What it found
// goes with the request, so step 3 need not look again.
bool AdmitConnection(const sockaddr_in& client, uint16_t serverPort, void* context,
                     HttpServer::ConnectionCheck* check);

// The handler of Vedev::HttpServer; its context is an AdmissionConfig. False: no answer (a
// browser's request). Without a context every request is refused with 401.
bool HandleHttpRequest(HttpRequest& request, HttpServer::JobAnswer* answer);

// Admits or refuses one request (steps 3 and 4 above; `path` in its normal form) of `peer`
// (for TCP, the user lookup is done here and stored in it). True when admitted: `token` is the token that admitted it (all
// zero in the open mode), and after a registration `headerText` ends with the new
// "Authorization:" line. False: `token` is all zero.
bool Authorize(const AdmissionConfig& config, int32_t method, const char* path, Peer& peer,
               std::string& headerText, ClientToken& token);

}  // namespace Vedev
