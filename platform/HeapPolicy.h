// How the process's heap treats large blocks.
#pragma once

#include <cstddef>

namespace Quillmar::Platform {

// From now on, blocks of at least `bytes` come from the system and go back to it when they are
// freed. Without it the C library raises its own threshold to the size of each large block
// freed, so that the next ones are carved from the heap of whichever thread asks and stay
// resident after their free: a run that passes many file-sized buffers between threads grows
// well past what it holds at any moment. Process-wide; any thread; the last call holds.
void ReturnLargeBlocksToSystem(size_t bytes);

}  // namespace Quillmar::Platform
