// Whether streaming is running in this process.
//
// A plain process-wide flag, false at start. Streaming start-up sets it once the streaming
// layer is ready and shutdown clears it; the manifest's process-wide queries answer "not
// streamed" while it is clear. Set by the owner of the process's streaming state before other
// threads look; any thread may read it.
#pragma once

namespace Quillmar::Streaming {

bool IsInitialized();
void SetInitialized(bool initialized);

}  // namespace Quillmar::Streaming
