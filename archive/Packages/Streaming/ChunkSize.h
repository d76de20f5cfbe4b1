// The streaming chunk size: one process-wide word, 16384 at start. It is the size of a staging
// slot of the streamed-file storage and the block size the streaming layer gives every partial
// data file it makes (a loaded trailer or meta header then gives the file its own block size).
// Read and set from any thread; set it before streaming starts.
#pragma once

#include <cstdint>

namespace Quillmar::Streaming {

inline constexpr int32_t kDefaultChunkSize = 16384;

int32_t GetChunkSize();
// Values below 1 are ignored.
void SetChunkSize(int32_t size);

}  // namespace Quillmar::Streaming
