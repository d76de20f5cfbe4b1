/*
 * Holds the chunk size in one atomic; relaxed order is enough because no other data is published
 * through it.
 */
#include "archive/Packages/Streaming/ChunkSize.h"

#include <atomic>

namespace Quillmar::Streaming {

namespace {
std::atomic<int32_t> g_chunkSize{kDefaultChunkSize};
}  // namespace

int32_t GetChunkSize() {
  return g_chunkSize.load(std::memory_order_relaxed);
}

void SetChunkSize(int32_t size) {
  if (size > 0) g_chunkSize.store(size, std::memory_order_relaxed);
}

}  // namespace Quillmar::Streaming
