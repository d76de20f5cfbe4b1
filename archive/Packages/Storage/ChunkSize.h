// The streaming chunk size: one process-wide word, 16384 at start. It is the size of a staging
// slot of the streamed-file storage and the default block size of every new partial data file
// (a loaded trailer or meta header then gives the file its own block size). Read and set from
// any thread; set it before partial files are opened.
#pragma once

#include <cstdint>

namespace Quillmar::Streaming {

inline constexpr int32_t kDefaultChunkSize = 16384;

int32_t GetChunkSize();
// Values below 1 are ignored.
void SetChunkSize(int32_t size);

}  // namespace Quillmar::Streaming
