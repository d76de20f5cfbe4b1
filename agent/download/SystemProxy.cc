#include "agent/download/internal/SystemProxy.h"

#include <cstdlib>
#include <optional>

namespace Vedev {
namespace {

using Quillmar::Platform::ProxyEntry;

// Nested scripts each add their own wait; a script answering with itself ends here.
constexpr int kMaxScriptDepth = 8;

bool Find(const std::string& target, const std::vector<ProxyEntry>& entries, std::string* out,
          int depth) {
  for (const ProxyEntry& entry : entries) {
    switch (entry.type) {
      case ProxyEntry::Type::kAutoConfiguration: {
        if (depth >= kMaxScriptDepth) return false;
        const std::optional<std::vector<ProxyEntry>> answer =
            Quillmar::Platform::GetProxySettings().RunAutoConfiguration(entry.scriptUrl, target,
                                                                        kProxyScriptLimit);
        if (!answer.has_value()) continue;  // no run could be started: the next entry
        return Find(target, *answer, out, depth + 1);
      }
      case ProxyEntry::Type::kHttp:
      case ProxyEntry::Type::kHttps:
        // An entry without a host cannot be reached.
        if (entry.host.empty()) continue;
        *out = entry.host + ":" + std::to_string(entry.port);
        return true;
      default:
        continue;
    }
  }
  return false;
}

}  // namespace

bool FindProxyHostPort(const std::string& target, const std::vector<ProxyEntry>& entries,
                       std::string* out) {
  out->clear();
  return Find(target, entries, out, 0);
}

bool CopyProxyHostPortForUrl(const std::string& url, std::string* out) {
  std::string text;
  if (!FindProxyHostPort(url, Quillmar::Platform::GetProxySettings().ProxiesForUrl(url), &text)) {
    return false;
  }
  *out = text;
  return true;
}

ProxyRecord SystemProxyForUrl(const std::string& url) {
  ProxyRecord record;
  std::string text;
  if (!CopyProxyHostPortForUrl(url, &text)) return record;
  // The port follows the last colon, so an IPv6 literal keeps its own colons.
  const size_t colon = text.rfind(':');
  record.type = ProxyRecord::Type::kHttp;
  record.hostname = text.substr(0, colon);
  record.port = std::atoi(text.c_str() + colon + 1);
  if (record.hostname.find(':') != std::string::npos) record.hostname = "[" + record.hostname + "]";
  return record;
}

}  // namespace Vedev
