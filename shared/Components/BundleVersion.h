// The version a bundle carries in its Contents/Info.plist, and the forms the other subsystems
// read it through.
//
// The keys, in this order: "QuillmarFileVersion" when its text holds all four numbers of
// "%d.%d.%d.%d"; else "CFBundleVersion" when its text begins with at least one such number
// (the parts it does not give are 0: "5" reads as 5.0.0.0). A negative part is no version.
//
// Any thread may call; each call reads the file anew. A missing bundle or Info.plist gives no
// version quietly; a damaged one gives no version and one problem report (shared/System/Report.h).
#pragma once

#include <cstdint>
#include <string>

#include "shared/Version/Version.h"

namespace Version {

// The longest bundle path read; a longer one gives no version (never a cut path).
inline constexpr size_t kMaxBundlePath = 1023;

// Sets the four parts to 0, then reads the version of the bundle at `bundlePath` (backslashes
// count as slashes). True when a version was read.
bool ReadBundleVersion(const std::string& bundlePath, int32_t (&parts)[4]);

// False, with the quad untouched, when the path is empty or no version can be read; otherwise
// the quad receives the version.
bool ReadBundleVersion(const std::string& bundlePath, Quad& quad);
// The same for a C string; a null path gives false.
bool ReadBundleVersion(const char* bundlePath, Quad& quad);
// Reads into a fresh quad and, on success, copies it to *quad when one is given.
bool ReadBundleVersionOk(const std::string& bundlePath, Quad* quad);

}  // namespace Version
