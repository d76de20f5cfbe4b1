// The archive library's process-wide settings: base path, archive log file, default lookup flags
// and the four switches, guarded by the library mutex. Set up once on first use.
//
// The setting operations of KFile.h take the library mutex; archive operations read the log path
// and the switches through the accessors here without it.
#pragma once

#include <string>

namespace Quillmar::Kavex {

// Sets the state up when it is not (once, whichever thread comes first).
void EnsureLibraryState();
// A copy of the archive log path ("" = no log), taken under the library mutex.
std::string ArchiveLogPath();

}  // namespace Quillmar::Kavex
