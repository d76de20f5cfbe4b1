// The client token: the 16 random bytes (Vedev::ClientToken, AgentRequest.h) that a registered
// client process shows with every request, as 32 hexadecimal digits in its "Authorization:"
// header line. The Vedev writes the digits in upper case and accepts either case.
//
// A token is a secret: it is compared in constant time, never written to a log or to agent.db,
// and made only from the system's secure random source. All zero means "no token".
//
// Pure functions on values; any thread.
#pragma once

#include <string>

#include "agent/service/request/AgentRequest.h"

namespace Vedev {

// The digits of a token and their terminator.
inline constexpr size_t kClientTokenTextSize = 33;

// True when all 16 bytes are zero.
bool IsEmptyToken(const ClientToken& token);
// Whether the tokens are equal, in a time that does not depend on where they differ.
bool EqualTokens(const ClientToken& a, const ClientToken& b);
// Fills `token` with 16 bytes of the secure random source. False, with `token` all zero, when
// the source failed: no token may be issued then.
bool NewClientToken(ClientToken& token);
// The 32 upper-case digits.
std::string ClientTokenText(const ClientToken& token);

}  // namespace Vedev
