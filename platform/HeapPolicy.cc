#include "platform/HeapPolicy.h"

#include <malloc.h>

#include <climits>

namespace Quillmar::Platform {

void ReturnLargeBlocksToSystem(size_t bytes) {
  // A fixed threshold also ends the library's raising of it.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes < INT_MAX ? bytes : INT_MAX));
}

}  // namespace Quillmar::Platform
