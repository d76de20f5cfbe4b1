// The core library's HTTP client: one request described by a DownloadCallback.
#pragma once

#include "core/System/URL/DownloadCallback.h"

namespace Quillmar::URL {

// Builds the request for `url` from `callback` and starts it (asynchronous) or performs it on
// the calling thread (callback->IsSynchronous()).
//
// Asynchronous: true means "started"; the outcome arrives through the callback on the process's
// one connection thread, which the first call creates and which lives until the process ends.
// Synchronous: true only when a 2xx answer arrived and OnData accepted its whole body, which is
// handed over in one block; OnRequestDone follows whatever the outcome.
//
// Answers false and calls nothing when the URL cannot be parsed, the request cannot be made, or
// the range is invalid (first byte after the last, such as (100, 99) or (0, -1)).
//
// Only "http" and "https" are spoken, also by redirects, which are followed (at most 16); the
// caller's own headers follow a redirect to another host only where it allows it. Every request
// has a time-out (DownloadCallback::GetTimeout) for connecting and for any pause in the
// transfer, a low-speed limit over the same stretch and an overall deadline.
bool SendRequest(const char* url, DownloadCallback* callback);

}  // namespace Quillmar::URL
