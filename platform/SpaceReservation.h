// Reserving a file's disk space ahead of its data.
#pragma once

#include <cstdint>

namespace Quillmar::Platform {

// Makes sure the blocks of the first `length` bytes of the open file are allocated, so that
// later writes there neither fail for lack of space nor fragment the file. Uses the file
// system's own reservation when it has one and falls back to the C library's emulation
// otherwise; the file grows to `length` when it was shorter. Answers 0 or the system error
// number. Any thread may call.
int ReserveFileSpace(int descriptor, uint64_t length);

}  // namespace Quillmar::Platform
