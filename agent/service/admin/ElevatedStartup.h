// The elevated instance's part of the Vedev's start-up.
//
// An elevated instance (--adminport= with a port) builds a tree of "/" and its child "admin"
// only, serves it with token-only admission behind the door of AdminGate.h, registers with its
// parent and from then on answers the parent alone. The start-up calls these at its steps.
//
// Threads: the main loop thread, during start-up.
#pragma once

#include <cstdint>

#include "agent/service/http/AgentRequest.h"

namespace Vedev::Admin {

// The resource tree of an elevated instance: "/" (made and inserted, persistent, when the
// database has none) with a new "admin" child (not persistent) at every start, and the build
// channel in the channel global. False when there is no database.
bool BuildAdminResourceTree();

// Once the instance has registered with its parent: the token it issued the parent, the
// parent's process id and the parent's user. From then on /admin answers that parent.
void AdmitParent(const ClientToken& token, int32_t pid, uint32_t uid);

}  // namespace Vedev::Admin
