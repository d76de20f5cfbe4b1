#include "platform/LargeMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace Quillmar::Platform {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

}  // namespace

void* AllocateLargeMemory(size_t bytes) {
  if (bytes > SIZE_MAX - kHugePage) return nullptr;
  const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* at = std::aligned_alloc(kHugePage, rounded);
  // Advice only: refused, the memory stays plain.
  if (at != nullptr) madvise(at, rounded, MADV_HUGEPAGE);
  return at;
}

void FreeLargeMemory(void* at) {
  std::free(at);
}

}  // namespace Quillmar::Platform
