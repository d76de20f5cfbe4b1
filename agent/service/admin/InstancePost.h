// The one request the elevated-instance client makes: a POST to another Vedev on this machine.
// Internal to the admin module.
#pragma once

#include <cstdint>
#include <string>

namespace Vedev::Admin {

// Posts `body` to `url` with `token` as "Authorization" (none when empty) and this process's id
// as "PID", waiting at most `timeoutMs` (connection and transfer). Answers the peer's status when
// it answered 200 to 299 and its body arrived (then in `answer`), else 500 (`answer` unchanged).
// Synchronous, on the calling thread; any thread.
int32_t PostToInstance(const std::string& url, const std::string& body, const std::string& token,
                       uint32_t timeoutMs, std::string* answer);

}  // namespace Vedev::Admin
