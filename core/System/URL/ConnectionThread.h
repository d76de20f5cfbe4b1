// The process's one HTTP connection thread, which carries every asynchronous request.
#pragma once

#include <memory>

#include "core/System/URL/Transfer.h"

namespace Quillmar::URL::Detail {

// Hands `transfer` to the connection thread, creating the thread on first use; it lives until
// the process ends. The thread drives all asynchronous requests on one libcurl multi handle, so
// every callback of an asynchronous request runs there, one at a time. It wakes at least once a
// second and ends a request whose time-out passed without anything moving.
//
// Thread-safe; answers at once.
void StartOnConnectionThread(std::unique_ptr<Transfer> transfer);

}  // namespace Quillmar::URL::Detail
