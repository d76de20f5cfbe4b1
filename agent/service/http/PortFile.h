// The port file "Vedev.dat" in the Vedev's base folder: where the Launcher, and the next Vedev
// to start, find the port this Vedev serves on.
//
// Content: the port as ASCII decimal digits, nothing else (no sign, no line end). A reader
// takes the number at the start of the file as atoi does: blanks skipped, one sign, the digits
// up to the first other character ("1125\n" reads as 1125); no digits read as 0, no port.
//
// The file is replaced whole (written beside, flushed, renamed over; Quillmar::File::Replace),
// so a reader never finds it empty or half-written, also when the Vedev dies while writing.
//
// Threads: any. Each call opens the file anew.
#pragma once

#include <cstdint>
#include <string>

namespace Vedev {

inline constexpr const char* kPortFileName = "Vedev.dat";

// "<baseFolder>Vedev.dat"; the base folder ends in a separator.
std::string PortFilePath(const std::string& baseFolder);

// The number in the port file; `port` when the file is missing, cannot be read or is empty.
int32_t ReadPortFile(const std::string& baseFolder, int32_t port);
// Replaces the port file with the port's digits. False (nothing logged, the old file kept) when
// it cannot be written.
bool WritePortFile(const std::string& baseFolder, int32_t port);

}  // namespace Vedev
