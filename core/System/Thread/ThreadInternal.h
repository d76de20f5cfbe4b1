// What the files of the thread layer share among themselves; not for other modules.
#pragma once

#include <cstddef>

#include "core/System/Lock/Mutex.h"
#include "core/System/Thread/Thread.h"

namespace Quillmar::Thread::Internal {

// The TLS mutex (recursive); valid once InitOnce ran.
Lock::Mutex* TLSMutex();
// Whether InitOnce ran.
bool LayerInitialized();
// Starts the POSIX thread of `record` on the trampoline; true on success.
bool StartPthread(Record* record, size_t stackSize);
// Removes `record` from the live records and frees its block.
void FreeRecord(Record* record);
// Deletes the default pool when there is one (the thread layer's shutdown).
void DeleteDefaultPool();

}  // namespace Quillmar::Thread::Internal
