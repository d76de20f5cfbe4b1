// The products' downloads of texts and files over the HTTP helpers (agent/download/
// HttpDownload.h): a path is a whole URL, or a path below a "|"-separated list of mirror hosts
// (each "host[:port]" or a base URL), or below a configuration's server list.
//
// Threads: any; each call blocks until its requests have ended.
#pragma once

#include <atomic>
#include <string>

#include "agent/products/ProductServices.h"
#include "agent/service/base/Scoped.h"
#include "core/System/URL/ServerList.h"

namespace Vedev {

// Where a download goes: the servers and the path below them.
struct MirrorSource {
  Scoped<Quillmar::URL::ServerList> list;
  std::string path;
};
// A whole URL with mirror bases in `mirrors` (ServerURLWithMirrors); a relative path below every
// mirror host ("http://" added to a host without a scheme).
MirrorSource MakeMirrorSource(const std::string& path, const std::string& mirrors);

// The services ProductServices::fetchText and fetchFile.
bool FetchProductText(const TextFetch& fetch, std::string& text);
bool FetchProductFile(const FileFetch& fetch);

}  // namespace Vedev
