#include "core/System/URL/DownloadURL.h"

#include <cstring>
#include <string>

#include "core/System/Lock/RefCounted.h"
#include "core/System/URL/MultiServerCallback.h"
#include "core/System/URL/URL.h"

namespace Quillmar::URL {
namespace {

// The try on server `index`: a new multi-server callback (one request counted) and its URL.
// Answers null when the list has no server at `index` any more.
MultiServerCallback* StartTry(ServerList* list, size_t index, const char* path,
                              DownloadCallback* callback, std::string* url) {
  ScopedServerListLock lock(list);
  ServerList::Entries& servers = list->Servers();
  if (index >= servers.size()) return nullptr;
  ServerEntry& entry = servers[index];
  entry.stats.requests += 1;
  *url = entry.address + path;
  return new MultiServerCallback(callback, entry.address, entry.stats.hostName, list);
}

size_t ServerCount(ServerList* list) {
  ScopedServerListLock lock(list);
  return list->Servers().size();
}

}  // namespace

bool DownloadURL(ServerList* list, const char* path, DownloadCallback* callback,
                 uint32_t timeoutMs) {
  if (path == nullptr) path = "";
  if (list == nullptr || std::strcmp(path, "http://") == 0 || ServerCount(list) == 0) {
    return SendRequest(path, callback);
  }
  Jobs::RefPtr<ServerList> hold(list);
  list->Shuffle();
  {
    ScopedServerListLock lock(list);
    list->SetTimeoutReference(timeoutMs);
  }

  std::string url;
  size_t index = 0;
  MultiServerCallback* current = StartTry(list, index, path, callback, &url);
  if (current == nullptr) return SendRequest(path, callback);
  bool started = false;
  for (;;) {
    started = SendRequest(url.c_str(), current);
    if (!started) current->Release();  // the request's reference: nothing is in flight
    if (index + 1 >= ServerCount(list)) break;
    ++index;
    if (!current->Wait(timeoutMs)) break;
    // The server did not answer in time: it no longer reaches the caller.
    current->Detach();
    MultiServerCallback* next = StartTry(list, index, path, callback, &url);
    if (next == nullptr) break;
    current->Release();
    current = next;
  }
  if (started && current->IsAttached() && callback->IsSynchronous()) current->OnRequestDone();
  current->Release();
  return started;
}

}  // namespace Quillmar::URL
