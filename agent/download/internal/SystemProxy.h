// The proxy that web seed traffic takes: the one the system's network settings name for the
// seed's own URL (platform/ProxySettings.h), auto-configuration scripts included. The session's
// proxy setting is not used for web seeds. Nothing is cached: every caller asks afresh.
//
// The walk over the system's entries: the first HTTP or HTTPS entry is the answer; an
// auto-configuration entry runs its script (at most 120 seconds) and its answer is walked in
// turn, and no entry after it is looked at; a script that cannot be started is skipped; other
// entries (direct, SOCKS, ...) are passed over. No answer, a script that fails or never answers:
// no proxy.
//
// Threads: any; the lookup blocks its caller while a script runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ProxySettings.h"

namespace Vedev {

struct ProxyRecord {
  enum class Type { kNone, kHttp };
  Type type = Type::kNone;
  std::string hostname;  // empty without a proxy
  int32_t port = 0;      // 0 without a proxy
};

inline constexpr std::chrono::milliseconds kProxyScriptLimit{120000};

// Never fails: no usable HTTP proxy gives kNone.
ProxyRecord SystemProxyForUrl(const std::string& url);
// "host:port" of the proxy for `url` into `out`; false, `out` unchanged, without one.
bool CopyProxyHostPortForUrl(const std::string& url, std::string* out);
// "host:port" of the first usable entry into `out` (emptied first); false without one. An entry
// without a port gives port 0; one without a host is passed over.
bool FindProxyHostPort(const std::string& target,
                       const std::vector<Quillmar::Platform::ProxyEntry>& entries,
                       std::string* out);

}  // namespace Vedev
