// Switching streaming on and off for one installation folder.
//
// InitializeStreaming loads the manifest, starts the storage write-back and the request queue
// and pushes the streaming file layer onto the process-wide file-system stack; ShutdownStreaming
// undoes it. Neither is guarded against the other: the owner of the process's streaming state
// calls them from one thread at a time.
#pragma once

#include "archive/Packages/Streaming/internal/RequestQueue.h"

namespace Quillmar::Streaming {

// Relative file names of the manifest resolve against `folder` when it is an existing folder,
// else against `folder` taken relative to the local manifest's own folder (that folder itself
// without `folder`); relative manifest paths named inside the manifest resolve against the
// existing installation folder, else the manifest's folder. A relative `manifestPath` is the
// caller's, taken against the working folder, which start-up never changes. A null queue starts
// the default one. True when streaming runs (also when it ran already).
bool InitializeStreaming(const char* manifestPath, const char* folder, IQueue* queue,
                         const char* backupPath);
void ShutdownStreaming();

// The transport switch.
void DisableTransport();
void EnableTransport();

}  // namespace Quillmar::Streaming
