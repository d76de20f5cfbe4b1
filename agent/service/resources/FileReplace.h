// Replacing a file in one step.
#pragma once

namespace Vedev {

// Renames `source` over `destination`, replacing an existing destination in one step (it is
// never missing in between), then flushes the folder's entry to the disk. The caller flushed
// `source` before. False when the rename fails; both files are then as they were.
// (Stands in for the core file interface's atomic replace until it has one.)
bool ReplaceFile(const char* source, const char* destination);

}  // namespace Vedev
