// Whom the elevated instance serves, and on whose behalf its commands act.
//
// The elevated instance runs as root and answers one program only: the parent Vedev that started
// it through the switcher. Its admission (agent/service/auth) admits only connections of the
// parent's user and only requests that carry a token of its client registry, where the only
// record is the one the instance made for its parent when it registered there; no client
// registers over HTTP, whatever the options (ConfigureElevatedAdmission). /admin itself then
// answers only the parent's token (compared in constant time; the all-zero token of a request
// that no token admitted never passes), so even admission switched open never reaches a
// command. Until the start-up has recorded the parent's token, /admin refuses everything.
//
// The parent's user is known before the server starts: the privilege helper that started the
// instance names the user who asked it (ElevatingUser). The commands act for the acting user:
// the parent's user while this process runs as root, else this process's own effective user.
// Folders and files a command makes are handed to the parent's user, so that the parent can use
// them without the instance, and permission repairs give that user (not everyone) access.
//
// Threads: the parent is recorded at start-up (the user before the server starts, the token
// right after the registration with the parent); everything may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "agent/service/request/AgentRequest.h"
#include "platform/NoFollowPaths.h"

namespace Vedev {
struct AdmissionConfig;
}  // namespace Vedev

namespace Vedev::Admin {

// The user who had this process started with administrator rights: the "PKEXEC_UID" that the
// desktop's privilege helper sets, else this process's effective user (an instance that root
// started directly serves root).
uint32_t ElevatingUser();

// Records the parent's user and, once the instance registered with the parent, the token it
// issued the parent there.
void SetParentUser(uint32_t uid);
void SetParentToken(const ClientToken& token);
// Forgets the parent. For tests.
void ResetGateForTesting();

// True when the parent's token is recorded and `token` is it.
bool IsParentToken(const ClientToken& token);

// The admission of the elevated instance: token only, local connections only, and of the
// parent's user only (SetParentUser first).
void ConfigureElevatedAdmission(AdmissionConfig* config);

// The acting user's id, and its groups (primary first; empty when the account is unknown).
uint32_t ActingUserId();
std::vector<uint32_t> ActingUserGroups();
// Whom a command hands what it makes: the parent's user and primary group when this process
// runs as root for a parent of another user; nothing otherwise (entries stay this process's).
std::optional<Quillmar::Platform::FileOwner> CreationOwner();

}  // namespace Vedev::Admin
