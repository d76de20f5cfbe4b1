// The thread layer's entries in the global use registry.
#pragma once

#include "core/System/Using/GlobalUse.h"

namespace Quillmar::Using {

inline constexpr const char* kThreadEntry = "Quillmar::Thread";
inline constexpr const char* kThreadLocalStorageEntry = "Quillmar::ThreadLocalStorage";

// Registers "Quillmar::Thread" in the handle with the thread layer's shutdown; it uses
// "Quillmar::Memory", and "Quillmar::ThreadLocalStorage" uses it. Then sets the thread layer up
// (InitOnce); when that throws, the use is given back and the exception passed on.
void RegisterThread(UseHandle* handle);
// Registers "Quillmar::ThreadLocalStorage" in the handle with RunThreadExit as its shutdown; it
// uses "Quillmar::Memory" and "Quillmar::Thread".
void RegisterThreadLocalStorage(UseHandle* handle);

}  // namespace Quillmar::Using
