// Requests over a list of mirror servers with fail-over to the next server on a time-out.
#pragma once

#include <cstdint>

#include "core/System/URL/DownloadCallback.h"
#include "core/System/URL/ServerList.h"

namespace Quillmar::URL {

// Downloads `path` from the servers of `list`: shuffles the list by score, sends the request
// to the first server (its address followed by `path`), and when no 2xx answer or end came
// within `timeoutMs`, counts a time-out on that server and tries the next one; the earlier try
// no longer reaches `callback`. The last server's request runs on without a wait. An error
// answer (such as 404) is not retried on another server: it reaches `callback`.
//
// Requests over a list always run on the connection thread. A synchronous `callback` has its
// OnRequestDone called before DownloadURL returns, where it may wait for its answer.
//
// Without a list, with an empty list, or when `path` is exactly "http://", the same as
// SendRequest(path, callback). Answers whether the last request was started. Blocks the calling
// thread for at most the time-out per server tried.
bool DownloadURL(ServerList* list, const char* path, DownloadCallback* callback,
                 uint32_t timeoutMs);

}  // namespace Quillmar::URL
