// Hostile priority list files: the parse ends inside the text, keeps only complete records, and
// holds the limits on levels and chunk indices.
#include <cstddef>
#include <cstdint>

#include "agent/download/storage/internal/PriorityFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace Shared::BitTorrent;
  const auto records = ParsePriorityList(reinterpret_cast<const char*>(data), size);
  for (const PriorityFileRecord& record : records) {
    if (record.buckets.size() > static_cast<size_t>(kMaxLevel) + 1) __builtin_trap();
    size_t chunks = 0;
    for (const auto& bucket : record.buckets) {
      chunks += bucket.size();
      for (const int32_t chunk : bucket)
        if (chunk < 0) __builtin_trap();
    }
    if (chunks > kMaxChunksPerRecord) __builtin_trap();
  }
  return 0;
}
