/*
 * Splits a download URL into server bases and the path below them, and feeds the bases to the
 * server list.
 */
#include "core/System/URL/ServerURL.h"

#include <vector>

namespace Quillmar::URL {

ServerURL::ServerURL(const char* url, Empty)
    : m_url(url != nullptr ? url : ""), m_list(new ServerList()) {}

ServerURL::ServerURL(const char* url) : ServerURL(url, Empty{}) {
  SplitAndAdd();
}

void ServerURL::SplitAndAdd() {
  size_t slash = m_url.rfind('/');
  if (slash == std::string::npos) {
    m_list->AddServersFromURL(m_url.c_str());
    return;
  }
  // "h/pub/a.bin" gives the path "a.bin" and the server "h/pub/", slash included.
  m_path = m_url.substr(slash + 1);
  m_list->AddServersFromURL(m_url.substr(0, slash + 1).c_str());
}

ServerURL ServerURL::ServerURLWithMirrors(const char* url, const char* alternatives) {
  ServerURL result(url, Empty{});
  std::vector<std::string> bases;
  std::string text = alternatives != nullptr ? alternatives : "";
  for (size_t start = 0;;) {
    size_t bar = text.find('|', start);
    bases.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  for (const std::string& base : bases) {
    // For "p/one/a.bin" with "one/|two/" the prefix is "p/", the path "a.bin", and the servers are
    // "p/one/" and "p/two/".
    size_t at = result.m_url.find(base);
    if (at == std::string::npos) continue;
    std::string prefix = result.m_url.substr(0, at);
    // An empty base, as "a||b" yields, matches at 0 and so ends the search here, leaving the split
    // to SplitAndAdd.
    if (prefix.empty()) break;
    result.m_path = result.m_url.substr(at + base.size());
    for (const std::string& each : bases) {
      if (!each.empty()) result.m_list->AddServersFromURL((prefix + each).c_str());
    }
    return result;
  }
  result.SplitAndAdd();
  return result;
}

void ServerURLMap::AddAll() {
  if (!list) return;
  for (const auto& [name, url] : urls) list->AddServersFromURL(url.c_str());
}

}  // namespace Quillmar::URL
