// What to download from a list of mirror servers: a URL, the path below the servers, the list.
#pragma once

#include <map>
#include <string>

#include "core/System/Lock/RefCounted.h"
#include "core/System/URL/ServerList.h"

namespace Quillmar::URL {

// ServerURL names a download: the URL as given, the path appended to each server's address,
// and a server list of its own (shared with the downloads running on it). Movable, not
// copyable. One thread builds it; the list inside may then be shared.
class ServerURL {
 public:
  // One server: the path is the text after the last '/', the server the text up to and
  // including it (without a '/', the whole URL is the server and the path is empty).
  explicit ServerURL(const char* url);
  // Mirrors: `alternatives` holds base texts separated by '|'. The first base found inside
  // `url` splits it into a prefix (before it) and the path (after it); every base with the
  // prefix in front becomes a server. Without such a base, or with an empty prefix, the same
  // as the one-URL constructor.
  static ServerURL ServerURLWithMirrors(const char* url, const char* alternatives);

  ServerURL(ServerURL&&) = default;
  ServerURL& operator=(ServerURL&&) = default;
  ~ServerURL() = default;

  const std::string& Url() const { return m_url; }
  const std::string& Path() const { return m_path; }
  ServerList* List() const { return m_list.Get(); }

 private:
  struct Empty {};
  ServerURL(const char* url, Empty);
  void SplitAndAdd();

  std::string m_url;
  std::string m_path;
  Jobs::RefPtr<ServerList> m_list;
};

// A set of server URLs (by name) feeding one list, as streaming records keep them.
struct ServerURLMap {
  std::map<std::string, std::string> urls;
  Jobs::RefPtr<ServerList> list;

  // Gives every URL of the map to the list's AddServersFromURL.
  void AddAll();
};

}  // namespace Quillmar::URL
