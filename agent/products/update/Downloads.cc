/*
 * Fetches product texts and files, blocking until the request ends. Both fetch functions first
 * reduce the request to a server list and a path relative to it, since the HTTP helpers take the
 * two separately. A list supplied by the caller is used as it is, with the server part stripped
 * from the path; otherwise MakeMirrorSource builds one that lives for the call.
 */
#include "agent/products/update/Downloads.h"

#include "agent/products/update/SimpleVersioner.h"
#include "agent/products/update/Versioning.h"
#include "agent/service/fetch/HttpDownload.h"
#include "core/System/URL/ServerURL.h"

namespace Vedev {

MirrorSource MakeMirrorSource(const std::string& path, const std::string& mirrors) {
  MirrorSource source;
  // A scheme in the path marks a whole URL, which brings its own server; otherwise the servers
  // come from the mirrors alone.
  if (path.find("://") != std::string::npos) {
    Quillmar::URL::ServerURL server =
        Quillmar::URL::ServerURL::ServerURLWithMirrors(path.c_str(), mirrors.c_str());
    source.list = Scoped<Quillmar::URL::ServerList>(server.List());
    source.path = server.Path();
    return source;
  }
  source.list = Scoped<Quillmar::URL::ServerList>(new Quillmar::URL::ServerList());
  for (std::string host : Versioning::SplitAnswer(mirrors)) {
    if (host.empty()) continue;
    if (host.find("://") == std::string::npos) host = "http://" + host;
    if (host.back() != '/') host += '/';
    source.list->AddServersFromURL(host.c_str());
  }
  // Each base already ends in '/', so leading slashes go: "//a/b" becomes "a/b".
  source.path = path;
  while (!source.path.empty() && source.path.front() == '/') source.path.erase(0, 1);
  return source;
}

bool FetchProductText(const TextFetch& fetch, std::string& text) {
  HttpDownloadSettings settings = ReadHttpSettings(nullptr);
  switch (fetch.kind) {
    case TextFetch::Kind::kDocument:
      settings.textLimit = kDocumentTextLimit;
      break;
    case TextFetch::Kind::kConfiguration:
      settings.textLimit = kConfigurationTextLimit;
      break;
    case TextFetch::Kind::kManifest:
      settings.textLimit = kManifestTextLimit;
      break;
  }
  if (fetch.servers != nullptr) {
    const std::string relative = fetch.servers->StripServer(fetch.path.c_str());
    return SyncToString(&text, fetch.md5.data(), fetch.servers, relative.c_str(), fetch.cancel,
                        settings, fetch.failure);
  }
  // The list is passed on as a raw pointer, so this local must outlive the blocking call.
  const MirrorSource source = MakeMirrorSource(fetch.path, fetch.mirrors);
  return SyncToString(&text, fetch.md5.data(), source.list.Get(), source.path.c_str(),
                      fetch.cancel, settings, fetch.failure);
}

bool FetchProductFile(const FileFetch& fetch) {
  const HttpDownloadSettings settings = ReadHttpSettings(nullptr);
  Quillmar::URL::ServerList* servers = fetch.servers;
  // Declared outside the branch because servers may point into its list until SyncToFile returns.
  MirrorSource source;
  std::string path = fetch.path;
  if (servers != nullptr) {
    path = servers->StripServer(fetch.path.c_str());
  } else {
    // With no mirrors given, only a whole URL yields a server here.
    source = MakeMirrorSource(fetch.path, std::string());
    servers = source.list.Get();
    path = source.path;
  }
  try {
    return SyncToFile(fetch.destination, fetch.md5.data(), servers, path.c_str(), nullptr,
                      settings);
  } catch (const DownloadException&) {
    return false;
  }
}

}  // namespace Vedev
