// Whom the elevated instance serves, and on whose behalf its commands act.
//
// The elevated instance runs as root and answers one program only: the parent Vedev that started
// it through the switcher. It knows the parent by the token it issued the parent when it
// registered there (the only token its commands accept, compared in constant time; the all-zero
// token of a request no token admitted never passes) and by the parent's user, which every
// connection to the instance must come from. Until the start-up has recorded the parent, /admin
// refuses everything.
//
// The commands act for the acting user: the parent's user while this process runs as root for a
// parent, else this process's own effective user. Folders and files a command makes are handed
// to the parent's user, so that the parent can use them afterwards without the instance, and
// permission repairs give that user (not everyone) access.
//
// Threads: the parent is recorded once at start-up, before the server serves; everything else
// may be called from any thread.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "agent/service/http/AgentRequest.h"
#include "agent/service/http/HttpServer.h"
#include "platform/NoFollowPaths.h"

namespace Vedev::Admin {

// Records the parent: the token the instance issued it, its process id and its user.
void SetParent(const ClientToken& token, int32_t pid, uint32_t uid);
// Forgets the parent and the transport settings below. For tests.
void ResetGateForTesting();

// True when a parent is recorded and `token` is its token.
bool IsParentToken(const ClientToken& token);

// The acting user's id, and its groups (primary first; empty when the account is unknown).
uint32_t ActingUserId();
std::vector<uint32_t> ActingUserGroups();
// Whom a command hands what it makes: the parent's user and primary group when this process
// runs as root for a parent of another user; nothing otherwise (entries stay this process's).
std::optional<Quillmar::Platform::FileOwner> CreationOwner();

// ---- The elevated instance's HTTP door ----

// Tells the user that holds the client end of a loopback connection (the peer address our
// accepted socket sees, and our port); false when it cannot be found.
using PeerUserLookup = bool (*)(const sockaddr_in& peer, uint16_t serverPort, uint32_t* uid);
// Installed by the start-up of the elevated instance before its server starts.
void SetPeerUserLookup(PeerUserLookup lookup);
// The request handler the door hands admitted requests to (the Vedev's own admission).
void SetElevatedInnerHandler(HttpServer::RequestHandler handler);

// The request handler of the elevated instance's server: a request whose connection does not
// come from the parent's user (or whose user cannot be told, or before a parent is recorded)
// gets 401 and goes no further; any other goes to the inner handler. The server's port is the
// one published (GetAgentPort).
bool HandleElevatedHttpRequest(HttpRequest& request, HttpServer::JobAnswer* answer);

}  // namespace Vedev::Admin
