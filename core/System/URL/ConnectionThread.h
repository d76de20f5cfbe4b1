// The process's one HTTP connection thread, which carries every asynchronous request.
#pragma once

#include <memory>

#include "core/System/URL/Transfer.h"

namespace Quillmar::URL::Detail {

// Hands `transfer` to the connection thread, creating the thread on first use; it lives until
// the process ends. The thread drives all asynchronous requests on one libcurl multi handle, so
// every callback of an asynchronous request runs there, one at a time. While requests run it
// wakes at least every 100 ms and ends those that a limit ends (Transfer::CheckLimits).
//
// Thread-safe; answers at once.
void StartOnConnectionThread(std::unique_ptr<Transfer> transfer);

}  // namespace Quillmar::URL::Detail
